// An archive's yield against its own declarations: a ZIP's end record
// (and its ZIP64 form) read from the file's tail through the host seam,
// and what an empty archive of each format is.
#include "shell/archive_yield.h"

#include <archive.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "host/host_calls.h"

namespace {

// The longest a ZIP's end record may be: 22 bytes and a comment of up to
// 65535.
constexpr std::size_t kEndRecord = 22;
constexpr std::size_t kTailMax = kEndRecord + 65535;

uint64_t le(const unsigned char* p, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Reads `n` bytes at `at` into *out; false when they cannot all be had.
bool read_at(int fd, off_t at, std::size_t n, std::vector<unsigned char>* out) {
    out->assign(n, 0);
    if (host_calls.lseek(fd, at, SEEK_SET) != at) return false;
    std::size_t got = 0;
    while (got < n) {
        ssize_t r = host_calls.read(fd, out->data() + got, n - got);
        if (r <= 0) return false;
        got += static_cast<std::size_t>(r);
    }
    return true;
}

// A ZIP's end record: where it starts, its comment's length and the
// entries it declares (from the ZIP64 record where it defers to it).
struct EndRecord {
    bool found = false;
    off_t at = 0;
    uint64_t declared = 0;
    std::size_t comment = 0;
};

EndRecord end_record(int fd, off_t size) {
    EndRecord end;
    std::size_t tail = static_cast<std::size_t>(std::min<off_t>(size, static_cast<off_t>(kTailMax)));
    std::vector<unsigned char> t;
    if (tail < kEndRecord || !read_at(fd, size - static_cast<off_t>(tail), tail, &t)) return end;
    // The last record whose comment reaches exactly to the file's end.
    for (std::size_t i = tail - kEndRecord + 1; i-- > 0;) {
        const unsigned char* p = t.data() + i;
        if (std::memcmp(p, "PK\x05\x06", 4) != 0 || i + kEndRecord + le(p + 20, 2) != tail) continue;
        end.found = true;
        end.at = size - static_cast<off_t>(tail - i);
        end.comment = le(p + 20, 2);
        end.declared = le(p + 10, 2);
        break;
    }
    if (!end.found || end.declared != 0xFFFF || end.at < 20) return end;
    std::vector<unsigned char> locator, record;
    if (read_at(fd, end.at - 20, 20, &locator) && std::memcmp(locator.data(), "PK\x06\x07", 4) == 0 &&
        read_at(fd, static_cast<off_t>(le(locator.data() + 8, 8)), 56, &record) &&
        std::memcmp(record.data(), "PK\x06\x06", 4) == 0)
        end.declared = le(record.data() + 32, 8);
    return end;
}

// Only zero bytes, in whole blocks: a tar of no entry (its two end blocks
// and the padding of its record).
bool only_zero_blocks(int fd, off_t size) {
    if (size < 1024 || size % 512 != 0) return false;
    std::vector<unsigned char> block;
    for (off_t at = 0; at < size; at += 512) {
        if (!read_at(fd, at, 512, &block)) return false;
        for (unsigned char b : block)
            if (b != 0) return false;
    }
    return true;
}

}  // namespace

std::string archive_yield_check(int fd, int format, uint64_t read) {
    struct stat st {};
    if (host_calls.fstat(fd, &st) != 0) return "";
    off_t was = host_calls.lseek(fd, 0, SEEK_CUR);
    std::string why;
    EndRecord end = end_record(fd, st.st_size);
    int base = format & ARCHIVE_FORMAT_BASE_MASK;
    if (end.found && end.declared > read) {
        why = "the end record declares " + std::to_string(end.declared) +
              (end.declared == 1 ? " entry, " : " entries, ") + std::to_string(read) +
              (read == 1 ? " was read" : " were read");
    } else if (read == 0) {
        bool empty_zip = end.found && end.declared == 0 && end.at == 0 &&
                         static_cast<uint64_t>(st.st_size) == kEndRecord + end.comment;
        bool empty_tar = base == ARCHIVE_FORMAT_TAR && only_zero_blocks(fd, st.st_size);
        if (!empty_zip && !empty_tar) why = "it yields no entry, and is no empty archive";
    }
    if (was >= 0) host_calls.lseek(fd, was, SEEK_SET);
    return why;
}

// The digests a drive's diskette is held to, the checked copy that hashes
// what it reads before it lets a copy stand, and the private copy an
// archive is extracted from. dos_copy_file (dos_copy.cpp) asks here which
// copies are checked.
#include "dos/dos_digests.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <new>

#include "dos/dos_internal.h"
#include "host/crypto_library.h"
#include "host/host_calls.h"
#include "host/long_work.h"
#include "host/private_file.h"

namespace {

// Keeps three pieces of shared state: a table of expected files per drive, the last fault found,
// and descriptors of private copies. A read first asks dos_digest_expected whether its file may be
// read and what it must match. The bytes are then hashed as they arrive, and a mismatch goes
// through dos_digest_refuse, which records the fault. Private copies are either held by the path
// of their source or wait singly for the target file they stand for. The table must be filled
// before a read for that read to be checked.
constexpr int kDrives = 26;
// A checked copy reads through this buffer: the hash must see each byte,
// so the kernel cannot copy for it.
constexpr std::size_t kBuffer = 256u << 10;

struct DriveDigests {
    bool active = false;
    bool strict = false;
    std::string diskette;  // the host directory of the diskette they stand for
    std::map<std::string, DosDigestFile> files;  // by DOS path from the root, upper case
};
DriveDigests drives[kDrives];
DosDigestFinding last_fault;

struct PrivateCopy {
    int fd = -1;
    dev_t dev = 0;  // the copy on the target it stands for
    ino_t ino = 0;
    std::string source;  // the kit's file it was read from, as a full DOS path
};
PrivateCopy waiting;
std::map<std::string, int> held;  // by full DOS path of the kit's file

}  // namespace

// Replaces the drive's whole list and ties it to the diskette in the drive at the time of the
// call, so the right one must be in first. Paths that differ only in case share one entry, and the
// later one wins. An empty list with strict set refuses every file of the drive.
void dos_digests_expect(int drive, const std::vector<DosDigestFile>& files, bool strict) {
    if (drive < 0 || drive >= kDrives) return;
    DriveDigests& d = drives[drive];
    d.active = true;
    d.strict = strict;
    d.diskette = dos_drive_root(drive);
    d.files.clear();
    for (const DosDigestFile& f : files) d.files[dos_upper(f.path)] = f;
}

void dos_digests_forget() {
    for (DriveDigests& d : drives) d = DriveDigests{};
    last_fault = DosDigestFinding{};
    dos_private_copy_drop();
    dos_private_copies_release();
}

bool dos_digests_active(int drive) { return drive >= 0 && drive < kDrives && drives[drive].active; }

const DosDigestFinding& dos_digests_fault() { return last_fault; }

void dos_digests_clear_fault() { last_fault = DosDigestFinding{}; }

// The fault stays until the next refusal or a clear; a later successful read does not reset it.
int dos_digest_refuse(DosDigestFault fault, const std::string& full_path) {
    last_fault.fault = fault;
    last_fault.path = full_path;
    return dos_fail(DOS_EINVDAT);
}

// Returning 0 with *out null means the file may be read unchecked. A non-null *out points into the
// drive's own table, so it lasts only until dos_digests_expect or dos_digests_forget replaces that
// table.
int dos_digest_expected(const char* path, const struct stat& st, const DosDigestFile** out) {
    *out = nullptr;
    std::string full;
    if (dos_full_path(path, &full) != 0) return -1;
    int drive = full[0] - 'A';
    if (!dos_digests_active(drive)) return 0;
    const DriveDigests& d = drives[drive];
    // Another diskette counts as an unlisted file, even if the same path is in the list. Dropping
    // two characters turns "A:\ZELVO\BASE.DAT" into the key "\ZELVO\BASE.DAT".
    auto it = d.diskette == dos_drive_root(drive) ? d.files.find(full.substr(2)) : d.files.end();
    if (it == d.files.end()) return d.strict ? dos_digest_refuse(DOS_DIGEST_UNLISTED, full) : 0;
    if (static_cast<std::uint64_t>(st.st_size) != it->second.size) return dos_digest_refuse(DOS_DIGEST_DIFFERS, full);
    *out = &it->second;
    return 0;
}

// Either output may be negative to leave it out. Blocks are written before the digest is known, so
// only DOS_COPY_DONE vouches for what the outputs hold.
DosCopyStep dos_copy_checked(int in, int out, int private_fd, const DosDigestFile& expected, const char* from) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBuffer]);
    Digest digest;
    if (!buffer || !digest_begin(&digest, DigestKind::sha256)) {
        dos_fail(DOS_ENOMEM);
        return DOS_COPY_READ;
    }
    std::uint64_t done = 0;
    for (;;) {
        if (!long_work_tick({LONG_WORK_COPY, from, done, expected.size})) {
            digest_drop(&digest);
            dos_fail(DOS_EINVFNC);
            return DOS_COPY_STOPPED;
        }
        ssize_t got = host_calls.read(in, buffer.get(), kBuffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            digest_drop(&digest);
            dos_fail_host(errno);
            return DOS_COPY_READ;
        }
        if (got == 0) break;
        std::size_t n = static_cast<std::size_t>(got);
        // With 300000 bytes listed, reads of 262144 and 37856 reach the size exactly and the next
        // read returns 0. If the file has grown by a byte, the second read can bring the total to
        // 300001, and that block is neither hashed nor written.
        done += n;
        // More than was listed is already not the file: nothing more is written.
        if (done > expected.size) break;
        digest_add(&digest, buffer.get(), n);
        if ((out >= 0 && dos_write_all(out, buffer.get(), n) != n) ||
            (private_fd >= 0 && dos_write_all(private_fd, buffer.get(), n) != n)) {
            digest_drop(&digest);
            dos_fail_host(errno);
            return DOS_COPY_WRITE;
        }
    }
    std::array<unsigned char, 32> got{};
    // digest_end stands first so that the digest is finished even when the size is already wrong.
    bool same = digest_end(&digest, got.data()) && done == expected.size && got == expected.sha256;
    if (!same) {
        std::string full;
        dos_full_path(from, &full);
        dos_digest_refuse(DOS_DIGEST_DIFFERS, full);
        return DOS_COPY_DIFFERS;
    }
    return DOS_COPY_DONE;
}

int dos_private_copy_begin() { return host_private_file(); }

void dos_private_copy_hold(const std::string& full_path, int fd) {
    auto it = held.find(full_path);
    // A second copy for the same path replaces the first, whose descriptor would otherwise be lost
    // unclosed.
    if (it != held.end()) host_close_quietly(it->second);
    held[full_path] = fd;
}

void dos_private_copies_release() {
    for (auto& [path, fd] : held) host_close_quietly(fd);
    held.clear();
}

// With take, the entry leaves the table and the caller owns the descriptor; without it, the table
// still does.
int dos_private_copy_held(const char* path, bool take) {
    std::string full;
    if (held.empty() || dos_full_path(path, &full) != 0) return -1;
    auto it = held.find(full);
    if (it == held.end()) return -1;
    int fd = it->second;
    if (take) held.erase(it);
    // A taken descriptor is returned even if the rewind fails, because its entry is gone and
    // nobody else could close it.
    return host_calls.lseek(fd, 0, SEEK_SET) == 0 || take ? fd : -1;
}

void dos_private_copy_keep(int fd, const struct stat& copy, const char* from) {
    dos_private_copy_drop();
    waiting.fd = fd;
    waiting.dev = copy.st_dev;
    waiting.ino = copy.st_ino;
    dos_full_path(from, &waiting.source);
}

int dos_private_copy_for(int fd) {
    if (waiting.fd < 0) return -1;
    struct stat st {};
    // Device and inode together identify the file, so one put under the same name since then does
    // not match.
    if (host_calls.fstat(fd, &st) != 0 || st.st_dev != waiting.dev || st.st_ino != waiting.ino ||
        host_calls.lseek(waiting.fd, 0, SEEK_SET) != 0) {
        dos_digest_refuse(DOS_DIGEST_DIFFERS, waiting.source);
        return -2;
    }
    return waiting.fd;
}

void dos_private_copy_drop() {
    host_close_quietly(waiting.fd);
    // The reset puts fd back to -1, which is how dos_private_copy_for knows that nothing waits.
    waiting = PrivateCopy{};
}

int dos_read_checked(const char* path, std::size_t limit, std::string* data) {
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    struct stat st {};
    int fd = dos_open_host(path, rd, &st);
    if (fd < 0) return -1;
    const DosDigestFile* expected = nullptr;
    if (static_cast<std::uint64_t>(st.st_size) > limit || dos_digest_expected(path, st, &expected) != 0) {
        int saved = dos_errno;
        host_close_quietly(fd);
        return dos_fail(saved ? saved : DOS_EINVDAT);
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t got = 0;
    // Reads no further than the size seen at open, and a single read may return less than was
    // asked for.
    while (got < text.size()) {
        ssize_t n = host_calls.read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    host_close_quietly(fd);
    text.resize(got);
    if (expected) {
        std::array<unsigned char, 32> digest{};
        // A read that ended early is caught here by its count before any hashing; *data is left
        // untouched on every failure.
        if (got != expected->size || !digest_of(DigestKind::sha256, text.data(), text.size(), digest.data()) ||
            digest != expected->sha256) {
            std::string full;
            dos_full_path(path, &full);
            return dos_digest_refuse(DOS_DIGEST_DIFFERS, full);
        }
    }
    *data = std::move(text);
    return 0;
}

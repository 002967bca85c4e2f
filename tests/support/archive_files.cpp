// The archive writers of tests/support/archive_files.h.
#include "tests/support/archive_files.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/sysmacros.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "tests/support/run_program.h"

namespace {

// Writes the items in order through libarchive and does not check or clean their names, since the
// tests need the bad ones stored as given. A failed entry makes the result -1, but the loop goes
// on, so that the entry and the writer are still released at the end.
int write_archive(const std::string& path, const std::vector<ArchiveItem>& items, bool zip) {
    archive* a = archive_write_new();
    // libarchive wants the format chosen before the archive is opened. Restricted pax stays with
    // plain ustar headers unless an entry needs more.
    if (zip)
        archive_write_set_format_zip(a);
    else
        archive_write_set_format_pax_restricted(a);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) {
        archive_write_free(a);
        return -1;
    }
    int result = 0;
    for (const ArchiveItem& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.name.c_str());
        switch (item.kind) {
        case ArchiveItem::file:
            archive_entry_set_filetype(e, AE_IFREG);
            // The size goes into the header, which is written before the data, so it has to be
            // known here.
            archive_entry_set_size(e, static_cast<la_int64_t>(item.data.size()));
            break;
        case ArchiveItem::directory: archive_entry_set_filetype(e, AE_IFDIR); break;
        case ArchiveItem::symlink:
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_symlink(e, item.target.c_str());
            break;
        case ArchiveItem::fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
        case ArchiveItem::device:
            archive_entry_set_filetype(e, AE_IFCHR);
            // The numbers are only recorded in the header; no device is opened or made, so this
            // needs no special rights.
            archive_entry_set_rdev(e, makedev(1, 3));
            break;
        case ArchiveItem::hardlink:
            // The link target is what makes this a hard link; the entry gets no size and no data
            // of its own.
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_hardlink(e, item.target.c_str());
            break;
        }
        archive_entry_set_perm(e, item.kind == ArchiveItem::directory ? 0755 : 0644);
        // An mtime of 0 means none was given and leaves the field unset, so the epoch itself
        // cannot be asked for.
        if (item.mtime) archive_entry_set_mtime(e, item.mtime, 0);
        if (archive_write_header(a, e) != ARCHIVE_OK) result = -1;
        // Only files carry data. A short count is treated as a failure just like a negative one.
        if (item.kind == ArchiveItem::file && !item.data.empty() &&
            archive_write_data(a, item.data.data(), item.data.size()) != static_cast<la_ssize_t>(item.data.size()))
            result = -1;
        archive_entry_free(e);
    }
    // Closing writes the tail of the archive, such as the ZIP central directory, so an error here
    // spoils the whole file and must count.
    if (archive_write_close(a) != ARCHIVE_OK) result = -1;
    archive_write_free(a);
    return result;
}

}  // namespace

int write_zip(const std::string& path, const std::vector<ArchiveItem>& items) { return write_archive(path, items, true); }
int write_tar(const std::string& path, const std::vector<ArchiveItem>& items) { return write_archive(path, items, false); }

// Python's zipfile marks names outside ASCII as UTF-8. Only names and data are passed on, and hex
// doubles their length on the command line, so the items have to be small. An unknown `method`
// raises KeyError in the script and gives -1.
int write_python_zip(const std::string& path, const std::vector<ArchiveItem>& items, const std::string& method,
                     std::string* why) {
    // Names and data as hex, so that any byte passes the command line.
    static const char script[] =
        "import sys, zipfile\n"
        "m = {'deflate': zipfile.ZIP_DEFLATED, 'bzip2': zipfile.ZIP_BZIP2, 'store': zipfile.ZIP_STORED}[sys.argv[2]]\n"
        "with zipfile.ZipFile(sys.argv[1], 'w', m) as z:\n"
        "    for i in range(3, len(sys.argv), 2):\n"
        "        z.writestr(bytes.fromhex(sys.argv[i]).decode('utf-8'), bytes.fromhex(sys.argv[i + 1]))\n";
    auto hex = [](const std::string& s) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        // Unsigned, because a negative char would index before the digits. Byte 0xE2 gives 14 and
        // 2, so "e2".
        for (unsigned char c : s) {
            out += digits[c >> 4];
            out += digits[c & 15];
        }
        return out;
    };
    std::vector<std::string> args = {"-c", script, path, method};
    for (const ArchiveItem& item : items) {
        args.push_back(hex(item.name));
        // Empty data still adds an empty argument, as the script reads name and data in pairs from
        // sys.argv[3].
        args.push_back(hex(item.data));
    }
    ProgramResult r = run_program("/usr/bin/python3", args, "", "", 60);
    if (r.status == 0) return 0;
    *why = "/usr/bin/python3 could not write " + path + ": " + r.err;
    return -1;
}

// A xorshift generator: the same seed gives the same bytes on each run, and they hardly compress.
std::string noise(std::size_t size, unsigned seed) {
    std::string s(size, '\0');
    // The added 1 keeps seed 0 off the state 0, which xorshift never leaves. Seed 0 starts at 1,
    // and its first step gives 270369, whose top byte is 0.
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

// The archive is read whole before `out` is opened, so both may be the same path. Errors are not
// reported: an unreadable archive leaves the stub alone in `out`.
void write_with_stub(const std::string& out, const std::string& stub, const std::string& archive) {
    std::ifstream in(archive, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    std::ofstream(out, std::ios::binary) << stub << s.str();
}

// Only the two-letter mark is real; the rest is a pattern that starts 17, 24, 31 and repeats every
// 256 bytes. Neighbours in it differ by 7 modulo 256, so "PK" cannot turn up inside the stub. A
// size below 2 still gives 2 bytes.
std::string mz_stub(std::size_t size) {
    std::string s = "MZ";
    for (std::size_t i = 2; i < size; ++i) s += static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

// Archives the command processor extracts itself: whatever libarchive
// reads among the formats a distribution may carry (ZIP, also behind a
// self-extractor stub of any kind, LHA/LZH, also behind an "MZ" stub, and
// tar, cpio, 7-Zip, CAB, RAR, maybe compressed). libarchive only reads;
// every entry is written through the DOS layer's resolver. The archive is
// read twice: first every entry is checked against the archive rules
// (archive_rules.h, which kitdump --check applies too: a name that climbs
// out, a link or a special file, two entries on one DOS name, the archive
// itself, files that declare more than the drive has free), refusing the
// whole archive before anything is written; then the entries are written,
// each stopped as soon as it outgrows the size it declared or all of them
// the free space (a ZIP entry inflates to whatever its data says, and a
// gzip or bzip2 tar declares nothing ahead). An entry whose name is free
// is written under that name at once (made exclusively, so nothing there
// is touched); one that replaces a file is written under a temporary name
// beside it and put in place when all are whole: an installed file is
// never opened for writing, and never gone because an entry did not fit.
// Whatever fails takes every file the extraction wrote with it.
// The library is loaded when the first archive is met
// (archive_library.cpp); without it every archive fails with a line that
// says so.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "host/archive_library.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "host/long_work.h"
#include "shell/archive_rules.h"
#include "shell/command_internal.h"
#include "text/cp866.h"

namespace {

constexpr std::size_t kReadBlock = 16384;

const char* reason(archive* a) { return archive_reason(a, "cannot be read"); }

// Headers, padding and names a compressed tar may hold besides the data
// its entries declare, before its reading counts as outgrowing the drive.
constexpr uint64_t kStreamSlack = 16u << 20;

// The bytes free on the current drive, as the DOS layer reports them
// (--drive-free included), and their text for a message.
uint64_t free_bytes(std::string* name) {
    DosDiskFree f{};
    int drive = dos_get_drive();
    if (dos_get_disk_free(drive, &f) != 0) {
        *name = "the free space";
        return UINT64_MAX;
    }
    uint64_t bytes = uint64_t{f.avail_clusters} * f.sectors_per_cluster * f.bytes_per_sector;
    *name = "the " + std::to_string(bytes) + " bytes free on drive " + std::string(1, static_cast<char>('A' + drive)) +
            ":";
    return bytes;
}

struct Source {
    int fd;
    std::vector<char> block;
    const char* name = "";  // the archive, as the log names it
};

// How far an extraction got: the bytes its entries declare, and those
// written so far.
struct Unpacked {
    const char* name;
    uint64_t done = 0;
    uint64_t total = 0;
};

// The stop of a signal that ends the run, as libarchive's reading fails:
// every read of the archive comes through here.
const char* const kStopped = "stopped, the installation is ending";

la_ssize_t read_block(archive* a, void* data, const void** buf) {
    Source* s = static_cast<Source*>(data);
    for (;;) {
        // A point between blocks of long work: the run shows that it lives
        // (how far it got is the writing's to say: a reader seeks back and
        // forth), and a signal that ends it stops the reading.
        if (!long_work_tick({LONG_WORK_UNPACK, s->name, 0, 0})) {
            archive_set_error(a, EINTR, "%s", kStopped);
            return -1;
        }
        ssize_t n = host_calls.read(s->fd, s->block.data(), s->block.size());
        if (n >= 0) {
            *buf = s->block.data();
            return n;
        }
        if (errno != EINTR) {
            archive_set_error(a, errno, "read error");
            return -1;
        }
    }
}

la_int64_t seek_to(archive*, void* data, la_int64_t offset, int whence) {
    off_t at = host_calls.lseek(static_cast<Source*>(data)->fd, static_cast<off_t>(offset), whence);
    return at < 0 ? ARCHIVE_FATAL : at;
}

la_int64_t skip_over(archive*, void* data, la_int64_t request) {
    return host_calls.lseek(static_cast<Source*>(data)->fd, static_cast<off_t>(request), SEEK_CUR) < 0 ? 0 : request;
}

struct Reader {
    archive* a = nullptr;
    ~Reader() {
        if (a) archive_read_free(a);
    }
};

// Opens a reader on the archive from its first byte. False when libarchive
// knows no format for it.
bool open_reader(Reader* r, Source* s) {
    if (host_calls.lseek(s->fd, 0, SEEK_SET) < 0) return false;
    r->a = archive_read_new();
    archive* a = r->a;
    archive_rules_support(a);
    archive_read_set_read_callback(a, read_block);
    archive_read_set_seek_callback(a, seek_to);
    archive_read_set_skip_callback(a, skip_over);
    archive_read_set_callback_data(a, s);
    return archive_read_open1(a) == ARCHIVE_OK;
}

// Makes the directories of the first `count` names; false with the reason
// logged. *known is the last directory made or found, which the next
// entries in it need not look at again.
bool make_directories(const std::vector<std::string>& names, std::size_t count, const std::string& archive_name,
                      std::string* known) {
    if (count == 0) return true;
    std::string deepest = archive_joined(names, count);
    if (deepest == *known) return true;
    known->clear();
    for (std::size_t i = 1; i <= count; ++i) {
        std::string dir = archive_joined(names, i);
        unsigned attr = 0;
        if (dos_get_attr(dir.c_str(), &attr) == 0) {
            if (attr & DOS_A_SUBDIR) continue;
            command_log("%s: %s is a file, not a directory", archive_name.c_str(), dir.c_str());
            return false;
        }
        if (dos_mkdir(dir.c_str()) != 0) {
            command_log("%s: cannot make the directory %s", archive_name.c_str(), dir.c_str());
            return false;
        }
    }
    *known = deepest;
    return true;
}

// A name for an entry's file until it is whole, in the entry's directory:
// none of the archive's entries. One that is there already is refused by
// the exclusive open, and the next is tried.
std::string temporary_name(const std::vector<std::string>& names, const std::set<std::string>& entries,
                           unsigned* counter) {
    std::string dir = archive_joined(names, names.size() - 1);
    for (;;) {
        char leaf[16];
        std::snprintf(leaf, sizeof leaf, "X%07u.$$$", (*counter)++ % 10000000u);
        std::string path = dir.empty() ? leaf : dir + "\\" + leaf;
        if (!entries.count(path)) return path;
    }
}

void log_cannot_write(const std::string& archive_name, const std::string& path) {
    command_log("%s: cannot write %s (%s)", archive_name.c_str(), path.c_str(),
                dos_errno == DOS_EACCES ? "access denied" : "cannot create");
}

// A new file under a temporary name in the directory of `path`; the host
// descriptor, or -1 with the reason logged.
int open_temporary(const std::string& path, const std::vector<std::string>& names,
                   const std::set<std::string>& entries, unsigned* counter, std::string* temporary,
                   const std::string& archive_name) {
    DosOpenMode wr;
    dos_parse_mode("wb", &wr);
    wr.exclusive = true;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        *temporary = temporary_name(names, entries, counter);
        fd = dos_open_host(temporary->c_str(), wr);
        if (fd < 0 && dos_errno != DOS_EEXIST) break;
    }
    if (fd < 0) log_cannot_write(archive_name, path);
    return fd;
}

// Writes the data of the current entry to the new file `fd` (`written`,
// to be `path`); on any failure the file is removed again. False with the
// reason logged.
bool write_entry(archive* a, archive_entry* e, int fd, const std::string& path, const std::string& written,
                 const std::string& archive_name, ArchiveBound* bound, Unpacked* unpacked) {
    const char* fault = nullptr;
    std::string outgrown;
    la_int64_t at = 0;
    static const char zeros[4096] = {};
    for (;;) {
        const void* buf;
        size_t size;
        la_int64_t offset;
        if (!long_work_tick({LONG_WORK_UNPACK, unpacked->name, unpacked->done, unpacked->total})) {
            fault = kStopped;
            break;
        }
        int r = archive_read_data_block(a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK) {  // a warning here is a bad checksum
            dos_errno = DOS_EINVDAT;
            fault = reason(a);
            break;
        }
        if (offset > at || size > 0) {
            outgrown = archive_bound_take(bound, static_cast<uint64_t>(std::max<la_int64_t>(offset - at, 0)) + size);
            if (!outgrown.empty()) {
                dos_errno = DOS_ENOSPC;
                fault = outgrown.c_str();
                command_note_failed_entry(path);
                break;
            }
        }
        while (at < offset && !fault) {  // a hole of a sparse entry
            std::size_t n = static_cast<std::size_t>(std::min<la_int64_t>(offset - at, sizeof zeros));
            if (dos_write_all(fd, zeros, n) != n) fault = "write error";
            at += static_cast<la_int64_t>(n);
        }
        if (!fault && dos_write_all(fd, static_cast<const char*>(buf), size) != size) {
            dos_fail_host(errno);
            fault = errno == ENOSPC ? "disk full" : "write error";
        }
        if (fault) break;
        at += static_cast<la_int64_t>(size);
        unpacked->done += size;
    }
    if (!fault && archive_entry_mtime_is_set(e)) {
        struct timespec when[2] = {{archive_entry_mtime(e), 0}, {archive_entry_mtime(e), 0}};
        host_calls.futimens(fd, when);
    }
    if (dos_close_host(fd) != 0 && !fault) {
        dos_fail_host(errno);
        fault = errno == ENOSPC ? "disk full" : "write error";
    }
    if (fault) {
        std::string reason = fault;  // the archive's text lives in the reader
        int saved = dos_errno;
        dos_remove(written.c_str());
        dos_errno = saved;
        command_log("%s: %s not written: %s", archive_name.c_str(), path.c_str(), reason.c_str());
        return false;
    }
    return true;
}

// Reads the current entry's data to its end, looking at the pending
// signal between blocks. False when the reading fails (or is stopped).
bool read_through(archive* a) {
    const void* buf;
    size_t size;
    la_int64_t offset;
    for (;;) {
        if (host_pending_signal()) {
            archive_set_error(a, EINTR, "%s", kStopped);
            return false;
        }
        int r = archive_read_data_block(a, &buf, &size, &offset);
        if (r == ARCHIVE_EOF) return true;
        if (r != ARCHIVE_OK) return false;
    }
}

// The DOS path of the program `program` from the current directory, when
// it lies below it (empty otherwise): an entry there would be the archive.
std::vector<std::string> own_path(const std::string& program) {
    std::string full, here;
    if (dos_full_path(program.c_str(), &full) != 0 || dos_full_path(".", &here) != 0) return {};
    if (here.back() != '\\') here += '\\';
    if (full.compare(0, here.size(), here) != 0) return {};
    std::vector<std::string> names;
    std::string cur;
    for (char c : full.substr(here.size()) + "\\") {
        if (c != '\\') {
            cur += c;
        } else if (!cur.empty()) {
            names.push_back(cur);
            cur.clear();
        }
    }
    return names;
}

// An entry written so far: under its temporary name, or (temporary
// empty) a new file under its own.
struct Written {
    std::string temporary, path;
};

// Every file written from `from` on goes (an extraction that failed).
void remove_written(const std::vector<Written>& written, std::size_t from) {
    int saved = dos_errno;
    for (std::size_t i = from; i < written.size(); ++i) {
        const Written& w = written[i];
        dos_remove(w.temporary.empty() ? w.path.c_str() : w.temporary.c_str());
    }
    dos_errno = saved;
}

// True when `path` is the very file the archive is read from.
bool is_the_archive(const std::string& path, int archive_fd) {
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    int fd = dos_open_host(path.c_str(), rd);
    if (fd < 0) return false;
    struct stat a {}, b {};
    bool same = host_calls.fstat(fd, &a) == 0 && host_calls.fstat(archive_fd, &b) == 0 && a.st_dev == b.st_dev &&
                a.st_ino == b.st_ino;
    host_calls.close(fd);
    return same;
}

}  // namespace

int command_extract(int fd, const std::string& name, bool replace) {
    std::string missing;
    if (!archive_library_ready(&missing)) {
        dos_errno = DOS_ENOEXEC;
        command_log("%s: no archive can be unpacked here: %s", name.c_str(), missing.c_str());
        return 2;
    }
    ArchiveNameLocale names_in_utf8;
    Source source{fd, std::vector<char>(kReadBlock), name.c_str()};
    Unpacked unpacked{name.c_str()};
    ArchiveEntryPlace place;
    archive_entry* e;
    std::set<std::string> entries;  // every entry's DOS path, kept from the temporary names
    std::string free_name;
    uint64_t free = free_bytes(&free_name);
    {
        ArchiveRules rules;
        rules.own_path = own_path(name);
        rules.replace = replace;
        rules.limit = free;
        rules.limit_name = free_name;
        Reader check;
        if (!open_reader(&check, &source)) return 1;
        bool compressed = archive_filter_count(check.a) > 1;
        for (;;) {
            int r = archive_read_next_header(check.a, &e);
            if (r == ARCHIVE_EOF) break;
            if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
                dos_errno = DOS_EINVDAT;
                command_log("%s: damaged archive: %s", name.c_str(), reason(check.a));
                return 2;
            }
            std::string why = archive_rules_check(&rules, e, &place);
            bool too_large = rules.declared_total > free;
            if (why.empty() && compressed && static_cast<uint64_t>(archive_filter_bytes(check.a, 0)) > free + kStreamSlack) {
                why = "it unpacks to more than " + free_name + " before entry " + place.shown;
                too_large = true;
            }
            if (!why.empty()) {
                dos_errno = DOS_EACCES;
                // Too large for the drive: the entry where it got so is named.
                if (too_large) command_note_failed_entry(place.shown);
                command_log("%s: refused, %s", name.c_str(), why.c_str());
                return 2;
            }
            entries.insert(archive_joined(place.names, place.names.size()));
            // A compressed stream is read through, not skipped, so that a
            // signal stops even a long entry between blocks.
            if (compressed && !read_through(check.a)) {
                dos_errno = DOS_EINVDAT;
                command_log("%s: damaged archive: %s", name.c_str(), reason(check.a));
                return 2;
            }
        }
        unpacked.total = rules.declared_total;
    }
    ArchiveBound bound;
    bound.limit = free;
    bound.limit_name = free_name;
    Reader reader;
    if (!open_reader(&reader, &source)) {
        command_log("%s: cannot be read again", name.c_str());
        return 2;
    }
    std::vector<Written> written;
    unsigned counter = 0;
    std::string known_dir;
    DosOpenMode new_file;
    dos_parse_mode("wb", &new_file);
    new_file.exclusive = true;
    // Whatever ends the writing takes the temporary files written so far.
    auto failed = [&] {
        remove_written(written, 0);
        return 2;
    };
    for (;;) {
        int r = archive_read_next_header(reader.a, &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            dos_errno = DOS_EINVDAT;
            command_log("%s: damaged archive: %s", name.c_str(), reason(reader.a));
            return failed();
        }
        if (host_pending_signal()) {
            command_log("%s: %s", name.c_str(), kStopped);
            return failed();
        }
        if (archive_entry_place(e, &place) || place.names.empty()) continue;
        const std::vector<std::string>& names = place.names;
        if (!make_directories(names, place.directory ? names.size() : names.size() - 1, name, &known_dir))
            return failed();
        if (place.directory) continue;
        std::string path = archive_joined(names, names.size());
        // A free name is made at once, with one lookup; any other is looked at.
        std::string temporary;
        int out = dos_open_host(path.c_str(), new_file);
        if (out < 0) {
            int refused = dos_errno;
            unsigned attr = 0;
            if (dos_get_attr(path.c_str(), &attr) != 0) {
                dos_errno = refused;
                log_cannot_write(name, path);
                return failed();
            }
            if (attr & DOS_A_SUBDIR) {
                command_log("%s: %s is a directory", name.c_str(), path.c_str());
                return failed();
            }
            if (!replace) {
                command_log("  kept: %s", path.c_str());
                command_note_entry(path, true);
                continue;
            }
            // The same file under another name (a hard link) is caught here.
            if (is_the_archive(path, fd)) {
                dos_errno = DOS_EACCES;
                command_log("%s: %s is the archive itself and cannot be replaced", name.c_str(), path.c_str());
                return failed();
            }
            out = open_temporary(path, names, entries, &counter, &temporary, name);
            if (out < 0) return failed();
        }
        archive_bound_entry(&bound, place);
        if (!write_entry(reader.a, e, out, path, temporary.empty() ? path : temporary, name, &bound, &unpacked))
            return failed();
        written.push_back({temporary, path});
        command_log("  extracted: %s", path.c_str());
    }
    // All whole: each replacing one takes its place, journaled together.
    std::vector<std::pair<std::string, std::string>> moves;
    std::vector<std::size_t> moved_entry;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i].temporary.empty()) continue;
        moves.emplace_back(written[i].temporary, written[i].path);
        moved_entry.push_back(i);
    }
    std::size_t not_moved = 0;
    if (!moves.empty() && dos_replace_all(moves, &not_moved) != 0) {
        const Written& stuck = written[moved_entry[not_moved]];
        command_log("%s: %s cannot be put in place", name.c_str(), stuck.path.c_str());
        // The new files go with the temporaries not moved; the files put in
        // place already stay (the old ones are gone).
        std::vector<Written> left;
        for (std::size_t i = 0; i < written.size(); ++i)
            if (written[i].temporary.empty() ||
                std::find(moved_entry.begin() + static_cast<std::ptrdiff_t>(not_moved), moved_entry.end(), i) !=
                    moved_entry.end())
                left.push_back(written[i]);
        remove_written(left, 0);
        return 2;
    }
    for (const Written& w : written) command_note_entry(w.path, false);
    return 0;
}

// Archives the command processor extracts itself: whatever libarchive
// reads among the formats a distribution may carry (ZIP, also behind a
// self-extractor stub of any kind, LHA/LZH, also behind an "MZ" stub, and
// tar, cpio, 7-Zip, CAB, RAR, maybe compressed). libarchive only reads
// (archive_reader.cpp); every entry is written through the DOS layer's
// resolver, its data by unpack_entry.cpp. The archive is read twice: the
// checking pass holds every entry against the archive rules
// (archive_rules.h, which kitdump --check applies too: a name that climbs
// out, a link or a special file, two entries on one DOS name, the archive
// itself, files that declare more than the drive has free), refusing the
// whole archive before anything is written; the writing pass writes the
// entries, each stopped as soon as it outgrows the size it declared or all
// of them the free space (a ZIP entry inflates to whatever its data says,
// and a gzip or bzip2 tar declares nothing ahead). An entry whose name is
// free is written under that name at once (made exclusively, so nothing
// there is touched); one that replaces a file is written under a temporary
// name beside it, and the batch is put in place when all are whole: an
// installed file is never opened for writing, and never gone because an
// entry did not fit. Whatever fails takes every file the extraction wrote
// with it. The library is loaded when the first archive is met
// (archive_library.cpp); without it every archive fails with a line that
// says so.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "dos/dos_expect.h"
#include "host/archive_library.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "shell/archive_reader.h"
#include "shell/archive_rules.h"
#include "shell/archive_yield.h"
#include "shell/command_internal.h"
#include "shell/unpack_entry.h"

namespace {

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

// One extraction, from its checking pass through its writing to the
// commit of the batch.
struct Extraction {
    int fd;                   // the archive's file, which no entry may replace
    const std::string& name;  // as the log names it
    bool replace;             // the answer to every question about an existing file
    ArchiveSource source;
    UnpackProgress unpacked;
    std::string free_name;
    uint64_t free = 0;
    std::set<std::string> entries;  // every entry's DOS path, kept from the temporary names
    std::vector<Written> written;   // the files written so far, in archive order
    std::vector<std::string> files;                // the file entries' DOS paths
    std::set<std::string> directories;             // every directory an entry lies in or is
    unsigned counter = 0;                          // of the temporary names
    std::map<std::string, std::string> temporary;  // an existing file's temporary name, journaled ahead
    bool empty = false;             // an empty archive of its format: nothing to write
};

// The checking pass: every entry against the archive rules, before
// anything is written. 0 (x->empty set for an empty archive, which
// libarchive does not take for one); 1 when it is no archive libarchive
// reads; 2 when it is refused (reason logged).
int check_entries(Extraction* x) {
    const std::string& name = x->name;
    ArchiveRules rules;
    rules.own_path = own_path(name);
    rules.replace = x->replace;
    rules.limit = x->free;
    rules.limit_name = x->free_name;
    ArchiveReader check;
    if (!archive_reader_open(&check, &x->source)) {
        x->empty = archive_yield_check(x->fd, 0, 0).empty();
        return x->empty ? 0 : 1;
    }
    bool compressed = archive_filter_count(check.a) > 1;
    ArchiveEntryPlace place;
    archive_entry* e;
    uint64_t count = 0;
    for (;;) {
        int r = archive_read_next_header(check.a, &e);
        if (r == ARCHIVE_EOF) break;
        ++count;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            dos_errno = DOS_EINVDAT;
            command_log("%s: damaged archive: %s", name.c_str(), archive_read_fault(check.a));
            return 2;
        }
        std::string why = archive_rules_check(&rules, e, &place);
        bool too_large = rules.declared_total > x->free;
        if (why.empty() && compressed &&
            static_cast<uint64_t>(archive_filter_bytes(check.a, 0)) > x->free + kStreamSlack) {
            why = "it unpacks to more than " + x->free_name + " before entry " + place.shown;
            too_large = true;
        }
        if (!why.empty()) {
            dos_errno = DOS_EACCES;
            // Too large for the drive: the entry where it got so is named.
            if (too_large) command_note_failed_entry(place.shown);
            command_log("%s: refused, %s", name.c_str(), why.c_str());
            return 2;
        }
        x->entries.insert(archive_joined(place.names, place.names.size()));
        // What the writing pass will make, journaled ahead (expect_entries).
        std::string path = archive_joined(place.names, place.names.size());
        if (!command_filtering() || (!place.directory && command_wants(path))) {
            std::size_t dirs = place.directory ? place.names.size() : place.names.size() - 1;
            for (std::size_t i = 1; i <= dirs; ++i) x->directories.insert(archive_joined(place.names, i));
            if (!place.directory && !place.names.empty()) x->files.push_back(path);
        }
        // A compressed stream is read through, not skipped, so that a
        // signal stops even a long entry between blocks.
        if (compressed && !archive_read_through(check.a)) {
            dos_errno = DOS_EINVDAT;
            command_log("%s: damaged archive: %s", name.c_str(), archive_read_fault(check.a));
            return 2;
        }
    }
    // An archive that yields less than it declares is damaged, however
    // cleanly it read: a ZIP whose central directory is gone reads as empty.
    std::string short_of = archive_yield_check(x->fd, archive_format(check.a), count);
    if (!short_of.empty()) {
        dos_errno = DOS_EINVDAT;
        command_log("%s: damaged archive: %s", name.c_str(), short_of.c_str());
        return 2;
    }
    x->unpacked.total = rules.declared_total;
    return 0;
}

// The temporary name beside `path` (its entry names `names`) that the
// counter gives next.
std::string temporary_beside(const std::string& path, const Extraction& x, unsigned* counter) {
    std::vector<std::string> names;
    std::size_t at = 0;
    for (std::size_t cut; (cut = path.find('\\', at)) != std::string::npos; at = cut + 1)
        names.push_back(path.substr(at, cut - at));
    names.push_back(path.substr(at));
    return temporary_name(names, x.entries, counter);
}

// Between the passes: the new names the writing pass will make, and the
// temporary names of the files it will replace, journaled at once (one
// flush for the lot, not one a file). 0, or 2 with the reason logged.
int expect_entries(Extraction* x) {
    std::vector<std::string> paths(x->directories.begin(), x->directories.end());
    std::vector<bool> directories(paths.size(), true), exists;
    paths.insert(paths.end(), x->files.begin(), x->files.end());
    directories.resize(paths.size(), false);
    std::vector<std::string> temporaries;
    std::function<std::string(const std::string&)> temporary;
    if (x->replace) temporary = [x](const std::string& path) { return temporary_beside(path, *x, &x->counter); };
    if (dos_expect_new(paths, directories, &exists, temporary, &temporaries) != 0) {
        command_log("%s: cannot be unpacked: its new files cannot be journaled", x->name.c_str());
        return 2;
    }
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (!temporaries[i].empty()) x->temporary[paths[i]] = temporaries[i];
    return 0;
}

// What became of the file of one entry.
enum class Opened { file, kept, failed };

// Opens the new file of the entry at `path` as *out: a free name is made
// at once, with one lookup (*temporary stays empty); any other is looked
// at, and an existing file is replaced under a temporary name beside it
// or, without `replace`, kept. A failure is logged.
Opened open_entry(Extraction* x, const std::vector<std::string>& names, const std::string& path,
                  const DosOpenMode& new_file, unsigned* counter, std::string* temporary, int* out) {
    const std::string& name = x->name;
    *out = dos_open_host(path.c_str(), new_file);
    if (*out >= 0) return Opened::file;
    int refused = dos_errno;
    unsigned attr = 0;
    if (dos_get_attr(path.c_str(), &attr) != 0) {
        dos_errno = refused;
        log_cannot_write(name, path);
        return Opened::failed;
    }
    if (attr & DOS_A_SUBDIR) {
        command_log("%s: %s is a directory", name.c_str(), path.c_str());
        return Opened::failed;
    }
    if (!x->replace) {
        command_log("  kept: %s", path.c_str());
        command_note_entry(path, true);
        return Opened::kept;
    }
    // The same file under another name (a hard link) is caught here.
    if (is_the_archive(path, x->fd)) {
        dos_errno = DOS_EACCES;
        command_log("%s: %s is the archive itself and cannot be replaced", name.c_str(), path.c_str());
        return Opened::failed;
    }
    auto planned = x->temporary.find(path);
    if (planned != x->temporary.end()) {
        *temporary = planned->second;
        *out = dos_open_host(temporary->c_str(), new_file);
        if (*out >= 0) return Opened::file;
    }
    *out = open_temporary(path, names, x->entries, counter, temporary, name);
    return *out < 0 ? Opened::failed : Opened::file;
}

// The writing pass: every entry's data into a new file, its directories
// made as they are met. 0, or 2 with the reason logged; the files written
// by then are in x->written either way.
int write_entries(Extraction* x) {
    const std::string& name = x->name;
    ArchiveBound bound;
    bound.limit = x->free;
    bound.limit_name = x->free_name;
    ArchiveReader reader;
    if (!archive_reader_open(&reader, &x->source)) {
        command_log("%s: cannot be read again", name.c_str());
        return 2;
    }
    std::string known_dir;
    DosOpenMode new_file;
    dos_parse_mode("wb", &new_file);
    new_file.exclusive = true;
    ArchiveEntryPlace place;
    archive_entry* e;
    for (;;) {
        int r = archive_read_next_header(reader.a, &e);
        if (r == ARCHIVE_EOF) break;
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            dos_errno = DOS_EINVDAT;
            command_log("%s: damaged archive: %s", name.c_str(), archive_read_fault(reader.a));
            return 2;
        }
        if (host_pending_signal()) {
            command_log("%s: %s", name.c_str(), kArchiveStopped);
            return 2;
        }
        if (archive_entry_place(e, &place) || place.names.empty()) continue;
        const std::vector<std::string>& names = place.names;
        std::string path = archive_joined(names, names.size());
        // An entry the unpack may not write is not there for it.
        if (command_filtering() && (place.directory || !command_wants(path))) continue;
        if (!make_directories(names, place.directory ? names.size() : names.size() - 1, name, &known_dir)) return 2;
        if (place.directory) continue;
        std::string temporary;
        int out = -1;
        Opened opened = open_entry(x, names, path, new_file, &x->counter, &temporary, &out);
        if (opened == Opened::failed) return 2;
        if (opened == Opened::kept) continue;
        archive_bound_entry(&bound, place);
        if (!unpack_entry_data(reader.a, e, out, path, temporary.empty() ? path : temporary, name, &bound, &x->unpacked))
            return 2;
        x->written.push_back({temporary, path});
        command_log("  extracted: %s", path.c_str());
    }
    return 0;
}

// The commit of the batch, when all are whole: each file written under a
// temporary name takes its place, journaled together. 0, or 2 with the
// reason logged and the files not put in place taken away.
int commit_written(const Extraction& x) {
    const std::vector<Written>& written = x.written;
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
        command_log("%s: %s cannot be put in place", x.name.c_str(), stuck.path.c_str());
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

}  // namespace

int command_extract(int read_fd, int fd, const std::string& name, bool replace) {
    std::string missing;
    if (!archive_library_ready(&missing)) {
        dos_errno = DOS_ENOEXEC;
        command_log("%s: no archive can be unpacked here: %s", name.c_str(), missing.c_str());
        return 2;
    }
    ArchiveNameLocale names_in_utf8;
    Extraction x{fd,   name, replace, archive_source(read_fd, name.c_str()), UnpackProgress{name.c_str()}, "", 0, {},
                 {},   {},   {},      0,                                      {},                            false};
    x.free = free_bytes(&x.free_name);
    int checked = check_entries(&x);
    if (checked != 0 || x.empty) return checked;
    if (expect_entries(&x) != 0) return 2;
    if (write_entries(&x) != 0) {
        // Whatever ends the writing takes the files written so far.
        remove_written(x.written, 0);
        return 2;
    }
    return commit_written(x);
}

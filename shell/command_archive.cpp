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
// with it (the commit and that removal are archive_commit.cpp's). The
// library is loaded when the first archive is met
// (archive_library.cpp); without it every archive fails with a line that
// says so.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "dos/dos_internal.h"
#include "host/archive_library.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "shell/archive_commit.h"
#include "shell/archive_expect.h"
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

void log_cannot_write(const std::string& archive_name, const std::string& path) {
    command_log("%s: cannot write %s (%s)", archive_name.c_str(), path.c_str(),
                dos_errno == DOS_EACCES ? "access denied" : "cannot create");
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

// One extraction, from its checking pass through its writing to the
// commit of the batch.
struct Extraction {
    int fd;                   // the archive as it is read
    const std::string& name;  // as the log names it
    bool replace;             // the answer to every question about an existing file
    ArchiveSource source;
    UnpackProgress unpacked;
    std::string free_name;
    uint64_t free = 0;
    ArchiveRules rules;       // with the record of every entry, from the checking pass on
    struct stat archive_st {};  // the archive's own file, when known
    bool archive_known = false;
    unsigned counter = 0;     // the number of the next temporary name
    std::unordered_map<uint32_t, unsigned> planned;  // an existing file's temporary number, journaled ahead
    std::size_t written = 0;  // the entries written so far (their records say which)
    bool empty = false;       // an empty archive of its format: nothing to write
    bool in_place = false;    // the archive lies elsewhere, not in the current directory
};

// The checking pass: every entry against the archive rules, before
// anything is written; the rules keep every entry's record. 0 (x->empty
// set for an empty archive, which libarchive does not take for one); 1
// when it is no archive libarchive reads; 2 when it is refused (reason
// logged).
int check_entries(Extraction* x) {
    const std::string& name = x->name;
    ArchiveRules& rules = x->rules;
    if (!x->in_place) rules.own_path = own_path(name);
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

// What became of the file of one entry.
enum class Opened { file, kept, failed };

// The new file of entry `i` (at `path`) in the held directory: a free name
// is made at once (*temporary false); an existing file is replaced under a
// temporary name beside it (*old its data) or, without `replace`, kept. A
// failure is logged.
Opened open_entry(Extraction* x, const ArchiveTarget& t, uint32_t i, const std::string& path, const DosOpenMode& new_file,
                  int* out, struct stat* old) {
    const std::string& name = x->name;
    ArchiveEntries& all = x->rules.entries;
    std::string leaf(archive_entries_leaf(all, i));
    DosWalk w;
    // A name made meanwhile is looked at again, as one that was there.
    for (int tries = 0; tries < 2; ++tries) {
        // The directory's data is taken only for a name that is made.
        if (dos_walk_in(t.held, leaf, DOS_RESOLVE_CREATE, &w) != 0) break;
        if (w.exists) break;
        dos_walk_dir_stat(&w);
        *out = dos_open_walked(w, path.c_str(), new_file);
        if (*out >= 0) {
            all.entries[i].flags |= ARCHIVE_ENTRY_WRITTEN;
            return Opened::file;
        }
        if (dos_errno != DOS_EEXIST) break;
    }
    if (!w.exists) {
        log_cannot_write(name, path);
        return Opened::failed;
    }
    if (S_ISDIR(w.st.st_mode)) {
        command_log("%s: %s is a directory", name.c_str(), path.c_str());
        return Opened::failed;
    }
    if (!x->replace) {
        command_log("  kept: %s", path.c_str());
        command_note_entry(path, true);
        all.entries[i].flags |= ARCHIVE_ENTRY_KEPT;
        return Opened::kept;
    }
    // The same file under another name (a hard link) is caught here.
    if (x->archive_known && w.st.st_dev == x->archive_st.st_dev && w.st.st_ino == x->archive_st.st_ino) {
        dos_errno = DOS_EACCES;
        command_log("%s: %s is the archive itself and cannot be replaced", name.c_str(), path.c_str());
        return Opened::failed;
    }
    *old = w.st;
    // A temporary name that is none of the archive's entries (the one
    // journaled ahead first); one that is there already is passed over.
    std::string_view dir = archive_entries_dir(all, i);
    auto planned = x->planned.find(i);
    for (unsigned tries = 0, passed = 0; tries < 100 && passed < 10000000u; ++tries) {
        unsigned number = planned != x->planned.end() && tries == 0 ? planned->second : x->counter++;
        std::string temp_leaf = archive_entries_temporary_leaf(number);
        std::string temp = archive_entries_join(dir, temp_leaf);
        if (archive_entries_find(all, temp) >= 0) {
            --tries;
            ++passed;
            continue;
        }
        DosWalk tw;
        if (dos_walk_in(t.held, temp_leaf, DOS_RESOLVE_CREATE, &tw, true) != 0) break;
        if (tw.exists) continue;
        *out = dos_open_walked(tw, temp.c_str(), new_file);
        if (*out >= 0) {
            all.entries[i].temporary = number;
            all.entries[i].flags |= ARCHIVE_ENTRY_REPLACING;
            return Opened::file;
        }
        if (dos_errno != DOS_EEXIST) break;
    }
    log_cannot_write(name, path);
    return Opened::failed;
}

// The writing pass: every entry's data into a new file, its directories
// made as they are met, each directory held while its entries go in. 0,
// or 2 with the reason logged; the records say what was written either way.
int write_entries(Extraction* x) {
    const std::string& name = x->name;
    ArchiveEntries& all = x->rules.entries;
    ArchiveBound bound;
    bound.limit = x->free;
    bound.limit_name = x->free_name;
    ArchiveReader reader;
    if (!archive_reader_open(&reader, &x->source)) {
        command_log("%s: cannot be read again", name.c_str());
        return 2;
    }
    std::string known_dir;
    ArchiveTarget target;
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
        long found = archive_entries_find(all, path);
        if (found < 0 || all.entries[found].flags != 0) {
            // Not what the checking pass read: the archive changed meanwhile.
            dos_errno = DOS_EINVDAT;
            command_log("%s: damaged archive: entry %s was not there when it was checked", name.c_str(),
                        place.shown.c_str());
            return 2;
        }
        uint32_t i = static_cast<uint32_t>(found);
        if (!archive_target_hold(&target, archive_entries_dir(all, i))) {
            log_cannot_write(name, path);
            return 2;
        }
        int out = -1;
        struct stat old {};
        Opened opened = open_entry(x, target, i, path, new_file, &out, &old);
        if (opened == Opened::failed) return 2;
        if (opened == Opened::kept) continue;
        bool replacing = all.entries[i].flags & ARCHIVE_ENTRY_REPLACING;
        bool taken_over = false;
        archive_bound_entry(&bound, place);
        std::string written = replacing ? archive_entries_temporary_path(all, i) : path;
        if (!unpack_entry_data(reader.a, e, out, path, written, name, &bound, &x->unpacked, replacing ? &old : nullptr,
                               &taken_over)) {
            // Gone again, with the reason logged.
            all.entries[i].flags &= static_cast<uint8_t>(~(ARCHIVE_ENTRY_WRITTEN | ARCHIVE_ENTRY_REPLACING));
            return 2;
        }
        if (taken_over) all.entries[i].flags |= ARCHIVE_ENTRY_TAKEN_OVER;
        ++x->written;
        command_log("  extracted: %s", path.c_str());
    }
    return 0;
}

}  // namespace

int command_extract(int read_fd, const struct stat* own, const std::string& name, bool replace, bool in_place) {
    std::string missing;
    if (!archive_library_ready(&missing)) {
        dos_errno = DOS_ENOEXEC;
        command_log("%s: no archive can be unpacked here: %s", name.c_str(), missing.c_str());
        return 2;
    }
    ArchiveNameLocale names_in_utf8;
    // The file read holds the same bytes as the archive's own file.
    struct stat own_file {};
    if (own) own_file = *own;
    Extraction x{read_fd, name, replace, archive_source(read_fd, own, name.c_str()), UnpackProgress{name.c_str()},
                 "", 0, {}, own_file, own != nullptr, 0, {}, 0, false, in_place};
    x.free = free_bytes(&x.free_name);
    int checked = check_entries(&x);
    if (checked != 0 || x.empty) return checked;
    auto wanted = [](const std::string& path, bool directory) {
        return !command_filtering() || (!directory && command_wants(path));
    };
    if (archive_expect(x.rules.entries, replace, wanted, &x.counter, &x.planned) != 0) {
        command_log("%s: cannot be unpacked: its new files cannot be journaled", name.c_str());
        return 2;
    }
    if (write_entries(&x) != 0) {
        // Whatever ends the writing takes the files written so far.
        archive_remove_written(x.rules.entries);
        return 2;
    }
    return archive_commit(&x.rules.entries, x.name, x.written);
}

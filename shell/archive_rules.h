// The rules an archive's entries keep to be unpacked into a DOS directory,
// in one place for the installer's in-process extractor
// (command_archive.cpp) and for kitdump --check (tools/kit_archives.cpp),
// so that the kit check reports whatever the installer would refuse: the
// formats and filters read, how an entry's name becomes a DOS name, the
// kinds of entry taken, names that climb out or meet another on one DOS
// name, the archive's own name, and the sizes entries declare. Reading the
// data and writing it are the callers'.
#pragma once

#include <locale.h>

#include <cstdint>
#include <string>
#include <vector>

#include "shell/archive_entries.h"

struct archive;
struct archive_entry;

// Longer than any path DOS can hold below a directory; an entry deeper
// than that is no archive made for DOS (and every level costs a walk).
constexpr std::size_t kArchiveMaxEntryPath = 127;

// Sets a new reader up as the installer reads: only built-in readers of
// the formats a distribution may carry (nothing that names other files or
// programs), and names that the format does not mark as UTF-8 taken as
// CP866. Call before the reader is opened, inside an ArchiveNameLocale.
void archive_rules_support(archive* a);

// While one lives, this thread works in a UTF-8 locale, whatever the
// process's is: libarchive turns names into the locale's text, and only
// a UTF-8 locale holds every name (a ZIP's UTF-8 names, CP866 names read
// as such). Create it before the reader, destroy it after.
struct ArchiveNameLocale {
    ArchiveNameLocale();
    ~ArchiveNameLocale();
    ArchiveNameLocale(const ArchiveNameLocale&) = delete;
    ArchiveNameLocale& operator=(const ArchiveNameLocale&) = delete;
    locale_t saved = nullptr;
};

// Where an entry lands.
struct ArchiveEntryPlace {
    std::vector<std::string> names;  // DOS names from the directory unpacked
                                     // in; empty: that directory itself
    std::string shown;               // the name as stored, CP866, control
                                     // bytes as \xNN: for messages
    bool directory = false;
    uint64_t declared = 0;           // the size its header declares
    bool size_known = false;         // whether it declares one at all
};

// Why the DOS name `dos` (one name, upper case, as dos_canonical_name
// gives it) can be no file that an unpack writes, or null when it can:
// a DOS device (CON, PRN, AUX, NUL, CLOCK$, COM1 to COM9, LPT1 to LPT9,
// with any extension), which DOS programs would open as the device, or
// one of the installer's own files (its log, its journal and what that
// keeps, its receipt), which an unpack into the drive's root would
// replace.
const char* archive_reserved_name(const std::string& dos);

// The DOS place of the entry `e`, or the reason it refuses the whole
// archive ("a link", "a name that climbs with ..."): null when it may be
// written. Names marked UTF-8 are read as UTF-8 and need a CP866 form;
// others are CP866 as they stand, or UTF-8 when they are UTF-8 that CP866
// holds (an archive made on Linux that does not mark them).
const char* archive_entry_place(archive_entry* e, ArchiveEntryPlace* out);

// The whole-archive rules, fed one entry after another in archive order.
struct ArchiveRules {
    // Set by the caller: the DOS path of the archive's own file from the
    // directory unpacked in (empty: it lies elsewhere), and whether an
    // existing file is replaced (the answer Y): then an entry of that
    // path would overwrite the archive while it is read.
    std::vector<std::string> own_path;
    bool replace = false;
    // The most its files may declare together, in bytes, and what that
    // limit is, for the message ("the 1048576 bytes free on drive C:").
    uint64_t limit = UINT64_MAX;
    std::string limit_name;
    // Kept by archive_rules_check: every entry met so far, which the
    // extraction goes on marking.
    ArchiveEntries entries;
    uint64_t declared_total = 0;  // the sum of the sizes files declare
    bool all_declared = true;     // false when a file declares none
};

// Checks the entry `e` against its own rules and against the entries
// before it: two entries on one DOS name (by case, by the 8.3 cut, a file
// where a directory is named or implied), an entry on the archive's own
// file, files that declare more than the limit together. "" when it may
// be written, else the reason as one phrase naming the entry ("entry X is
// a link", "entries X and Y meet on one DOS name"). *place gets the
// entry's place either way.
std::string archive_rules_check(ArchiveRules* rules, archive_entry* e, ArchiveEntryPlace* place);

// Bounds an archive while its data is read: no entry past the size it
// declared (a ZIP entry inflates to whatever its data says, whatever its
// header declares), and all of them together not past `limit` (a stream
// that declares nothing before it is read, as a gzip or bzip2 tar). The
// first bound met stops the reading at once.
struct ArchiveBound {
    uint64_t limit = UINT64_MAX;
    std::string limit_name;  // as ArchiveRules::limit_name
    uint64_t total = 0;      // bytes of all entries so far
    uint64_t entry = 0;      // bytes of the entry being read
    ArchiveEntryPlace place; // that entry
};
// The entry `place` starts.
void archive_bound_entry(ArchiveBound* bound, const ArchiveEntryPlace& place);
// Counts `bytes` more of the entry: "" while within the bounds, else the
// reason to stop ("entry X outgrows the 1000 bytes it declares").
std::string archive_bound_take(ArchiveBound* bound, uint64_t bytes);

// The DOS path of names[0..count) joined by backslashes.
std::string archive_joined(const std::vector<std::string>& names, std::size_t count);

// libarchive's text for its last fault, or `otherwise` where it gives
// none (it leaves the text null for some faults).
const char* archive_reason(archive* a, const char* otherwise);

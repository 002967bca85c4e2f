// The journal as a file in the root of a drive: its names, its records as
// lines of text with a checksum each, and undoing them on the drive. What a
// run records, and when, is journal_note.cpp's; what the next run does with
// a journal a killed run left is journal_recover.cpp's.
//
// Paths in records are host paths below the drive's root. Every record
// can be undone whether its change was made or not, so a record may stand
// in the journal before its change, and a journal is undone from its end,
// cut back after each record undone. Records: F/M a file/directory made;
// K N an old file kept as N in the keep directory (undone by renaming N
// back over the path); R a rename of an old entry; A the mode and DOS
// attributes an entry had; D a directory removed, with its mode,
// attributes and times; T the times of a directory whose entries change.
// The first journal a run makes (the master) also holds C, one line for
// each further drive's journal, X, a drive whose commit is finished, and
// COMMIT, the run's commit record.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

inline constexpr char kJournalName[] = "INS_JRNL.$$$";
inline constexpr char kJournalPrefix[] = "INS_JRNL.";  // also the journal before it has its name
inline constexpr char kKeepName[] = "INS_KEEP.$$$";
inline constexpr char kKeepPrefix[] = "INS_KEEP.";
// The receipt of an installation (its contents are run/receipt.h's): a
// name of the installer's own too.
inline constexpr char kReceiptName[] = "INS_LIST.$$$";
inline constexpr char kJournalMagic[] = "ZELVO-JOURNAL";
inline constexpr char kDosAttrName[] = "user.DOSATTRIB";

// One line of a journal, split into its fields, and where it starts.
struct JournalRecord {
    off_t offset = 0;
    std::vector<std::string> f;
};

// The journal's first line.
struct JournalHeader {
    std::string run_id;
    bool master = false;
    std::string master_root;  // host path of the master's drive
    struct timespec root_atime {
    }, root_mtime{};  // the root's times before the run
};

// All of a buffer to a host descriptor; false with errno.
bool journal_file_write_all(int fd, const char* data, std::size_t length);
// The whole file from its start; false with errno.
bool journal_file_read(int fd, std::string* out);

// A field of a record: bytes that would break the line apart become %XX,
// "" is "."; and back (false for a damaged field).
std::string journal_file_field(const std::string& s);
bool journal_file_unfield(const std::string& s, std::string* out);
// A record's line: its fields, its checksum and the line end.
std::string journal_file_line(const std::string& body);
// Fields of times, modes and the DOS attributes of an open entry ("-" when
// it has none, else "=" and the value).
std::string journal_file_time(const struct timespec& t);
std::string journal_file_mode(mode_t mode);
std::string journal_file_attr(int fd);
// The header and the records of a journal's text, up to the first line cut
// off or damaged. False when even the header is not one.
bool journal_file_parse(const std::string& text, JournalHeader* h, std::vector<JournalRecord>* records);

// Removes an entry of `dir` and, for a directory, everything in it; links
// are removed, never followed. 0 (also when there is nothing), or -1.
int journal_file_remove_tree(int dir, const std::string& name);
// The journal open as `fd` is still the one named in the root `root`.
bool journal_file_still_named(int root, int fd);
// The end of a journal whose work is done: its keep directory, then the
// journal itself; after a rollback (`rolled_back` its header) the drive is
// flushed first and the root gets its times back. False when a step failed.
bool journal_file_drop(int root, int fd, const JournalHeader* rolled_back);
// Undoes the journal open as `fd` on the drive whose root is `root`, then
// drops it; `between_steps` (when given) is called after each record. True
// when the drive is as before the run and the journal gone; false leaves
// the journal, cut back to where the undoing got.
bool journal_file_rollback(int root, int fd, void (*between_steps)() = nullptr);

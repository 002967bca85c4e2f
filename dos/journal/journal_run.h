// What the files of the run's journal share among themselves: the record
// of the run and of each drive's journal, and the steps every one of them
// takes (a record added, written, flushed). journal.cpp owns the run and
// its ends, journal_open.cpp makes a drive's journal, journal_note.cpp
// records the DOS layer's changes, journal_keep.cpp keeps old files. The
// floors above see journal.h only.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dos/journal/journal_file.h"

// What the run's records say of a path.
enum JournalPathState : unsigned char {
    JOURNAL_ARMED,  // its F or M record stands, nothing is made there yet
    JOURNAL_MADE,   // made by the run (its identity recorded where it could be read)
    JOURNAL_KEPT,   // the old entry is in the keep directory
};

// One drive's journal while the run writes it.
struct DriveJournal {
    dev_t dev = 0;
    ino_t ino = 0;
    int drive = -1;
    int drive_fd = -1;  // the DOS layer's handle on that drive when the journal was made
    int root = -1;  // the drive's root (O_PATH), the journal's own handle on it
    int fd = -1;    // the journal file, locked
    int keep = -1;  // the keep directory (O_PATH), once made
    int index = 0;  // 0: the master; else its C record's number
    std::string root_path;
    off_t size = 0;
    unsigned next_keep = 1;
    bool broken = false;        // a record could not be written: no more changes
    bool journal_dirty = true;  // written since the last flush
    bool root_dirty = true;     // the root's entries (journal, keep) not yet flushed
    bool keep_dirty = false;
    std::vector<std::string> made;     // I records of entries made, not yet written
    std::vector<std::string> pending;  // records of changes about to be made, not yet written
    JournalSeal seal;                  // the chain as far as it is written
    struct timespec started {};                               // when the journal was made
    std::unordered_map<std::string, JournalPathState> paths;  // what this run made or kept
    std::unordered_set<std::string> timed;                    // directories whose times are recorded
};

// The run's journals, from dos_journal_start to its commit or rollback.
struct JournalRun {
    bool running = false;
    std::string run_id;
    std::vector<std::unique_ptr<DriveJournal>> journals;  // [0] the master
    bool (*busy)(int drive) = nullptr;
    std::string left_line;
    bool at_exit = false;
};
extern JournalRun journal_run;

// A failed step for a caller that answers true or false: dos_errno set.
bool journal_failed_host(int host_errno);
bool journal_failed_dos(int dos_error);

// Whether a path is this run's own: made by it, inside a directory it made,
// or kept already (the original is safe in the keep directory).
bool journal_owned(const DriveJournal& j, const std::string& rel);
// Whether a path lies inside a directory the run made: what is there is
// the run's, undone with that directory.
bool journal_made_below(const DriveJournal& j, const std::string& rel);
// A record added to what the journal writes next: of a change about to be
// made (dropped when the run is rolled back before it is written), or of
// an entry made (written even then, before the rollback reads them).
void journal_add(DriveJournal& j, const std::string& body);
void journal_add_made(DriveJournal& j, const std::string& body);
// The records added so far sealed and written (not flushed), those of
// entries made first; false with dos_errno.
bool journal_write_pending(DriveJournal& j);
// Everything written so far is on the disk: the journal, the root's
// entries for it, the keep directory's entries. False with dos_errno.
bool journal_flush(DriveJournal& j);

// The journal of a drive: found, or made (journal_open.cpp). Null with
// dos_errno; a drive another running installation holds goes to the busy
// handler when one is set, which ends the run or waits until it is free.
DriveJournal* journal_for(int drive);
// The journal the run already has on a drive, or null.
DriveJournal* journal_of_drive(int drive);

// The keep directory of a journal, made when it is first needed; false
// with dos_errno (journal_keep.cpp).
bool journal_make_keep(DriveJournal& j);
// A copy of the file open as `src` in the keep directory as `name`, with
// its mode, DOS attributes and times; whole once it has the name. False
// with dos_errno.
bool journal_copy_to_keep(DriveJournal& j, int src, const std::string& name);

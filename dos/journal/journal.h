// The journal of a run: every change the DOS layer's writes make to a
// drive is recorded before it is made (write-ahead), in the root of the
// drive it changes, so that a run that does not finish leaves the drives as
// they were. An old file that a change would destroy is kept in the keep
// directory beside the journal (by a hard link or a rename where the drive
// allows, a copy where it does not); a file changed in place is copied
// there first. The run holds an advisory lock on each of its journals. A
// normal end commits (one commit record in the run's first journal decides
// for every drive it changed); every other end rolls back; the next run
// rolls back what a killed run left, or finishes its commit.
//
// The first half is for the floors above (the run's order and its ends);
// the second is the DOS layer's own: its write routines describe each
// change and hand it to journal_note, the one place where changes are
// recorded.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// ---- The run's journal, for the run's order and its ends -------------------

// What the start of a run found on one drive.
struct DosJournalFinding {
    enum What {
        ROLLED_BACK,  // a run that did not finish: its changes are undone
        COMMITTED,    // a run that had committed: its clean-up is finished
        BUSY,         // another running installation holds the journal, or
                      // another host's unfinished one lies there (`host`),
                      // which only that host can check and undo
        LEFT,         // the journal stays: it could not be undone whole, or
                      // the drive its commit record lies on is not mapped
        REFUSED,      // a journal this run does not act on (a record that
                      // breaks a rule, one this host did not seal, another
                      // user's, no file): the drive untouched, the journal kept
        EMPTY,        // an empty or header-less journal: removed, nothing else touched
        SET_ASIDE,    // undone as far as its records go, but its keep folder
                      // held files no record names: set aside, never deleted
    };
    What what;
    int drive;           // the drive letter's number (the first mapped on it)
    std::string reason;  // for LEFT and REFUSED: why (UTF-8)
    std::string set_aside;             // for SET_ASIDE: the keep folder's name now
    std::vector<std::string> unnamed;  // for SET_ASIDE: the files no record names
    std::string host;                  // for BUSY: the id of the host whose journal it is, "" when it runs
};

// Looks at the root of every mapped drive for a journal: one that a killed
// run left is rolled back (or its commit finished); one that a running
// installation holds is left alone. What was found, one entry per journal.
std::vector<DosJournalFinding> dos_journal_recover();
// The same look, with nothing changed on any drive (a dry run's): for each
// journal, what the next run will do with it (ROLLED_BACK, COMMITTED,
// EMPTY, SET_ASIDE for a keep folder without its journal), or BUSY, or
// REFUSED.
std::vector<DosJournalFinding> dos_journal_look();

// From here on every change the DOS layer makes is journaled (the run's
// start, after dos_journal_recover). An end that neither commits nor rolls
// back (an exit elsewhere) rolls back.
void dos_journal_start();
// True while the run journals its changes (started, not yet ended).
bool dos_journal_running();
// True once the run has journaled a change (it has something to undo).
bool dos_journal_changed();

// The commit: every changed drive is flushed, the commit record written,
// then the journals and kept files removed. 0 once the commit record is on
// disk (or nothing was changed); -1 with dos_errno when it could not be
// written: nothing is committed, and *drive names the drive that failed.
int dos_journal_commit(int* drive);

// Undoes every change of the run, in reverse order, and removes the
// journals; a line saying so goes to the end of the log when the log is
// open. `between_steps` (when given) is called between the records undone.
// 0 when every drive is as before the run (or nothing was changed), -1
// when some journal could not be undone whole: it stays, for the next run,
// and dos_journal_left_line says so.
int dos_journal_rollback(void (*between_steps)() = nullptr);
// The line for standard error after a rollback that could not finish
// (UTF-8), "" when there is none.
std::string dos_journal_left_line();

// A write that meets the journal of another running installation on a
// drive calls this (set once at start-up): it returns true once that
// installation is done (the write then tries again), or ends the run.
// Without one, or when it returns false, the write fails with dos_errno 5.
void dos_journal_on_busy(bool (*handler)(int drive));
// True while another running installation holds the journal of `drive`
// (its lock), or while the journal there is another host's (*host, when
// given, its id; else ""); nothing is changed. Meant to be asked again and
// again while waiting: a journal of another host seen once is not opened
// again while it stays as it was.
bool dos_journal_held(int drive, std::string* host = nullptr);

// Back to the start of a run: journals forgotten, nothing journaled (tests).
void dos_journal_reset();

// ---- The DOS layer's side ------------------------------------------------------

struct DosWalk;

// One change a write routine is about to make, described by the walks it
// has already made.
enum DosChangeKind {
    DOS_CHANGE_MAKE_FILE,    // a new file at `entry` (it does not exist)
    DOS_CHANGE_MAKE_DIR,     // a new directory at `entry`
    DOS_CHANGE_WRITE,        // the existing file `entry` opened for writing
                             // (in place, or truncated)
    DOS_CHANGE_REMOVE_FILE,  // the file (or link) `entry` deleted
    DOS_CHANGE_REMOVE_DIR,   // the empty directory `entry` removed
    DOS_CHANGE_RENAME,       // `entry` renamed to `to`, which does not exist
    DOS_CHANGE_REPLACE,      // the file `entry` renamed over `to` (which may
                             // exist) in one step
    DOS_CHANGE_ATTRIBUTES,   // mode or DOS attributes of `entry` changed
};

// How the caller goes on.
enum DosJournalAnswer {
    DOS_JOURNAL_GO,      // make the change
    DOS_JOURNAL_DONE,    // the journal made it (a removed file went into the
                         // keep directory): nothing is left to do
    DOS_JOURNAL_FAILED,  // not recorded: the change must not be made
};

struct DosChange {
    DosChangeKind kind;
    const DosWalk* entry;
    const DosWalk* to = nullptr;
    DosJournalAnswer answer = DOS_JOURNAL_GO;
};

// Records the changes, keeps what they would destroy and flushes the
// journal once for all of them where a power cut could otherwise lose old
// data. Fills each change's answer. 0, or -1 with dos_errno when some
// change failed (its answer says which). Outside a run: every answer GO.
int journal_note(DosChange* changes, std::size_t count);
inline DosJournalAnswer journal_note_one(DosChangeKind kind, const DosWalk& entry, const DosWalk* to = nullptr) {
    DosChange change{kind, &entry, to};
    journal_note(&change, 1);
    return change.answer;
}

// A new entry made where a walk of DOS_CHANGE_MAKE_FILE or _MAKE_DIR was
// let go, right after it was made, open as `fd` (-1: looked up by its
// name): its identity goes into the journal, so that undoing the creation
// removes this object and no other.
void journal_made(const DosWalk& entry, int fd);

// The installer's own names ("INS_JRNL.*", "INS_KEEP.*", the receipt
// "INS_LIST.$$$", any letter case): no DOS call sees them or makes an
// entry of that name.
bool journal_reserved_name(const std::string& host_name);

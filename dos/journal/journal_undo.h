// Undoing a journal on its drive: each record of journal_file.h undone
// with the *at calls beneath the drive's root, from the journal's end,
// cutting it back after each record; and the end of a journal whose work
// is done. Every record was read and checked before (journal_file_parse);
// a creation is undone only for the very object the run made, and a keep
// folder entry that no record names is never deleted: the folder is set
// aside for a person instead. What a run records is journal_note.cpp's,
// which journals the next run undoes is journal_recover.cpp's.
#pragma once

#include <string>
#include <vector>

#include "dos/journal/journal_file.h"

// What became of a rollback.
struct JournalUndone {
    bool whole = false;  // every record undone and the journal gone
    // A keep folder that held entries no record names (a journal cut or
    // damaged): renamed to set_aside in the root ("INS_KEEP.001", ...),
    // never deleted; `unnamed` are those entries. The rollback is then not
    // whole, but its journal is gone.
    std::string set_aside;
    std::vector<std::string> unnamed;
    std::string why;  // when not whole: why (UTF-8)
};

// Removes an entry of `dir` and, for a directory, everything in it; links
// are removed, never followed. 0 (also when there is nothing), or -1.
int journal_file_remove_tree(int dir, const std::string& name);
// The journal open as `fd` is still the one named in the root `root`.
bool journal_file_still_named(int root, int fd);
// The end of a journal whose work is done: its keep directory, then the
// journal itself; after a rollback (`rolled_back` its header) the drive is
// flushed first and the root gets its times back. False when a step failed.
bool journal_file_drop(int root, int fd, const JournalHeader* rolled_back);
// Sets aside a keep folder that no journal names any more (a journal that
// was empty, or none at all): renamed to the first free INS_KEEP.NNN. The
// name it got, or "" when it could not be moved (errno).
std::string journal_file_set_aside_keep(int root);
// Undoes the journal open as `fd` (its header and records, read and
// checked) on the drive whose root is `root`, then drops it;
// `between_steps` (when given) is called after each record. Not whole
// leaves the journal, cut back to where the undoing got, unless its keep
// folder was set aside.
JournalUndone journal_file_undo(int root, int fd, const JournalHeader& h, const std::vector<JournalRecord>& records,
                                void (*between_steps)() = nullptr);
// Reads, checks and undoes the journal open as `fd` (a run's own).
JournalUndone journal_file_rollback(int root, int fd, void (*between_steps)() = nullptr);

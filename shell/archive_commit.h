// The last steps of an extraction: its commit, or the removal of what it
// wrote; and the directory its entries go into, held while they do. See
// archive_commit.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "dos/dos_internal.h"
#include "shell/archive_entries.h"

// The directory an extraction's entries go into, held while they do.
struct ArchiveTarget {
    std::string dir;  // its DOS path from the current directory, "" for that one
    DosHeldDir held;
};
// Holds the directory `dir` (kept when it is the one held): false with
// dos_errno.
bool archive_target_hold(ArchiveTarget* t, std::string_view dir);

// The commit, when every entry is whole: each file written under a
// temporary name takes its place, directory by directory, journaled
// together; then the command's notes get every file put in place
// (`written` of them). 0, or 2 with the reason logged (`archive_name`
// names the archive) and the files not put in place taken away.
int archive_commit(ArchiveEntries* all, const std::string& archive_name, std::size_t written);

// Every file an extraction wrote goes (one that failed), but those that
// took the place of an old file already: the old ones are gone.
void archive_remove_written(const ArchiveEntries& all);

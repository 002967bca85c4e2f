// Moving along and creating directory paths on the current drive. Paths are
// kept without drive letter; backslash is the only separator, and leading,
// trailing and doubled backslashes carry no meaning. Neither routine changes
// the current drive. Nothing here reports: the callers decide.
#pragma once

// Makes the directory the path names the current directory of the current
// drive, starting from its root. 0, or -1 when a name cannot be entered
// (the last directory entered stays current) or the path is over-long.
int change_to_path(const char* path);

// Creates every directory along the path that does not exist yet, then
// returns to the root. 0, or -1 when one cannot be created (the parent of
// the directory that was to be made stays current) or the path is over-long.
int make_path(const char* path);

// Replaces the first directory name of `path` (in place, capacity 80) by
// `base`: \OLD\SUB\FILE with base \NEWROOT gives \NEWROOT\SUB\FILE.
// A result that would not fit leaves the path as it was.
void rebase_path(char* path, const char* base);

// Writes the decimal digits of `number` (a minus sign first when negative)
// over the last characters of `name`, the last digit on the last
// character; the name keeps its length. Digits that do not fit are the
// leading ones and are dropped: "M01" with 5 gives "M05", "G1999" with
// 2000 gives "G2000", "X9" with 2000 gives "00".
void patch_number_suffix(char* name, int number);

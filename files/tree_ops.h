// Recursive walks over a directory tree: copy it (after a room check),
// remove its contents (optionally only the old year directories), add up
// its size. Paths carry a drive letter; the walks log every step and
// report nothing: the callers turn the results into codes.
#pragma once

#include <cstdint>

// Nesting depth shared by the three walks: 0 outside a walk. The caller
// sets it to 0 before each top-level call; the room check of copy_tree is
// made only at depth 0.
extern int tree_depth;

// Copies the tree `source` into `destination` (both upper-cased in place,
// each at most 149 characters) with the command processor's copy, one
// command per directory; with skip_count 4 the skip list's files are left
// out and each file is copied by itself. 0, 0x214 when the destination
// drive has too little room, 0x20F for any other failure (also a tree
// deeper than the walks can hold).
int copy_tree(char* source, char* destination, int skip_count);

// Deletes the contents of `directory` (never the directory itself). In
// year mode only entries beginning with "G199" and not with `keep_prefix`.
// Both are upper-cased in place. 0, or 1 when it stopped at a failure.
int remove_tree(char* directory, char* keep_prefix, int year_mode);

// Adds the sizes of all files below `directory` (upper-cased in place) to
// *total. 0, or 1 when some directory cannot be listed (the walk stops).
int tree_size(char* directory, uint32_t* total);

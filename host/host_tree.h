// Host folder trees that a hostile program may have made: removed, and
// measured, beneath a handle, never through a link, and with at most a
// few descriptors open however deep the tree is (a program's 3,000-level
// tree must not run the installer out of descriptors). Each level is
// reached by name from the one above and left by "..", whose identity is
// checked against the level it came from; a tree moved under the walk
// stops it rather than lead it elsewhere. Only host calls through the
// seam. The DOS layer's own tree operations are files/'.
#pragma once

#include <cstdint>
#include <string>

// Removes the entry `name` of the folder `dir_fd` and everything below
// it, whatever its modes (folders are opened up to their owner first).
// 0, or -1 with errno when something could not be removed (the rest is
// removed all the same).
int host_tree_remove(int dir_fd, const std::string& name);

// Removes everything below the folder `dir_fd`, not the folder itself.
// 0, or -1 with errno.
int host_tree_empty(int dir_fd);

// The space the tree below the folder `dir_fd` takes on its file system:
// every entry's allocated blocks, a file with several names once, the
// folder's own included. 0 with *bytes, or -1 with errno (the tree
// changed under the walk, say).
int host_tree_allocated(int dir_fd, uint64_t* bytes);

// What the upper layer of a dry run's overlay (overlay_mounts.h) holds
// against its lower layer, read as the changes the run made to the drive:
// each file and directory made, replaced, given other attributes, or
// removed. A file counts as replaced when its contents or its time differ
// (what the people who use the drive can tell apart), as given other
// attributes when only its mode or DOS attributes do; a directory's time
// is not a change of its own. What the kernel leaves in an upper layer
// only to carry a lower entry (a copy made to change a neighbour, an open
// for writing that wrote nothing) is no change.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/overlay_mounts.h"

struct OverlayChange {
    enum Action { MADE, REPLACED, ATTRIBUTES, REMOVED };
    Action action = MADE;
    bool directory = false;
    std::string rel;          // host path below the layer's directory
    long long size = -1;      // a file's size after the run (not REMOVED)
    long long old_size = -1;  // and before it (not MADE)
    std::string attrib;       // user.DOSATTRIB's raw value after the run ("" when none; not REMOVED)
    std::string old_attrib;   // and before it (not MADE)
    unsigned mode = 0;        // permission bits after and before
    unsigned old_mode = 0;
};

// The changes of one layer, a directory before what lies in it, names in
// sorted order, each handed to `each` as the walk finds it: what is held
// at once is one directory's names on each level. 0, or -1 with errno
// when a layer cannot be read (the changes handed on so far stand).
int overlay_walk_changes(const OverlayLayer& layer, const std::function<void(const OverlayChange&)>& each);
// The same gathered in a list.
int overlay_changes(const OverlayLayer& layer, std::vector<OverlayChange>* out);

// The bytes a change takes on the lower file system (positive) or gives
// back (negative), each file counted in whole blocks of `block` bytes; and
// those of a list of them.
long long overlay_change_growth(const OverlayChange& c, unsigned long block);
long long overlay_growth(const std::vector<OverlayChange>& changes, unsigned long block);

// The first `limit` bytes of the file `rel` of a layer as the drive held it
// before the run (`before`) or holds it now. 0, or -1 with errno (ENOENT
// when it was not, or is not, there).
int overlay_read_file(const OverlayLayer& layer, const std::string& rel, bool before, std::size_t limit,
                      std::string* data);

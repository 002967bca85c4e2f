// The private view of the drives that a dry run installs into: the process
// enters a mount namespace of its own (as an ordinary user, inside a user
// namespace that maps only that user), where the host directory of every
// mapped drive, and every file system mounted below one, is the lower
// layer of an overlay whose upper layer lies in a file system in memory
// that no other process sees and that goes with the namespace. The run
// itself is the real one; every write it makes lands in an upper layer,
// none on a drive. Reading what the upper layers hold is
// overlay_changes.h's.
#pragma once

#include <sys/statvfs.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct OverlayLayer {
    std::string dir;  // the host directory it lies over (canonical): a
                      // drive's, or a mount point below one
    int lower = -1;   // handle (O_PATH) on the directory as the disk holds
                      // it, taken before anything was mounted over it
    int upper = -1;   // handle (O_PATH) on its upper layer
    dev_t dev = 0;    // the overlay's device, as fstat of a handle in it says
    dev_t lower_dev = 0;  // the device of the lower directory
};

// Enters the namespace and lays one overlay over each of `dirs` (canonical
// host directories; a directory given twice gets one) and over each mount
// point below them. Nothing is written anywhere. 0, or -1 with *error: one
// line saying what the kernel refused (namespaces, overlays) and where.
int overlay_mounts_enter(const std::vector<std::string>& dirs, std::string* error);

// True once the overlays are laid.
bool overlay_mounts_active();

// The layers, parents before what lies below them.
const std::vector<OverlayLayer>& overlay_layers();

// Free space as the drive itself would show it after the run's changes so
// far: for a handle on an overlay, the lower directory's file system less
// what the upper layers on that file system have grown by (the upper
// layers lie in memory, whose figures say nothing about the drive). Any
// other handle: the host's own figures. 0, or -1 with errno. Once the
// overlays are laid it is the seam's fstatvfs entry, so that the DOS
// layer asks it without knowing of a dry run.
int overlay_statvfs(int fd, struct statvfs* out);

// As an ordinary user, a file or directory that another user owns cannot
// be changed in an overlay (its copy in the upper layer cannot be given
// that owner; the kernel answers EOVERFLOW). The host path of the first
// one the run met, "" while there is none.
const std::string& overlay_foreign_entry();

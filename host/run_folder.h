// The run's own folder on the host: zelvo-run.<pid>.<n> in $TMPDIR (an
// absolute one; see run_folder_parent), else /var/tmp, which every folder the run makes outside
// the drives lies in (the scratch directories of started programs, the
// copies of diskette images). It is made at the first need, holds a lock
// (flock on the folder itself) while the run lives, and goes with the
// run at every end. A run killed outright leaves it behind: the next run
// removes it at start-up, and only such folders, which nobody holds.
#pragma once

#include <string>

// The folder's path, made at the first call: 0, or -1 with *why (one
// line, English).
int run_folder_path(std::string* path, std::string* why);

// A handle on it (O_RDONLY, a directory), made at the first call; -1
// with errno. Owned by this module: not to be closed.
int run_folder_handle();

// Removes the folder and everything in it. Runs at every end (by exit,
// and before a signal ends the run); harmless twice, and in a process
// that did not make it (a child after fork).
void run_folder_remove();

// The folder runs are made in: $TMPDIR when it is absolute (and, for an
// installer running as root, open to others to pass through, as the user
// it hands programs to must), else /var/tmp.
std::string run_folder_parent();

// Removes the folders of runs that are gone from run_folder_parent():
// those named as a run's folder, of the running user, not a link, whose
// lock it can take (a folder a run holds is never touched), each walked
// beneath its handle, with the cgroups of their programs (and the empty
// ones of any run whose process is gone). Called at start-up, before
// anything is drawn. The number of folders removed.
int run_folder_sweep();

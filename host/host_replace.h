// One way to replace a file whole, for every writer that rewrites one: the
// new contents are written under a temporary name of their own beside the
// target (made exclusively, so no other file is ever taken), flushed, and
// then renamed over the target in one step, once the target is found to
// be a regular file or no file at all. After a power cut the name holds
// the old contents or the new ones, never an empty or half file; a link,
// a directory or a device put in the target's place is refused, never
// replaced or written through. Only the host half: a writer on a DOS
// drive journals the change first (dos_replace), this layer knows no
// journal.
#pragma once

#include <sys/types.h>

#include <string>

// A new file under a temporary name in dir_fd, to take the place of `name`.
struct HostReplacement {
    int dir_fd = -1;   // the directory of both names (not owned)
    std::string name;  // the target's name in dir_fd
    std::string temp;  // the temporary name: `name`.tmpPID-N
    int fd = -1;       // the temporary file, open for writing
};

// True for a temporary name that host_replacement_begin makes for `name`.
bool host_replacement_temp_of(const std::string& temp, const std::string& name);

// Makes the temporary file (created with `mode`, never through a link); a
// name that a process with the same number left is passed over. 0, or -1
// with errno.
int host_replacement_begin(int dir_fd, const std::string& name, mode_t mode, HostReplacement* r);

// Puts the written file in its place: flushed, closed and renamed over
// the target (host_replace_at). 0, or -1 with errno, the temporary file
// removed; a target that is no regular file gives EEXIST and its mode in
// *refused (when given).
int host_replacement_finish(HostReplacement* r, mode_t* refused = nullptr);

// A replacement given up (its writing failed): closed and removed.
void host_replacement_abandon(HostReplacement* r);

// The step every replace ends with: the file open as `fd`, named `from` in
// from_dir, flushed (fdatasync; -1 for a file the caller has flushed
// already), takes the place of `to` in to_dir in one rename. The target
// is looked at without following a link first: only a regular file or
// nothing may stand there, else -1 with errno EEXIST and its mode in
// *refused (when given). 0, or -1 with errno; nothing is removed.
int host_replace_at(int fd, int from_dir, const char* from, int to_dir, const char* to, mode_t* refused = nullptr);

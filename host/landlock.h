// Landlock, the kernel's unprivileged sandbox: what this kernel offers, and
// confining the calling process so that it may change files only below one
// directory. Used for programs the command processor starts.
#pragma once

// The Landlock ABI version the kernel offers, 0 when it has none (too old,
// or switched off).
int landlock_abi();

// From now on this process (and what it starts) may create, write, rename
// and delete files only beneath the directory that `root_fd` is a handle on
// (O_PATH will do); reading stays free, links and special files cannot be
// made at all, a device opened elsewhere takes no requests (ABI 5), and
// signals and abstract sockets reach only its own sandbox (ABI 6). Needs
// no privilege. 0 when the confinement holds, -1 with errno (ENOSYS: the
// kernel offers none). Safe to call between fork and exec: only system
// calls, no allocation.
int landlock_confine_writes(int root_fd);

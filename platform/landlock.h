// Landlock, the kernel's unprivileged sandbox: what this kernel offers, and
// confining the calling process so that it may change files only below one
// directory. Used for programs the command processor starts.
#pragma once

// The Landlock ABI version the kernel offers, 0 when it has none (too old,
// or switched off).
int landlock_abi();

// From now on this process (and what it starts) may create, write, rename
// and delete files only below the directory `root`; reading stays free.
// Needs no privilege. 0 when the confinement holds, -1 with errno (ENOSYS
// or EOPNOTSUPP: the kernel offers none). Safe to call between fork and
// exec: only system calls, no allocation.
int landlock_confine_writes(const char* root);

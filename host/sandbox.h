// The sandbox a started program runs in: bubblewrap with new user, PID,
// network, IPC and UTS namespaces (and none inside), no capabilities, the
// system-call filter of host/seccomp_filter.h, a session of its own,
// the system's program directories read-only, and writable only the
// directories it is given (by handle). Whether one can be made here, the
// user it runs as, and bubblewrap's command line. What runs in it, and
// what is done with what it made, is the command processor's.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// A directory a boxed program may write: the handle passed to it (as the
// descriptor numbered 3, 4, ... in the order given) and where it sees it.
struct SandboxBind {
    int fd;
    std::string at;  // absolute path inside the sandbox
};

// Whether a sandbox can be made here, found once a run by making one as
// a program's is made, with the same options (the first time a program is
// to start). 0, or -1 with *why saying what is missing, one line: no
// bubblewrap, no libseccomp, or bubblewrap's own complaint (user
// namespaces refused, an option it does not know).
int sandbox_check(std::string* why);

// A handle on bubblewrap to start it by (the caller closes it); -1 with
// errno.
int sandbox_open_binary();

// The user and group a boxed program runs as: an installer running as root
// hands it to "nobody"; otherwise -1, the installer's own.
uid_t sandbox_uid();
gid_t sandbox_gid();

// What bubblewrap is started with: its arguments (argv[0] included) and
// the descriptors it gets, in order, as 3, 4, ... (HostSpawn::pass_fds).
struct SandboxLaunch {
    std::vector<std::string> args;
    std::vector<int> fds;
};

// bubblewrap's start to run `program` (its path and arguments inside the
// sandbox) in the directory `cwd` inside it, with `binds` writable, a
// small private /tmp, and a small private directory holding each bind
// that is not at the top (its parents are made there). `seccomp_fd`
// (-1: none) is a filter to load before the program starts; bubblewrap
// reports on `status_fd` (-1: nowhere) which process is the sandbox's
// first, and how the program ended.
SandboxLaunch sandbox_launch(const std::vector<SandboxBind>& binds, const std::string& cwd,
                             const std::vector<std::string>& program, int seccomp_fd, int status_fd);

// The check made anew at the next program (tests).
void sandbox_reset();

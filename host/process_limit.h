// How many processes a kit's program may have in its sandbox, counting
// only the sandbox's own: a cgroup's pids.max where one can be made (an
// installer running as root, with the pids controller in reach), else the
// process limit of its user (RLIMIT_NPROC) at the count that user has now
// plus the allowance. A plain limit of the allowance would not do: a
// non-root run's program keeps the user's own uid, and a root run's
// "nobody" is shared with daemons, so their processes would count too.
// The child goes into the cgroup, and takes the limit, in host_spawn.
#pragma once

#include <sys/types.h>

#include <string>

struct ProcessLimit {
    int procs_fd = -1;    // the cgroup's cgroup.procs, for HostSpawn::cgroup_procs_fd; -1: none
    std::string cgroup;   // its folder, removed by process_limit_release
    long nproc = -1;      // for HostSpawn::process_limit; -1: none
};

// The limit of `allowance` processes for a program run as `uid` (-1: the
// installer's own user), its cgroup named `name` (unique to the run).
void process_limit_make(const std::string& name, uid_t uid, int allowance, ProcessLimit* out);

// Once the program and its sandbox are gone: the cgroup removed, now or,
// while its last processes are still leaving, at a later release or by
// process_limit_sweep at the run's end.
void process_limit_release(ProcessLimit* limit);

// Removes the cgroups of a run, those whose names begin with `run_name`
// and a dot: a killed run's, or this run's at its end (empty ones only:
// the kernel refuses the others).
void process_limit_sweep(const std::string& run_name);

// Removes the empty cgroups of runs whose process is gone (their folders
// may have gone with a temporary folder of their own): at start-up.
void process_limit_sweep_gone();

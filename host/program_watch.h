// Waiting for a started program and everything it started: its output
// handed on as it comes (through a pipe, never the log's own descriptor),
// its time limit, the size of the folder it writes, the installer's own
// signals, and a sandbox whose first process was held stopped from inside
// (a traced process never reaps the program, and would hang the wait).
// What is done with the output, and what the end means to the run, is the
// command processor's.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

// A pipe for a program's standard output and standard error: the read
// end non-blocking, both ends close-on-exec. 0, or -1 with errno.
int program_output_pipe(int fds[2]);

enum ProgramEnd {
    PROGRAM_EXITED,            // it ended by itself: `status` says how
    PROGRAM_TIME_LIMIT,        // still running after its time limit: stopped
    PROGRAM_FOLDER_FULL,       // its folder outgrew the bound: stopped
    PROGRAM_SANDBOX_STOPPED,   // its sandbox's first process was held stopped: ended
    PROGRAM_INSTALLER_ENDING,  // a signal ends the run: stopped
    PROGRAM_LOST,              // the wait itself failed (errno in `error`)
};

struct ProgramWatch {
    pid_t pid = -1;          // the process started: bubblewrap, or the program itself
    bool sandboxed = false;  // pid is bubblewrap, which reports on `status_fd`
    const char* name = "";   // the program, for the run's long-work ticks (CP866)
    int output_fd = -1;      // read end of its output pipe; -1: none
    int status_fd = -1;      // read end of bubblewrap's --json-status-fd; -1: none
    long time_limit_s = 0;   // 0: none
    int folder_fd = -1;      // the folder it writes, measured while it runs; -1: none
    uint64_t folder_bound = 0;  // bytes it may allocate there
    // Gets every byte of its output, in order.
    void (*output)(void* context, const char* bytes, std::size_t n) = nullptr;
    void* context = nullptr;
};

struct ProgramOutcome {
    ProgramEnd end = PROGRAM_LOST;
    int status = 0;             // PROGRAM_EXITED: its exit status, or 128 + the signal that ended it
    bool signalled = false;     // PROGRAM_EXITED by a signal
    uint64_t folder_bytes = 0;  // the folder's allocated size when last measured
    int error = 0;              // PROGRAM_LOST: errno
};

// Waits until the program and its sandbox are gone, stopping them on the
// way when they must be stopped, and then hands on what is left of the
// output (but never waits for a writer that outlived it). The program is
// reaped in every case.
ProgramOutcome program_watch(const ProgramWatch& watch);

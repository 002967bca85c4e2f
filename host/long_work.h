// Long work between two of its blocks: a copy between its chunks, an
// archive between the blocks it reads, the wait for a started program.
// The DOS layer calls long_work_tick at those points; what runs there is
// the upper floors' (the clock on the screen, an unattended run's
// progress), set once at start-up through long_work_hook as the key wait's
// idle routine is set. Whether the run may go on past a signal is the
// caller's to ask (the result, or host_pending_signal).
#pragma once

#include <cstdint>


enum LongWorkKind {
    LONG_WORK_COPY,     // a file copied
    LONG_WORK_UNPACK,   // an archive unpacked
    LONG_WORK_PROGRAM,  // a started program waited for
    LONG_WORK_CHECK,    // a kit's file read against its signed list
};

struct LongWork {
    LongWorkKind kind;
    const char* name;  // the file, the archive or the program (CP866, as the log names it)
    uint64_t done;     // bytes so far: written by a copy, read of an archive
    uint64_t total;    // bytes in all; 0 when not known (a program, an archive's first look)
};

// What runs between blocks; null: nothing (tests, tools).
extern void (*long_work_hook)(const LongWork& work);

// Runs the hook. True while no signal asks the run to end.
bool long_work_tick(const LongWork& work);

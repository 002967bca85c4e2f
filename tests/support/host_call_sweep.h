// Fault sweeps through the host-call seam, in the manner of SQLite's: in
// a child of a test, every host call is counted, and the N-th one that
// can give an error fails with it (a full disk, an I/O error), or the
// N-th of all kills the child. Which entry can give which error is
// host/host_calls.h's HOST_CALL_FAULTS, so a new entry is swept once it
// has its line there.
#pragma once

// The faults swept; a kill may come at any call (kAnyCall, beside the
// HostFault bits).
constexpr unsigned kAnyCall = 1u << 31;
struct FaultKind {
    unsigned faults;  // the HostFault bits of the entries that can take it
    int error;        // 0: SIGKILL
    const char* what;
};
constexpr int kKindCount = 3;
extern const FaultKind kKinds[kKindCount];
constexpr int kKilled = 0, kDiskFull = 1, kIoError = 2;

struct CallCounts {
    long of[kKindCount] = {};  // calls made that could take each kind
};

// In the child, before the run: every entry of host_calls counted from
// now on, the `nth` call that can take the fault `kind` failing (killed:
// the nth of all); 0: none fails.
void sweep_count_calls(long nth, int kind);
// The calls made so far, of each kind.
const CallCounts& sweep_calls_made();

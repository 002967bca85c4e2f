// The counted and failing host calls of the fault sweeps (host_call_sweep.h).
#include "tests/support/host_call_sweep.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdint>
#include <type_traits>

#include "host/host_calls.h"

const FaultKind kKinds[kKindCount] = {
    {kAnyCall, 0, "killed"},
    {HOST_FAULT_ENOSPC | HOST_FAULT_CREATING, ENOSPC, "a full disk"},
    {HOST_FAULT_EIO, EIO, "an I/O error"},
};

namespace {

HostCalls real_calls;
CallCounts calls_made;
int fault_kind = kKilled;
long fault_at = 0;  // 0: no fault

// Counts a call that can take the faults `faults`; true when it is the one
// to fail (errno set), after raising SIGKILL for a kill.
bool fault_now(unsigned faults) {
    bool now = false;
    for (int k = 0; k < kKindCount; ++k)
        if ((faults & kKinds[k].faults) && ++calls_made.of[k] == fault_at && k == fault_kind) now = true;
    if (!now) return false;
    if (kKinds[fault_kind].error == 0) raise(SIGKILL);
    errno = kKinds[fault_kind].error;
    return true;
}

// The flags of the opens, for HOST_FAULT_CREATING: an entry marked so
// that is not one of these does not compile.
int open_flags(const char*, int flags, mode_t) { return flags; }
int open_flags(int, const char*, int flags, mode_t) { return flags; }
int open_flags(int, const char*, int flags, mode_t, uint64_t) { return flags; }
bool creates(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

// An entry of the seam, counted and failed as its line in the list says.
template <unsigned faults, typename T>
struct Counted;
template <unsigned faults, typename R, typename... A>
struct Counted<faults, R (*)(A...)> {
    template <R (*HostCalls::*member)(A...)>
    static R call(A... args) {
        unsigned can = faults | kAnyCall;
        if constexpr ((faults & HOST_FAULT_CREATING) != 0)
            if (!creates(open_flags(args...))) can &= ~HOST_FAULT_CREATING;
        if (fault_now(can)) {
            if constexpr (std::is_same_v<R, bool>)
                return false;
            else if constexpr (std::is_pointer_v<R>)
                return nullptr;
            else
                return static_cast<R>(-1);
        }
        return (real_calls.*member)(args...);
    }
};

}  // namespace

void sweep_count_calls(long nth, int kind) {
    fault_at = nth;
    fault_kind = kind;
    calls_made = CallCounts{};
    real_calls = host_calls;
#define COUNT_ENTRY(name, faults) \
    host_calls.name = &Counted<faults, decltype(HostCalls::name)>::template call<&HostCalls::name>;
    HOST_CALL_FAULTS(COUNT_ENTRY)
#undef COUNT_ENTRY
}

const CallCounts& sweep_calls_made() { return calls_made; }

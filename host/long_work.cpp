// The point between blocks of long work; the work itself is in the copies,
// the extractor and the wait for programs that call it.
#include "host/long_work.h"

#include "host/host_signals.h"

void (*long_work_hook)(const LongWork& work) = nullptr;

bool long_work_tick(const LongWork& work) {
    if (long_work_hook != nullptr) long_work_hook(work);
    return host_pending_signal() == 0;
}

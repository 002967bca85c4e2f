// The critical-error vector and the signals that end a run. There is no
// real interrupt 24h on the host: a host I/O error simply fails the DOS
// call, so the vector is only recorded, to be read and given back. The
// signal handler notes the signal and nothing else; the key wait and the
// long steps look at it and end the run in order.
#include <signal.h>

#include "platform/dos_internal.h"

namespace {

// What DOS has in the vector before the run: its own handler, which
// would ask the user; here it fails the call like every handler.
int dos_default_critical_handler(unsigned) { return 3; }

DosCriticalHandler critical_handler = dos_default_critical_handler;

volatile sig_atomic_t pending_signal = 0;

void note_signal(int sig) { pending_signal = sig; }

}  // namespace

DosCriticalHandler dos_get_critical_handler() { return critical_handler; }

void dos_set_critical_handler(DosCriticalHandler handler) { critical_handler = handler; }

void dos_install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a wait ends at once and sees the signal
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

int dos_pending_signal() { return pending_signal; }

void dos_clear_pending_signal() { pending_signal = 0; }

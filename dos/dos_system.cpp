// The critical-error vector and the signals that end a run. There is no
// real interrupt 24h on the host: a host I/O error simply fails the DOS
// call, so the vector is only recorded, to be read and given back. The
// signal handler notes the signal and nothing else; the key wait and the
// long steps look at it and end the run in order, and the very end raises
// it again under its default action, so that the caller sees it.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "host/diskette_images.h"
#include "dos/dos_internal.h"

namespace {

// What DOS has in the vector before the run: its own handler, which
// would ask the user; here it fails the call like every handler.
int dos_default_critical_handler(unsigned) { return 3; }

DosCriticalHandler critical_handler = dos_default_critical_handler;

volatile sig_atomic_t pending_signal = 0;

void note_signal(int sig) { pending_signal = sig; }

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

DosCriticalHandler dos_get_critical_handler() { return critical_handler; }

void dos_set_critical_handler(DosCriticalHandler handler) { critical_handler = handler; }

void dos_install_signal_handlers() {
    struct sigaction sa {};
    sa.sa_handler = note_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a wait ends at once and sees the signal
    for (int sig : ending_signals) sigaction(sig, &sa, nullptr);
    // A closed standard output or terminal is a failed write (EPIPE) that
    // the run answers in order, not a death between two steps.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}

void dos_default_signals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : ending_signals) sigaction(sig, &dfl, nullptr);
    sigaction(SIGPIPE, &dfl, nullptr);
}

void dos_end_by_signal(int sig) {
    std::fflush(nullptr);
    // The exit that would remove them does not come.
    diskette_images_remove();
    dos_default_signals();
    // The run ended in order: a core file of it would tell nobody anything.
    if (sig == SIGQUIT) {
        struct rlimit none {};
        setrlimit(RLIMIT_CORE, &none);
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    _exit(128 + sig);  // not reached: the default action of these ends the process
}

int dos_pending_signal() { return pending_signal; }

void dos_clear_pending_signal() { pending_signal = 0; }

// The signals that end a run: the handler notes the signal and nothing
// else; the very end raises it again under its default action.
#include "host/host_signals.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

#include "host/diskette_images.h"
#include "host/run_folder.h"

namespace {

volatile sig_atomic_t pending_signal = 0;

void note_signal(int sig) { pending_signal = sig; }

constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

void host_install_signal_handlers() {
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

void host_default_signals() {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig : ending_signals) sigaction(sig, &dfl, nullptr);
    sigaction(SIGPIPE, &dfl, nullptr);
}

void host_end_by_signal(int sig) {
    std::fflush(nullptr);
    // The exit that would remove them does not come.
    diskette_images_remove();
    run_folder_remove();
    host_default_signals();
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

int host_pending_signal() { return pending_signal; }

void host_sleep_ms(int ms) {
    struct timespec t = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);  // a signal cuts it short (EINTR)
}

void host_clear_pending_signal() { pending_signal = 0; }

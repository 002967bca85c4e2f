// The signals that end a run. SIGINT, SIGTERM, SIGHUP and SIGQUIT are only
// noted here; the key wait and the long steps of every floor look at
// host_pending_signal and end the run in order, and the very end raises
// the signal again under its default action, so that the caller sees it.
// SIGPIPE is ignored: a write to a closed output fails (EPIPE).
#pragma once

void host_install_signal_handlers();
int host_pending_signal();        // 0, or the signal number
// Sleeps `ms` milliseconds, less when a signal comes in meanwhile: a wait
// looks at host_pending_signal after each sleep.
void host_sleep_ms(int ms);
void host_clear_pending_signal();  // tests
// The host's default actions back for these signals: in a child before it
// starts a host program (an ignored SIGPIPE would be inherited).
void host_default_signals();
// The last step of a run that a signal ended, after the terminal and the
// log are given back: the signal again under its default action (no core
// file), so that the caller sees it (130 after Ctrl-C in a shell). The
// diskette images' folders go first: the exit that would remove them does
// not come.
[[noreturn]] void host_end_by_signal(int sig);

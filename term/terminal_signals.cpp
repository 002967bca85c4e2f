// The signals of the terminal backend. A crash (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT) gives the terminal back without curses, from inside the
// handler, before it goes on as it would have. Ctrl+Z (SIGTSTP) is only
// noted; the key wait (terminal_keys.cpp) then suspends the run with the
// terminal given back and draws the screen whole again when the shell
// continues it. The signals that end a run in order are the DOS layer's
// (dos_system.cpp).
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <iterator>

#include "term/terminal_internal.h"

namespace {

// Crash signals whose handler gives the terminal back before the crash
// goes on as it would have.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction saved_crash_actions[std::size(crash_signals)];

// What the crash handler writes: normal attributes, the cursor shown,
// keypad off, the main screen back. Learnt from curses at the catch.
char restore[256] = {};
std::size_t restore_length = 0;

// A capability's string without its padding ("$<50>" in vt100's clear),
// which only tputs understands and a raw write would print.
void add_restore_string(const char* capability) {
    char* s = tigetstr(const_cast<char*>(capability));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    for (const char* p = s; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        if (restore_length == sizeof(restore)) return;
        restore[restore_length++] = *p;
    }
}

// The terminal given back at once, without curses (async-signal-safe).
// Harmless when no terminal is open.
void emergency_restore() {
    if (!terminal.open) return;
    terminal.open = false;
    int fd = terminal.fd;
    terminal_speaker_silence();
    std::size_t done = 0;
    while (done < restore_length) {
        ssize_t n = write(fd, restore + done, restore_length - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (terminal.have_termios) tcsetattr(fd, TCSANOW, &terminal.saved_termios);
}

void crash_handler(int sig, siginfo_t* info, void*) {
    emergency_restore();
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        if (crash_signals[i] == sig) sigaction(sig, &saved_crash_actions[i], nullptr);
    // A fault caught in the act happens again on return, now under the
    // previous handler (or the default one); a sent signal is sent again.
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

// A handler of our own for Ctrl+Z, installed once, also keeps curses from
// swapping its own in and out around every screen update.
volatile sig_atomic_t suspend_asked = 0;
struct sigaction saved_tstp_action;
bool tstp_installed = false;

void note_suspend(int) { suspend_asked = 1; }

// The screen waits to be drawn again after a suspend; and the terminal's
// modes too, where the terminal was not given back and the shell has set
// its own meanwhile (curses thinks them still its own).
bool redraw_due = false;
bool modes_due = false;

bool in_foreground() { return terminal.fd >= 0 && tcgetpgrp(terminal.fd) == getpgrp(); }

void redraw() {
    redraw_due = false;
    if (modes_due) reset_prog_mode();
    modes_due = false;
    refresh();
    terminal_draw_all_again();
}

void set_suspend_handler() {
    struct sigaction action {};
    action.sa_handler = note_suspend;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

}  // namespace

void terminal_signals_catch_crashes() {
    restore_length = 0;
    add_restore_string("sgr0");
    add_restore_string("cnorm");
    add_restore_string("rmkx");
    add_restore_string("rmcup");
    // Without an alternate screen the installer's screen goes as at every end.
    if (!terminal_leave_has_alternate_screen()) add_restore_string("clear");
    struct sigaction action {};
    action.sa_sigaction = crash_handler;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        sigaction(crash_signals[i], &action, &saved_crash_actions[i]);
}

void terminal_signals_release_crashes() {
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        sigaction(crash_signals[i], &saved_crash_actions[i], nullptr);
}

// Where the program was started without job control (SIGTSTP ignored)
// nothing is installed, and curses leaves it alone as well.
void terminal_signals_catch_suspend() {
    suspend_asked = 0;
    tstp_installed = sigaction(SIGTSTP, nullptr, &saved_tstp_action) == 0 &&
                     saved_tstp_action.sa_handler == SIG_DFL;
    if (tstp_installed) set_suspend_handler();
}

void terminal_signals_release_suspend() {
    if (tstp_installed) sigaction(SIGTSTP, &saved_tstp_action, nullptr);
    tstp_installed = false;
}

// The program stops as the signal's own action would stop it. The
// terminal is given back only while the installer's process group holds
// it: under a parent that stopped first (sh -c, make) the shell has taken
// it already, and a restore from the background would stop the program
// inside it (SIGTTOU), to stop again at the raise after `fg`. SIGTTOU is
// blocked around the restore, so that the shell taking the terminal in
// between makes it fail, not stop. The screen is drawn again once the
// program is in the foreground: at once after SIGCONT, or at a later key
// wait when `bg` continued it.
void terminal_signals_suspend_if_asked() {
    if (!suspend_asked) {
        if (redraw_due && in_foreground()) redraw();
        return;
    }
    suspend_asked = 0;
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    bool given_back = in_foreground();
    if (given_back) {
        endwin();
        terminal_leave();
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    modes_due = !given_back;
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    set_suspend_handler();
    redraw_due = true;
    if (in_foreground()) redraw();
}

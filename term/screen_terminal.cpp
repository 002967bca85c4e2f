// The terminal backend: its table, and the opening and giving back of the
// terminal. It takes its own handle on the terminal (/dev/tty), so that
// standard output may move onto the log while the screen stays; it starts
// curses on that handle for a terminal type that can draw the screen; it
// gives the terminal back as it found it on every end. Drawing is
// terminal_draw.cpp's, key decoding terminal_keys.cpp's, the crash and
// suspend signals terminal_signals.cpp's, the locale terminal_locale.cpp's,
// the speaker terminal_speaker.cpp's; the buffer is screen.cpp's.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "term/screen_backends.h"
#include "term/term_setup.h"
#include "term/terminal_internal.h"

TerminalHandles terminal;

namespace {

// How long ncurses waits after Esc for the rest of a key's sequence: short,
// so that Esc itself arrives at once.
constexpr int ESCAPE_DELAY_MS = 25;

SCREEN* term = nullptr;     // curses' screen on our handle
bool held_console = false;  // term_hooks.hold_console(true) was called

// Our own handle on the terminal: a fresh one on the terminal of standard
// output when that is one (so that console lines can be held back while
// the screen is there), else the controlling terminal. -1 without either.
int open_terminal_handle(bool* on_stdout) {
    *on_stdout = false;
    if (isatty(STDOUT_FILENO)) {
        *on_stdout = true;
        char name[256];
        if (ttyname_r(STDOUT_FILENO, name, sizeof name) == 0) {
            int fd = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
            if (fd >= 0) return fd;
        }
        int fd = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd >= 0) return fd;
        *on_stdout = false;
    }
    return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
}

void release_handles() {
    if (terminal.out) std::fclose(terminal.out);
    if (terminal.in) std::fclose(terminal.in);
    terminal.out = terminal.in = nullptr;
    if (terminal.fd >= 0) close(terminal.fd);
    terminal.fd = -1;
}

bool has_capability(const char* name) {
    char* s = tigetstr(const_cast<char*>(name));
    return s != nullptr && s != reinterpret_cast<char*>(-1);
}

// One message for a terminal type that is not known and one that cannot
// draw the screen: either way TERM does not name a terminal to draw on.
std::string unusable_terminal(const char* term_name) {
    return std::string("unknown terminal type '") + term_name +
           "', or one that cannot draw an 80x25 screen (it needs cursor addressing, and colours or reverse "
           "video): set TERM to the terminal's own type";
}

int fail_open(std::string* error, const std::string& message) {
    *error = message;
    terminal_signals_release_suspend();
    release_handles();
    terminal_locale_restore();
    return -1;
}

// Curses goes and the modes go back as found. After a screen was drawn
// (`drawn`), a terminal without an alternate screen is cleared as well:
// the installer's last screen does not stay on it.
void end_curses(bool drawn = false) {
    endwin();
    if (drawn) terminal_leave();
    delscreen(term);
    term = nullptr;
    if (terminal.have_termios) tcsetattr(terminal.fd, TCSADRAIN, &terminal.saved_termios);
}

int terminal_open(std::string* error) {
    if (terminal.open) return 0;
    terminal = TerminalHandles{};
    held_console = false;
    terminal_keys_reset();
    bool on_stdout = false;
    terminal.fd = open_terminal_handle(&on_stdout);
    if (terminal.fd < 0)
        return fail_open(error, "no terminal to draw on (use --keys FILE to run without one)");
    terminal.have_termios = tcgetattr(terminal.fd, &terminal.saved_termios) == 0;

    // Before curses starts, so that it sees a handler of ours there.
    terminal_signals_catch_suspend();
    if (!terminal_locale_use_utf8()) return fail_open(error, "no UTF-8 locale (C.UTF-8) to draw the screen with");

    const char* term_name = getenv("TERM");
    if (term_name == nullptr || *term_name == '\0')
        return fail_open(error, "TERM is not set: the terminal type is unknown");
    int in_fd = fcntl(terminal.fd, F_DUPFD_CLOEXEC, 3);
    int out_fd = fcntl(terminal.fd, F_DUPFD_CLOEXEC, 3);
    if (in_fd >= 0) terminal.in = fdopen(in_fd, "r");
    if (out_fd >= 0) terminal.out = fdopen(out_fd, "w");
    if (!terminal.in || !terminal.out) {
        if (!terminal.in && in_fd >= 0) close(in_fd);
        if (!terminal.out && out_fd >= 0) close(out_fd);
        return fail_open(error, std::string("cannot use the terminal: ") + std::strerror(errno));
    }
    term = newterm(term_name, terminal.out, terminal.in);
    if (term == nullptr) return fail_open(error, unusable_terminal(term_name));
    set_term(term);
    // A terminal that cannot put the cursor anywhere (dumb) or show the
    // screen's bars and fields (no colour, no reverse video: vt52) would
    // show a garbled screen: it is as good as unknown.
    if (!has_capability("cup") || (!has_colors() && !has_capability("rev") && !has_capability("smso"))) {
        end_curses();
        return fail_open(error, unusable_terminal(term_name));
    }
    set_escdelay(ESCAPE_DELAY_MS);
    cbreak();  // Ctrl+C stays a signal, which ends the run in order
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    int colours = has_colors() && start_color() == OK ? COLORS : 0;

    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    if (rows < SCREEN_ROWS || cols < SCREEN_COLS) {
        end_curses();
        return fail_open(error, "the terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
                                    "; the installer needs at least 80x25");
    }

    terminal_draw_start(colours);
    terminal_speaker_probe();
    // Console lines printed before the log is open would land in the middle
    // of the screen: they wait until the terminal is given back.
    if (on_stdout) {
        if (term_hooks.hold_console) term_hooks.hold_console(true);
        held_console = true;
    }
    terminal_signals_catch_crashes();
    terminal.open = true;
    clear();
    terminal_draw_refresh();
    return 0;
}

void terminal_close() {
    if (!terminal.open) return;
    terminal.open = false;
    terminal_signals_release_crashes();
    terminal_speaker_silence();
    end_curses(true);
    terminal_signals_release_suspend();
    release_handles();
    terminal_locale_restore();
    if (held_console) {
        held_console = false;
        if (term_hooks.hold_console) term_hooks.hold_console(false);
    }
}

}  // namespace

const ScreenBackend screen_terminal_backend = {
    "terminal",         terminal_open,  terminal_close,         terminal_draw_refresh,
    terminal_keys_poll, nullptr,        terminal_speaker_sound, terminal_speaker_bell,
};

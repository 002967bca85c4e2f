// The terminal backend: shows the cell buffer on a terminal through
// ncursesw and decodes the terminal's keys into BIOS key words. It takes its
// own handle on the terminal (/dev/tty), so that standard output may move
// onto the log while the screen stays; it draws only the cells that
// changed; it gives the terminal back as it found it on every end, also
// from a crash. The buffer is screen.cpp's, the colour mapping
// screen_colours.cpp's, the key layout keyboard_layout.cpp's.
#define NCURSES_WIDECHAR 1

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/keyboard.h"  // kbd_word_for_char; before curses, see below

#include <curses.h>

#include "platform/cp866.h"
#include "platform/dos.h"
#include "platform/screen_backends.h"

// curses names its keys KEY_*, as keyboard.h does, and curses comes last:
// in this file KEY_* are the curses codes, and the BIOS words are spelt out.
namespace {

// How long ncurses waits after Esc for the rest of a key's sequence: short,
// so that Esc itself arrives at once.
constexpr int ESCAPE_DELAY_MS = 25;

constexpr uint16_t BIOS_ESC = 0x011B;
constexpr uint16_t BIOS_BACKSPACE = 0x0E08;
constexpr uint16_t BIOS_ENTER = 0x1C0D;

// BIOS key words of the terminal's named keys.
struct NamedKey {
    int curses_key;
    uint16_t word;
};
const NamedKey named_keys[] = {
    {KEY_UP, 0x4800},       {KEY_DOWN, 0x5000},  {KEY_LEFT, 0x4B00},  {KEY_RIGHT, 0x4D00},
    {KEY_HOME, 0x4700},     {KEY_END, 0x4F00},   {KEY_PPAGE, 0x4900}, {KEY_NPAGE, 0x5100},
    {KEY_IC, 0x5200},       {KEY_DC, 0x5300},    {KEY_BACKSPACE, BIOS_BACKSPACE},
    {KEY_ENTER, BIOS_ENTER}, {KEY_BTAB, 0x0F00},
    {KEY_A1, 0x4700},       {KEY_A3, 0x4900},    {KEY_B2, 0x4C00},    {KEY_C1, 0x4F00},
    {KEY_C3, 0x5100},       {KEY_FIND, 0x4700},  {KEY_SELECT, 0x4F00},
};

// F1-F10 are 0x3B00-0x4400, F11 and F12 0x8500 and 0x8600; a terminal's
// F13-F24 are Shift+F1 to Shift+F12.
uint16_t function_key_word(int n) {
    if (n >= 1 && n <= 10) return static_cast<uint16_t>((0x3A + n) << 8);
    if (n == 11 || n == 12) return static_cast<uint16_t>((0x85 + n - 11) << 8);
    if (n >= 13 && n <= 22) return static_cast<uint16_t>((0x54 + n - 13) << 8);
    if (n == 23 || n == 24) return static_cast<uint16_t>((0x87 + n - 23) << 8);
    return 0;
}

struct TerminalState {
    bool open = false;
    int fd = -1;                   // our own handle on the terminal
    std::FILE* out = nullptr;      // curses' output and input on that handle
    std::FILE* in = nullptr;
    SCREEN* term = nullptr;
    std::string saved_locale;      // LC_CTYPE as it was before open
    termios saved_termios{};       // the terminal's modes as found
    bool have_termios = false;
    bool held_console = false;     // dos_hold_console(true) was called
    bool console_speaker = false;  // a Linux virtual console: KIOCSOUND works

    ScreenCell shown[SCREEN_ROWS][SCREEN_COLS];  // what the terminal shows
    bool shown_valid = false;      // false: draw every cell next time
    bool shown_blink = true;       // the blink switch `shown` was drawn with
    int shown_cursor_row = -1, shown_cursor_col = -1, shown_cursor_mode = -1;
    bool too_small = false;        // the message instead of the screen
    int colours = 0;               // COLORS, 0 without colour
    short pair_of[16][16] = {};    // colour pair of (fg, bg), 0: none yet
    int pairs_used = 0;
    wchar_t glyph[256] = {};       // the character each CP866 byte shows
    uint16_t pending[8] = {};      // decoded keys not yet handed out
    int pending_count = 0;

    // What screen_terminal_emergency_restore writes: normal attributes,
    // the cursor shown, keypad off, the main screen back.
    char restore[256] = {};
    std::size_t restore_length = 0;
};
TerminalState term_state;

void push_key(uint16_t word) {
    if (term_state.pending_count < static_cast<int>(std::size(term_state.pending)))
        term_state.pending[term_state.pending_count++] = word;
}

// Crash signals whose handler gives the terminal back before the crash
// goes on as it would have.
constexpr int crash_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction saved_crash_actions[sizeof(crash_signals) / sizeof(crash_signals[0])];

void crash_handler(int sig, siginfo_t* info, void*) {
    screen_terminal_emergency_restore();
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        if (crash_signals[i] == sig) sigaction(sig, &saved_crash_actions[i], nullptr);
    // A fault caught in the act happens again on return, now under the
    // previous handler (or the default one); a sent signal is sent again.
    if (info == nullptr || info->si_code <= 0) raise(sig);
}

void install_crash_handlers() {
    struct sigaction action {};
    action.sa_sigaction = crash_handler;
    action.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        sigaction(crash_signals[i], &action, &saved_crash_actions[i]);
}

void remove_crash_handlers() {
    for (std::size_t i = 0; i < std::size(crash_signals); ++i)
        sigaction(crash_signals[i], &saved_crash_actions[i], nullptr);
}

// Ctrl+Z: the handler notes it and the key wait suspends the run with the
// terminal given back. A handler of our own, installed once, also keeps
// curses from swapping its own in and out around every screen update.
volatile sig_atomic_t suspend_asked = 0;
struct sigaction saved_tstp_action;
bool tstp_installed = false;

void note_suspend(int) { suspend_asked = 1; }

void set_suspend_handler() {
    struct sigaction action {};
    action.sa_handler = note_suspend;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTSTP, &action, nullptr);
}

// Where the program was started without job control (SIGTSTP ignored)
// nothing is installed, and curses leaves it alone as well.
void install_suspend_handler() {
    suspend_asked = 0;
    tstp_installed = sigaction(SIGTSTP, nullptr, &saved_tstp_action) == 0 &&
                     saved_tstp_action.sa_handler == SIG_DFL;
    if (tstp_installed) set_suspend_handler();
}

void remove_suspend_handler() {
    if (tstp_installed) sigaction(SIGTSTP, &saved_tstp_action, nullptr);
    tstp_installed = false;
}

void add_restore_string(const char* capability) {
    char* s = tigetstr(const_cast<char*>(capability));
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return;
    std::size_t n = std::strlen(s);
    if (term_state.restore_length + n > sizeof(term_state.restore)) return;
    std::memcpy(term_state.restore + term_state.restore_length, s, n);
    term_state.restore_length += n;
}

// The code point each CP866 byte shows, from the glyph table.
void build_glyphs() {
    for (int b = 0; b < 256; ++b) {
        const unsigned char* s = reinterpret_cast<const unsigned char*>(cp866_glyph_utf8(static_cast<unsigned char>(b)));
        wchar_t cp;
        if (s[0] < 0x80)
            cp = s[0];
        else if ((s[0] >> 5) == 6)
            cp = ((s[0] & 0x1F) << 6) | (s[1] & 0x3F);
        else
            cp = ((s[0] & 0x0F) << 12) | ((s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        term_state.glyph[b] = cp == 0 ? L' ' : cp;
    }
}

// A colour pair for (fg, bg), made on first use. Pairs run out only on a
// terminal with very few: the dark forms are tried, then the default pair.
short pair_for(int fg, int bg) {
    short& pair = term_state.pair_of[fg][bg];
    if (pair != 0) return pair;
    if (term_state.pairs_used + 1 < COLOR_PAIRS) {
        short n = static_cast<short>(++term_state.pairs_used);
        if (init_pair(n, static_cast<short>(fg), static_cast<short>(bg)) == OK) {
            pair = n;
            return pair;
        }
    }
    if (fg > 7 || bg > 7) return pair_for(fg & 7, bg & 7);
    return 0;
}

// The curses attributes and colour pair of a PC attribute.
void look_of(uint8_t attr, attr_t* attrs, short* pair) {
    *attrs = A_NORMAL;
    *pair = 0;
    if (term_state.colours == 0) {
        // No colour at all: light backgrounds become reverse video.
        if (attr & 0x70) *attrs |= A_REVERSE;
        if (attr & 0x08) *attrs |= A_BOLD;
        if ((attr & 0x80) && screen.blink) *attrs |= A_BLINK;
        return;
    }
    TerminalLook look = screen_attr_look(attr, screen.blink, term_state.colours);
    if (look.bold) *attrs |= A_BOLD;
    if (look.blinking) *attrs |= A_BLINK;
    *pair = pair_for(look.fg, look.bg);
}

void draw_cell(int row, int col, ScreenCell cell) {
    attr_t attrs;
    short pair;
    look_of(cell.attr, &attrs, &pair);
    wchar_t text[2] = {term_state.glyph[cell.ch], L'\0'};
    cchar_t cc;
    setcchar(&cc, text, attrs, pair, nullptr);
    mvadd_wch(row, col, &cc);
}

// Cursor visibility: 1 an underline, 2 a block (a shape that starts high
// in the cell, as 0..7 does).
int cursor_mode() {
    if (!screen.cursor_visible) return 0;
    return screen.cursor_start <= 3 && screen.cursor_end >= screen.cursor_start ? 2 : 1;
}

// Writes UTF-8 text from row *row on, wrapped at blanks to `width`
// columns (every character here is one column wide).
void show_wrapped(const char* utf8, int* row, int rows, int width) {
    wchar_t text[200];
    int n = static_cast<int>(mbstowcs(text, utf8, 199));
    if (n < 0) return;
    int i = 0;
    while (i < n && *row < rows) {
        int take = std::min(width, n - i);
        if (i + take < n) {
            int blank = i + take;
            while (blank > i && text[blank] != L' ') --blank;
            if (blank > i) take = blank - i;
        }
        mvaddnwstr((*row)++, 0, text + i, take);
        i += take;
        while (i < n && text[i] == L' ') ++i;
    }
}

void show_too_small(int rows, int cols) {
    erase();
    attrset(A_BOLD);
    char ru[160], en[160];
    std::snprintf(ru, sizeof ru, "Окно терминала мало: %d×%d. Нужно не меньше 80×25 — увеличьте окно.",
                  cols, rows);
    std::snprintf(en, sizeof en, "The terminal is %dx%d; the installer needs at least 80x25. Enlarge the window.",
                  cols, rows);
    int row = 0;
    show_wrapped(ru, &row, rows, cols);
    show_wrapped(en, &row, rows, cols);
    attrset(A_NORMAL);
    curs_set(0);
    refresh();
}

// Looks at the terminal's size: below 80x25 the message replaces the
// screen until it is large enough again.
void check_size() {
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    bool small = rows < SCREEN_ROWS || cols < SCREEN_COLS;
    if (small) {
        term_state.too_small = true;
        show_too_small(rows, cols);
        return;
    }
    if (term_state.too_small) {
        term_state.too_small = false;
        clear();
    }
    // After a resize curses may have lost what it showed: all of it again.
    term_state.shown_valid = false;
}

void terminal_refresh() {
    if (!term_state.open || term_state.too_small) return;
    bool all = !term_state.shown_valid || term_state.shown_blink != screen.blink;
    bool changed = all;
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        // Most waits change a few cells of one row (the clock) or none.
        if (!all && std::memcmp(term_state.shown[r], screen.cells[r], sizeof screen.cells[r]) == 0) continue;
        for (int c = 0; c < SCREEN_COLS; ++c) {
            ScreenCell cell = screen.cells[r][c];
            ScreenCell& old = term_state.shown[r][c];
            if (!all && old.ch == cell.ch && old.attr == cell.attr) continue;
            draw_cell(r, c, cell);
            old = cell;
            changed = true;
        }
    }
    term_state.shown_valid = true;
    term_state.shown_blink = screen.blink;
    int row = screen.cursor_row, col = screen.cursor_col;
    // A cursor off the screen is a hidden one, as on the PC.
    bool off = row < 0 || row >= SCREEN_ROWS || col < 0 || col >= SCREEN_COLS;
    int mode = off ? 0 : cursor_mode();
    if (off) row = col = 0;
    // Nothing new: no update at all, so a key wait that wakes for a clock
    // that has not turned costs no output.
    if (!changed && mode == term_state.shown_cursor_mode && row == term_state.shown_cursor_row &&
        col == term_state.shown_cursor_col)
        return;
    curs_set(mode);
    move(row, col);
    refresh();
    term_state.shown_cursor_mode = mode;
    term_state.shown_cursor_row = row;
    term_state.shown_cursor_col = col;
}

// The BIOS word of a character typed on the terminal; 0 when it has none.
uint16_t word_of_char(wint_t ch) {
    if (ch == 0x7F) return BIOS_BACKSPACE;  // what most terminals send for Backspace
    if (ch == '\n') return BIOS_ENTER;
    if (ch < 0x80) return kbd_word_for_char(static_cast<unsigned char>(ch));
    int b = cp866_from_code_point(static_cast<char32_t>(ch));
    if (b < 0) return 0;
    return kbd_word_for_char(static_cast<unsigned char>(b));
}

uint16_t word_of_key(int key) {
    if (key >= KEY_F(1) && key <= KEY_F(24)) return function_key_word(key - KEY_F0);
    for (const NamedKey& k : named_keys)
        if (k.curses_key == key) return k.word;
    return 0;
}

// Reads one more input character without waiting; false when none is there.
bool next_now(int* result, wint_t* ch) {
    timeout(0);
    *result = get_wch(ch);
    return *result != ERR;
}

// After Esc: nothing more means Esc itself; ESC [ or ESC O begins a
// sequence curses does not know (dropped whole, so that it never reads as
// Esc and a cancelled dialog); any other character is Alt with that key.
void decode_after_escape() {
    int r;
    wint_t ch;
    if (!next_now(&r, &ch)) {
        push_key(BIOS_ESC);
        return;
    }
    if (r == KEY_CODE_YES) {
        // Esc and then a key curses knew: two keys.
        push_key(BIOS_ESC);
        if (uint16_t w = word_of_key(static_cast<int>(ch))) push_key(w);
        return;
    }
    if (ch == 0x1B) {
        push_key(BIOS_ESC);
        push_key(BIOS_ESC);
        return;
    }
    if (ch == '[' || ch == 'O') {
        bool csi = ch == '[';
        for (int n = 0; n < 32 && next_now(&r, &ch); ++n) {
            if (r != OK) break;
            if (!csi || (ch >= 0x40 && ch <= 0x7E)) break;  // the final byte
        }
        return;
    }
    uint16_t w = word_of_char(ch);
    if (w >> 8) push_key(static_cast<uint16_t>(w & 0xFF00));
}

// Decodes everything curses can hand out without waiting into pending
// keys; a resize redraws at once.
void take_ready_input() {
    // An Esc sequence may give two keys: room for them is left.
    while (term_state.pending_count + 2 <= static_cast<int>(std::size(term_state.pending))) {
        int r;
        wint_t ch = 0;
        if (!next_now(&r, &ch)) return;
        if (r == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                check_size();
                terminal_refresh();
                continue;
            }
            if (uint16_t w = word_of_key(static_cast<int>(ch))) push_key(w);
        } else if (ch == 0x1B) {
            decode_after_escape();
        } else if (uint16_t w = word_of_char(ch)) {
            push_key(w);
        }
    }
}

// Ctrl+Z came: the terminal is given back, the program stops as the
// signal's own action would stop it, and the screen comes back whole when
// the shell continues it.
void suspend_now() {
    suspend_asked = 0;
    endwin();
    signal(SIGTSTP, SIG_DFL);
    raise(SIGTSTP);
    set_suspend_handler();
    refresh();
    clear();
    term_state.shown_valid = false;
    term_state.shown_cursor_mode = -1;
    check_size();
    terminal_refresh();
}

bool terminal_poll_key(uint16_t* key, int timeout_ms) {
    if (!term_state.open) return false;
    if (term_state.pending_count == 0) take_ready_input();
    if (term_state.pending_count == 0 && timeout_ms != 0) {
        // One sleep until input, a signal (a resize is one) or the time.
        pollfd input{fileno(term_state.in), POLLIN, 0};
        poll(&input, 1, timeout_ms);
        if (suspend_asked) suspend_now();
        take_ready_input();
    }
    if (term_state.pending_count == 0) return false;
    *key = term_state.pending[0];
    std::memmove(term_state.pending, term_state.pending + 1, --term_state.pending_count * sizeof(uint16_t));
    // Keys pressed while the screen cannot be seen answer nothing.
    return !term_state.too_small;
}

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

bool is_utf8_codeset() {
    const char* cs = nl_langinfo(CODESET);
    return cs && (strcasecmp(cs, "UTF-8") == 0 || strcasecmp(cs, "utf8") == 0);
}

void release_handles() {
    if (term_state.out) std::fclose(term_state.out);
    if (term_state.in) std::fclose(term_state.in);
    term_state.out = term_state.in = nullptr;
    if (term_state.fd >= 0) close(term_state.fd);
    term_state.fd = -1;
}

void restore_locale() {
    if (!term_state.saved_locale.empty()) setlocale(LC_CTYPE, term_state.saved_locale.c_str());
    term_state.saved_locale.clear();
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
    remove_suspend_handler();
    release_handles();
    restore_locale();
    return -1;
}

int terminal_open(std::string* error) {
    if (term_state.open) return 0;
    term_state = TerminalState{};
    bool on_stdout = false;
    term_state.fd = open_terminal_handle(&on_stdout);
    if (term_state.fd < 0)
        return fail_open(error, "no terminal to draw on (use --keys FILE to run without one)");
    term_state.have_termios = tcgetattr(term_state.fd, &term_state.saved_termios) == 0;

    // ncursesw draws box characters and Cyrillic only under a UTF-8 locale.
    const char* current = setlocale(LC_CTYPE, nullptr);
    term_state.saved_locale = current ? current : "C";
    // Before curses starts, so that it sees a handler of ours there.
    install_suspend_handler();
    if (!setlocale(LC_CTYPE, "") || !is_utf8_codeset()) {
        if (!setlocale(LC_CTYPE, "C.UTF-8") || !is_utf8_codeset())
            return fail_open(error, "no UTF-8 locale (C.UTF-8) to draw the screen with");
    }

    const char* term_name = getenv("TERM");
    if (term_name == nullptr || *term_name == '\0')
        return fail_open(error, "TERM is not set: the terminal type is unknown");
    int in_fd = fcntl(term_state.fd, F_DUPFD_CLOEXEC, 3);
    int out_fd = fcntl(term_state.fd, F_DUPFD_CLOEXEC, 3);
    if (in_fd >= 0) term_state.in = fdopen(in_fd, "r");
    if (out_fd >= 0) term_state.out = fdopen(out_fd, "w");
    if (!term_state.in || !term_state.out) {
        if (!term_state.in && in_fd >= 0) close(in_fd);
        if (!term_state.out && out_fd >= 0) close(out_fd);
        return fail_open(error, std::string("cannot use the terminal: ") + std::strerror(errno));
    }
    term_state.term = newterm(term_name, term_state.out, term_state.in);
    if (term_state.term == nullptr) return fail_open(error, unusable_terminal(term_name));
    set_term(term_state.term);
    // A terminal that cannot put the cursor anywhere (dumb) or show the
    // screen's bars and fields (no colour, no reverse video: vt52) would
    // show a garbled screen: it is as good as unknown.
    if (!has_capability("cup") || (!has_colors() && !has_capability("rev") && !has_capability("smso"))) {
        endwin();
        delscreen(term_state.term);
        term_state.term = nullptr;
        if (term_state.have_termios) tcsetattr(term_state.fd, TCSADRAIN, &term_state.saved_termios);
        return fail_open(error, unusable_terminal(term_name));
    }
    set_escdelay(ESCAPE_DELAY_MS);
    cbreak();  // Ctrl+C stays a signal, which ends the run in order
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    if (has_colors() && start_color() == OK) term_state.colours = COLORS;

    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    if (rows < SCREEN_ROWS || cols < SCREEN_COLS) {
        endwin();
        delscreen(term_state.term);
        term_state.term = nullptr;
        if (term_state.have_termios) tcsetattr(term_state.fd, TCSADRAIN, &term_state.saved_termios);
        return fail_open(error, "the terminal is " + std::to_string(cols) + "x" + std::to_string(rows) +
                                    "; the installer needs at least 80x25");
    }

    add_restore_string("sgr0");
    add_restore_string("cnorm");
    add_restore_string("rmkx");
    add_restore_string("rmcup");
    build_glyphs();

    int mode = 0;
    term_state.console_speaker = ioctl(term_state.fd, KDGETMODE, &mode) == 0 &&
                                 ioctl(term_state.fd, KIOCSOUND, 0) == 0;
    // Console lines printed before the log is open would land in the middle
    // of the screen: they wait until the terminal is given back.
    if (on_stdout) {
        dos_hold_console(true);
        term_state.held_console = true;
    }
    install_crash_handlers();
    term_state.open = true;
    clear();
    terminal_refresh();
    return 0;
}

void terminal_close() {
    if (!term_state.open) return;
    term_state.open = false;
    remove_crash_handlers();
    if (term_state.console_speaker) ioctl(term_state.fd, KIOCSOUND, 0);
    endwin();
    delscreen(term_state.term);
    term_state.term = nullptr;
    if (term_state.have_termios) tcsetattr(term_state.fd, TCSADRAIN, &term_state.saved_termios);
    remove_suspend_handler();
    release_handles();
    restore_locale();
    if (term_state.held_console) {
        term_state.held_console = false;
        dos_hold_console(false);
    }
}

bool terminal_sound(int hz) {
    if (!term_state.open || !term_state.console_speaker) return false;
    // The PC timer's clock divided by the frequency; 0 is silence.
    unsigned long divisor = hz > 0 ? 1193180UL / static_cast<unsigned long>(hz) : 0;
    if (divisor > 0xFFFF) divisor = 0xFFFF;
    return ioctl(term_state.fd, KIOCSOUND, divisor) == 0;
}

void terminal_bell() {
    if (!term_state.open) return;
    beep();
}

}  // namespace

void screen_terminal_emergency_restore() {
    if (!term_state.open) return;
    term_state.open = false;
    int fd = term_state.fd;
    if (term_state.console_speaker) ioctl(fd, KIOCSOUND, 0);
    std::size_t done = 0;
    while (done < term_state.restore_length) {
        ssize_t n = write(fd, term_state.restore + done, term_state.restore_length - done);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (term_state.have_termios) tcsetattr(fd, TCSANOW, &term_state.saved_termios);
}

const ScreenBackend screen_terminal_backend = {
    "terminal",      terminal_open,  terminal_close, terminal_refresh,
    terminal_poll_key, nullptr,      terminal_sound, terminal_bell,
};

// What the files of the terminal backend share among themselves and nobody
// else uses: the handles on the terminal, and what each file offers the
// others. The backend's one entry point is screen_terminal_backend
// (screen_backends.h), whose table screen_terminal.cpp fills: it opens and
// closes the terminal; drawing is terminal_draw.cpp's, key decoding
// terminal_keys.cpp's, the crash and suspend signals terminal_signals.cpp's,
// the locale terminal_locale.cpp's, the speaker terminal_speaker.cpp's,
// leaving the screen at the end terminal_leave.cpp's.
//
// curses names its keys KEY_*, as keyboard.h does: a file that needs
// both includes keyboard.h first and this header last, and in it KEY_* are
// the curses codes.
#pragma once

// ncursesw's wide-character calls, for box characters and Cyrillic.
#define NCURSES_WIDECHAR 1

#include <termios.h>

#include <cstdint>
#include <cstdio>
#include <curses.h>

// The terminal as screen_terminal.cpp opened it.
struct TerminalHandles {
    bool open = false;         // set last by the open, cleared first by every end
    int fd = -1;               // our own handle on the terminal
    std::FILE* in = nullptr;   // curses' input and output on that handle
    std::FILE* out = nullptr;
    termios saved_termios{};   // the terminal's modes as found
    bool have_termios = false;
};
extern TerminalHandles terminal;

// ---- Drawing (terminal_draw.cpp) --------------------------------------------

// Forgets what was shown and takes the terminal's colours (COLORS, 0
// without colour); the next refresh draws every cell.
void terminal_draw_start(int colours);
// Shows the cells, the cursor and the blink switch that changed since the
// last refresh; nothing while the terminal is too small.
void terminal_draw_refresh();
// Looks at the terminal's size: below 80x25 a message replaces the screen
// until it is large enough again.
void terminal_draw_check_size();
// After the terminal was away (a suspend): everything drawn again.
void terminal_draw_all_again();
// True while the too-small message stands instead of the screen.
bool terminal_draw_too_small();

// ---- Leaving the screen (terminal_leave.cpp) --------------------------------

// After endwin, while curses still knows the terminal: one without an
// alternate screen (linux, vt100, vt220, ansi) is cleared in normal
// attributes, so that the shell gets an empty screen and not the
// installer's last one. A terminal with one got its own screen back from
// endwin.
void terminal_leave();
// True when the terminal has an alternate screen that endwin leaves.
bool terminal_leave_has_alternate_screen();

// ---- Keys (terminal_keys.cpp) -----------------------------------------------

// Forgets keys decoded and not yet handed out.
void terminal_keys_reset();
// The backend's poll_key: waits up to timeout_ms for a key; true with its
// BIOS key word.
bool terminal_keys_poll(uint16_t* key, int timeout_ms);

// ---- Signals (terminal_signals.cpp) -----------------------------------------

// Ctrl+Z: a handler of ours from before curses starts until the terminal
// is given back. Nothing where the run has no job control.
void terminal_signals_catch_suspend();
void terminal_signals_release_suspend();
// A Ctrl+Z that came: the run stops with the terminal given back, and the
// screen comes back whole when it continues.
void terminal_signals_suspend_if_asked();
// The crash signals give the terminal back before the crash goes on. The
// catch also learns from curses what giving it back writes.
void terminal_signals_catch_crashes();
void terminal_signals_release_crashes();

// ---- Locale (terminal_locale.cpp) ---------------------------------------------

// Switches LC_CTYPE to a UTF-8 locale (the user's own, else C.UTF-8),
// keeping the one found. False when there is none.
bool terminal_locale_use_utf8();
// LC_CTYPE as it was found; harmless when it was not switched.
void terminal_locale_restore();

// ---- Speaker (terminal_speaker.cpp) -------------------------------------------

// Learns whether the terminal is a Linux virtual console, whose own
// speaker sounds.
void terminal_speaker_probe();
// The backend's sound and bell.
bool terminal_speaker_sound(int hz);
void terminal_speaker_bell();
// Stops a tone of the console's speaker (async-signal-safe).
void terminal_speaker_silence();

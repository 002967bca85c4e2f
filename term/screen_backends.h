// The two screen backends and the seam screen_open uses to make one of them
// the active one. Private to term/; the rest of the program sees only
// screen.h.
#pragma once

#include "term/screen.h"

extern const ScreenBackend screen_terminal_backend;  // screen_terminal.cpp
extern const ScreenBackend screen_headless_backend;  // screen_headless.cpp

// Makes `backend` (already opened, or null) the one screen_backend returns
// and screen_close closes.
void screen_set_backend(const ScreenBackend* backend);

// How the terminal shows a PC attribute: colour numbers in the terminal's
// own order (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white; 8-15 their bright forms), and the effects that stand in for
// what the colours cannot say.
struct TerminalLook {
    int fg, bg;     // 0-15; above 7 only when the terminal has 16 colours
    bool bold;      // bright foreground on an 8-colour terminal
    bool blinking;  // attribute bit 7 while blinking is switched on
};
// `colours` is how many colours the terminal has (8, 16, 256, ...).
TerminalLook screen_attr_look(uint8_t attr, bool blink, int colours);

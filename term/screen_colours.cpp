// PC text attributes on a terminal: the 16 foreground and 8 background
// colours of the PC, bit 7 as blink or as bright background, whichever the
// blink/intensity switch says. Only the mapping; drawing is
// terminal_draw.cpp's.
#include "term/screen_backends.h"

namespace {

// PC colour order (blue is 1, red 4) to the terminal's (red 1, blue 4).
constexpr int terminal_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

TerminalLook screen_attr_look(uint8_t attr, bool blink, int colours) {
    TerminalLook look{};
    const int fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
    const bool bit7 = (attr & 0x80) != 0;
    const bool sixteen = colours >= 16;
    look.fg = terminal_colour[fg & 7];
    if (fg & 8) {
        if (sixteen)
            look.fg += 8;
        else
            look.bold = true;  // most 8-colour terminals show bold as bright
    }
    look.bg = terminal_colour[bg];
    if (bit7) {
        if (blink)
            look.blinking = true;
        else if (sixteen)
            look.bg += 8;
        // An 8-colour terminal has no bright background: the dark one stays.
    }
    return look;
}

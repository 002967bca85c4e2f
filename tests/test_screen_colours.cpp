// PC attributes on the terminal: colour order, bright foregrounds, and bit 7
// as blink or as bright background on 8- and 16-colour terminals.
#include <gtest/gtest.h>

#include "term/screen_backends.h"

namespace {

TEST(ScreenColours, PcAttributesOnATerminal) {
    // Terminal colours: 0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta,
    // 6 cyan, 7 white; +8 bright.
    struct Case {
        uint8_t attr;
        bool blink;
        int colours;
        TerminalLook look;
    } cases[] = {
        {0x07, true, 8, {7, 0, false, false}},    // light grey on black
        {0x13, true, 8, {6, 4, false, false}},    // cyan on blue
        {0x1C, true, 8, {1, 4, true, false}},     // light red on blue: bold red
        {0x1C, true, 256, {9, 4, false, false}},  // ... or bright red
        {0x4E, true, 16, {11, 1, false, false}},  // yellow on red
        {0x08, true, 8, {0, 0, true, false}},     // dark grey: bold black
        {0x78, true, 16, {8, 7, false, false}},   // dark grey on light grey
        {0x36, true, 8, {3, 6, false, false}},    // brown on cyan
        {0x25, true, 8, {5, 2, false, false}},    // magenta on green
        {0xBE, true, 8, {3, 6, true, true}},      // blinking yellow on cyan
        {0xBE, true, 256, {11, 6, false, true}},
        {0xBE, false, 256, {11, 14, false, false}},  // bright cyan background
        {0xBE, false, 8, {3, 6, true, false}},       // no bright background to give
        {0xF0, false, 16, {0, 15, false, false}},    // black on white
    };
    for (const Case& c : cases) {
        TerminalLook got = screen_attr_look(c.attr, c.blink, c.colours);
        EXPECT_EQ(got.fg, c.look.fg) << std::hex << int(c.attr) << " " << c.colours;
        EXPECT_EQ(got.bg, c.look.bg) << std::hex << int(c.attr) << " " << c.colours;
        EXPECT_EQ(got.bold, c.look.bold) << std::hex << int(c.attr) << " " << c.colours;
        EXPECT_EQ(got.blinking, c.look.blinking) << std::hex << int(c.attr) << " " << c.colours;
    }
}

}  // namespace

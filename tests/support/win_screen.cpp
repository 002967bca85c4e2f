// Helpers of the screen tests.
#include "tests/support/win_screen.h"

#include <cstdio>

#include "text/cp866.h"
#include "ui/window.h"

// Turns the cells of a ScreenState into strings that tests can compare. The row helpers feed
// screen_text and win_test_screen, and win_test_block adds the cursor to those, so a change in a
// row helper reaches every whole-screen form.
void win_test_reset() {
    screen_reset();
    video_init();
}

std::string win_test_row(const ScreenState& s, int row, int col, int n) {
    std::string out;
    for (int c = col; c < col + n && c < SCREEN_COLS; ++c) out += cp866_glyph_utf8(s.cells[row][c].ch);
    return out;
}

// One byte per cell, so offsets in the result are columns; win_test_row's UTF-8 may take several.
// Cells past the right edge are left out, making the result shorter than n.
std::string row_text(const ScreenState& s, int row, int col, int n) {
    std::string out;
    for (int c = col; c < col + n && c < SCREEN_COLS; ++c) out += static_cast<char>(s.cells[row][c].ch);
    return out;
}

std::string win_test_attrs(const ScreenState& s, int row, int col, int n) {
    std::string out;
    char hex[3];
    for (int c = col; c < col + n && c < SCREEN_COLS; ++c) {
        std::snprintf(hex, sizeof hex, "%02x", s.cells[row][c].attr);
        out += hex;
    }
    return out;
}

std::string screen_text(const ScreenState& s) {
    std::string out;
    for (int r = 0; r < SCREEN_ROWS; ++r) out += win_test_row(s, r) + "\n";
    return out;
}

std::string win_test_screen(const ScreenState& s) {
    std::string out = screen_text(s);
    out += "--- attributes ---\n";
    for (int r = 0; r < SCREEN_ROWS; ++r) out += win_test_attrs(s, r) + "\n";
    return out;
}

// Laid out like ScreenWait::block, so a live screen and a parsed dump compare as plain strings.
std::string win_test_block(const ScreenState& s) {
    return win_test_screen(s) + "cursor " + std::to_string(s.cursor_row) + " " + std::to_string(s.cursor_col) +
           (s.cursor_visible ? " shown\n" : " hidden\n");
}

// Helpers of the tests that look at the screen: a fresh screen, a row or
// the whole screen as text (the live buffer or one kept from a key wait),
// the screen in the form of the expected screens (expected_screen.h).
#pragma once

#include <cstdint>
#include <string>

#include "term/screen.h"

// Power-on screen, no windows.
void win_test_reset();
// Row r of a screen as UTF-8, columns [col, col + n).
std::string win_test_row(const ScreenState& s, int row, int col = 0, int n = SCREEN_COLS);
inline std::string win_test_row(int row, int col = 0, int n = SCREEN_COLS) { return win_test_row(screen, row, col, n); }
// Row r as CP866 bytes, to compare with the program's own texts.
std::string row_text(const ScreenState& s, int row, int col = 0, int n = SCREEN_COLS);
inline std::string row_text(int row, int col = 0, int n = SCREEN_COLS) { return row_text(screen, row, col, n); }
// Attributes of row r as two-digit hex, columns [col, col + n).
std::string win_test_attrs(const ScreenState& s, int row, int col = 0, int n = SCREEN_COLS);
inline std::string win_test_attrs(int row, int col = 0, int n = SCREEN_COLS) {
    return win_test_attrs(screen, row, col, n);
}
// 25 text lines, "--- attributes ---", 25 hex lines, each ended by '\n':
// the screen-dump form.
std::string win_test_screen(const ScreenState& s = screen);
// The 25 text lines alone (UTF-8), for finding a text anywhere on screen.
std::string screen_text(const ScreenState& s = screen);
// The whole screen with its cursor line, as an expected screen holds it.
std::string win_test_block(const ScreenState& s = screen);

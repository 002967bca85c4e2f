// Helpers of the window-layer tests: a fresh screen, the screen as text in
// the screen-dump form, expected screens from files.
#pragma once

#include <cstdint>
#include <string>

// Power-on screen, no windows.
void win_test_reset();
// Row r of the screen as UTF-8, columns [col, col + n).
std::string win_test_row(int row, int col = 0, int n = 80);
// Attributes of row r as two-digit hex, columns [col, col + n).
std::string win_test_attrs(int row, int col = 0, int n = 80);
// 25 text lines, "--- attributes ---", 25 hex lines, each ended by '\n'.
std::string win_test_screen();
// The text of tests/window_screens/NAME.
std::string win_test_expected(const char* name);

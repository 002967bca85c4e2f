// Helpers of the window-layer tests: a fresh screen, the screen as text in
// the screen-dump form, expected screens from files, and keys fed to the
// in-process keyboard.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Power-on screen, no windows, no idle hook.
void win_test_reset();
// Row r of the screen as UTF-8, columns [col, col + n).
std::string win_test_row(int row, int col = 0, int n = 80);
// Attributes of row r as two-digit hex, columns [col, col + n).
std::string win_test_attrs(int row, int col = 0, int n = 80);
// 25 text lines, "--- attributes ---", 25 hex lines, each ended by '\n'.
std::string win_test_screen();
// The text of tests/window_screens/NAME.
std::string win_test_expected(const char* name);
// Keys for the next key waits.
void win_test_keys(const std::vector<uint16_t>& keys);

// The screens of a --screen-dump file, as the scenario tests read them:
// one ScreenWait per "=== wait N ===" block (the tone lines between the
// blocks are passed over; find them in the dump's text).
#pragma once

#include <string>
#include <vector>

struct ScreenWait {
    int number = 0;                  // N of "=== wait N ==="
    std::vector<std::string> text;   // 25 rows of 80 cells, UTF-8
    std::vector<std::string> attrs;  // 25 rows of 80 two-digit hex attributes
    std::string cursor;              // "cursor ROW COL shown|hidden"

    // Row `row` from column `col`, n cells, as UTF-8 (at) or hex (attr).
    std::string at(int row, int col, int n) const;
    std::string attr(int row, int col, int n) const;
    // True when some row holds `s`.
    bool shows(const std::string& s) const;
    // The block as the dump holds it, without its "=== wait" line: the form
    // of the expected screens (tests/support/expected_screen.h).
    std::string block() const;
};

std::vector<ScreenWait> parse_screen_dump(const std::string& dump);

// The first wait that shows `s`; nullptr when none does.
const ScreenWait* first_wait_showing(const std::vector<ScreenWait>& waits, const std::string& s);

// An attribute `two` (two hex digits) over n cells: what attr() gives for
// a run of cells in one colour.
std::string attr_run(const char* two, int n);

// Test support: the blocks of a screen dump.
#include "tests/support/screen_waits.h"

#include <cstdlib>

#include "text/cp866.h"

// Cuts the text of a screen dump into waits and reads cells back out of them. parse_screen_dump
// fills the rows, which at, attr and shows then search. Text goes through CP866 because one byte
// there is one cell, so a column works as an offset, which it does not in UTF-8.
std::string ScreenWait::at(int row, int col, int n) const {
    std::string cells = utf8_to_cp866(text[row]);
    return cells.size() < static_cast<std::size_t>(col) ? "" : cp866_to_utf8(cells.substr(col, n));
}

// Each cell takes two digits: column 3 over 2 cells is substr(6, 4).
std::string ScreenWait::attr(int row, int col, int n) const { return attrs[row].substr(col * 2, n * 2); }

bool ScreenWait::shows(const std::string& s) const {
    for (const std::string& line : text)
        if (line.find(s) != std::string::npos) return true;
    return false;
}

std::string ScreenWait::block() const {
    std::string out;
    for (const std::string& row : text) out += row + "\n";
    out += "--- attributes ---\n";
    for (const std::string& row : attrs) out += row + "\n";
    return out + cursor + "\n";
}

std::vector<ScreenWait> parse_screen_dump(const std::string& dump) {
    std::vector<ScreenWait> waits;
    std::size_t pos = 0;
    // At the end of the dump this gives empty strings, so a block cut short still gets 25 rows of
    // each kind.
    auto next_line = [&] {
        std::size_t end = dump.find('\n', pos);
        std::string line = dump.substr(pos, end - pos);
        pos = end == std::string::npos ? dump.size() : end + 1;
        return line;
    };
    while (pos < dump.size()) {
        std::string line = next_line();
        if (line.rfind("=== wait ", 0) != 0) continue;
        ScreenWait w;
        // The prefix is 9 characters and atoi stops at the space: "=== wait 12 ===" gives 12.
        w.number = std::atoi(line.c_str() + 9);
        for (int r = 0; r < 25; ++r) w.text.push_back(next_line());
        next_line();  // --- attributes ---
        for (int r = 0; r < 25; ++r) w.attrs.push_back(next_line());
        w.cursor = next_line();
        waits.push_back(w);
    }
    return waits;
}

// The result points into `waits`, which must outlive it unchanged.
const ScreenWait* first_wait_showing(const std::vector<ScreenWait>& waits, const std::string& s) {
    for (const ScreenWait& w : waits)
        if (w.shows(s)) return &w;
    return nullptr;
}

std::string attr_run(const char* two, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += two;
    return out;
}

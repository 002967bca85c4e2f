// Test support: screens compared with tests/screens/, and the readable
// difference between two of them.
#include "tests/support/expected_screen.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tests/support/run_program.h"
#include "text/cp866.h"

namespace {

constexpr int kRows = 25;
constexpr int kAttrLine = kRows;           // "--- attributes ---"
constexpr int kCursorLine = 2 * kRows + 1;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        // A last line without a newline is still taken, and a closing newline adds no empty line
        // after it. Empty lines in between are kept.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// A text row as cells (one CP866 byte each), so columns count as on screen.
std::string cells_of(const std::string& row) { return utf8_to_cp866(row); }

// "^" under every cell where two rows differ.
std::string marks(const std::string& a, const std::string& b, std::size_t cell_width) {
    // Counts cells of the longer row. Attributes take two characters a cell: "0707" against "0717"
    // gives two blanks and "^^", marking the whole second cell.
    std::size_t n = std::max(a.size(), b.size()) / cell_width;
    std::string out;
    for (std::size_t c = 0; c < n; ++c) {
        bool same = a.compare(c * cell_width, cell_width, b, c * cell_width, cell_width) == 0;
        out += std::string(cell_width, same ? ' ' : '^');
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Compares line by line and reports only the lines that differ, each in the form that suits its
// part of the dump.
std::string difference(const std::string& expected, const std::string& actual) {
    std::vector<std::string> e = lines_of(expected), a = lines_of(actual);
    // Both must have exactly 52 lines, because the loop below indexes them by position; otherwise
    // the two screens are shown whole.
    if (e.size() != a.size() || e.size() != static_cast<std::size_t>(kCursorLine + 1))
        return "the screens have " + std::to_string(e.size()) + " and " + std::to_string(a.size()) +
               " lines\n--- expected\n" + expected + "--- actual\n" + actual;
    std::string out;
    for (int i = 0; i <= kCursorLine; ++i) {
        if (e[i] == a[i]) continue;
        if (i < kRows) {
            // Marks are worked out on CP866 bytes, since a Cyrillic letter takes two bytes in
            // UTF-8 and would shift every mark after it. The 12 blanks match the width of the
            // "expected |" label with its indent.
            out += "row " + std::to_string(i) + " text:\n  expected |" + e[i] + "|\n  actual   |" + a[i] +
                   "|\n            " + marks(cells_of(e[i]), cells_of(a[i]), 1) + "\n";
        } else if (i > kAttrLine && i < kCursorLine) {
            out += "row " + std::to_string(i - kAttrLine - 1) + " attributes (two digits a cell):\n  expected " +
                   e[i] + "\n  actual   " + a[i] + "\n           " + marks(e[i], a[i], 2) + "\n";
        } else {
            // Only the heading and the cursor line get here; they are numbered from 1, as an
            // editor shows the file, so the cursor line is 52.
            out += "line " + std::to_string(i + 1) + ":\n  expected " + e[i] + "\n  actual   " + a[i] + "\n";
        }
    }
    return out;
}

// Only the exact value "1" turns writing on; unset, empty or any other text leaves the files
// alone.
bool updating() {
    const char* v = std::getenv("UPDATE_SCREENS");
    return v != nullptr && std::string(v) == "1";
}

}  // namespace

::testing::AssertionResult screen_matches(const std::string& name, const std::string& block) {
    std::string path = std::string(TEST_SOURCE_DIR) + "/tests/screens/" + name + ".txt";
    // Comes before the check that the file exists, so that a screen with no file yet can be
    // written the same way as a changed one.
    if (updating()) {
        write_host_file(path, block);
        return ::testing::AssertionSuccess() << path << " written";
    }
    if (!host_file_exists(path))
        return ::testing::AssertionFailure() << "no expected screen " << path
                                             << "; UPDATE_SCREENS=1 writes it from this screen:\n"
                                             << block;
    // The block must equal the file byte for byte; the line-by-line difference is built only for
    // the failure message.
    std::string expected = read_host_file(path);
    if (expected == block) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the screen differs from " << path << " (UPDATE_SCREENS=1 rewrites it):\n"
                                         << difference(expected, block);
}

// Lines with joins: the title screen and the framed boxes drawn on it, and
// lines that cross, meet and run into borders.
#include <gtest/gtest.h>

#include <functional>

#include "term/screen.h"
#include "tests/support/expected_screen.h"
#include "tests/support/win_screen.h"
#include "text/cp866.h"
#include "ui/window.h"

namespace {

// Draws lines with win_hline and win_vline into an open window and compares the glyphs left on the
// screen with expected pictures. Line coordinates count from 0 at the first inside cell, so in a
// bordered window inside row 3 is window row 4. A line's end reaches one cell past its length: a
// line or the window's own border standing there, if of the same set, takes on the joint. LineCase
// pairs a drawing with its expected rows, and the test that runs the cases resets the screen and
// opens a new window for each one.
class WindowLines : public ::testing::Test {
protected:
    void SetUp() override { win_test_reset(); }
};

// Lines, a shadow and a blanked inside in the order a framed box has them
// (the boxes themselves are ui/screen_frame's, tested there).
void draw_frame_box(int r1, int r2, int c1, int c2, int length, int shadow_start, int shadow_length) {
    // With length equal to c2 - c1 the horizontals stop one cell short of c2: 50, 73 and 23 give
    // columns 50 to 72. The right corners then come from the vertical at c2 meeting their ends.
    win_hline(r1, c1, length, BORDER_DOUBLE, 0x13);
    win_hline(r2, c1, length, BORDER_DOUBLE, 0x13);
    // Both verticals include rows r1 and r2, so 12 and 20 give 9 cells, and their end cells are
    // where the corners form.
    win_vline(r1, c1, r2 - r1 + 1, BORDER_DOUBLE, 0x13);
    win_vline(r1, c2, r2 - r1 + 1, BORDER_DOUBLE, 0x13);
    // The shadow column runs from one row below the top to row r2, here 13 to 20. Blank lines join
    // nothing, so the border beside it keeps its glyphs.
    win_vline(r1 + 1, c2 + 1, r2 - r1, BORDER_BLANK, 0x07);
    cursor_goto(r2 + 1, shadow_start);
    paint_cells(0x03, shadow_length);
    // The fill stays one cell inside the lines, here rows 13 to 19 and columns 51 to 72; a larger
    // one would wipe the joints.
    win_fill(r1 + 1, c1 + 1, r2 - 1, c2 - 1, ' ', 0x37);
}

TEST_F(WindowLines, TitleScreenSeparatorAndDividerJoinTheBorder) {
    ASSERT_NE(win_open(0, 0, 23, 79, BORDER_DOUBLE, 0x13, 0x13), 0);
    win_fill(13, 51, 19, 72, ' ', 0x37);
    draw_frame_box(12, 20, 50, 73, 23, 53, 22);
    // 78 cells are the full inside of an 80-column window, so both ends touch the side borders.
    win_hline(1, 0, 78, BORDER_DOUBLE, 0x13);  // title separator
    // Covers inside rows 0 and 1: the upper end touches the top border and the lower cell lies on
    // the separator.
    win_vline(0, 60, 2, BORDER_DOUBLE, 0x13);  // product divider
    EXPECT_TRUE(screen_matches("title_joins", win_test_block()));
}

// Lines in a double-bordered window whose inside is 7 rows of 11 cells;
// the expected rows are the whole window, border included.
struct LineCase {
    const char* what;
    std::function<void()> draw;
    // Inside row r is rows[r + 1]; rows[0] and rows[8] are the borders.
    const char* rows[9];
};

TEST_F(WindowLines, LinesJoinWhereTheyMeet) {
    const LineCase cases[] = {
        {"crossing, horizontal first",
         [] {
             win_hline(3, 1, 9, BORDER_DOUBLE, 0x13);
             win_vline(1, 5, 5, BORDER_DOUBLE, 0x13);
         },
         {"╔═══════════╗",
          "║           ║",
          "║     ║     ║",
          "║     ║     ║",
          "║ ════╬════ ║",
          "║     ║     ║",
          "║     ║     ║",
          "║           ║",
          "╚═══════════╝"}},
        {"crossing, vertical first",
         [] {
             // The same lines in the other order must give the same picture, so the second line
             // has to take account of the glyph already at row 3, column 5.
             win_vline(1, 5, 5, BORDER_DOUBLE, 0x13);
             win_hline(3, 1, 9, BORDER_DOUBLE, 0x13);
         },
         {"╔═══════════╗",
          "║           ║",
          "║     ║     ║",
          "║     ║     ║",
          "║ ════╬════ ║",
          "║     ║     ║",
          "║     ║     ║",
          "║           ║",
          "╚═══════════╝"}},
        {"a line ending on another, both orders",
         [] {
             win_hline(2, 1, 4, BORDER_DOUBLE, 0x13);
             // Starts on the horizontal's own cell and goes down, so the joint has no upward arm:
             // ╦, not ╬.
             win_vline(2, 2, 3, BORDER_DOUBLE, 0x13);
             win_vline(1, 8, 3, BORDER_DOUBLE, 0x13);
             win_hline(3, 6, 4, BORDER_DOUBLE, 0x13);
         },
         {"╔═══════════╗",
          "║           ║",
          "║        ║  ║",
          "║ ═╦══   ║  ║",
          "║  ║   ══╩═ ║",
          "║  ║        ║",
          "║           ║",
          "║           ║",
          "╚═══════════╝"}},
        {"a line running into another's side, both orders",
         [] {
             win_hline(4, 1, 5, BORDER_DOUBLE, 0x13);
             // Rows 1 to 3 end just above the horizontal in row 4. The vertical does not cover
             // that cell, yet it must change from ═ to ╩.
             win_vline(1, 3, 3, BORDER_DOUBLE, 0x13);
             win_vline(1, 9, 5, BORDER_DOUBLE, 0x13);
             win_hline(3, 6, 3, BORDER_DOUBLE, 0x13);
         },
         {"╔═══════════╗",
          "║           ║",
          "║   ║     ║ ║",
          "║   ║     ║ ║",
          "║   ║  ═══╣ ║",
          "║ ══╩══   ║ ║",
          "║         ║ ║",
          "║           ║",
          "╚═══════════╝"}},
        {"a box of four lines",
         [] {
             win_hline(1, 1, 6, BORDER_DOUBLE, 0x13);
             win_hline(5, 1, 6, BORDER_DOUBLE, 0x13);
             win_vline(1, 1, 5, BORDER_DOUBLE, 0x13);
             // Column 7 is one past the horizontals' last cell, 6, while the left vertical lies on
             // their first cells; both arrangements must give corners.
             win_vline(1, 7, 5, BORDER_DOUBLE, 0x13);
         },
         {"╔═══════════╗",
          "║           ║",
          "║ ╔═════╗   ║",
          "║ ║     ║   ║",
          "║ ║     ║   ║",
          "║ ║     ║   ║",
          "║ ╚═════╝   ║",
          "║           ║",
          "╚═══════════╝"}},
        {"lines across the inside join both borders",
         [] {
             win_hline(2, 0, 11, BORDER_DOUBLE, 0x13);
             win_vline(0, 4, 7, BORDER_DOUBLE, 0x13);
         },
         {"╔════╦══════╗",
          "║    ║      ║",
          "║    ║      ║",
          "╠════╬══════╣",
          "║    ║      ║",
          "║    ║      ║",
          "║    ║      ║",
          "║    ║      ║",
          "╚════╩══════╝"}},
        {"clipped lines run into the borders",
         [] {
             // Columns -4 to 35 are cut to 0 to 10, and the cut ends still join the borders.
             win_hline(5, -4, 40, BORDER_DOUBLE, 0x13);
             // Rows -3 to 1 leave rows 0 and 1: clipping shortens the line and does not shift it.
             win_vline(-3, 8, 5, BORDER_DOUBLE, 0x13);
         },
         {"╔════════╦══╗",
          "║        ║  ║",
          "║        ║  ║",
          "║           ║",
          "║           ║",
          "║           ║",
          "╠═══════════╣",
          "║           ║",
          "╚═══════════╝"}},
        {"lines of the other set neither join nor are joined",
         [] {
             win_hline(3, 0, 11, BORDER_SINGLE, 0x13);
             // The double line replaces the single glyph it crosses at row 3, column 5, with a
             // plain ║.
             win_vline(1, 5, 5, BORDER_DOUBLE, 0x13);
             win_vline(0, 2, 2, BORDER_SINGLE, 0x13);
         },
         {"╔═══════════╗",
          "║  │        ║",
          "║  │  ║     ║",
          "║     ║     ║",
          "║─────║─────║",
          "║     ║     ║",
          "║     ║     ║",
          "║           ║",
          "╚═══════════╝"}},
        {"blank lines draw blanks and join nothing",
         [] {
             win_hline(3, 0, 11, BORDER_DOUBLE, 0x13);
             win_vline(0, 5, 7, BORDER_BLANK, 0x13);
         },
         {"╔═══════════╗",
          "║           ║",
          "║           ║",
          "║           ║",
          "╠═════ ═════╣",
          "║           ║",
          "║           ║",
          "║           ║",
          "╚═══════════╝"}},
        {"lines outside the inside draw nothing",
         [] {
             win_hline(7, 0, 11, BORDER_DOUBLE, 0x13);
             win_hline(-1, 0, 11, BORDER_DOUBLE, 0x13);
             win_vline(0, 11, 7, BORDER_DOUBLE, 0x13);
             // Columns -5 to -1 end on the left border. No cell is left inside, so the border must
             // not get a joint either.
             win_hline(2, -5, 5, BORDER_DOUBLE, 0x13);
             win_vline(2, 3, 0, BORDER_DOUBLE, 0x13);
         },
         {"╔═══════════╗",
          "║           ║",
          "║           ║",
          "║           ║",
          "║           ║",
          "║           ║",
          "║           ║",
          "║           ║",
          "╚═══════════╝"}},
        {"one-cell lines",
         [] {
             win_hline(1, 1, 1, BORDER_DOUBLE, 0x13);
             win_vline(1, 3, 1, BORDER_DOUBLE, 0x13);
             win_hline(3, 0, 1, BORDER_DOUBLE, 0x13);
         },
         {"╔═══════════╗",
          "║           ║",
          "║ ═ ║       ║",
          "║           ║",
          "╠═          ║",
          "║           ║",
          "║           ║",
          "║           ║",
          "╚═══════════╝"}},
    };
    for (const LineCase& c : cases) {
        win_test_reset();
        ASSERT_NE(win_open(5, 20, 13, 32, BORDER_DOUBLE, 0x13, 0x13), 0);
        c.draw();
        for (int r = 0; r < 9; ++r) EXPECT_EQ(win_test_row(5 + r, 20, 13), c.rows[r]) << c.what << ", row " << r;
        // The rows above and below the window, one column wider on each side, show whether a line
        // or joint escaped it.
        EXPECT_EQ(win_test_row(4, 19, 15), std::string(15, ' ')) << c.what;
        EXPECT_EQ(win_test_row(14, 19, 15), std::string(15, ' ')) << c.what;
        win_close();
    }
}

TEST_F(WindowLines, SingleLinesJoinASingleBorder) {
    ASSERT_NE(win_open(8, 0, 12, 6, BORDER_SINGLE, 0x78, 0x70), 0);
    win_hline(1, 0, 5, BORDER_SINGLE, 0x70);
    win_vline(0, 2, 3, BORDER_SINGLE, 0x70);
    const char* rows[] = {"┌──┬──┐", "│  │  │", "├──┼──┤", "│  │  │", "└──┴──┘"};
    for (int r = 0; r < 5; ++r) EXPECT_EQ(win_test_row(8 + r, 0, 7), rows[r]) << r;
    // The line takes its attribute; the border cells it joins keep theirs.
    EXPECT_EQ(win_test_attrs(10, 0, 3), "787070");
    EXPECT_EQ(win_test_attrs(8, 3, 1), "78");
}

TEST_F(WindowLines, LinesInABorderlessWindowStayInside) {
    // These glyphs touch the window from outside. If they were joined, row 5 would show ╦ at
    // column 5 and row 7 would show ╣ at column 9.
    screen_print(5, 0, 0x07, "════════════════"_866);
    for (int r = 6; r <= 8; ++r) screen_print(r, 9, 0x07, "║"_866);
    ASSERT_NE(win_open(6, 2, 8, 8, BORDER_BLANK, 0x13, 0x13), 0);
    win_hline(1, 0, 7, BORDER_DOUBLE, 0x13);
    win_vline(0, 3, 3, BORDER_DOUBLE, 0x13);
    // Glyphs beside the window are not its own: nothing joins them.
    EXPECT_EQ(win_test_row(5, 0, 12), "════════════");
    EXPECT_EQ(win_test_row(6, 1, 9), "    ║   ║");
    EXPECT_EQ(win_test_row(7, 1, 9), " ═══╬═══║");
    EXPECT_EQ(win_test_row(8, 1, 9), "    ║   ║");
}

}  // namespace

// The window stack and output: borders, what win_open refuses, clipping to
// the active window, closing and its cursor, the hardware cursor, shadows.
#include <gtest/gtest.h>

#include "term/screen.h"
#include "tests/support/win_screen.h"
#include "text/cp866.h"
#include "ui/window.h"

namespace {

class Window : public ::testing::Test {
protected:
    void SetUp() override { win_test_reset(); }
};

TEST_F(Window, BorderSetsDrawCornersSidesAndBlankInside) {
    struct Case {
        int border;
        const char* rows[4];
    } cases[] = {
        {BORDER_SINGLE, {"┌────┐", "│    │", "│    │", "└────┘"}},
        {BORDER_DOUBLE, {"╔════╗", "║    ║", "║    ║", "╚════╝"}},
        {BORDER_BLANK, {"      ", "      ", "      ", "      "}},
    };
    for (const Case& c : cases) {
        // Every case starts from a screen full of x, so anything drawn beyond the window's edges
        // would show as a missing x.
        win_test_reset();
        screen_clear(0x07);
        for (int r = 0; r < SCREEN_ROWS; ++r) screen_print(r, 0, 0x07, std::string(80, 'x').c_str());
        // The four bounds are inclusive: rows 5 to 8 and columns 10 to 15 make a window of 4 by 6
        // cells.
        ASSERT_NE(win_open(5, 10, 8, 15, c.border, 0x13, 0x37), 0) << c.border;
        for (int r = 0; r < 4; ++r) {
            // Eight cells are read from column 9, one more than the window on either side.
            EXPECT_EQ(win_test_row(5 + r, 9, 8), "x" + std::string(c.rows[r]) + "x") << c.border << " row " << r;
        }
        // Border cells take the border attribute, the inside the text attribute;
        // a blank border is no border: the inside is the whole window.
        if (c.border == BORDER_BLANK) {
            // Attributes come back as two hex digits a cell, so six cells give twelve digits.
            EXPECT_EQ(win_test_attrs(5, 10, 6), "373737373737");
            win_print(0, 0, 0x1F, "ab");
            EXPECT_EQ(win_test_row(5, 10, 2), "ab");
        } else {
            EXPECT_EQ(win_test_attrs(5, 10, 6), "131313131313");
            EXPECT_EQ(win_test_attrs(6, 10, 6), "133737373713");
            // Window coordinates count from the inner area: with a border, 0,0 is screen cell
            // 6,11, while the blank window above puts it at 5,10.
            win_print(0, 0, 0x1F, "ab");
            EXPECT_EQ(win_test_row(6, 11, 2), "ab");
        }
        win_close();
    }
}

// Rows run from 0 to 24 and columns from 0 to 79. A border takes a line on each side, so a
// bordered window needs at least 3 by 3 cells: rows 3 to 4 would be all border. A blank one may be
// a single row.
TEST_F(Window, OpenRefusesWhatCannotBeShown) {
    struct Case {
        int top, left, bottom, right, border;
        const char* why;
    } cases[] = {
        {-1, 0, 5, 10, BORDER_SINGLE, "top off the screen"},
        {0, 0, 25, 10, BORDER_SINGLE, "bottom off the screen"},
        {0, 70, 5, 80, BORDER_DOUBLE, "right off the screen"},
        {0, -3, 5, 10, BORDER_DOUBLE, "left off the screen"},
        {5, 0, 4, 10, BORDER_BLANK, "rows inverted"},
        {0, 10, 5, 9, BORDER_BLANK, "columns inverted"},
        {3, 3, 4, 10, BORDER_SINGLE, "bordered with no inner row"},
        {3, 3, 10, 4, BORDER_DOUBLE, "bordered with no inner column"},
        {3, 3, 10, 10, 2, "border type the layer lacks"},
    };
    for (const Case& c : cases) {
        screen_clear(0x07);
        // A refusal returns 0 and must come before any drawing.
        EXPECT_EQ(win_open(c.top, c.left, c.bottom, c.right, c.border, 0x13, 0x13), 0) << c.why;
        EXPECT_EQ(win_test_row(3), std::string(80, ' ')) << c.why;
    }
    // Smallest windows that are allowed.
    EXPECT_NE(win_open(24, 1, 24, 79, BORDER_BLANK, 0x4F, 0x4F), 0);
    EXPECT_NE(win_open(0, 0, 2, 2, BORDER_SINGLE, 0x13, 0x13), 0);
    EXPECT_NE(win_open(0, 0, 24, 79, BORDER_DOUBLE, 0x13, 0x13), 0);
}

TEST_F(Window, StackHasAFixedDepth) {
    // The limit of 100 only ends the loop should win_open never refuse. The exact depth is left
    // open: at least 8 windows must fit, and the stack must fill up before 100.
    int opened = 0;
    while (opened < 100 && win_open(0, 0, 24, 79, BORDER_SINGLE, 0x13, 0x13)) ++opened;
    EXPECT_GE(opened, 8);
    EXPECT_LT(opened, 100);
    // Closing them all has to free every place, or the next win_open would still be refused.
    win_close_all();
    EXPECT_NE(win_open(0, 0, 24, 79, BORDER_SINGLE, 0x13, 0x13), 0);
}

TEST_F(Window, CloseRestoresTheScreenAndThePreviousWindowCursor) {
    screen_print(10, 0, 0x07, "0123456789012345678901234567890");
    ASSERT_NE(win_open(2, 2, 20, 40, BORDER_DOUBLE, 0x13, 0x13), 0);
    // The border moves the inner area to screen row 3, column 3, so this puts the hardware cursor
    // at row 6, column 10, the place checked after the upper window closes.
    win_goto(3, 7);
    const std::string outer = win_test_screen();

    ASSERT_NE(win_open(8, 5, 12, 30, BORDER_SINGLE, 0x13, 0x4F), 0);
    // The shadow changes cells outside the window's own rectangle, and win_close must put those
    // back as well.
    win_shadow(0x08);
    win_goto(1, 1);
    EXPECT_EQ(screen.cursor_row, 10);
    EXPECT_EQ(screen.cursor_col, 7);
    win_close();

    EXPECT_EQ(win_test_screen(), outer);
    int row = -1, col = -1;
    // The cursor belongs to each window: moving it in the upper one to 1,1 leaves the lower one's
    // 3,7 as it was.
    win_get_cursor(&row, &col);
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 7);
    EXPECT_EQ(screen.cursor_row, 6);
    EXPECT_EQ(screen.cursor_col, 10);

    // Closing the last window gives back the cursor it found.
    win_close();
    EXPECT_EQ(screen.cursor_row, 0);
    EXPECT_EQ(screen.cursor_col, 0);
    EXPECT_EQ(win_test_row(10, 0, 31), "0123456789012345678901234567890");
    win_close();  // nothing open: harmless
}

TEST_F(Window, CloseKeepsWhatWasWrittenBesideTheWindow) {
    // The clock and the bottom row change while a message box is open.
    ASSERT_NE(win_open(13, 1, 21, 49, BORDER_DOUBLE, 0x13, 0x4F), 0);
    // Both texts lie outside the window, which covers rows 13 to 21 and columns 1 to 49. Closing
    // may therefore put back only the cells the window took; restoring a copy of the whole screen
    // would wipe these out.
    screen_print(19, 53, 0x30, "12 час."_866);
    screen_print(24, 0, 0x4F, "Enter");
    win_close();
    EXPECT_EQ(win_test_row(19, 53, 7), "12 час.");
    EXPECT_EQ(win_test_row(24, 0, 5), "Enter");
    EXPECT_EQ(win_test_row(13, 1, 49), std::string(49, ' '));
}

TEST_F(Window, CloseAllRestoresTheWholeStack) {
    // The second window and its shadow lie over the first, so the stack has to be undone from the
    // top down: in another order, cells saved from the first window would be put back after it was
    // gone.
    const std::string before = win_test_screen();
    win_open(0, 0, 23, 79, BORDER_DOUBLE, 0x13, 0x13);
    win_open(12, 3, 20, 47, BORDER_SINGLE, 0x13, 0x37);
    win_shadow(0x07);
    win_open(24, 1, 24, 79, BORDER_BLANK, 0x4F, 0x4F);
    win_close_all();
    EXPECT_EQ(win_test_screen(), before);
    win_print(0, 0, 0x07, "x");  // no window: nothing drawn
    EXPECT_EQ(win_test_screen(), before);
}

TEST_F(Window, PrintClipsToTheInnerArea) {
    ASSERT_NE(win_open(2, 10, 6, 19, BORDER_SINGLE, 0x13, 0x13), 0);  // inner 3 x 8
    struct Case {
        int row, col;
        const char* text;
        const char* inner_row;  // the row's 8 inner cells afterwards
    } cases[] = {
        {0, 0, "abc", "abc     "},
        {0, 5, "abcdef", "     abc"},   // cut at the right edge
        {0, -1, "abcdef", "        "},  // starts left of the window: not shown
        {0, 8, "abc", "        "},      // starts right of it
        {3, 0, "abc", nullptr},         // below it
        {-1, 0, "abc", nullptr},        // above it
    };
    // The inner area is screen rows 3 to 5 and columns 11 to 18. A text too long is cut at the
    // right, so "abcdef" from column 5 leaves "abc" in columns 5 to 7. One that starts at a
    // negative column is dropped whole, not cut at the left.
    for (const Case& c : cases) {
        // The inner area is blanked before each case, so what one case printed cannot help the
        // next.
        win_fill(0, 0, 2, 7, ' ', 0x13);
        const std::string before = win_test_screen();
        win_print(c.row, c.col, 0x1C, c.text);
        if (c.inner_row) {
            EXPECT_EQ(win_test_row(3 + c.row, 11, 8), c.inner_row) << c.row << "," << c.col;
            EXPECT_EQ(win_test_row(3 + c.row, 10, 1), "│");
            EXPECT_EQ(win_test_row(3 + c.row, 19, 1), "│");
        } else {
            // For a row outside the inner area the whole screen is compared, since a stray text
            // could land on the border or beyond it.
            EXPECT_EQ(win_test_screen(), before) << c.row << "," << c.col;
        }
    }
    win_print(1, 2, 0x1C, "xy");
    EXPECT_EQ(win_test_attrs(4, 13, 3), "1c1c13");
}

TEST_F(Window, CenterDropsALineWiderThanTheWindow) {
    ASSERT_NE(win_open(13, 1, 21, 49, BORDER_DOUBLE, 0x13, 0x4F), 0);  // 47 wide
    win_center(0, 0x4F, "abc");      // (47 - 3) / 2 = 22
    win_center(1, 0x4F, "abcd");     // (47 - 4) / 2 = 21: the extra cell falls right
    win_center(2, 0x4F, std::string(47, 'e').c_str());
    // One cell too wide: the line is dropped whole, where win_print would have cut it, and its row
    // stays blank.
    win_center(3, 0x4F, std::string(48, 'f').c_str());
    EXPECT_EQ(win_test_row(14, 2, 47), std::string(22, ' ') + "abc" + std::string(22, ' '));
    EXPECT_EQ(win_test_row(15, 2, 47), std::string(21, ' ') + "abcd" + std::string(22, ' '));
    EXPECT_EQ(win_test_row(16, 2, 47), std::string(47, 'e'));
    EXPECT_EQ(win_test_row(17, 2, 47), std::string(47, ' '));
}

TEST_F(Window, FillAndPutCharClipToTheInnerArea) {
    ASSERT_NE(win_open(2, 10, 6, 19, BORDER_SINGLE, 0x13, 0x13), 0);  // inner 3 x 8
    // Unlike a text, a fill that starts outside is cut on every side: rows -5 to 10 become 0 to 2,
    // and columns 6 to 20 become 6 to 7.
    win_fill(-5, 6, 10, 20, '#', 0x11);
    EXPECT_EQ(win_test_row(2, 10, 10), "┌────────┐");
    EXPECT_EQ(win_test_row(3, 10, 10), "│      ##│");
    EXPECT_EQ(win_test_row(5, 10, 10), "│      ##│");
    EXPECT_EQ(win_test_row(6, 10, 10), "└────────┘");
    win_fill(2, 3, 1, 4, '*', 0x11);  // inverted: nothing
    EXPECT_EQ(win_test_row(4, 10, 10), "│      ##│");
    win_put_char(0, 0, 0x4E, 'q');
    // This and the next two calls are each one cell outside the inner area, where an unchecked
    // write would overwrite the border.
    win_put_char(0, 8, 0x4E, 'z');
    win_put_char(3, 0, 0x4E, 'z');
    win_put_char(-1, 0, 0x4E, 'z');
    EXPECT_EQ(win_test_row(3, 10, 10), "│q     ##│");
    EXPECT_EQ(win_test_row(7, 10, 10), std::string(10, ' '));
    EXPECT_EQ(win_test_attrs(3, 11, 1), "4e");
}

TEST_F(Window, GotoMovesTheHardwareCursorInsideTheWindowOnly) {
    ASSERT_NE(win_open(0, 0, 23, 79, BORDER_DOUBLE, 0x13, 0x13), 0);
    EXPECT_EQ(screen.cursor_row, 1);  // a new window's cursor is its first cell
    EXPECT_EQ(screen.cursor_col, 1);
    win_goto(14, 28);
    EXPECT_EQ(screen.cursor_row, 15);
    EXPECT_EQ(screen.cursor_col, 29);
    // The inner area has rows 0 to 21 and columns 0 to 77. A position outside is ignored as a
    // whole, not moved to the nearest edge, so the cursor stays at 14,28.
    win_goto(22, 0);   // below the inner area
    win_goto(0, 78);   // right of it
    int row, col;
    win_get_cursor(&row, &col);
    EXPECT_EQ(row, 14);
    EXPECT_EQ(col, 28);
    EXPECT_EQ(screen.cursor_row, 15);
    // cursor_goto is the hardware cursor alone.
    cursor_goto(19, 53);
    // The window's own position is kept apart from the hardware cursor, so moving the latter alone
    // does not change where the window will write next.
    win_get_cursor(&row, &col);
    EXPECT_EQ(row, 14);
    EXPECT_EQ(col, 28);
    cursor_goto(25, 0);
    EXPECT_EQ(screen.cursor_row, 19);
}

TEST_F(Window, OutCharWritesAtTheWindowCursorAndAdvances) {
    ASSERT_NE(win_open(0, 0, 4, 5, BORDER_SINGLE, 0x13, 0x13), 0);  // inner 3 x 4
    win_goto(0, 2);
    win_text_attr(0x70);
    // Rows are 4 cells wide and writing starts at column 2: "ab" fills the first row, "cdef" the
    // second, "ghij" the third. Then "k" needs a fourth row, so the inside scrolls up by one and
    // "ab" is lost.
    for (char ch : std::string("abcdefghijklm")) win_out_char(ch);
    // Past the right edge to the next row; past the last row the inside scrolls.
    EXPECT_EQ(win_test_row(1, 1, 4), "cdef");
    EXPECT_EQ(win_test_row(2, 1, 4), "ghij");
    EXPECT_EQ(win_test_row(3, 1, 4), "klm ");
    EXPECT_EQ(win_test_attrs(3, 1, 4), "70707070");  // the new row blank in the text attribute
    int row, col;
    win_get_cursor(&row, &col);
    EXPECT_EQ(row, 2);
    // The cursor rests on the cell after "m", at 2,3 in the window, which the border makes 3,4 on
    // the screen.
    EXPECT_EQ(col, 3);
    EXPECT_EQ(screen.cursor_row, 3);
    EXPECT_EQ(screen.cursor_col, 4);
    // Only the inside scrolls; the border rows must stay where they are.
    EXPECT_EQ(win_test_row(0, 0, 6), "┌────┐");
    EXPECT_EQ(win_test_row(4, 0, 6), "└────┘");
}

TEST_F(Window, ShadowRecoloursTwoColumnsRightAndOneRowBelow) {
    screen_print(9, 0, 0x07, std::string(80, 'x').c_str());
    ASSERT_NE(win_open(5, 10, 8, 20, BORDER_SINGLE, 0x78, 0x70), 0);
    win_shadow(0x08);
    // The area read reaches beyond the window and its shadow on all sides, so a cell recoloured by
    // mistake would be seen.
    for (int r = 4; r <= 10; ++r) {
        std::string expected;
        for (int c = 8; c <= 24; ++c) {
            // The right part of the shadow starts one row below the window's top and ends one row
            // below its bottom; the lower part starts two columns in from the left. The two meet
            // in row 9.
            bool beside = (c == 21 || c == 22) && r >= 6 && r <= 9;
            bool below = r == 9 && c >= 12 && c <= 20;
            bool window = r >= 5 && r <= 8 && c >= 10 && c <= 20;
            expected += beside || below ? "08" : window ? (r == 5 || r == 8 || c == 10 || c == 20 ? "78" : "70") : "07";
        }
        EXPECT_EQ(win_test_attrs(r, 8, 17), expected) << "row " << r;
    }
    EXPECT_EQ(win_test_row(9, 8, 17), std::string(17, 'x'));  // characters stay
    win_close();
    std::string row_07;
    for (int c = 0; c < 80; ++c) row_07 += "07";
    EXPECT_EQ(win_test_attrs(9), row_07);
    // Cells the shadow recoloured beside the window get their old attribute back too.
    EXPECT_EQ(win_test_attrs(6, 21, 2), "0707");
}

TEST_F(Window, ShadowAtTheScreenEdgeStaysOnTheScreen) {
    ASSERT_NE(win_open(20, 70, 24, 79, BORDER_SINGLE, 0x78, 0x70), 0);
    // The shadow would need columns 80 and 81 and row 25, which are all past the edge.
    win_shadow(0x08);  // nothing of it fits; nothing else changes
    EXPECT_EQ(win_test_attrs(20, 68, 2), "0707");
    win_close();
    EXPECT_EQ(win_test_row(20, 70, 10), std::string(10, ' '));
}

TEST_F(Window, ScreenPrintIsCutAtTheRightEdge) {
    // The text has 9 characters and only columns 75 to 79 are left, so 5 of them are shown and
    // none goes on to another row.
    screen_print(24, 75, 0x4F, "F10.Выход"_866);
    EXPECT_EQ(win_test_row(24, 75, 5), "F10.В");
    EXPECT_EQ(win_test_row(23, 0, 5), "     ");
    // A start outside the screen drops the text whole: from column -1, "x" must not slide to
    // column 0.
    screen_print(25, 0, 0x4F, "x");
    screen_print(0, -1, 0x4F, "x");
    screen_print(0, 80, 0x4F, "x");
    EXPECT_EQ(win_test_row(0, 0, 2), "  ");
}

TEST_F(Window, PaintCellsKeepsCharactersAndWrapsLikeVideoMemory) {
    screen_print(21, 0, 0x07, std::string(80, 'a').c_str());
    screen_print(22, 0, 0x07, std::string(80, 'b').c_str());
    cursor_goto(21, 76);
    // Six cells from column 76 fill the last four of row 21 and run on into the first two of row
    // 22. Only attributes change.
    paint_cells(0x03, 6);
    EXPECT_EQ(win_test_attrs(21, 74, 6), "070703030303");
    EXPECT_EQ(win_test_attrs(22, 0, 3), "030307");
    EXPECT_EQ(win_test_row(21, 76, 4), "aaaa");
    EXPECT_EQ(win_test_row(22, 0, 2), "bb");
    EXPECT_EQ(screen.cursor_row, 21);  // the cursor does not move
    EXPECT_EQ(screen.cursor_col, 76);
    cursor_goto(24, 78);
    // Just two cells are left before the end of the screen; the other eight are dropped and do not
    // wrap to the top.
    paint_cells(0x4E, 10);  // stops at the end of the screen
    EXPECT_EQ(win_test_attrs(24, 77, 3), "074e4e");
    // A count of zero or less paints nothing.
    paint_cells(0x11, 0);
    paint_cells(0x11, -5);
    EXPECT_EQ(win_test_attrs(24, 78, 1), "4e");
}

TEST_F(Window, ScreenClearBlanksEverythingAndHomesTheCursor) {
    screen_print(5, 5, 0x1C, "text");
    cursor_goto(12, 40);
    screen_clear(0x07);
    for (int r = 0; r < SCREEN_ROWS; ++r) {
        EXPECT_EQ(win_test_row(r), std::string(80, ' '));
    }
    EXPECT_EQ(win_test_attrs(5, 5, 1), "07");
    EXPECT_EQ(screen.cursor_row, 0);
    EXPECT_EQ(screen.cursor_col, 0);
}

TEST_F(Window, CursorShowRestoresTheShapeItHadWhenHidden) {
    screen.cursor_start = 0;
    screen.cursor_end = 7;  // a block cursor
    cursor_hide();
    EXPECT_FALSE(screen.cursor_visible);
    // A second hide must not save the shape again, or the one kept from the first call could be
    // lost.
    cursor_hide();  // twice: the shape kept is still the block
    // The shape fields are overwritten while the cursor is hidden, so only a shape kept elsewhere
    // by cursor_hide can bring back 0 and 7.
    screen.cursor_start = 0x20;
    screen.cursor_end = 0;
    cursor_show();
    EXPECT_TRUE(screen.cursor_visible);
    EXPECT_EQ(screen.cursor_start, 0);
    EXPECT_EQ(screen.cursor_end, 7);
    cursor_show();  // shown already: the shape stays
    EXPECT_EQ(screen.cursor_start, 0);
}

}  // namespace

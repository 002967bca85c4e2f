// The screen frame: the title screen against its expected dump, the clock's
// colour steps and midnight rule, the framed boxes of the dialogs, and the
// bottom-row and activity-field routines.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "dos/dos.h"
#include "term/screen.h"
#include "tests/support/expected_screen.h"
#include "tests/support/local_moment.h"
#include "tests/support/win_screen.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

namespace {

class ScreenFrame : public ::testing::Test {
protected:
    void SetUp() override {
        // A Tuesday afternoon.
        dos_freeze_clock(local_moment(2024, 3, 5, 14, 7, 9));
    }
    uint8_t attr_at(int row, int col) const { return screen.cells[row][col].attr; }
};

}  // namespace

TEST_F(ScreenFrame, TitleScreenMatchesTheExpectedDump) {
    title_screen("У С Т А Н О В К А      П Р О Г Р А М М Ы"_866);
    clock_tick();
    std::string block = screen_dump_block(1);
    std::size_t header = block.find('\n') + 1;
    EXPECT_EQ(block.substr(0, header), "=== wait 1 ===\n");
    EXPECT_TRUE(screen_matches("title_screen", block.substr(header)));
    EXPECT_FALSE(screen.cursor_visible);
    EXPECT_TRUE(screen.blink);
    EXPECT_EQ(key_idle_hook, &clock_tick);
}

TEST_F(ScreenFrame, TitleIsCentredOverColumnsOneToSixty) {
    // Window column 30 - len/2: an odd extra character falls to the right.
    const struct {
        std::string title;
        int screen_col;  // -1: not shown
    } cases[] = {
        {"ABCD", 29},
        {"ABCDE", 29},
        {std::string(60, 'T'), 1},
        {std::string(62, 'T'), -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.size());
        screen_reset();
        win_close_all();
        title_screen(c.title.c_str());
        if (c.screen_col < 0) {
            EXPECT_EQ(row_text(1, 1, 60), std::string(60, ' '));
            continue;
        }
        EXPECT_EQ(row_text(1, c.screen_col, static_cast<int>(c.title.size())), c.title);
        EXPECT_EQ(attr_at(1, c.screen_col), 0x1C);
        EXPECT_EQ(screen.cells[1][c.screen_col - 1].ch, c.screen_col == 1 ? 0xBA : ' ');
    }
}

TEST_F(ScreenFrame, KeptQuirkDividerCoversTheLastCharacterOfA61CharacterTitle) {
    // The title is drawn before the product divider, as the old installer
    // did: a title of 61 characters loses its last one under it.
    title_screen(std::string(61, 'T').c_str());
    EXPECT_EQ(row_text(1, 1, 60), std::string(60, 'T'));
    EXPECT_EQ(screen.cells[1][61].ch, 0xBA);
}

TEST_F(ScreenFrame, DateLineAndWeekdayForEveryMonthAndDay) {
    const struct {
        int year, month, day;
        const char* date;
        const char* weekday;
    } cases[] = {
        {2024, 1, 7, "  7 Января 2024 г.", "ВОСКРЕСЕНЬЕ"},
        {2024, 5, 13, " 13 Мая 2024 г.", "ПОНЕДЕЛЬНИК"},
        {1999, 12, 31, " 31 Декабря 1999 г.", "ПЯТНИЦА"},
        {2025, 9, 6, "  6 Сентября 2025 г.", "СУББОТА"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        screen_reset();
        win_close_all();
        dos_freeze_clock(local_moment(c.year, c.month, c.day, 10, 0, 0));
        title_screen("T");
        std::string date = utf8_to_cp866(c.date), weekday = utf8_to_cp866(c.weekday);
        // Window row 14 and 16, column 61 - len/2; on screen one more each.
        int date_col = 62 - static_cast<int>(date.size()) / 2;
        int weekday_col = 62 - static_cast<int>(weekday.size()) / 2;
        EXPECT_EQ(row_text(15, date_col, static_cast<int>(date.size())), date);
        EXPECT_EQ(row_text(17, weekday_col, static_cast<int>(weekday.size())), weekday);
        EXPECT_EQ(attr_at(15, date_col), 0x30);
        EXPECT_EQ(attr_at(17, weekday_col), 0x30);
    }
}

TEST_F(ScreenFrame, ClockShowsTheTimeAndKeepsTheWindowCursor) {
    title_screen("T");
    win_goto(5, 7);
    clock_tick();
    EXPECT_EQ(row_text(19, 53, 21), "14 час. 7 мин. 9 сек."_866);
    EXPECT_EQ(attr_at(19, 53), 0x30);
    EXPECT_EQ(attr_at(19, 73), 0x30);
    int row = -1, col = -1;
    win_get_cursor(&row, &col);
    EXPECT_EQ(row, 5);
    EXPECT_EQ(col, 7);
    EXPECT_EQ(screen.cursor_row, 6);
    EXPECT_EQ(screen.cursor_col, 8);
}

TEST_F(ScreenFrame, ProductWordStepsThroughSixColoursEvery16Ticks) {
    title_screen("T");
    // Word colour, middle letter colour, after each colour change.
    const int word[] = {0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x19, 0x1A};
    const int middle[] = {0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x1A, 0x1B, 0x1C};
    std::time_t start = local_moment(2024, 3, 5, 14, 7, 9);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        dos_freeze_clock(start + i);  // 18 or 19 ticks on
        clock_tick();
        for (int c = 65; c <= 74; ++c)
            EXPECT_EQ(attr_at(1, c), c == 70 ? middle[i] : word[i]) << "column " << c;
    }
    // Fewer than 16 ticks later nothing changes.
    dos_freeze_clock(start + 7);
    screen.cells[1][66].attr = 0x77;
    clock_tick();
    EXPECT_EQ(attr_at(1, 66), 0x77);
}

TEST_F(ScreenFrame, AfterMidnightTheClockStartsCountingAgain) {
    title_screen("T");
    dos_freeze_clock(local_moment(2024, 3, 5, 23, 59, 58));
    clock_tick();
    EXPECT_EQ(attr_at(1, 66), 0x19);
    // Just after midnight: the stored count is taken over, no colour change.
    dos_freeze_clock(local_moment(2024, 3, 6, 0, 0, 0));
    clock_tick();
    EXPECT_EQ(attr_at(1, 66), 0x19);
    // Sixteen ticks and more later the word changes again.
    dos_freeze_clock(local_moment(2024, 3, 6, 0, 0, 1));
    clock_tick();
    EXPECT_EQ(attr_at(1, 66), 0x1A);
}

TEST_F(ScreenFrame, DialogBoxesJoinTheirCornersAndCastAShadow) {
    for (int kind : {FRAME_DIALOG_BOX, FRAME_SUCCESS_BOX, FRAME_QUESTION_BOX}) {
        SCOPED_TRACE(kind);
        screen_reset();
        win_close_all();
        title_screen("T");
        frame_box(kind);
        const FrameBox& b = frame_boxes[kind];
        // Window (r, c) is screen (r + 1, c + 1).
        int top = b.top + 1, bottom = b.bottom + 1, left = b.left + 1, right = b.right + 1;
        EXPECT_EQ(screen.cells[top][left].ch, 0xC9);      // ╔
        EXPECT_EQ(screen.cells[top][right].ch, 0xBB);     // ╗
        EXPECT_EQ(screen.cells[bottom][left].ch, 0xC8);   // ╚
        EXPECT_EQ(screen.cells[bottom][right].ch, 0xBC);  // ╝
        EXPECT_EQ(screen.cells[top][left + 5].ch, 0xCD);
        EXPECT_EQ(screen.cells[top + 3][left].ch, 0xBA);
        EXPECT_EQ(attr_at(top, left), 0x13);
        for (int r = top + 1; r < bottom; ++r)
            for (int c = left + 1; c < right; ++c) ASSERT_EQ(attr_at(r, c), 0x37) << r << "," << c;
        // Shadow column right of the box, from its second row down.
        EXPECT_EQ(attr_at(top, right + 1), 0x13);
        for (int r = top + 1; r <= bottom; ++r) EXPECT_EQ(attr_at(r, right + 1), 0x07) << r;
        // The bottom line shadowed from S up to the corner.
        EXPECT_EQ(attr_at(bottom, b.shadow_col - 1), 0x13);
        for (int c = b.shadow_col; c < b.shadow_col + b.shadow_len; ++c)
            EXPECT_EQ(attr_at(bottom, c), 0x03) << c;
        EXPECT_EQ(b.shadow_col + b.shadow_len - 1, right);

        frame_box_wipe();
        for (int r = 13; r <= 21; ++r)
            for (int c = 4; c <= 48; ++c) ASSERT_EQ(attr_at(r, c), 0x11) << r << "," << c;
    }
}

TEST_F(ScreenFrame, BottomRowAndActivityField) {
    status_row_show();
    EXPECT_EQ(row_text(24), "Enter.Выбор"_866 + std::string(60, ' ') + "F10.Выход"_866);
    for (int c = 0; c < 80; ++c) {
        bool key = c < 5 || (c >= 71 && c < 74);
        EXPECT_EQ(attr_at(24, c), key ? 0x4E : 0x4F) << c;
    }
    footer_show();
    EXPECT_EQ(row_text(24), std::string(footer_text));
    EXPECT_EQ(std::string(footer_text).size(), 80u);
    EXPECT_NE(std::string(footer_text).find("ЗЕЛВО"_866), std::string::npos);

    activity_show("Распаковка программы "_866);
    EXPECT_EQ(row_text(19, 53, 21), "Распаковка программы "_866);
    EXPECT_EQ(attr_at(19, 53), 0xBE);
    activity_show("short");
    EXPECT_EQ(row_text(19, 53, 21), std::string("short") + std::string(16, ' '));
    screen.cells[19][74].ch = '#';
    activity_show("a text much longer than the field");
    EXPECT_EQ(row_text(19, 53, 21), "a text much longer th");
    EXPECT_EQ(screen.cells[19][74].ch, '#');
}

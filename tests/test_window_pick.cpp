// The pick list: where its items land for the lists the installer shows,
// the keys that move the bar, and what it returns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "term/keyboard.h"
#include "term/screen.h"
#include "tests/support/win_screen.h"
#include "text/cp866.h"
#include "ui/window.h"

namespace {

// Screens seen at each key wait of the list.
std::vector<ScreenState> waits;
// Copies the whole screen, because the list closes its window before the test can look. waits[0]
// is the list as first shown, and waits[n] is its state after n keys.
void note_wait() { waits.push_back(screen); }

// Counts calls of the hook passed to pick_list, which is separate from key_idle_hook: it runs once
// for a list that is shown, however many keys follow.
int hook_calls;
void count_hook() { ++hook_calls; }

class PickList : public ::testing::Test {
protected:
    void SetUp() override {
        win_test_reset();
        waits.clear();
        hook_calls = 0;
        // Installed anew for each test, so the number of entries in waits equals the number of
        // keys the lists have read.
        key_idle_hook = note_wait;
    }
};

std::string spaces(int n) { return std::string(n, ' '); }
// Builds attribute strings too: win_test_attrs gives two hex digits per cell, so repeat("70", 20)
// stands for 20 cells.
std::string repeat(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST_F(PickList, ScenarioMenuStandsLongTitlesOnePerRow) {
    // 40 cells, titles of 20: one column, each title 8 cells in.
    const char* titles[] = {"Вариант первый      "_866, "Вариант второй      "_866,
                            "Вариант третий      "_866, nullptr};
    // Each script has to end with a key that closes the list, here Esc, which gives -1.
    kbd_use_script({KEY_ESC});
    EXPECT_EQ(pick_list(17, 6, 19, 45, BORDER_BLANK, 3, 0x31, 0x70, titles, 0, nullptr), -1);
    ASSERT_EQ(waits.size(), 1u);
    const ScreenState& s = waits[0];
    EXPECT_EQ(win_test_row(s, 17, 6, 40), spaces(8) + "Вариант первый      " + spaces(12));
    EXPECT_EQ(win_test_row(s, 18, 6, 40), spaces(8) + "Вариант второй      " + spaces(12));
    EXPECT_EQ(win_test_row(s, 19, 6, 40), spaces(8) + "Вариант третий      " + spaces(12));
    // The bar covers the title's 20 cells, trailing blanks included, and not the whole row.
    EXPECT_EQ(win_test_attrs(s, 17, 6, 40), repeat("31", 8) + repeat("70", 20) + repeat("31", 12));
    EXPECT_EQ(win_test_attrs(s, 18, 6, 40), repeat("31", 40));
    // The cells left, right and below keep attribute 07: the list paints nothing outside its
    // rectangle.
    EXPECT_EQ(win_test_attrs(s, 17, 5, 1), "07");
    EXPECT_EQ(win_test_attrs(s, 17, 46, 1), "07");
    EXPECT_EQ(win_test_attrs(s, 20, 6, 1), "07");
}

// A row of `width` blank cells with texts (CP866) placed at their columns;
// what falls outside is lost. As UTF-8.
std::string placed(int width, const std::vector<std::pair<int, std::string>>& texts) {
    // The row is built in CP866, where one byte is one cell, so an index is a column. Converting
    // to UTF-8 has to come last, since a Cyrillic letter takes two bytes there.
    std::string row(width, ' ');
    for (const auto& [col, text] : texts)
        for (int i = 0; i < static_cast<int>(text.size()); ++i)
            if (col + i >= 0 && col + i < width) row[col + i] = text[i];
    return cp866_to_utf8(row);
}

// The expected columns follow from the free cells s = width - columns * longest item, with g = s /
// (columns + 1). The first item starts at g - 2 + (s mod (columns + 1)) / 2, and the next ones
// follow at steps of item width + g. Three columns of 10 in 40 cells give s = 10, g = 2 and
// remainder 2, hence 1, 13 and 25. A title of 38 gives s = 2 and g = 1, hence -1, and its first
// character is cut off.
TEST_F(PickList, LayoutForSeveralWidths) {
    struct Case {
        const char* what;
        int top, left, bottom, right, border;
        std::vector<std::string> items;
        int row, inner_left, width;  // the first row of the inside on screen
        std::vector<std::pair<int, std::string>> expected;  // inner column, text
    } cases[] = {
        {"title of 36 starts at the list's first column", 17, 6, 19, 45, BORDER_BLANK,
         {std::string(36, 'a')}, 17, 6, 40, {{0, std::string(36, 'a')}}},
        {"title of 38 starts left of the list and loses its first character", 17, 6, 19, 45,
         BORDER_BLANK, {"x" + std::string(37, 'b')}, 17, 6, 40, {{-1, "x" + std::string(37, 'b')}}},
        {"title of 40 loses two", 17, 6, 19, 45, BORDER_BLANK, {"xy" + std::string(38, 'c')}, 17, 6,
         40, {{-2, "xy" + std::string(38, 'c')}}},
        {"short titles in three columns", 17, 6, 19, 45, BORDER_BLANK,
         {"one", "two", "three", "four      "}, 17, 6, 40, {{1, "one"}, {13, "two"}, {25, "three"}}},
        {"Yes/No of the dialogs lands on screen columns 29 and 36", 17, 29, 18, 44, BORDER_BLANK,
         {" Да "_866, " Нет "_866}, 17, 29, 16, {{0, " Да "_866}, {7, " Нет "_866}}},
        {"document question: screen columns 17 and 26", 19, 15, 20, 36, BORDER_BLANK,
         {" ДА "_866, " НЕТ "_866}, 19, 15, 22, {{2, " ДА "_866}, {11, " НЕТ "_866}}},
        {"a bordered list counts from its inside", 5, 10, 8, 30, BORDER_SINGLE, {"abc", "def"}, 6,
         11, 19, {{1, "abc"}, {6, "def"}}},
        {"right -1 fits one column", 5, 10, 6, -1, BORDER_BLANK, {"abcdef", "gh"}, 5, 10, 10,
         {{0, "abcdef"}}},
    };
    for (const Case& c : cases) {
        win_test_reset();
        waits.clear();
        std::vector<const char*> items;
        // The pointers borrow from the strings in cases, which outlive the call; looping over
        // copies would leave them dangling.
        for (const std::string& i : c.items) items.push_back(i.c_str());
        items.push_back(nullptr);
        kbd_use_script({KEY_ESC});
        EXPECT_EQ(pick_list(c.top, c.left, c.bottom, c.right, c.border, 0x13, 0x31, 0x70, items.data(), 0,
                            nullptr),
                  -1)
            << c.what;
        ASSERT_EQ(waits.size(), 1u) << c.what;
        EXPECT_EQ(win_test_row(waits[0], c.row, c.inner_left, c.width), placed(c.width, c.expected)) << c.what;
        // The cell just right of the inside shows the border glyph, or a blank where there is no
        // border, so no title has spilled over.
        EXPECT_EQ(win_test_row(waits[0], c.row, c.inner_left + c.width, 1), c.border == BORDER_BLANK ? " " : "│")
            << c.what;
    }
}

TEST_F(PickList, ShortTitlesWrapIntoTheNextRow) {
    const char* items[] = {"one       ", "two       ", "three     ", "four      ", nullptr};
    kbd_use_script({KEY_DOWN, KEY_ENTER});
    // Items of 10 cells stand three to a row, so Down from item 0 lands on item 3, the first of
    // the second row.
    EXPECT_EQ(pick_list(17, 6, 19, 45, BORDER_BLANK, 3, 0x31, 0x70, items, 0, nullptr), 3);
    ASSERT_EQ(waits.size(), 2u);
    EXPECT_EQ(win_test_row(waits[1], 18, 6, 12), " four       ");
    EXPECT_EQ(win_test_attrs(waits[1], 18, 6, 12), "31" + repeat("70", 10) + "31");
    EXPECT_EQ(win_test_attrs(waits[1], 17, 7, 10), repeat("31", 10));
}

TEST_F(PickList, WhatCannotBeShownReturnsMinusOneAtOnce) {
    const char* wide[] = {"a very long item", "b", nullptr};  // 16 cells
    const char* none[] = {nullptr};
    const std::string before = win_test_screen();
    // One key serves the whole test. The refused calls must not read it, or none would be left for
    // the last call, which returns 0 on Enter.
    kbd_use_script({KEY_ENTER});
    // Refused in turn: 15 cells for an item of 16, a list without items, a bottom row past row 24
    // of a 25-row screen, and a border that leaves 14 cells and no row inside.
    EXPECT_EQ(pick_list(17, 29, 18, 43, BORDER_BLANK, 3, 0x31, 0x70, wide, 0, count_hook), -1);
    EXPECT_EQ(pick_list(17, 29, 18, 44, BORDER_BLANK, 3, 0x31, 0x70, none, 0, count_hook), -1);
    EXPECT_EQ(pick_list(17, 29, 25, 44, BORDER_BLANK, 3, 0x31, 0x70, wide, 0, count_hook), -1);
    EXPECT_EQ(pick_list(17, 29, 18, 44, BORDER_SINGLE, 3, 0x31, 0x70, wide, 0, count_hook), -1);
    EXPECT_EQ(hook_calls, 0);
    EXPECT_TRUE(waits.empty());
    EXPECT_EQ(win_test_screen(), before);
    // The same list in a window just wide enough is shown.
    EXPECT_EQ(pick_list(17, 29, 18, 44, BORDER_BLANK, 3, 0x31, 0x70, wide, 0, count_hook), 0);
    EXPECT_EQ(hook_calls, 1);
}

TEST_F(PickList, KeysMoveTheBarAndEndTheList) {
    // 25 cells, items of 5: three columns of two rows, items 0-5 on the
    // first page, 6 on the second.
    const char* items[] = {"Alpha", "beta", "Gamma", "Bravo", "alto", "Delta", "bingo", nullptr};
    // The low byte is the character and the high byte the scan code.
    const uint16_t A = 0x1E41, a = 0x1E61, b = 0x3062, z = 0x2C7A;
    // Items stand in reading order, so Down adds 3 and PgDn adds 6. PgDn from item 1 would reach 7
    // and stops at the last item, 6, but Down from 4 stays put because nothing is below. The
    // letter search begins after the current item and wraps: from 1, b finds 3, then 6, then 1
    // again.
    struct Case {
        int initial;
        std::vector<uint16_t> keys;
        int result;
    } cases[] = {
        {0, {KEY_ENTER}, 0},
        {9, {KEY_ENTER}, 0},   // out of range: the first
        {-2, {KEY_ENTER}, 0},
        {0, {KEY_RIGHT, KEY_RIGHT, KEY_ENTER}, 2},
        {0, {KEY_LEFT, KEY_ENTER}, 0},
        {6, {KEY_RIGHT, KEY_ENTER}, 6},
        {2, {KEY_RIGHT, KEY_ENTER}, 3},  // into the next row
        {1, {KEY_DOWN, KEY_ENTER}, 4},
        {4, {KEY_DOWN, KEY_ENTER}, 4},   // no item below
        {3, {KEY_DOWN, KEY_ENTER}, 6},   // onto the next page
        {1, {KEY_UP, KEY_ENTER}, 1},
        {5, {KEY_UP, KEY_ENTER}, 2},
        {2, {KEY_END, KEY_ENTER}, 6},
        {5, {KEY_HOME, KEY_ENTER}, 0},
        {1, {KEY_PGDN, KEY_ENTER}, 6},
        {6, {KEY_PGUP, KEY_ENTER}, 0},
        {0, {b, KEY_ENTER}, 1},          // letters match either case
        {1, {b, b, KEY_ENTER}, 6},
        {6, {b, KEY_ENTER}, 1},          // wrapping
        {0, {a, KEY_ENTER}, 4},
        {4, {A, KEY_ENTER}, 0},
        {3, {z, KEY_ENTER}, 3},          // no item: the bar stays
        {0, {KEY_RIGHT, KEY_ESC}, -1},
        {0, {KEY_F10}, -1},
        {2, {KEY_TAB}, KEY_TAB},
        {1, {0x0100, 0x2100, KEY_DEL, KEY_ENTER}, 1},  // keys of no meaning here
    };
    for (const Case& c : cases) {
        win_test_reset();
        // Text beneath the list's second row makes the later comparison show that closing restores
        // what was covered.
        screen_print(18, 0, 0x07, "under the list");
        const std::string before = win_test_screen();
        kbd_use_script(c.keys);
        // SetUp runs once per test, not per case, so the count has to be cleared here.
        hook_calls = 0;
        EXPECT_EQ(pick_list(17, 6, 18, 30, BORDER_BLANK, 3, 0x31, 0x70, items, c.initial, count_hook),
                  c.result)
            << "initial " << c.initial << ", key " << std::hex << c.keys[0];
        EXPECT_EQ(hook_calls, 1);
        EXPECT_EQ(win_test_screen(), before) << "the window closes";
    }
}

TEST_F(PickList, TheBarMovesAndPagesTurn) {
    const char* items[] = {"Alpha", "beta", "Gamma", "Bravo", "alto", "Delta", "bingo", nullptr};
    // 20 cells, items of 5: two columns of two rows, four items a page.
    kbd_use_script({KEY_RIGHT, KEY_PGDN, KEY_ENTER});
    EXPECT_EQ(pick_list(10, 10, 11, 29, BORDER_BLANK, 3, 0x31, 0x70, items, 0, nullptr), 5);
    ASSERT_EQ(waits.size(), 3u);
    // s = 10, g = 3, s mod 3 = 1: columns 3 - 2 = 1 and 5 + 6 - 2 = 9.
    EXPECT_EQ(win_test_row(waits[0], 10, 10, 20), " Alpha   beta       ");
    EXPECT_EQ(win_test_row(waits[0], 11, 10, 20), " Gamma   Bravo      ");
    EXPECT_EQ(win_test_attrs(waits[0], 10, 10, 20), "31" + repeat("70", 5) + repeat("31", 14));
    EXPECT_EQ(win_test_attrs(waits[1], 10, 10, 20), repeat("31", 9) + repeat("70", 5) + repeat("31", 6));
    // PgDn from item 1: item 5, on the second page; the first page is gone.
    EXPECT_EQ(win_test_row(waits[2], 10, 10, 20), " alto    Delta      ");
    // The second page has three items, so the place where Bravo stood must be blanked.
    EXPECT_EQ(win_test_row(waits[2], 11, 10, 20), " bingo              ");
    EXPECT_EQ(win_test_attrs(waits[2], 10, 10, 20), repeat("31", 9) + repeat("70", 5) + repeat("31", 6));
}

TEST_F(PickList, SpaceMovesBetweenYesAndNo) {
    // Both items begin with a blank: the first-character search takes Space
    // to the other one.
    const char* yes_no[] = {" Да "_866, " Нет "_866, nullptr};
    kbd_use_script({KEY_SPACE, KEY_ENTER});
    EXPECT_EQ(pick_list(17, 29, 18, 44, BORDER_BLANK, 3, 0x31, 0x70, yes_no, 0, nullptr), 1);
    kbd_use_script({KEY_SPACE, KEY_ENTER});  // from the last back to the first
    EXPECT_EQ(pick_list(17, 29, 18, 44, BORDER_BLANK, 3, 0x31, 0x70, yes_no, 1, nullptr), 0);
    ASSERT_EQ(waits.size(), 4u);
    // The bar is as wide as the longest item, 5 cells, even on the 4-cell first item. The two
    // cells between the items keep the list's attribute.
    EXPECT_EQ(win_test_attrs(waits[0], 17, 29, 12), repeat("70", 5) + "3131" + repeat("31", 5));
    EXPECT_EQ(win_test_attrs(waits[1], 17, 29, 12), repeat("31", 5) + "3131" + repeat("70", 5));
}

TEST_F(PickList, CyrillicLettersAreNotCaseFolded) {
    const char* items[] = {"Нет"_866, "нет"_866, "Нет"_866, nullptr};
    // Without the cast, a signed char would extend its sign into the high byte and spoil the key
    // word.
    const uint16_t lower_n = static_cast<unsigned char>("н"_866[0]);
    kbd_use_script({lower_n, KEY_ENTER});
    // The search starts after item 2 and wraps to item 0. Case folding would stop there and return
    // 0; an exact match goes on to item 1.
    EXPECT_EQ(pick_list(10, 10, 12, 30, BORDER_BLANK, 3, 0x31, 0x70, items, 2, nullptr), 1);
}

}  // namespace

// The cell buffer's power-on state and the screen dump format, byte for
// byte: what scenario tests compare their expected screens with.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "term/keyboard.h"
#include "term/screen.h"
#include "text/cp866.h"

namespace {

// Each test starts from the global screen buffer and, where it needs a file, a dump at a fresh
// temporary path. The tests check what `screen_reset` restores, what `screen_dump_block` returns
// as text, and how the open file collects blocks and tones in the order the waits and beeps
// happen. The dump's open state outlives a test body, so TearDown closes it before the file is
// removed, also after a failed ASSERT.
class ScreenDump : public ::testing::Test {
protected:
    void TearDown() override {
        screen_dump_close();
        if (!path.empty()) std::remove(path.c_str());
    }
    std::string temp_path() {
        char name[] = "/tmp/scr_dump_XXXXXX";
        // `mkstemp` creates the file as well as the name, so the dump opens an existing empty
        // file. Only the name is kept, for `read_all` and TearDown.
        int fd = mkstemp(name);
        close(fd);
        path = name;
        return path;
    }
    std::string read_all() {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string path;
};

TEST_F(ScreenDump, PowerOnStateIsBlankGreyOnBlackWithTheCursorHome) {
    screen.cells[3][4] = {'X', 0x4F};
    screen.cursor_row = 7;
    screen.cursor_visible = false;
    screen.blink = false;
    screen_reset();
    for (int r = 0; r < SCREEN_ROWS; ++r)
        for (int c = 0; c < SCREEN_COLS; ++c) {
            ASSERT_EQ(screen.cells[r][c].ch, ' ');
            ASSERT_EQ(screen.cells[r][c].attr, 0x07);
        }
    EXPECT_EQ(screen.cursor_row, 0);
    EXPECT_EQ(screen.cursor_col, 0);
    EXPECT_EQ(screen.cursor_start, 6);
    EXPECT_EQ(screen.cursor_end, 7);
    EXPECT_TRUE(screen.cursor_visible);
    EXPECT_TRUE(screen.blink);
}

TEST_F(ScreenDump, BlockFormatByteForByte) {
    const char* text = "╔═Ая"_866;
    // The cast is needed because `char` may be signed, and a narrowing conversion is not allowed
    // inside braces.
    for (int i = 0; i < 4; ++i) screen.cells[0][i] = {static_cast<uint8_t>(text[i]), 0x13};
    screen.cells[24][79] = {0x01, 0xBE};  // control bytes show their PC glyph
    screen.cells[12][0] = {0x00, 0x00};   // byte 0 shows as a blank
    screen.cursor_row = 19;
    screen.cursor_col = 53;
    screen.cursor_visible = false;

    std::string blank(80, ' '), grey;
    for (int i = 0; i < 80; ++i) grey += "07";
    std::string expected = "=== wait 12 ===\n";
    expected += "╔═Ая" + std::string(76, ' ') + "\n";
    for (int r = 1; r < 24; ++r) expected += blank + "\n";
    expected += std::string(79, ' ') + "☺\n";
    expected += "--- attributes ---\n";
    // The attribute rows hold two hex digits per cell, 160 characters in all. The four cells with
    // 0x13 take the first 8, and the rest stays grey.
    expected += "13131313" + grey.substr(8) + "\n";
    for (int r = 1; r < 24; ++r) expected += (r == 12 ? "00" + grey.substr(2) : grey) + "\n";
    expected += grey.substr(0, 158) + "be\n";
    expected += "cursor 19 53 hidden\n";
    EXPECT_EQ(screen_dump_block(12), expected);

    screen.cursor_visible = true;
    std::string block = screen_dump_block(1);
    // The cursor line with its newline is 19 characters long, so this compares exactly the end of
    // the block.
    EXPECT_EQ(block.substr(block.size() - 19), "cursor 19 53 shown\n");
}

TEST_F(ScreenDump, FileHoldsNumberedBlocksWithTonesBetweenThem) {
    std::string error;
    ASSERT_EQ(screen_dump_open(temp_path(), &error), 0) << error;
    // One key for each of the two waits below.
    kbd_use_script({KEY_ENTER, KEY_ESC});
    kbd_wait_key(nullptr);
    std::string first = screen_dump_block(1);
    screen_dump_tone(800, 80);
    screen_dump_tone(60, 75);
    screen.cells[0][0].ch = 'Z';
    kbd_wait_key(nullptr);
    // The file is read while the dump is still open, so everything written must already have
    // reached it.
    EXPECT_EQ(read_all(), first + "tone 800 80\ntone 60 75\n" + screen_dump_block(2));
}

TEST_F(ScreenDump, OpeningEmptiesAnOldDump) {
    {
        std::ofstream old(temp_path());
        old << "old run\n";
    }
    std::string error;
    // `path` is used again, since another `temp_path()` call would make a second file and forget
    // the one with the old text.
    ASSERT_EQ(screen_dump_open(path, &error), 0) << error;
    screen_dump_wait();
    EXPECT_EQ(read_all(), screen_dump_block(1));
}

TEST_F(ScreenDump, UnwritableDumpIsRefusedWithItsName) {
    std::string error;
    EXPECT_EQ(screen_dump_open("/nonexistent-dir/dump.txt", &error), -1);
    EXPECT_NE(error.find("/nonexistent-dir/dump.txt"), std::string::npos) << error;
    EXPECT_FALSE(screen_dump_is_open());
    screen_dump_wait();  // harmless without a file
}

}  // namespace

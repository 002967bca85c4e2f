// The path line editor and the path checks: what the 15-cell field shows,
// which keys edit and which end editing, the 50-character limit, refused
// characters, the results of validate_path in their order with the drive
// test through the DOS layer, and where each path message stands.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dialogs/line_editor.h"
#include "dos/dos.h"
#include "host/host_calls.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "term/screen_backends.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/key_words.h"
#include "tests/support/win_screen.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

namespace {

// Feeds scripted keys to edit_path and validate_path and compares the buffer, the return value,
// the screen and the tones with what is expected. A hook that runs at each wait for a key stores a
// snapshot in `waits`, so entry n shows the state after n keys, and a screen backend records the
// sounds in `tones`. Both lists are globals shared by the tests, so the fixture empties them
// before each one. The validate_path fixture builds on the editor's and adds drives, one of which
// cannot be entered.
struct Seen {
    std::string field;   // screen row 15, columns 29-43
    int cursor_row, cursor_col;
    bool cursor_visible;
    std::string error_row;  // screen row 10, whole
};
std::vector<Seen> waits;
// Runs before the key is handed over: 20 Rights and Enter leave 21 snapshots, the last one taken
// before Enter.
void note_wait() {
    waits.push_back({win_test_row(15, 29, PATH_FIELD_WIDTH), screen.cursor_row, screen.cursor_col,
                     screen.cursor_visible, win_test_row(10)});
}

std::vector<std::pair<int, int>> tones;
void trace_tone(int hz, int ms) { tones.push_back({hz, ms}); }
const ScreenBackend tone_trace = {"tones", nullptr, nullptr, nullptr, nullptr, trace_tone, nullptr, nullptr};
// One refusal is both tones in this order, as (hertz, milliseconds), the order in which trace_tone
// stores its arguments.
const std::vector<std::pair<int, int>> reject_tones = {{60, 75}, {640, 10}};

// The editor inside the title screen, its field where the target dialog
// puts it (window row 14, column 28: screen row 15, column 29).
class LineEditor : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        screen_set_backend(&tone_trace);
        tones.clear();
        waits.clear();
        title_screen("T");
        key_idle_hook = note_wait;
    }

    // Script and window position must be set before the call, since edit_path is given neither.
    // `keys` has to include the key that ends editing, which is also the return value.
    uint16_t edit(char* buffer, std::vector<uint16_t> keys) {
        kbd_use_script(keys);
        win_goto(14, PATH_FIELD_COLUMN);
        win_text_attr(ATTR_FIELD);
        return edit_path(buffer, PATH_LIMIT);
    }
};

}  // namespace

TEST_F(LineEditor, KeysEditInPlaceAndEndEditing) {
    struct Case {
        const char* what;
        const char* before;
        std::vector<uint16_t> keys;
        const char* after;
        uint16_t result;
    } cases[] = {
        {"typing overwrites from the first character", "C:\\ZELVO\\", typed("D"), "D:\\ZELVO\\", KEY_ENTER},
        {"typing at the end extends the text", "C:\\", repeat(KEY_RIGHT, 3) + typed("AB"), "C:\\AB", KEY_ENTER},
        {"Right stops at the end", "C:", repeat(KEY_RIGHT, 5) + typed("\\"), "C:\\", KEY_ENTER},
        {"Left moves back and typing overwrites inside", "C:\\ABC",
         repeat(KEY_RIGHT, 5) + repeat(KEY_LEFT, 2) + typed("x"), "C:\\xBC", KEY_ENTER},
        {"Backspace removes the character before the position", "C:\\ABC",
         repeat(KEY_RIGHT, 4) + std::vector<uint16_t>{KEY_BACKSPACE}, "C:\\BC", KEY_ENTER},
        {"Backspace at the start does nothing", "C:\\A", {KEY_BACKSPACE}, "C:\\A", KEY_ENTER},
        {"Del removes the character at the position", "C:\\ABC",
         repeat(KEY_RIGHT, 3) + std::vector<uint16_t>{KEY_DEL}, "C:\\BC", KEY_ENTER},
        {"Del at the end does nothing", "C:", repeat(KEY_RIGHT, 2) + std::vector<uint16_t>{KEY_DEL}, "C:",
         KEY_ENTER},
        {"the space bar types nothing", "C:\\A", {KEY_SPACE}, "C:\\A", KEY_ENTER},
        {"letters stay as typed", "", typed("c:\\zelvo"), "c:\\zelvo", KEY_ENTER},
        {"Tab ends editing and keeps the text", "C:\\AB", typed("D"), "D:\\AB", KEY_TAB},
        {"Esc empties the text", "C:\\ZELVO\\", typed("D"), "", KEY_ESC},
        {"F10 empties the text", "C:\\ZELVO\\", {}, "", KEY_F10},
    };
    // Positions count from 0. Four Rights in C:\ABC stand on B, so Backspace takes out the A at
    // index 3; three Rights stand on that A, so Del takes out the same character. Five Rights and
    // two Lefts also end at index 3, where x replaces the A.
    for (const Case& c : cases) {
        char buffer[PATH_BUFFER] = {};
        std::snprintf(buffer, sizeof buffer, "%s", c.before);
        EXPECT_EQ(edit(buffer, c.keys + std::vector<uint16_t>{c.result}), c.result) << c.what;
        EXPECT_STREQ(buffer, c.after) << c.what;
        EXPECT_FALSE(screen.cursor_visible) << c.what;
    }
}

TEST_F(LineEditor, FieldScrollsSoThePositionStaysInIt) {
    char buffer[PATH_BUFFER] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123";  // 30 characters
    edit(buffer, repeat(KEY_RIGHT, 20) + std::vector<uint16_t>{KEY_ENTER});
    ASSERT_EQ(waits.size(), 21u);
    EXPECT_EQ(waits[0].field, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(waits[0].cursor_col, 29);
    EXPECT_TRUE(waits[0].cursor_visible);
    // Position 20: indices 6 to 20, the cursor in the field's last cell.
    EXPECT_EQ(waits[20].field, "GHIJKLMNOPQRSTU");
    EXPECT_EQ(waits[20].cursor_row, 15);
    EXPECT_EQ(waits[20].cursor_col, 29 + 14);
    // Position 14 is the first that puts the cursor in the last cell.
    EXPECT_EQ(waits[14].field, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(waits[14].cursor_col, 29 + 14);
    EXPECT_EQ(waits[15].field, "BCDEFGHIJKLMNOP");
}

TEST_F(LineEditor, AtTheEndOfALongTextTheLastCellIsBlank) {
    char buffer[PATH_BUFFER] = "ABCDEFGHIJKLMNOPQRST";  // 20 characters
    // Position 20 is one past the last character, T at index 19. The field starts at index 6, so G
    // to T fill 14 cells and the cursor's cell has nothing to show.
    edit(buffer, repeat(KEY_RIGHT, 20) + std::vector<uint16_t>{KEY_ENTER});
    EXPECT_EQ(waits.back().field, "GHIJKLMNOPQRST ");
}

TEST_F(LineEditor, AShortTextIsFollowedByABlankThatWipesADeletedCharacter) {
    char buffer[PATH_BUFFER] = "C:\\AB";
    // Offset 5 is the cell right after the five characters of C:\AB, so the first drawing has to
    // blank it. The Backspace at position 4 then takes out the A, and the cell where B stood must
    // be blanked too.
    screen.cells[15][29 + 5].ch = 'X';  // left over from an earlier text
    edit(buffer, repeat(KEY_RIGHT, 4) + std::vector<uint16_t>{KEY_BACKSPACE, KEY_ENTER});
    EXPECT_EQ(waits[0].field.substr(0, 6), "C:\\AB ");
    EXPECT_EQ(waits.back().field.substr(0, 6), "C:\\B  ");
}

TEST_F(LineEditor, AFiftyFirstCharacterCannotBeTyped) {
    char buffer[PATH_BUFFER] = "";
    // Of the 55 x the first 50 are kept and the position stays at 50. Two Lefts lead to index 48,
    // where y overwrites, which leaves 48 x, the y and the x at index 49.
    edit(buffer, typed(std::string(55, 'x')) + std::vector<uint16_t>{KEY_LEFT, KEY_LEFT} + typed("y") +
                     std::vector<uint16_t>{KEY_ENTER});
    EXPECT_EQ(std::string(buffer), std::string(48, 'x') + "yx");
    EXPECT_TRUE(tones.empty()) << "keys past the limit are ignored, not refused";
    // The fiftieth character hides the cursor until the next call.
    EXPECT_TRUE(waits[49].cursor_visible);
    EXPECT_FALSE(waits[50].cursor_visible);
}

TEST_F(LineEditor, CyrillicAndControlCharactersAreRefusedWithTheRejectSignal) {
    char buffer[PATH_BUFFER] = "C:\\A";
    // KEY_UP is refused in the same way as the two letters, so six tones are expected. The
    // position stays 0: an accepted letter would have replaced the C.
    edit(buffer, typed("Ж"_866) + typed("я"_866) + std::vector<uint16_t>{KEY_UP, KEY_ENTER});
    EXPECT_STREQ(buffer, "C:\\A");
    std::vector<std::pair<int, int>> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), reject_tones.begin(), reject_tones.end());
    EXPECT_EQ(tones, expected);
}

// ---- validate_path ------------------------------------------------------------------

namespace {

// Drive E: is mapped, but its root cannot be entered (a diskette that
// cannot be read): opening its directory fails.
int (*real_openat)(int, const char*, int, mode_t);
// Drives count from 0 for A:, so 4 is E:. Only opening that drive's own directory fails; other
// calls go on to the saved function.
int unreadable_e_openat(int dir_fd, const char* name, int flags, mode_t mode) {
    if (dir_fd == dos_drive_handle(4) && std::strcmp(name, ".") == 0) {
        errno = EIO;
        return -1;
    }
    return real_openat(dir_fd, name, flags, mode);
}

class ValidatePath : public LineEditor {
protected:
    void SetUp() override {
        LineEditor::SetUp();
        map('C', "c");
        map('D', "d");
        map('E', "e");
        make_dir("d/sub");
        // Saved before the swap: taken afterwards it would be unreadable_e_openat itself, which
        // would then call itself without end.
        real_openat = host_calls.openat;
        host_calls.openat = unreadable_e_openat;  // DosTree's TearDown puts it back
    }
};

}  // namespace

TEST_F(ValidatePath, ResultsInTheirOrderAndCIsCurrentAfterEveryCall) {
    // The buffer tells how far the call got: -1 to -3 leave the text as it was, while -4 and -5
    // come after the closing backslash was added. ABCDEFGH.TXT passes with 8 and 3 characters;
    // ABCDEFGHI.TX has nine before the dot. After the first dot A.B.C has three characters and
    // X.Y.ZZ four.
    struct Case {
        const char* path;
        int result;
        const char* after;  // the buffer afterwards
    } cases[] = {
        {"c:\\zelvo", 0, "c:\\zelvo\\"},
        {"C:\\ZELVO\\", 0, "C:\\ZELVO\\"},
        {"d:\\x", 0, "d:\\x\\"},
        {"C:\\", -3, "C:\\"},
        {"C:ZELVO", -2, "C:ZELVO"},
        {"C:/ZELVO", -2, "C:/ZELVO"},
        {"1:\\ZELVO", -1, "1:\\ZELVO"},
        {"", -1, ""},
        {"Q:\\ZELVO", -4, "Q:\\ZELVO\\"},
        {"E:\\ZELVO", -4, "E:\\ZELVO\\"},
        {"Q:\\MY+DIR", -4, "Q:\\MY+DIR\\"},  // the drive is checked first
        {"C:\\ZELVO.TEXT", -5, "C:\\ZELVO.TEXT\\"},
        {"C:\\VERYLONGNAME", -5, "C:\\VERYLONGNAME\\"},
        {"C:\\MY+DIR", -5, "C:\\MY+DIR\\"},
        {"C:\\A:B", -5, "C:\\A:B\\"},
        {"C:\\ZELVO\\X.Y.ZZ", -5, "C:\\ZELVO\\X.Y.ZZ\\"},
        {"C:\\A.B.C", 0, "C:\\A.B.C\\"},
        {"C:\\ABCDEFGH.TXT\\12345678", 0, "C:\\ABCDEFGH.TXT\\12345678\\"},
        {"C:\\ABCDEFGHI.TX", -5, "C:\\ABCDEFGHI.TX\\"},
    };
    for (const Case& c : cases) {
        // Each case starts in D:\SUB, drive 3, so that C: being current afterwards is the work of
        // the call.
        dos_set_drive(3);
        dos_chdir("\\SUB");
        char buffer[PATH_BUFFER] = {};
        std::snprintf(buffer, sizeof buffer, "%s", c.path);
        tones.clear();
        // One key is on offer. A message uses it up, and a valid path must leave it in the script.
        kbd_use_script({KEY_ENTER});
        EXPECT_EQ(validate_path(buffer), c.result) << c.path;
        EXPECT_STREQ(buffer, c.after) << c.path;
        EXPECT_EQ(dos_get_drive(), 2) << c.path;
        EXPECT_EQ(kbd_script_left(), c.result == 0 ? 1u : 0u) << c.path << ": a key only for a message";
        EXPECT_EQ(tones, c.result == 0 ? decltype(tones){} : reject_tones) << c.path;
    }
    // The target drive, when it was checked, stands at its root.
    char buffer[PATH_BUFFER] = "D:\\X";
    dos_set_drive(3);
    dos_chdir("\\SUB");
    ASSERT_EQ(validate_path(buffer), 0);
    char cwd[80];
    dos_getcwd(3, cwd, sizeof cwd);
    EXPECT_STREQ(cwd, "\\");
}

TEST_F(ValidatePath, EachMessageStandsOnRowTenFiveCellsIntoItsBox) {
    struct Case {
        const char* path;
        int result;
    } cases[] = {{"1:\\A", -1}, {"C:A", -2}, {"C:\\", -3}, {"Q:\\A", -4}, {"C:\\A+B", -5}};
    for (const Case& c : cases) {
        waits.clear();
        char buffer[PATH_BUFFER] = {};
        std::snprintf(buffer, sizeof buffer, "%s", c.path);
        kbd_use_script({KEY_ENTER});
        EXPECT_EQ(validate_path(buffer), c.result);
        ASSERT_EQ(waits.size(), 1u) << c.path;
        std::string message = path_error_text(c.result);
        // The box spans width + 1 cells, both borders included. A message of 20 characters gives
        // width 30 and left 25: border in column 25, blanks to 30, text from 31 to 50, four
        // blanks, border in column 55.
        int width = static_cast<int>(message.size()) + 10;
        int left = (80 - width) / 2;
        std::string row = waits[0].error_row;
        std::string expected = cp866_to_utf8(message);
        // Border cell, four blanks of the inside, then the message.
        std::string seen = cp866_to_utf8(utf8_to_cp866(row).substr(left, width + 1));
        EXPECT_EQ(seen, "│" + std::string(5, ' ') + expected + std::string(4, ' ') + "│") << c.path;
        EXPECT_FALSE(waits[0].cursor_visible);
    }
    // The box is gone again.
    EXPECT_EQ(win_test_row(10, 0, 80).find("│"), std::string::npos);
}

TEST_F(ValidatePath, TheMessageBoxHasItsBorderAndShadowColours) {
    char buffer[PATH_BUFFER] = "C:\\";
    std::string top, shadow;
    // Replaces note_wait and stores attributes in the text members of Seen: row 8 in `field`, row
    // 13 in `error_row`. Each cell gives two characters, hence the factor 2 below.
    key_idle_hook = [] {
        waits.push_back({win_test_attrs(8, 0, 80), 0, 0, false, win_test_attrs(13, 0, 80)});
    };
    kbd_use_script({KEY_ENTER});
    validate_path(buffer);
    int width = static_cast<int>(std::string(path_error_text(-3)).size()) + 10;
    int left = (80 - width) / 2;
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].field.substr(left * 2, 2), "78");
    EXPECT_EQ(waits[0].field.substr((left + width) * 2, 2), "78");
    EXPECT_EQ(waits[0].error_row.substr((left + 2) * 2, 2), "08");  // the shadow row below
}

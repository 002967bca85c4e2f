// The installation dialogs in-process: what target_dialog, server_choice
// and save_dialog leave in install_state and in the path, the row the
// network question's " Нет " wipes, Esc in a first step ending the run,
// and the success window.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dialogs/line_editor.h"
#include "dialogs/save_dialog.h"
#include "dialogs/success_window.h"
#include "dialogs/target_dialog.h"
#include "dos/dos.h"
#include "run/install_state.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/key_words.h"
#include "tests/support/win_screen.h"
#include "text/cp866.h"
#include "ui/screen_frame.h"
#include "ui/window.h"

namespace {

// Each test scripts the keys, runs one dialog until it returns or ends the process, and then
// checks install_state, the caller's path buffer and the screen cells. The script has to be loaded
// before the dialog is called, and a leftover count of zero shows that the dialog took as many
// keys as expected. The row vectors are shared between the idle hook and the tests, so a hook can
// keep what was on screen during a wait after the dialog has wiped it.
std::vector<std::string> row19_text, row19_attrs;
void note_wait() {
    row19_text.push_back(win_test_row(19, 8, 37));
    row19_attrs.push_back(win_test_attrs(19, 8, 37));
}

class Dialog : public DosTree {
protected:
    // The base set-up runs first because the two drives are mapped onto directories of its tree. C
    // and D become drives 2 and 3, the numbers the tests expect.
    void SetUp() override {
        DosTree::SetUp();
        map('C', "c");
        map('D', "d");
        title_screen("T");
        key_idle_hook = note_wait;
        row19_text.clear();
        row19_attrs.clear();
    }
};

}  // namespace

TEST_F(Dialog, TargetDialogTakesThePathAsTypedAndItsDrive) {
    // The field shows a drive letter and colon before this path, nine characters in all. Typing
    // four over them leaves five, hence the five Del keys.
    char path[CONTROL_ENTRY_NAME_SIZE] = "\\ZELVO\\";
    // "d:\x" over the default: the rest of the old text is deleted.
    kbd_use_script(typed("d:\\x") + std::vector<uint16_t>(5, KEY_DEL) + std::vector<uint16_t>{KEY_ENTER, KEY_ENTER});
    target_dialog(path);
    // The drive part is split off into install_state and a closing backslash is added. The letter
    // stays in the case it was typed in, while the drive number counts from A as 0.
    EXPECT_STREQ(path, "\\x\\");
    EXPECT_EQ(install_state.target_letter, 'd');
    EXPECT_EQ(install_state.target_drive, 3);
    // The second Enter accepts the network question's preset answer, which is no.
    EXPECT_EQ(install_state.network, 0);
    EXPECT_EQ(kbd_script_left(), 0u);
    // Choosing D as the target must not change the current drive, which is still C.
    EXPECT_EQ(dos_get_drive(), 2);
    // The footer is back on the bottom row.
    EXPECT_EQ(win_test_row(24, 0, 80), cp866_to_utf8(footer_text));
}

TEST_F(Dialog, NoAfterTheServerLineWipesRow18AndKeepsServer) {
    char path[CONTROL_ENTRY_NAME_SIZE] = "\\ZELVO\\";
    // The path; " Да "; Right to the server and Esc back to the
    // question; " Нет ".
    kbd_use_script({KEY_ENTER, KEY_LEFT, KEY_ENTER, KEY_RIGHT, KEY_ESC, KEY_RIGHT, KEY_ENTER});
    target_dialog(path);
    EXPECT_EQ(install_state.network, 0);
    EXPECT_EQ(install_state.server, 1) << "Esc stores the highlighted choice";
    EXPECT_STREQ(path, "\\ZELVO\\");
    EXPECT_EQ(win_test_row(19, 8, 37), std::string(37, ' '));
    std::string blanked;
    // Each cell adds two hex digits, so 37 cells make a string of 74 characters.
    for (int i = 0; i < 37; ++i) blanked += "33";
    EXPECT_EQ(win_test_attrs(19, 8, 37), blanked);
    // The answer taken carries attribute 34 and the other one 31; here the four cells of yes are
    // unmarked and the five of no are marked.
    EXPECT_EQ(win_test_attrs(17, 29, 4), "31313131");
    EXPECT_EQ(win_test_attrs(17, 36, 5), "3434343434");
}

TEST_F(Dialog, ServerChoiceStoresTheHighlightedChoiceOnEveryEndingKey) {
    struct Case {
        int16_t server_before;
        std::vector<uint16_t> keys;
        uint16_t result;
        int16_t server_after;
    } cases[] = {
        {0, {KEY_ENTER}, KEY_ENTER, 0},
        {1, {KEY_ENTER}, KEY_ENTER, 1},
        {0, {KEY_RIGHT, KEY_ENTER}, KEY_ENTER, 1},
        {0, {KEY_LEFT, KEY_LEFT, KEY_F10}, KEY_F10, 0},
        {1, {KEY_LEFT, KEY_ESC}, KEY_ESC, 0},
        {0, {KEY_TAB, KEY_DOWN, KEY_RIGHT, KEY_ESC}, KEY_ESC, 1},
    };
    for (const Case& c : cases) {
        // The stored value is also the starting highlight: with 1 before and a bare Enter, 1 comes
        // back.
        install_state.server = c.server_before;
        kbd_use_script(c.keys);
        EXPECT_EQ(server_choice(), c.result);
        EXPECT_EQ(install_state.server, c.server_after);
        // Enter marks the choice, Esc and F10 leave both unmarked.
        bool server = c.server_after == 1;
        std::string mark = c.result == KEY_ENTER ? "34" : "31";
        // Column 25 belongs to choice 0 and column 39 to choice 1. For Right then Enter, column 39
        // must read 34 and column 25 must read 31.
        EXPECT_EQ(win_test_attrs(19, 25, 1), server ? "31" : mark);
        EXPECT_EQ(win_test_attrs(19, 39, 1), server ? mark : "31");
    }
}

TEST_F(Dialog, TheNetworkVersionGoesThroughTheServerLine) {
    char path[CONTROL_ENTRY_NAME_SIZE] = "\\ZELVO\\";
    kbd_use_script({KEY_ENTER, KEY_LEFT, KEY_ENTER, KEY_RIGHT, KEY_ENTER});
    target_dialog(path);
    EXPECT_EQ(install_state.network, 1);
    EXPECT_EQ(install_state.server, 1);
    EXPECT_EQ(kbd_script_left(), 0u);
}

TEST_F(Dialog, APathThatFailsIsEditedAgainWithItsBackslash) {
    // This default has no closing backslash. The failed first pass adds one, and the second pass
    // must not add another.
    char path[CONTROL_ENTRY_NAME_SIZE] = "\\ZELVO";
    // Q: does not exist: the message takes a key, the path step runs again.
    kbd_use_script(typed("Q") + std::vector<uint16_t>{KEY_ENTER, KEY_ENTER} + typed("C") +
                   std::vector<uint16_t>{KEY_ENTER, KEY_ENTER});
    target_dialog(path);
    EXPECT_STREQ(path, "\\ZELVO\\");
    EXPECT_EQ(install_state.target_letter, 'C');
}

TEST_F(Dialog, SaveDialogWithNoKeepsTheDefaultPath) {
    char path[PATH_BUFFER] = "\\zarp.99";
    // Yes, then Esc in the path field (which empties it), then No.
    kbd_use_script({KEY_LEFT, KEY_ENTER, KEY_ESC, KEY_RIGHT, KEY_ENTER});
    save_dialog(path);
    EXPECT_EQ(install_state.save_previous, 0);
    // Neither the emptied field nor a closing backslash reaches the caller's buffer once the
    // answer is no.
    EXPECT_STREQ(path, "\\zarp.99");
    EXPECT_EQ(kbd_script_left(), 0u);
}

TEST_F(Dialog, SaveDialogWithYesTakesTheSavePathAndDrive) {
    char path[PATH_BUFFER] = "\\zarp.99";
    // target_dialog does not run here, so the test supplies the target letter itself.
    install_state.target_letter = 'C';
    kbd_use_script(std::vector<uint16_t>{KEY_LEFT, KEY_ENTER} + typed("d") + std::vector<uint16_t>{KEY_ENTER});
    save_dialog(path);
    EXPECT_EQ(install_state.save_previous, 1);
    EXPECT_EQ(install_state.save_letter, 'd');
    EXPECT_EQ(install_state.save_drive, 3);
    EXPECT_STREQ(path, "\\zarp.99\\");
    EXPECT_EQ(win_test_row(19, 8, 16), "Где сохранять : ");
    EXPECT_EQ(win_test_attrs(19, 29, 1), "34");
}

TEST_F(Dialog, EscInTheFirstStepEndsTheRun) {
    // The dialog runs in a child process. Exit code 9 is reached only if the dialog returns, so it
    // cannot be mistaken for the expected 6.
    EXPECT_EXIT(
        {
            char path[PATH_BUFFER] = "\\zarp.99";
            kbd_use_script({KEY_ESC});
            save_dialog(path);
            std::exit(9);
        },
        ::testing::ExitedWithCode(6), "");
    EXPECT_EXIT(
        {
            char path[CONTROL_ENTRY_NAME_SIZE] = "\\ZELVO\\";
            kbd_use_script({KEY_F10});
            target_dialog(path);
            std::exit(9);
        },
        ::testing::ExitedWithCode(6), "");
}

TEST_F(Dialog, SuccessWindowShowsItsTextsAndIsWipedAfterAKey) {
    // This replaces the fixture's hook because the texts have to be caught during the wait; after
    // the return the rows are blank.
    key_idle_hook = [] { row19_text.push_back(win_test_row(15, 6, 40) + "|" + win_test_row(19, 6, 40)); };
    kbd_use_script({KEY_ENTER});
    success_window();
    // One key means one wait and one record. The assertion is fatal because the next line indexes
    // the vector.
    ASSERT_EQ(row19_text.size(), 1u);
    EXPECT_EQ(row19_text[0], "   Программа  установлена  успешно !    |         Нажмите любую клавишу          ");
    EXPECT_EQ(win_test_attrs(15, 6, 1), "11");
    EXPECT_EQ(win_test_row(15, 6, 40), std::string(40, ' '));
}

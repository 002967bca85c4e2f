// request_disk, verify_disk_one and check_disk_readable: the prompts in
// their order (0x004 once, then 0x000 again and again, 0x203 for a
// diskette with nothing readable), their detail lines, the key that puts
// in the changer's diskette holding the file, F4 putting in the next one
// by hand, the diskette-1 list, and the fatal ends.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "files/disk_checks.h"
#include "host/host_calls.h"
#include "messages/message_tables.h"
#include "run/install_state.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "tests/support/dos_fixture.h"
#include "text/cp866.h"
#include "ui/window.h"

namespace {

// What the screen showed at each key wait (F4 included, which the
// keyboard takes for the changer and waits again): the code whose text
// was in the box (by its first line) and the detail line above it.
struct Prompt {
    int code;
    std::string detail;
};
std::vector<Prompt> prompts;

std::string screen_row(int row) {
    std::string s;
    for (int c = 0; c < SCREEN_COLS; ++c) s += static_cast<char>(screen.cells[row][c].ch);
    return s;
}

std::string first_line(const char* text) { return std::string(text, std::strcspn(text, "\n")); }

std::string trimmed(const std::string& s) {
    std::size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Called at each wait after the prompt is noted (the person finding a
// diskette that was in no changer), null for none.
std::function<void()> at_wait;

void note_prompt() {
    struct AfterNote {
        ~AfterNote() {
            if (at_wait) at_wait();
        }
    } after;
    for (int row = 14; row < 23; ++row) {
        std::string text = screen_row(row).substr(2, 47);
        for (int code : {0x000, 0x004, 0x203}) {
            const char* message = code >> 8 ? messages_2[code & 0xFF] : messages_0[code];
            if (trimmed(text) == first_line(message)) {
                prompts.push_back({code, code >> 8 ? "" : trimmed(screen_row(row - 1).substr(2, 47))});
                return;
            }
        }
    }
    prompts.push_back({-1, ""});
}

// Drive A is a changer of three diskettes (a1 wrong, a2 empty, a3 the
// right one), the distribution in \DIST; the log C:\INS_INFO.$$$.
class DiskChecks : public LoggedDosTree {
protected:
    void SetUp() override {
        LoggedDosTree::SetUp();
        map('A', std::vector<std::string>{"a1", "a2", "a3"});
        make_file("a1/DIST/DATA1.LET", "one");
        make_file("a1/DIST/START.EXE", "start");
        make_file("a3/DIST/DATA2.LET", "two");
        make_file("a3/DIST/START.EXE", "start");
        make_file("a3/DIST/ZELVO.###", "kit");
        make_dir("a2/DIST");
        install_state_reset();
        InstallState& s = install_state;
        s.source_letter = 'A';
        s.source_drive = 0;
        std::snprintf(s.source_dir, sizeof s.source_dir, "\\DIST");
        std::snprintf(s.control.disk1_files[0], CONTROL_WORD_SIZE, "start.exe");
        std::snprintf(s.control.disk1_files[1], CONTROL_WORD_SIZE, "zelvo.###");
        s.control.disk1_files[2][0] = '\0';
        screen_reset();
        win_close_all();
        prompts.clear();
        at_wait = nullptr;
        key_idle_hook = note_prompt;
    }
    void TearDown() override {
        key_idle_hook = nullptr;
        at_wait = nullptr;
        kbd_stop_script();
        win_close_all();
        LoggedDosTree::TearDown();
    }
    // Answers the prompts with `keys`; every key must be used.
    void answer(const std::vector<uint16_t>& keys, const char* label, const char* file) {
        kbd_use_script(keys);
        request_disk(label, file);
        EXPECT_EQ(kbd_script_left(), 0u) << "prompts: " << prompts.size();
    }
};

std::string not_found(const char* where) { return std::string("Не найден файл "_866) + where; }

TEST_F(DiskChecks, AFileAlreadyThereAsksForNothing) {
    answer({}, "ДИСК 2"_866, "data1.let");
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(dos_get_drive(), 0);
    char cwd[80];
    dos_getcwd(0, cwd, sizeof cwd);
    EXPECT_STREQ(cwd, "\\DIST");
}

// The changer stands for the user's hand: the key at the prompt puts in
// the diskette that holds the file (past the empty one), and the prompt
// asked once, by label; nothing is logged.
TEST_F(DiskChecks, AKeyAtThePromptPutsInTheChangersDisketteThatHoldsTheFile) {
    answer({KEY_ENTER}, "ДИСК 2"_866, "data2.let");
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].code, 0x004);
    EXPECT_EQ(prompts[0].detail, "ДИСК 2"_866);
    EXPECT_EQ(dos_drive_host_dir(0), host("a3"));
    EXPECT_EQ(log(), "");
    // F4 by hand first (from the third to the first): the key finds the
    // diskette already in.
    prompts.clear();
    answer({KEY_F4, KEY_ENTER}, "ДИСК 9"_866, "data1.let");
    EXPECT_EQ(dos_drive_host_dir(0), host("a1"));
    EXPECT_EQ(prompts.size(), 2u) << "the prompt, and again after F4";
}

// A file that no diskette of the changer holds: the wrong diskette stays
// in, and the prompt by label is followed by the missing file's, again
// and again, until the person brings a diskette that holds it.
TEST_F(DiskChecks, AFileNoDisketteHoldsPromptsOnceByLabelThenByTheMissingFile) {
    at_wait = [this] {
        if (prompts.size() == 4) make_file("a2/DIST/DATA9.LET", "found at last");
    };
    answer({KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_ENTER}, "ДИСК 2"_866, "data9.let");
    ASSERT_EQ(prompts.size(), 4u);
    EXPECT_EQ(prompts[0].code, 0x004);
    EXPECT_EQ(prompts[0].detail, "ДИСК 2"_866);
    for (int i = 1; i < 4; ++i) {
        EXPECT_EQ(prompts[i].code, 0x000) << i;
        EXPECT_EQ(prompts[i].detail, not_found("A:data9.let")) << "no backslash after the colon";
    }
    EXPECT_EQ(dos_drive_host_dir(0), host("a2"));
    EXPECT_EQ(screen_row(19).substr(53, 21), "   Проверка дисков   "_866);
    EXPECT_EQ(screen.cells[19][53].attr, 0xBE);
    // The any-key prompt is not logged; each Enter/F10 prompt is.
    std::string entry = not_found("A:data9.let") + "\r\nError! Type=   0";
    std::size_t n = 0;
    for (std::size_t at = log().find(entry); at != std::string::npos; at = log().find(entry, at + 1)) ++n;
    EXPECT_EQ(n, 3u) << log();
    EXPECT_EQ(log().find("ДИСК 2"_866), std::string::npos);
}

TEST_F(DiskChecks, AnEmptyDisketteGives0x203UntilAReadableOneIsIn) {
    ASSERT_EQ(dos_swap_diskette(0), 0);  // the empty one is in
    at_wait = [this] {
        if (prompts.size() == 6) make_file("a3/DIST/DATA9.LET", "found at last");
    };
    answer({KEY_ENTER, KEY_ENTER, KEY_ENTER, KEY_F4, KEY_ENTER, KEY_ENTER}, "ДИСК 2"_866, "data9.let");
    ASSERT_EQ(prompts.size(), 6u);
    EXPECT_EQ(prompts[0].code, 0x004);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(prompts[i].code, 0x203) << i;
    EXPECT_EQ(prompts[5].code, 0x000) << "a readable diskette without the file";
    EXPECT_NE(log().find("Error! Type= 203"), std::string::npos) << log();
}

TEST_F(DiskChecks, DisketteOneMustHoldTheWholeList) {
    answer({KEY_ENTER, KEY_ENTER, KEY_F4, KEY_F4, KEY_ENTER}, "ДИСК 1"_866, "start.exe");
    ASSERT_EQ(prompts.size(), 5u);
    for (const Prompt& p : prompts) {
        EXPECT_EQ(p.code, 0x000);
        EXPECT_EQ(p.detail, not_found("A:\\zelvo.###")) << "the list's detail has the backslash";
    }

    // An eleventh diskette is no first one.
    prompts.clear();
    ASSERT_EQ(dos_swap_diskette(0), 0);  // back to the first, which lacks ZELVO.###
    answer({}, "ДИСК 11"_866, "start.exe");
    EXPECT_TRUE(prompts.empty());
}

TEST_F(DiskChecks, VerifyDiskOneAndCheckDiskReadable) {
    EXPECT_EQ(verify_disk_one(), 0);
    EXPECT_EQ(std::string(install_state.detail_line), not_found("A:\\zelvo.###"));
    install_state.control.disk1_files[0][0] = '\0';
    EXPECT_EQ(verify_disk_one(), 0x2000) << "an empty list is satisfied at once";
    EXPECT_EQ(check_disk_readable(), 0);
    // Every file (not directory) refuses to open.
    host_calls.openat = [](int dir_fd, const char* name, int flags, mode_t mode) -> int {
        if (!(flags & (O_DIRECTORY | O_PATH))) {
            errno = EIO;
            return -1;
        }
        return ::openat(dir_fd, name, flags, mode);
    };
    host_calls.openat2 = [](int, const char*, int flags, mode_t, uint64_t) -> int {
        errno = (flags & (O_DIRECTORY | O_PATH)) ? ENOSYS : EIO;
        return -1;
    };
    EXPECT_EQ(check_disk_readable(), 0x203);
    host_calls_restore();
    dos_swap_diskette(0);
    dos_chdir("\\DIST");
    EXPECT_EQ(check_disk_readable(), 0x203) << "nothing to open";
}

// Runs a request in a child; 4 through fatal_exit, 7 when it returned.
void request_in_child(const std::vector<uint16_t>& keys, const char* dir) {
    std::snprintf(install_state.source_dir, sizeof install_state.source_dir, "%s", dir);
    kbd_use_script(keys);
    request_disk("ДИСК 2"_866, "data9.let");
    std::exit(7);
}

TEST_F(DiskChecks, TheUserOrAMissingDirectoryEndsTheRun) {
    EXPECT_EXIT(request_in_child({KEY_ENTER, KEY_F10}, "\\DIST"), ::testing::ExitedWithCode(4), "");
    EXPECT_NE(log().find(not_found("A:data9.let") + "\r\nError! Type=   0"), std::string::npos) << log();
    EXPECT_EXIT(request_in_child({KEY_ENTER}, "\\NODIR"), ::testing::ExitedWithCode(4), "");
    EXPECT_NE(log().find("Error! Type= 106"), std::string::npos) << log();
}

}  // namespace

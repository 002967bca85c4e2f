// The real installer in a real terminal (tmux, 80x25): its title screen and
// message box drawn with box characters and Cyrillic, the target dialog
// typed into, the keys reaching it, and the terminal given back after a
// normal end, a fatal end and SIGTERM.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>

#include "host/sandbox.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_pane.h"

namespace {

const char* kManifest = R"(payload ZELVO.EXE file payload/ZELVO.EXE
control ZELVO.###
    title        Зелво-Бухгалтерия: проверка в терминале
    kb-fresh     100
    kb-update    100
    flags        may-overlay
    product      stand55b.dbf
    dir          \ZELVO\ id 1
    file         zelvo.exe keep
)";

class InstallerTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
        ASSERT_TRUE(kit.create("terminal"));
        std::filesystem::create_directories(kit.dir + "/payload");
        write_host_file(kit.dir + "/payload/ZELVO.EXE", "program");
        std::string why;
        ASSERT_TRUE(kit.build(kManifest, &why)) << why;
        pane.dir = kit.dir;
        pane.socket = "zel" + std::to_string(getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        pane.kill_server();
        kit.remove();
    }

    // Starts the installer of the kit's diskette 1 in the pane, from there,
    // under the terminal type `term`; the pane shows `before` first.
    void start(const std::string& program, const std::string& term = "tmux-256color",
               const std::string& before = "", const std::vector<std::string>& more = {}) {
        // The shell's own pid is the installer's after exec.
        std::string command = "echo $$ > " + shell_quote(kit.dir + "/pid") + "; cd " + shell_quote(kit.disk(1)) +
                              " && exec " + shell_quote(program);
        for (const std::string& a : kit.drive_options()) command += " " + shell_quote(a);
        for (const std::string& a : more) command += " " + shell_quote(a);
        if (!before.empty()) command = "echo " + shell_quote(before) + "; " + command;
        std::string why;
        ASSERT_TRUE(pane.start("sh -c " + shell_quote(command), 80, 25, term, "", &why)) << why;
    }

    bool screen_shows(const std::string& text) {
        return wait_until([&] { return pane.screen_text().find(text) != std::string::npos; });
    }

    // The target dialog with its defaults: the path, then " Нет ".
    void accept_target_dialog() {
        ASSERT_TRUE(screen_shows("Куда устанавливать")) << pane.screen_text();
        pane.keys("Enter");
        ASSERT_TRUE(wait_until([&] { return pane.screen_text().find("Да     Нет") != std::string::npos; }));
        pane.keys("Enter");
    }

    // A run that stops at the box of code 0x000: START.EXE is not on the
    // diskette, so the check of the distribution fails.
    void start_at_the_box() {
        std::filesystem::remove(kit.disk(1) + "/START.EXE");
        start(start_binary());
        accept_target_dialog();
        ASSERT_TRUE(wait_until([&] { return pane.screen_text().find("Любая клавиша") != std::string::npos; }))
            << pane.screen_text() << read_host_file(kit.dir + "/err");
    }

    std::string log() {
        std::string path = kit.drive_c() + "/INS_INFO.$$$";
        return host_file_exists(path) ? read_host_file(path) : "";
    }

    KitFixture kit;
    TmuxPane pane;
};

TEST_F(InstallerTerminal, TitleScreenAndBoxRenderWithBoxCharactersAndCyrillic) {
    start_at_the_box();
    std::string text = pane.screen_text();
    EXPECT_NE(text.find("Зелво-Бухгалтерия: проверка в терминале"), std::string::npos) << text;
    EXPECT_NE(text.find("╦"), std::string::npos) << text;
    EXPECT_NE(text.find("Z E L V O"), std::string::npos) << text;
    EXPECT_NE(text.find("Данный  файл  на дискете  отсутствует."), std::string::npos) << text;
    EXPECT_NE(text.find("Не найден файл A:\\start.exe"), std::string::npos) << text;
    EXPECT_EQ(pane.pane_flag("alternate_on"), "1");
    pane.keys("F10");
    EXPECT_EQ(pane.wait_end(), 4);
    EXPECT_EQ(pane.given_back(), "");
}

TEST_F(InstallerTerminal, EscReachesTheProgramAndTheFatalEndGivesTheTerminalBack) {
    start_at_the_box();
    pane.keys("Escape");
    EXPECT_EQ(pane.wait_end(), 4);
    EXPECT_EQ(pane.given_back(), "");
    EXPECT_NE(log().find("Error! Type=   0"), std::string::npos);
}

// Every signal that ends a run, sent or typed at a prompt: the terminal is
// given back (line settings, main screen, cursor) and the shell sees the
// signal in the exit status.
TEST_F(InstallerTerminal, SignalsEndTheRunInOrderAndTheCallerSeesThem) {
    struct Case {
        int sig;
        const char* typed;  // send-keys argument; null: kill(2)
    } cases[] = {
        {SIGTERM, nullptr}, {SIGHUP, nullptr}, {SIGINT, nullptr}, {SIGQUIT, nullptr},
        {SIGINT, "C-c"},    {SIGQUIT, "-H 1c"},  // the byte Ctrl-backslash sends
    };
    const std::string socket = pane.socket;
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.sig)) + (c.typed ? " typed" : " sent"));
        pane.socket = socket + "_" + std::to_string(++run);  // a server of its own each time
        for (const char* file : {"pid", "rc", "before", "after", "err"}) std::filesystem::remove(kit.dir + "/" + file);
        start_at_the_box();
        if (c.typed) {
            pane.keys(c.typed);
        } else {
            ASSERT_TRUE(wait_until([&] { return host_file_exists(kit.dir + "/pid"); }));
            ASSERT_EQ(kill(std::stoi(read_host_file(kit.dir + "/pid")), c.sig), 0);
        }
        EXPECT_EQ(pane.wait_end(), 128 + c.sig);
        EXPECT_EQ(pane.given_back(), "");
        EXPECT_FALSE(host_file_exists(kit.disk(1) + "/core")) << "an orderly end leaves no core file";
        pane.kill_server();
        write_host_file(kit.disk(1) + "/START.EXE", "");
    }
}

// A run killed outright (SIGKILL) has no end to write: the last line of
// its support log names the answer just given, or the box it waits at.
TEST_F(InstallerTerminal, AKilledRunsLogEndsWithTheAnswerGivenOrTheBoxShown) {
    const std::string log_path = kit.dir + "/support.log";
    const std::string socket = pane.socket;
    struct Case {
        const char* label;
        bool box;  // killed at the box of a missing START.EXE, else at the network question
        const char* last;
    } cases[] = {
        {"at the network question", false, "answer: target = C:\\ZELVO\\"},
        {"at a box", true, "box shown: message 0x000: Не найден файл A:\\start.exe: "},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        pane.socket = socket + "_" + std::to_string(++run);
        std::filesystem::remove(log_path);
        std::filesystem::remove(kit.dir + "/pid");
        if (c.box) std::filesystem::remove(kit.disk(1) + "/START.EXE");
        start(start_binary(), "tmux-256color", "", {"--log", log_path});
        ASSERT_TRUE(screen_shows("Куда устанавливать")) << pane.screen_text();
        pane.keys("Enter");
        ASSERT_TRUE(screen_shows("Да     Нет"));
        if (c.box) {
            pane.keys("Enter");
            ASSERT_TRUE(screen_shows("Любая клавиша")) << pane.screen_text();
        }
        ASSERT_TRUE(wait_until([&] { return host_file_exists(kit.dir + "/pid"); }));
        ASSERT_EQ(kill(std::stoi(read_host_file(kit.dir + "/pid")), SIGKILL), 0);
        EXPECT_EQ(pane.wait_end(), 128 + SIGKILL);
        std::string text = read_host_file(log_path);
        std::size_t last = text.rfind('\n', text.size() - 2);
        std::string line = text.substr(last == std::string::npos ? 0 : last + 1);
        // Without its time: "2026-12-21 10:30:00.118 +0100  ".
        ASSERT_GT(line.size(), 31u) << text;
        EXPECT_EQ(line.substr(31).rfind(c.last, 0), 0u) << text;
        pane.kill_server();
        write_host_file(kit.disk(1) + "/START.EXE", "");
    }
}

// Standard output closed under the run (start | true): the box before the
// log is open writes its entry there after the key; that write fails and
// the run goes on to its orderly end.
TEST_F(InstallerTerminal, AClosedStandardOutputIsNoDeath) {
    std::filesystem::create_directories(kit.disk(1) + "/EMPTY");  // no control file: code 0x100
    std::string command = "cd " + shell_quote(kit.disk(1)) + " && { " + shell_quote(start_binary());
    for (const std::string& a : kit.drive_options()) command += " " + shell_quote(a);
    command += " EMPTY; echo $? > " + shell_quote(kit.dir + "/status") + "; } | true";
    std::string why;
    ASSERT_TRUE(pane.start("sh -c " + shell_quote(command), 80, 25, "tmux-256color", "", &why)) << why;
    ASSERT_TRUE(wait_until([&] { return pane.screen_text().find("Любая клавиша") != std::string::npos; }))
        << pane.screen_text() << read_host_file(kit.dir + "/err");
    pane.keys("F10");
    EXPECT_EQ(pane.wait_end(), 0);
    EXPECT_EQ(pane.given_back(), "");
    ASSERT_TRUE(wait_until([&] { return host_file_exists(kit.dir + "/status"); }));
    EXPECT_EQ(read_host_file(kit.dir + "/status"), "4\n");
}

TEST_F(InstallerTerminal, NormalEndGivesTheTerminalBack) {
    start(kit.disk(1) + "/START.EXE");
    accept_target_dialog();
    // The success window, then the reminder screen, each wait for a key.
    ASSERT_TRUE(screen_shows("успешно")) << pane.screen_text();
    pane.keys("Enter");
    ASSERT_TRUE(screen_shows("Убедитесь в наличии")) << pane.screen_text();
    pane.keys("Enter");
    EXPECT_EQ(pane.wait_end(), 0) << read_host_file(kit.dir + "/err");
    EXPECT_EQ(pane.given_back(), "");
    EXPECT_EQ(log(), "");
}

// A person at the target dialog: types a path over the default, goes on to
// the network question, takes the network version, goes back with Esc
// from the server line and from the question to the path, which is edited
// again from its first character; F10 there ends the run, nothing is
// written on C: and the terminal is as it was.
TEST_F(InstallerTerminal, TargetDialogIsTypedIntoAndLeftWithF10) {
    start(start_binary());
    ASSERT_TRUE(screen_shows("Куда устанавливать : C:\\ZELVO\\")) << pane.screen_text();
    pane.keys("D Right Right Right Right Right Right Right B Enter");
    ASSERT_TRUE(screen_shows("НЕТ ТАКОГО ДИСКА")) << pane.screen_text();
    pane.keys("Space");
    ASSERT_TRUE(wait_until([&] { return pane.screen_text().find("НЕТ ТАКОГО") == std::string::npos; }));
    pane.keys("C Enter");
    ASSERT_TRUE(screen_shows("Сетевая версия ?")) << pane.screen_text();
    pane.keys("Left Enter");
    ASSERT_TRUE(screen_shows("Раб.станция   Сервер")) << pane.screen_text();
    pane.keys("Escape");
    // Esc again, from the question: back in the path, cursor at its start.
    pane.keys("Escape");
    ASSERT_TRUE(wait_until([&] { return pane.tmux("display -p -t 0 '#{cursor_x},#{cursor_y}'") == "29,15\n"; }))
        << pane.tmux("display -p -t 0 '#{cursor_x},#{cursor_y}'");
    EXPECT_NE(pane.screen_text().find("C:\\ZELVOB\\"), std::string::npos) << pane.screen_text();
    pane.keys("F10");
    EXPECT_EQ(pane.wait_end(), 6);
    EXPECT_EQ(pane.given_back(), "");
    EXPECT_TRUE(std::filesystem::is_empty(kit.drive_c()));
}

// Every terminal type the installer draws on gets its screen back: the
// shell's own where the type has an alternate screen, an empty one where it
// has none (linux, vt100), never the installer's last screen.
TEST_F(InstallerTerminal, EveryTerminalTypeGetsItsScreenBack) {
    struct Case {
        const char* term;
        bool alternate;  // the type has an alternate screen
    } cases[] = {{"linux", false}, {"vt100", false}, {"vt220", false}, {"ansi", false},
                 {"xterm-256color", true}, {"screen", true}, {"tmux-256color", true}};
    const std::string socket = pane.socket;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term);
        // A server of its own for each: a new one on a socket just killed
        // may meet the old one going.
        pane.kill_server();
        pane.socket = socket + "_" + c.term;
        std::filesystem::remove(kit.dir + "/rc");
        std::filesystem::remove(kit.dir + "/after");
        start(kit.disk(1) + "/START.EXE", c.term, "the shell's screen");
        ASSERT_TRUE(screen_shows("Куда устанавливать")) << pane.screen_text();
        // Esc at the target dialog's first step ends the run (F10 is not
        // a key of every type's key table).
        pane.keys("Escape");
        EXPECT_EQ(pane.wait_end(), 6);
        EXPECT_EQ(pane.given_back(), "");
        std::string shown = pane.screen_text();
        EXPECT_EQ(shown.find("Z E L V O"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("Куда устанавливать"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("║"), std::string::npos) << shown;
        EXPECT_EQ(shown.find("the shell's screen") != std::string::npos, c.alternate) << shown;
        EXPECT_EQ(read_host_file(kit.dir + "/err"), "START.EXE: left by the user\n");
        // Nothing is left in colour or reverse video.
        EXPECT_EQ(pane.screen_escapes().find("\x1b["), std::string::npos) << pane.screen_escapes();
    }
}

// The help's first example: `cd kit/DISK1 && start` without --drive. The
// diskettes beside it make the changer of A:, and at the prompt for
// diskette 2 any key puts it in, as the hand at the drive would: the run
// installs what diskette 2 holds and never says "НЕ ТУ дискету".
TEST_F(InstallerTerminal, TheSiblingDiskettesAreAChangerAndTheKeyAtThePromptPutsTheRightOneIn) {
    const std::string two = kit.dir + "/two";
    std::filesystem::create_directories(two + "/payload");
    write_host_file(two + "/payload/ONE.BIN", std::string(3000, '1'));
    write_host_file(two + "/payload/TWO.BIN", std::string(3000, '2'));
    write_host_file(two + "/manifest", R"(distribution \
diskette 4K
payload ONE.BIN file payload/ONE.BIN
payload TWO.BIN file payload/TWO.BIN
control D.###
    title    Две дискеты
    kb-fresh 10
    kb-update 10
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     one.bin keep
    file     two.bin keep
)");
    ProgramResult made = run_program(mkkit_binary(), {two + "/manifest", two + "/kit"});
    ASSERT_EQ(made.status, 0) << made.err;
    ASSERT_TRUE(host_file_exists(two + "/kit/DISK2/TWO.BIN"));
    std::filesystem::create_directories(two + "/home/dos/c");
    std::string command = "cd " + shell_quote(two + "/kit/DISK1") + " && exec ./START.EXE";
    std::string why;
    ASSERT_TRUE(pane.start("sh -c " + shell_quote(command), 80, 25, "tmux-256color", "HOME=" + shell_quote(two + "/home"),
                           &why))
        << why;
    accept_target_dialog();
    ASSERT_TRUE(screen_shows("ДИСК 2")) << pane.screen_text();
    pane.keys("Enter");
    ASSERT_TRUE(screen_shows("успешно")) << pane.screen_text();
    pane.keys("Enter");
    ASSERT_TRUE(screen_shows("Убедитесь в наличии")) << pane.screen_text();
    pane.keys("Enter");
    EXPECT_EQ(pane.wait_end(), 0) << read_host_file(kit.dir + "/err");
    EXPECT_EQ(read_host_file(two + "/home/dos/c/ZELVO/TWO.BIN"), std::string(3000, '2'));
    EXPECT_EQ(pane.given_back(), "");
}

// Long work shows that it lives: while a program of the kit runs (three
// seconds here), the clock on the title screen goes on, as it does while a
// key is awaited.
TEST_F(InstallerTerminal, TheClockTicksWhileAProgramOfTheKitRuns) {
    std::string why;
    if (sandbox_check(&why) != 0) GTEST_SKIP() << "no sandbox here: " << why;
    const std::string slow = kit.dir + "/slow";
    std::filesystem::create_directories(slow + "/payload");
    write_host_file(slow + "/payload/SLOW.DAT", "#!/bin/sh\n/bin/sleep 3\nexit 0\n");
    write_host_file(slow + "/manifest", R"(distribution \
payload SLOW.DAT file payload/SLOW.DAT
control S.###
    title    Долгая распаковка
    kb-fresh 10
    kb-update 10
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     slow.dat replace
)");
    ProgramResult made = run_program(mkkit_binary(), {slow + "/manifest", slow + "/kit"});
    ASSERT_EQ(made.status, 0) << made.err;
    std::filesystem::create_directories(slow + "/c");
    std::string command = "cd " + shell_quote(slow + "/kit/DISK1") + " && exec ./START.EXE --drive A=. --drive C=" +
                          shell_quote(slow + "/c");
    ASSERT_TRUE(pane.start("sh -c " + shell_quote(command), 80, 25, "tmux-256color", "", &why)) << why;
    accept_target_dialog();
    // The seconds of the clock, as the pane shows them.
    auto clock = [&] {
        std::smatch m;
        std::string text = pane.screen_text();
        return std::regex_search(text, m, std::regex("([0-9]+) сек\\.")) ? m.str(1) : std::string();
    };
    ASSERT_TRUE(wait_until([&] { return !clock().empty(); })) << pane.screen_text();
    std::string first = clock();
    EXPECT_TRUE(wait_until([&] { return !clock().empty() && clock() != first; }, 2500))
        << "the clock stood at " << first << " while the program ran:\n" << pane.screen_text();
    EXPECT_EQ(pane.screen_text().find("успешно"), std::string::npos) << "still the program's time";
    ASSERT_TRUE(screen_shows("успешно")) << pane.screen_text();
    pane.keys("Enter");
    ASSERT_TRUE(screen_shows("Убедитесь в наличии")) << pane.screen_text();
    pane.keys("Enter");
    EXPECT_EQ(pane.wait_end(), 0) << read_host_file(kit.dir + "/err");
}

// Ctrl+Z under a shell with job control stops the run with the terminal
// given back; `fg` goes on with the screen drawn again whole, and keys
// reach the dialog.
TEST_F(InstallerTerminal, SuspendGivesTheTerminalBackAndResumingRedraws) {
    std::string command = "cd " + shell_quote(kit.disk(1)) + " && " + shell_quote(start_binary());
    for (const std::string& a : kit.drive_options()) command += " " + shell_quote(a);
    command += "; echo suspended and back; fg";
    std::string why;
    ASSERT_TRUE(pane.start("bash --norc --noprofile -i -c " + shell_quote(command), 80, 25, "tmux-256color", "", &why))
        << why;
    ASSERT_TRUE(screen_shows("Куда устанавливать")) << pane.screen_text();
    pane.keys("C-z");
    // fg brings it back at once: the screen comes back whole.
    ASSERT_TRUE(wait_until([&] {
        std::string history = pane.tmux("capture-pane -p -a -t 0 2>/dev/null");
        return history.find("suspended and back") != std::string::npos;
    })) << pane.tmux("capture-pane -p -a -t 0");
    ASSERT_TRUE(screen_shows("Куда устанавливать : C:\\ZELVO\\")) << pane.screen_text();
    EXPECT_EQ(pane.pane_flag("alternate_on"), "1");
    pane.keys("F10");
    EXPECT_EQ(pane.wait_end(), 6);
}

// The column of `part` in the row of the pane's screen that holds it, in
// characters; -1 when no row does. *row gets the row.
int column_of(const std::string& screen, const std::string& part, int* row) {
    int r = 0;
    for (std::size_t at = 0; at < screen.size(); ++r) {
        std::size_t nl = screen.find('\n', at);
        std::string line = screen.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
        std::size_t found = line.find(part);
        if (found != std::string::npos) {
            *row = r;
            int col = 0;
            for (std::size_t i = 0; i < found; ++i) col += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
            return col;
        }
        if (nl == std::string::npos) break;
        at = nl + 1;
    }
    return -1;
}

// On a terminal without colour the highlighted choice stands out alone
// and the terminal's cursor is on it; both answers were once plain reverse
// video, the cursor still. The screen buffer keeps the cursor hidden.
TEST_F(InstallerTerminal, WithoutColourTheHighlightedChoiceStandsOutAndHasTheCursor) {
    for (const char* term : {"vt100", "vt220"}) {
        SCOPED_TRACE(term);
        pane.kill_server();
        for (const char* file : {"pid", "rc", "before", "after", "err"}) std::filesystem::remove(kit.dir + "/" + file);
        start(start_binary(), term);
        ASSERT_TRUE(screen_shows("Куда устанавливать")) << pane.screen_text();
        pane.keys("Enter");
        for (const char* chosen : {" Нет ", " Да "}) {
            SCOPED_TRACE(chosen);
            if (std::string(chosen) == " Да ") pane.keys("Left");
            int row = -1;
            std::string other = std::string(chosen) == " Да " ? "Нет" : "Да";
            // The chosen item alone in standout (reverse video), the other plain.
            ASSERT_TRUE(wait_until([&] {
                std::string esc = pane.screen_escapes();
                std::size_t at = esc.find(std::string("7m") + chosen);
                return at != std::string::npos && esc.find("7m " + other) == std::string::npos;
            })) << pane.screen_escapes();
            int col = column_of(pane.screen_text(), chosen, &row);
            ASSERT_GE(col, 0);
            EXPECT_TRUE(wait_until([&] {
                return pane.pane_flag("cursor_flag") == "1" && pane.pane_flag("cursor_x") == std::to_string(col) &&
                       pane.pane_flag("cursor_y") == std::to_string(row);
            })) << pane.pane_flag("cursor_x") << "," << pane.pane_flag("cursor_y") << " not " << col << "," << row;
        }
        // Back to the path (its cursor on its row), then out; vt100 has no F10.
        pane.keys("Escape");
        int path_row = -1;
        ASSERT_GE(column_of(pane.screen_text(), "Куда устанавливать", &path_row), 0);
        ASSERT_TRUE(wait_until([&] { return pane.pane_flag("cursor_y") == std::to_string(path_row); }));
        pane.keys("Escape");
        EXPECT_EQ(pane.wait_end(), 6);
    }
}

// A process's state letter, process group and the terminal's foreground
// group, from /proc; state '?' when it is gone.
struct ProcState {
    char state = '?';
    long pgrp = 0, tpgid = 0;
};
ProcState proc_state(int pid) {
    ProcState st;
    std::string stat = read_host_file("/proc/" + std::to_string(pid) + "/stat");
    std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return st;
    long ppid = 0, session = 0, tty = 0;
    if (std::sscanf(stat.c_str() + paren + 1, " %c %ld %ld %ld %ld %ld", &st.state, &ppid, &st.pgrp, &session, &tty,
                    &st.tpgid) != 6)
        st.state = '?';
    return st;
}

// Ctrl+Z under a parent that stops first (sh -c, make): the shell has the
// terminal back before the installer gives it back, so the installer is
// suspended in the background. It once stopped inside the restore
// (SIGTTOU), and after `fg` stopped again with the screen frozen; now it
// skips the restore there, and redraws once it is in the foreground again.
TEST_F(InstallerTerminal, SuspendUnderAParentThatStopsFirstResumesWithFg) {
    const std::string program = kit.disk(1) + "/START.EXE";
    std::string run = shell_quote(program);
    for (const std::string& a : kit.drive_options()) run += " " + shell_quote(a);
    const std::string parent_pid = kit.dir + "/parent", rc = kit.dir + "/installer_rc";
    // The parent writes its pid; the installer's status goes to installer_rc.
    write_host_file(kit.dir + "/Makefile", "all:\n\t@echo $$PPID > " + parent_pid + "; cd " + kit.disk(1) + " && " +
                                               run + "; echo $$? > " + rc + "\n");
    struct Case {
        const char* parent;
        std::string typed;
    } cases[] = {
        {"sh -c", "sh -c " + shell_quote("echo $$ > " + parent_pid + "; cd " + kit.disk(1) + " && " + run +
                                         "; echo $? > " + rc)},
        {"make", "make -s -f " + shell_quote(kit.dir + "/Makefile")},
    };
    const std::string socket = pane.socket;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parent);
        pane.socket = socket + "_" + std::to_string(++n);
        for (const std::string& f : {parent_pid, rc}) std::filesystem::remove(f);
        std::string why;
        ASSERT_TRUE(pane.start("bash --norc --noprofile -i", 80, 25, "tmux-256color", "", &why)) << why;
        pane.keys(shell_quote(c.typed) + " Enter");
        ASSERT_TRUE(screen_shows("Куда устанавливать")) << pane.screen_text();
        int installer = process_of_program(program);
        ASSERT_GT(installer, 0);
        ASSERT_TRUE(wait_until([&] { return host_file_exists(parent_pid); }));
        int parent = std::stoi(read_host_file(parent_pid));
        // The parent stops, and its shell takes the terminal back.
        ASSERT_EQ(kill(parent, SIGTSTP), 0);
        ASSERT_TRUE(wait_until([&] {
            ProcState st = proc_state(installer);
            return st.state != '?' && st.tpgid != st.pgrp;
        }));
        // Then the installer's own Ctrl+Z arrives, in the background.
        ASSERT_EQ(kill(installer, SIGTSTP), 0);
        ASSERT_TRUE(wait_until([&] { return proc_state(installer).state == 'T'; })) << proc_state(installer).state;
        pane.keys("fg Enter");
        ASSERT_TRUE(wait_until([&] {
            ProcState st = proc_state(installer);
            return st.state != 'T' && st.tpgid == st.pgrp;
        }));
        EXPECT_TRUE(screen_shows("Куда устанавливать : C:\\ZELVO\\")) << pane.screen_text();
        pane.keys("F10");
        EXPECT_TRUE(wait_until([&] { return host_file_exists(rc); }))
            << "the installer stopped again: " << proc_state(installer).state << " parent "
            << proc_state(parent).state << "\n" << pane.screen_text();
        EXPECT_EQ(read_host_file(rc), "6\n");
        pane.kill_server();
        if (proc_state(installer).state != '?') kill(installer, SIGKILL);
    }
}

}  // namespace

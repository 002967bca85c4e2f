// The terminal backend in a real terminal: tmux runs the screen probe in a
// pane of its own (private server, fixed size), types keys at it and reads
// the pane back. Checks what a person at the terminal would see: boxes,
// Cyrillic and colours, the keys as BIOS words, the small-terminal message,
// and the terminal given back as found after every kind of end.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/tmux_pane.h"

namespace {

std::string probe_binary() { return std::string(TEST_BINARY_DIR) + "/screen_probe"; }

// The probe in a pane of its own; it echoes the key words it reads into
// dir/echo and its process id into dir/pid.
class TerminalProbe : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
        pane.dir = make_temp_dir("scr_terminal");
        pane.socket = "scr" + std::to_string(getpid()) + "_" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        pane.kill_server();
        if (!pane.dir.empty()) remove_tree_host(pane.dir);
    }

    void start(const std::string& probe_args = "", int cols = 80, int rows = 25,
               const std::string& term = "tmux-256color", const std::string& env = "") {
        std::string d = shell_quote(pane.dir);
        std::string why;
        ASSERT_TRUE(pane.start(shell_quote(probe_binary()) + " --echo " + d + "/echo --pid " + d + "/pid " +
                                   probe_args,
                               cols, rows, term, env, &why))
            << why;
    }

    // Waits until the probe has drawn its screen (the idle counter runs).
    void wait_drawn() {
        ASSERT_TRUE(wait_until([&] { return screen_text().find("idle ") != std::string::npos; }))
            << screen_text() << read_host_file(pane.dir + "/err");
    }

    std::string screen_text() { return pane.screen_text(); }
    std::string screen_escapes() { return pane.screen_escapes(); }
    std::string pane_flag(const std::string& name) { return pane.pane_flag(name); }
    void keys(const std::string& args) { pane.keys(args); }
    std::string tmux(const std::string& args) { return pane.tmux(args); }

    std::string echoed() { return host_file_exists(pane.dir + "/echo") ? read_host_file(pane.dir + "/echo") : ""; }
    bool echoed_has(const std::string& line) { return echoed().find(line + "\n") != std::string::npos; }

    int wait_end() {
        int rc = pane.wait_end();
        EXPECT_NE(rc, -1) << screen_text();
        return rc;
    }
    void expect_terminal_given_back() { EXPECT_EQ(pane.given_back(), ""); }

    int probe_pid() {
        EXPECT_TRUE(wait_until([&] { return host_file_exists(pane.dir + "/pid"); }));
        return std::stoi(read_host_file(pane.dir + "/pid"));
    }

    TmuxPane pane;
};

TEST_F(TerminalProbe, BoxesCyrillicAndColoursAreDrawn) {
    start();
    wait_drawn();
    std::string text = screen_text();
    EXPECT_NE(text.find("╔══════"), std::string::npos) << text;
    EXPECT_NE(text.find("║ У С Т А Н О В К А   Проверка экрана"), std::string::npos) << text;
    EXPECT_NE(text.find("│ Ёё № АБВ абв эюя │"), std::string::npos) << text;
    EXPECT_NE(text.find("╚══════"), std::string::npos) << text;
    EXPECT_NE(text.find("Enter.Выбор"), std::string::npos) << text;
    EXPECT_EQ(pane_flag("alternate_on"), "1");
    // Cyan on blue for the frame, light red for the title, light blue for
    // the product word, all sixteen foregrounds on black.
    std::string esc = screen_escapes();
    EXPECT_NE(esc.find("\x1b[36m\x1b[44m╔"), std::string::npos) << esc;
    EXPECT_NE(esc.find("\x1b[91mУ"), std::string::npos) << esc;
    EXPECT_NE(esc.find("\x1b[94mZ E L V O"), std::string::npos) << esc;
    EXPECT_NE(esc.find("\x1b[30m\x1b[40mX\x1b[34mX\x1b[32mX\x1b[36mX\x1b[31mX\x1b[35mX\x1b[33mX\x1b[37mX"
                       "\x1b[90mX\x1b[94mX\x1b[92mX\x1b[96mX\x1b[91mX\x1b[95mX\x1b[93mX\x1b[97mX"),
              std::string::npos)
        << esc;
    // The activity field blinks while blinking is switched on...
    EXPECT_NE(esc.find("\x1b[5m"), std::string::npos) << esc;
    // ... and has a bright background when it is switched off.
    keys("k");
    ASSERT_TRUE(wait_until([&] { return echoed_has("key 0x256B"); }));
    ASSERT_TRUE(wait_until([&] { return screen_escapes().find("\x1b[5m") == std::string::npos; }));
    EXPECT_NE(screen_escapes().find("\x1b[106m"), std::string::npos) << screen_escapes();
    keys("q");
    EXPECT_EQ(wait_end(), 0);
}

TEST_F(TerminalProbe, EightColourTerminalShowsBrightColoursAsBold) {
    start("", 80, 25, "screen");
    wait_drawn();
    std::string esc = screen_escapes();
    EXPECT_NE(esc.find("╔"), std::string::npos) << esc;
    EXPECT_EQ(esc.find("\x1b[9"), std::string::npos) << esc;  // no bright colour numbers
    EXPECT_NE(esc.find("\x1b[1m"), std::string::npos) << esc;
    keys("q");
    EXPECT_EQ(wait_end(), 0);
    expect_terminal_given_back();
}

TEST_F(TerminalProbe, BoxesAndCyrillicShowUnderALocaleThatIsNotUtf8) {
    start("", 80, 25, "tmux-256color", "LC_ALL=C LANG=C");
    wait_drawn();
    std::string text = screen_text();
    EXPECT_NE(text.find("╔══════"), std::string::npos) << text;
    EXPECT_NE(text.find("│ Ёё № АБВ абв эюя │"), std::string::npos) << text;
    keys("-l й");
    ASSERT_TRUE(wait_until([&] { return echoed_has("key 0x10A9"); })) << echoed();
    keys("q");
    EXPECT_EQ(wait_end(), 0);
    expect_terminal_given_back();
}

// An unknown type, one without cursor addressing and one without colour
// or reverse video get the same clear line, never a garbled screen.
TEST_F(TerminalProbe, TerminalTypesThatCannotDrawTheScreenAreRefusedWithTheirName) {
    const std::string socket = pane.socket;
    int run = 0;
    for (const char* term : {"no-such-terminal", "dumb", "vt52"}) {
        SCOPED_TRACE(term);
        pane.socket = socket + "_" + std::to_string(++run);
        for (const char* file : {"rc", "before", "after", "err"}) std::filesystem::remove(pane.dir + "/" + file);
        start("", 80, 25, term);
        EXPECT_EQ(wait_end(), 1);
        EXPECT_EQ(read_host_file(pane.dir + "/err"),
                  std::string("screen_probe: unknown terminal type '") + term +
                      "', or one that cannot draw an 80x25 screen (it needs cursor addressing, and colours or "
                      "reverse video): set TERM to the terminal's own type\n");
        expect_terminal_given_back();
        pane.kill_server();
    }
}

TEST_F(TerminalProbe, SpeakerSignalRingsTheBellUnlessQuiet) {
    start();
    wait_drawn();
    EXPECT_EQ(pane_flag("window_bell_flag"), "0");
    keys("b");
    ASSERT_TRUE(wait_until([&] { return pane_flag("window_bell_flag") == "1"; }));
    keys("q");
    EXPECT_EQ(wait_end(), 0);
}

TEST_F(TerminalProbe, QuietRingsNoBell) {
    start("--quiet");
    wait_drawn();
    keys("b");
    keys("Tab");
    // Tab comes after the whole signal: by then a bell would have rung.
    ASSERT_TRUE(wait_until([&] { return echoed_has("key 0x0F09"); }));
    EXPECT_EQ(pane_flag("window_bell_flag"), "0");
    keys("q");
    EXPECT_EQ(wait_end(), 0);
}

TEST_F(TerminalProbe, KeysArriveAsBiosKeyWords) {
    start();
    wait_drawn();
    struct Case {
        const char* send;  // send-keys arguments
        const char* word;
    } cases[] = {
        {"Enter", "0x1C0D"}, {"Escape", "0x011B"}, {"F10", "0x4400"}, {"Tab", "0x0F09"},
        {"Up", "0x4800"},    {"Down", "0x5000"},   {"Left", "0x4B00"}, {"Right", "0x4D00"},
        {"Home", "0x4700"},  {"End", "0x4F00"},    {"PPage", "0x4900"}, {"NPage", "0x5100"},
        {"DC", "0x5300"},    {"BSpace", "0x0E08"}, {"Space", "0x3920"}, {"F1", "0x3B00"},
        {"-l a", "0x1E61"},  {"-l Z", "0x2C5A"},   {"-l 7", "0x0837"}, {"-l '\\'", "0x2B5C"},
        {"-l й", "0x10A9"},  {"-l Я", "0x2C9F"},   {"-l ё", "0x29F1"}, {"M-x", "0x2D00"},
    };
    std::string expected;
    for (const Case& c : cases) {
        keys(c.send);
        expected += std::string("key ") + c.word + "\n";
        ASSERT_TRUE(wait_until([&] { return echoed() == expected; })) << c.send << "\n" << echoed();
    }
    keys("q");
    EXPECT_EQ(wait_end(), 0);
}

TEST_F(TerminalProbe, EscAloneArrivesWithoutWaitingForAnotherKey) {
    start();
    wait_drawn();
    // A long escape delay would join Esc and the next key into Alt+X.
    keys("Escape");
    ASSERT_TRUE(wait_until([&] { return echoed_has("key 0x011B"); })) << echoed();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    keys("-l x");
    ASSERT_TRUE(wait_until([&] { return echoed_has("key 0x2D78"); })) << echoed();
    EXPECT_EQ(echoed(), "key 0x011B\nkey 0x2D78\n");
    keys("q");
    EXPECT_EQ(wait_end(), 0);
}

TEST_F(TerminalProbe, NormalEndGivesTheTerminalBackAndPrintsTheHeldLine) {
    start();
    wait_drawn();
    // The console line printed while the screen was open waits for the end.
    EXPECT_EQ(screen_text().find("held while the screen"), std::string::npos);
    keys("q");
    EXPECT_EQ(wait_end(), 0);
    expect_terminal_given_back();
    std::string text = screen_text();
    EXPECT_NE(text.find("screen_probe: a console line held while the screen was open"), std::string::npos) << text;
    EXPECT_NE(text.find("screen_probe: normal end"), std::string::npos) << text;
}

TEST_F(TerminalProbe, ExitWithoutClosingGivesTheTerminalBack) {
    start();
    wait_drawn();
    keys("f");
    EXPECT_EQ(wait_end(), 0);
    expect_terminal_given_back();
}

TEST_F(TerminalProbe, SigtermEndsTheWaitAndGivesTheTerminalBack) {
    start();
    wait_drawn();
    ASSERT_EQ(kill(probe_pid(), SIGTERM), 0);
    EXPECT_EQ(wait_end(), 0);
    expect_terminal_given_back();
    EXPECT_NE(screen_text().find("screen_probe: ended by signal 15"), std::string::npos) << screen_text();
}

TEST_F(TerminalProbe, CtrlCEndsTheWaitInOrder) {
    start();
    wait_drawn();
    keys("C-c");
    EXPECT_EQ(wait_end(), 0);
    expect_terminal_given_back();
    EXPECT_NE(screen_text().find("screen_probe: ended by signal 2"), std::string::npos) << screen_text();
}

TEST_F(TerminalProbe, CrashGivesTheTerminalBack) {
    start();
    wait_drawn();
    keys("c");
    EXPECT_EQ(wait_end(), 128 + SIGABRT);
    expect_terminal_given_back();
}

TEST_F(TerminalProbe, SmallTerminalIsRefusedWithAClearMessage) {
    start("", 70, 20);
    EXPECT_EQ(wait_end(), 1);
    EXPECT_EQ(read_host_file(pane.dir + "/err"), "screen_probe: the terminal is 70x20; the installer needs at least 80x25\n");
    expect_terminal_given_back();
}

TEST_F(TerminalProbe, ShrinkingShowsTheMessageUntilTheTerminalIsLargeEnough) {
    start();
    wait_drawn();
    tmux("resize-window -t pane -x 60 -y 20");
    ASSERT_TRUE(wait_until([&] { return screen_text().find("The terminal is 60x20") != std::string::npos; }))
        << screen_text();
    EXPECT_NE(screen_text().find("Окно терминала мало: 60×20"), std::string::npos) << screen_text();
    EXPECT_EQ(screen_text().find("╔"), std::string::npos) << screen_text();
    // Keys typed at a screen that cannot be seen answer nothing.
    keys("Enter");
    tmux("resize-window -t pane -x 80 -y 25");
    ASSERT_TRUE(wait_until([&] { return screen_text().find("║ У С Т А Н О В К А") != std::string::npos; }))
        << screen_text();
    EXPECT_EQ(screen_text().find("The terminal is"), std::string::npos) << screen_text();
    keys("Tab");
    ASSERT_TRUE(wait_until([&] { return echoed_has("key 0x0F09"); }));
    EXPECT_EQ(echoed(), "key 0x0F09\n");
    keys("q");
    EXPECT_EQ(wait_end(), 0);
    expect_terminal_given_back();
}

}  // namespace

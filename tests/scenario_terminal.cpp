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
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/run_program.h"

namespace {

std::string shell_quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Output of a shell command; the exit status in *status when given.
std::string command_output(const std::string& command, int* status = nullptr) {
    std::string out;
    std::FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int st = pclose(p);
    if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return out;
}

bool wait_until(const std::function<bool()>& done, int timeout_ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

std::string probe_binary() { return std::string(TEST_BINARY_DIR) + "/screen_probe"; }

// One tmux server with one pane that runs the probe between two `stty -g`
// records and then stays open, so that the terminal can be looked at after
// the probe has ended. The shell lives through a Ctrl+C sent to the pane.
class TerminalProbe : public ::testing::Test {
protected:
    void SetUp() override {
        if (command_output("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        dir = make_temp_dir("scr_terminal");
        socket = "scr" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        if (!socket.empty()) tmux("kill-server");
        if (!dir.empty()) remove_tree_host(dir);
    }

    std::string tmux(const std::string& args, int* status = nullptr) {
        return command_output("tmux -L " + socket + " -f /dev/null " + args + " 2>&1", status);
    }

    // Starts the probe in a pane of cols x rows under TERM `term`, with
    // more environment settings in `env` ("NAME=value ...").
    void start(const std::string& probe_args = "", int cols = 80, int rows = 25,
               const std::string& term = "tmux-256color", const std::string& env = "") {
        std::string d = shell_quote(dir);
        std::string script = "trap : INT; stty -g > " + d + "/before; " + env + " TERM=" + term + " " + shell_quote(probe_binary()) +
                             " --echo " + d + "/echo --pid " + d + "/pid " + probe_args + " 2> " + d +
                             "/err; echo $? > " + d + "/rc.tmp; mv " + d + "/rc.tmp " + d + "/rc; stty -g > " +
                             d + "/after; exec sleep 300";
        int status = 0;
        std::string out = tmux("new-session -d -x " + std::to_string(cols) + " -y " + std::to_string(rows) +
                                   " -s probe " + shell_quote("sh -c " + shell_quote(script)),
                               &status);
        ASSERT_EQ(status, 0) << out;
    }

    // Waits until the probe has drawn its screen (the idle counter runs).
    void wait_drawn() {
        ASSERT_TRUE(wait_until([&] { return screen_text().find("idle ") != std::string::npos; }))
            << screen_text() << read_host_file(dir + "/err");
    }

    std::string screen_text() { return tmux("capture-pane -p -t probe"); }
    std::string screen_escapes() { return tmux("capture-pane -p -e -t probe"); }
    std::string pane_flag(const std::string& name) {
        std::string v = tmux("display -p -t probe '#{" + name + "}'");
        while (!v.empty() && (v.back() == '\n' || v.back() == '\r')) v.pop_back();
        return v;
    }
    void keys(const std::string& args) { tmux("send-keys -t probe " + args); }

    std::string echoed() { return host_file_exists(dir + "/echo") ? read_host_file(dir + "/echo") : ""; }
    bool echoed_has(const std::string& line) { return echoed().find(line + "\n") != std::string::npos; }

    // Waits for the probe to end; its exit status.
    int wait_end() {
        EXPECT_TRUE(wait_until([&] { return host_file_exists(dir + "/rc"); })) << screen_text();
        EXPECT_TRUE(wait_until([&] { return host_file_exists(dir + "/after"); }));
        std::string rc = host_file_exists(dir + "/rc") ? read_host_file(dir + "/rc") : "-1";
        return std::stoi(rc);
    }

    // The terminal as the shell had it: the main screen, the cursor shown,
    // the same line settings.
    void expect_terminal_given_back() {
        EXPECT_EQ(pane_flag("alternate_on"), "0");
        EXPECT_EQ(pane_flag("cursor_flag"), "1");
        EXPECT_EQ(read_host_file(dir + "/after"), read_host_file(dir + "/before"));
    }

    int probe_pid() {
        EXPECT_TRUE(wait_until([&] { return host_file_exists(dir + "/pid"); }));
        return std::stoi(read_host_file(dir + "/pid"));
    }

    std::string dir, socket;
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

TEST_F(TerminalProbe, UnknownTerminalTypeIsRefusedWithItsName) {
    start("", 80, 25, "no-such-terminal");
    EXPECT_EQ(wait_end(), 1);
    EXPECT_EQ(read_host_file(dir + "/err"), "screen_probe: unknown terminal type 'no-such-terminal'\n");
    expect_terminal_given_back();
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
    EXPECT_EQ(read_host_file(dir + "/err"), "screen_probe: the terminal is 70x20; the installer needs at least 80x25\n");
    expect_terminal_given_back();
}

TEST_F(TerminalProbe, ShrinkingShowsTheMessageUntilTheTerminalIsLargeEnough) {
    start();
    wait_drawn();
    tmux("resize-window -t probe -x 60 -y 20");
    ASSERT_TRUE(wait_until([&] { return screen_text().find("The terminal is 60x20") != std::string::npos; }))
        << screen_text();
    EXPECT_NE(screen_text().find("Окно терминала мало: 60×20"), std::string::npos) << screen_text();
    EXPECT_EQ(screen_text().find("╔"), std::string::npos) << screen_text();
    // Keys typed at a screen that cannot be seen answer nothing.
    keys("Enter");
    tmux("resize-window -t probe -x 80 -y 25");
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

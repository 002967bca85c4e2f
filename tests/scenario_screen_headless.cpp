// The headless backend through a real program (the screen probe): key
// scripts from --keys, the dump file of --screen-dump with its tone lines,
// the end of a used-up script, and scripts that cannot be used.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/support/run_program.h"

namespace {

std::string probe_binary() { return std::string(TEST_BINARY_DIR) + "/screen_probe"; }

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class HeadlessProbe : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir("scr_headless"); }
    void TearDown() override { remove_tree_host(dir); }

    ProgramResult run(const std::string& script, const std::vector<std::string>& more = {}) {
        write_host_file(dir + "/keys", script);
        std::vector<std::string> args{"--keys", dir + "/keys", "--screen-dump", dir + "/dump"};
        args.insert(args.end(), more.begin(), more.end());
        return run_program(probe_binary(), args, dir, "", 20);
    }
    std::string dump() { return read_host_file(dir + "/dump"); }

    std::string dir;
};

TEST_F(HeadlessProbe, EveryKeyWaitDumpsTheScreenAndTonesComeBetweenBlocks) {
    ProgramResult r = run("\"b\" \"h\"\n\"q\"\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(r.timed_out);
    std::string d = dump();
    // Three waits; the alert's three tones sounded between the first two.
    EXPECT_EQ(count_of(d, "=== wait "), 3) << d;
    std::size_t wait2 = d.find("=== wait 2 ===\n");
    ASSERT_NE(wait2, std::string::npos);
    EXPECT_EQ(d.substr(wait2 - 36, 36), "tone 800 80\ntone 800 80\ntone 800 80\n");
    // Each block: the header, 25 text lines, the separator, 25 attribute
    // lines of 160 hex digits, the cursor line.
    std::size_t block_end = d.find("=== wait 2");
    std::string first = d.substr(0, block_end - 36);
    EXPECT_EQ(count_of(first, "\n"), 1 + 25 + 1 + 25 + 1) << first;
    EXPECT_EQ(first.rfind("cursor 4 6 shown\n"), first.size() - 17) << first;
    EXPECT_NE(first.find("║ У С Т А Н О В К А   Проверка экрана"), std::string::npos) << first;
    std::size_t attrs = first.find("--- attributes ---\n") + 19;
    std::string frame_row;  // the top border, cyan on blue
    for (int i = 0; i < 80; ++i) frame_row += "13";
    EXPECT_EQ(first.substr(attrs, 161), frame_row + "\n");
    // The idle routine ran before the first dump.
    EXPECT_NE(first.find("idle "), std::string::npos);
    // 'h' hid the cursor before the third wait.
    EXPECT_NE(d.find("cursor 4 6 hidden\n"), std::string::npos);
}

TEST_F(HeadlessProbe, AUsedUpScriptEndsWithStatus3AndALine) {
    ProgramResult r = run("\"b\"");
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "screen_probe: key script used up: no key for key wait 2\n");
    // The wait that found no key still dumped its screen first.
    EXPECT_EQ(count_of(dump(), "=== wait "), 2);
}

// The probe's idle routine shows the host's time of day, which may turn a
// second between the two runs: it is left out of the comparison.
std::string without_idle_time(std::string dump) {
    return std::regex_replace(dump, std::regex("idle [0-9]{2}:[0-9]{2}:[0-9]{2}"), "idle --:--:--");
}

TEST_F(HeadlessProbe, SameScriptSameDump) {
    ASSERT_EQ(run("Tab \"h\" \"q\"").status, 0);
    std::string first = without_idle_time(dump());
    ASSERT_EQ(run("Tab \"h\" \"q\"").status, 0);
    EXPECT_EQ(without_idle_time(dump()), first);
}

TEST_F(HeadlessProbe, ScriptsThatCannotBeUsedAreRefused) {
    ProgramResult r = run("Enter Entr");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "screen_probe: key script " + dir + "/keys: line 1: unknown key 'Entr'\n");

    r = run_program(probe_binary(), {"--keys", dir + "/missing"}, dir, "", 20);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "screen_probe: key script " + dir + "/missing: cannot read it: No such file or directory\n");
}

}  // namespace

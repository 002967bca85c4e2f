// Unattended runs of the real installer from an answer file: each fault of
// the file refuses the run with one line and status 5 before anything is
// written, a message box ends the run with status 4 and its code and text
// on standard error, and --exit-status gives an interactive run the same
// statuses while a run without it ends as it always did.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "messages/message_tables.h"
#include "platform/cp866.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/tree_snapshot.h"

namespace fs = std::filesystem;

namespace {

const char* kClock = "2026-12-21T10:30:00";

// The one line of `err`, or a note that there is not exactly one.
std::string only_line(const std::string& err) {
    if (err.empty() || err.find('\n') != err.size() - 1) return "not one line: [" + err + "]";
    return err.substr(0, err.size() - 1);
}

class Unattended : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit.create("unattended"));
        std::string manifest = read_host_file(std::string(TEST_SOURCE_DIR) + "/examples/zelvo/kit.manifest");
        // Payload paths are relative to the manifest: point them at the sample's.
        std::string payload = std::string(TEST_SOURCE_DIR) + "/examples/zelvo/payload/";
        for (std::size_t at; (at = manifest.find(" payload/")) != std::string::npos;)
            manifest.replace(at, 9, " " + payload);
        std::string why;
        ASSERT_TRUE(kit.build(manifest, &why)) << why;
    }
    void TearDown() override { kit.remove(); }

    // start with the kit's drives, a frozen clock and `options`, from diskette 1.
    ProgramResult start(const std::vector<std::string>& options) {
        std::vector<std::string> args = kit.drive_options();
        args.insert(args.end(), {"--clock", kClock});
        args.insert(args.end(), options.begin(), options.end());
        return run_program(kit.disk(1) + "/START.EXE", args, kit.disk(1));
    }
    ProgramResult unattended(const std::string& answers, std::vector<std::string> options = {}) {
        write_host_file(kit.dir + "/site.ans", answers);
        options.insert(options.begin(), {"--answers", kit.dir + "/site.ans"});
        return start(options);
    }
    std::string log_path() { return kit.drive_c() + "/INS_INFO.$$$"; }

    KitFixture kit;
};

TEST_F(Unattended, EachAnswerFileFaultRefusesTheRunBeforeAnythingIsWritten) {
    struct Case {
        std::string answers;
        std::string line;  // what follows "start: FILE"
    } cases[] = {
        {"target = C:\\ZELVO\nnetwork = no\ncolour = blue\n",
         ":3: unknown key 'colour' (the keys are variant, target, network, station, keep-previous, keep-in, "
         "update-forms, update-inventory)"},
        {"target = C:\\ZELVO\n", ": network: missing: every run asks whether the network version is wanted"},
        {"target = C:\\ZELVO\nnetwork = perhaps\n", ":2: network: expected yes or no, got 'perhaps'"},
        {"network = no\ntarget = C:\\ZELVO\ntarget = D:\\ZELVO\n", ":3: target: given twice (first on line 2)"},
        {"target = C:\\ZELVO\nnetwork = yes\n",
         ": station: missing: network = yes (line 2) asks whether this is the server or a workstation"},
    };
    auto kit_before = tree_snapshot(kit.dir + "/kit");
    for (const Case& c : cases) {
        ProgramResult r = unattended(c.answers);
        EXPECT_EQ(r.status, 5) << c.answers << r.err;
        EXPECT_EQ(only_line(r.err), "start: " + kit.dir + "/site.ans" + c.line);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(tree_snapshot(kit.drive_c()).empty()) << c.answers;
        EXPECT_EQ(tree_difference(tree_snapshot(kit.dir + "/kit"), kit_before), "") << c.answers;
    }
}

TEST_F(Unattended, AMessageEndsTheRunWithStatus4ItsCodeAndTextAndTheLogKept) {
    fs::remove(kit.disk(1) + "/START.EXE");
    // The program itself still runs from its own copy.
    std::string program = kit.dir + "/START.EXE";
    fs::copy_file(start_binary(), program);
    write_host_file(kit.dir + "/site.ans", "target = C:\\ZELVO\nnetwork = no\n");
    std::vector<std::string> args = kit.drive_options();
    args.insert(args.end(), {"--clock", kClock, "--answers", kit.dir + "/site.ans"});
    ProgramResult r = run_program(program, args, kit.disk(1));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(only_line(r.err),
              "start: ended by message 0x000: Не найден файл A:\\start.exe: Данный файл на дискете отсутствует. "
              "Возможно Вы используете НЕ ТУ дискету! Пожалуйста, вставьте нужную дискету.");
    ASSERT_TRUE(host_file_exists(log_path()));
    EXPECT_NE(read_host_file(log_path()).find("Error! Type=   0, Errno=2"), std::string::npos);
}

TEST_F(Unattended, ExitStatusGivesAnInteractiveRunTheSameStatusesAndWithoutItNothingChanges) {
    fs::remove(kit.disk(1) + "/START.EXE");
    std::string program = kit.dir + "/START.EXE";
    fs::copy_file(start_binary(), program);
    write_host_file(kit.dir + "/keys", "Enter");
    std::vector<std::string> args = kit.drive_options();
    args.insert(args.end(), {"--clock", kClock, "--keys", kit.dir + "/keys"});

    ProgramResult plain = run_program(program, args, kit.disk(1));
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err, "");

    args.push_back("--exit-status");
    ProgramResult told = run_program(program, args, kit.disk(1));
    EXPECT_EQ(told.status, 4);
    EXPECT_EQ(only_line(told.err).rfind("start: ended by message 0x000: Не найден файл A:\\start.exe: ", 0), 0u)
        << told.err;
}

}  // namespace

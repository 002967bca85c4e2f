// How every run of the real installer ends, as its caller sees it: one
// table of runs, each with its exit status and what standard error says,
// and --dos-status, which gives back the 0 of DOS for the ends that a
// message box or the user chose.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/install_scenario.h"
#include "tests/support/run_program.h"
#include "tests/support/scenario_kits.h"

namespace fs = std::filesystem;

namespace {

class RunEnds : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("ends"));
        s.payload("ZELVO.EXE", "program");
        std::string why;
        ASSERT_TRUE(s.build(kSmallKitManifest, &why)) << why;
        fs::create_directories(s.kit.dir + "/empty");
    }
    void TearDown() override { s.remove(); }

    // START.EXE of diskette 1 from `cwd` (diskette 1 when empty) with the
    // kit's drives, `keys` as the key script (none when null) and `more`.
    ProgramResult run(const char* keys, const std::vector<std::string>& more, const std::string& cwd = "",
                      const std::function<void()>& prepare_c = nullptr) {
        s.clear_c();
        if (prepare_c) prepare_c();
        if (keys != nullptr) s.kit.write_keys(keys);
        std::vector<std::string> args = s.kit.headless_options("", keys != nullptr);
        if (!cwd.empty()) args[1] = "A=" + cwd;
        args.insert(args.end(), more.begin(), more.end());
        return run_program(s.kit.disk(1) + "/START.EXE", args, cwd.empty() ? s.kit.disk(1) : cwd);
    }

    InstallScenario s;
};

TEST_F(RunEnds, EachEndHasItsStatusAndDosStatusGivesBackZero) {
    write_host_file(s.kit.dir + "/bad.ans", "target = C:\\ZELVO\nnetwork = maybe\n");
    struct Case {
        const char* what;
        const char* keys;
        std::vector<std::string> more;
        bool from_empty;  // started where no kit is
        int status;
        int dos_status;   // with --dos-status; -1: not given with it
        const char* says; // in the one line on standard error; null: nothing there
    } cases[] = {
        {"installed", "Enter Enter Enter Enter", {}, false, 0, 0, nullptr},
        {"a wrong call: no control file", "Enter", {}, true, 1, 1,
         "START.EXE: no control file (*.###) in A:\\ ("},
        {"a wrong host option", "Enter", {"--frobnicate"}, false, 2, 2, "unknown option --frobnicate"},
        {"the key script ran out", "Enter", {}, false, 3, 3, "key script used up"},
        {"a message box: too little room", "Enter Enter Enter", {"--drive-free", "C=10"}, false, 4, 0,
         "START.EXE: ended by message 0x003: На диске C необходимо еще 90 Кбайт: Освободите необходимое дисковое "
         "пространство"},
        {"a fault of the answer file", nullptr, {"--answers", s.kit.dir + "/bad.ans"}, false, 5, -1,
         "bad.ans:2: network: expected yes or no, got 'maybe'"},
        {"left by the user", "Esc", {}, false, 6, 0, "START.EXE: left by the user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string cwd = c.from_empty ? s.kit.dir + "/empty" : "";
        ProgramResult r = run(c.keys, c.more, cwd);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.says == nullptr) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        }
        if (c.dos_status < 0) continue;
        std::vector<std::string> as_dos = c.more;
        as_dos.push_back("--dos-status");
        ProgramResult d = run(c.keys, as_dos, cwd);
        EXPECT_EQ(d.status, c.dos_status) << d.err;
        EXPECT_EQ(d.err, r.err) << "the line still says why";
    }
    // An unattended run's status is its whole report: --dos-status refuses it.
    EXPECT_EQ(run(nullptr, {"--answers", s.kit.dir + "/bad.ans", "--dos-status"}).status, 2);
}

// A message box that names a DOS report: the code, the detail line, the
// text and the report in one line, as the box showed them (the log keeps
// the DOS report run onto the text's last line, as it always did).
TEST_F(RunEnds, AMessageBoxEndSaysItsCodeDetailTextAndDosReportInOneLine) {
    // A link where the log goes: it is never written through, and C: has
    // no other root to take it.
    ProgramResult r = run("Enter Enter Enter", {}, "", [&] {
        fs::create_symlink(s.kit.dir + "/elsewhere", s.c("INS_INFO.$$$"));
    });
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err,
              "START.EXE: ended by message 0x002: Ошибка создания \\ins_info.$$$: Невозможно создать данный файл. "
              "Обратитесь в компанию ЗЕЛВО!; DOS report: Permission denied ( 5)\n");
    // Without a log its lines went to standard output, as on DOS.
    EXPECT_NE(r.out.find("ЗЕЛВО!DOS report: Permission denied ( 5)"), std::string::npos) << r.out;
}

}  // namespace

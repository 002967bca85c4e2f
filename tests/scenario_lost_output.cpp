// Output that is what a program was asked for (a dry run's plan, --help,
// --version, the kit tools' listings) and cannot be written, to a full
// disk or a pipe whose reader has gone, ends with status 8 and one line on
// standard error that says so; it once ended with 0, the output lost in
// silence.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/install_scenario.h"
#include "tests/support/lost_output.h"
#include "tests/support/scenario_kits.h"

namespace {

class LostOutputs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("lost-output"));
        s.payload("ZELVO.EXE", "program");
        std::string why;
        ASSERT_TRUE(s.build(kSmallKitManifest, &why)) << why;
        write_host_file(answers(), "target = C:\\ZELVO\nnetwork = no\n");
    }
    void TearDown() override { s.remove(); }
    std::string answers() const { return s.kit.dir + "/site.ans"; }
    // The installer's host options for an unattended dry run of the kit.
    std::vector<std::string> dry_run(const std::vector<std::string>& more) const {
        std::vector<std::string> args = s.kit.answers_options(answers());
        args.insert(args.end(), {"--quiet", "--dry-run"});
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    InstallScenario s;
};

TEST_F(LostOutputs, WhatWasAskedForAndCannotBeWrittenEndsWithStatus8) {
    struct Case {
        const char* label;
        std::string program;
        std::vector<std::string> args;
        const char* name;  // the program's name in its line
        bool dry = false;  // a dry run, which says so first
    } cases[] = {
        {"the JSON plan", s.kit.disk(1) + "/START.EXE", dry_run({"--plan-format", "json"}), "START.EXE", true},
        {"the text plan", s.kit.disk(1) + "/START.EXE", dry_run({}), "START.EXE", true},
        {"the plan under --dos-status", s.kit.disk(1) + "/START.EXE",
         [&] {
             s.kit.write_keys("Enter Enter Enter Enter Enter Enter");
             std::vector<std::string> a = s.kit.headless_options("", true);
             a.insert(a.end(), {"--quiet", "--dry-run", "--dos-status"});
             return a;
         }(),
         "START.EXE", true},
        {"start --help", start_binary(), {"--help"}, "start"},
        {"start -V", start_binary(), {"-V"}, "start"},
        {"kitdump's listing of a control file", kitdump_binary(), {s.kit.disk(1) + "/ZELVO.###"}, "kitdump"},
        {"kitdump --check", kitdump_binary(), {"--check", s.kit.dir + "/kit"}, "kitdump"},
        {"kitdump --help", kitdump_binary(), {"--help"}, "kitdump"},
        {"mkkit --version", mkkit_binary(), {"--version"}, "mkkit"},
        {"mkkit's listing of the kit it built", mkkit_binary(),
         {"--force", s.kit.dir + "/kit.manifest", s.kit.dir + "/again"}, "mkkit"},
    };
    for (const Case& c : cases) {
        for (LostOutput lost : {LostOutput::full_device, LostOutput::closed_pipe}) {
            ProgramResult r = run_program_losing_output(c.program, c.args, lost, s.kit.disk(1));
            std::string why = std::strerror(lost == LostOutput::full_device ? ENOSPC : EPIPE);
            EXPECT_EQ(r.status, 8) << c.label << ", " << lost_output_name(lost) << ": " << r.err;
            std::string first = c.dry ? std::string(c.name) +
                                            ": --dry-run: nothing is written on any drive; the plan of what the "
                                            "installation would do goes to standard output\n"
                                      : "";
            EXPECT_EQ(r.err, first + c.name + ": standard output could not be written: " + why + "\n")
                << c.label << ", " << lost_output_name(lost);
        }
    }
}

}  // namespace

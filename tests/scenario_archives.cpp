// A kit's archives as the real programs meet them: for every archive the
// installer refuses (the table the extractor and the kit check are tested
// with), kitdump --check names it with its diskette, file and entry, and
// the installer ends with 0x007 before it writes any of its entries.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archive_cases.h"
#include "tests/support/install_scenario.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// One archive in \ZELVO\, replaced on every run (the answer Y).
const char* kManifest = R"(distribution \
payload ZELVO.EXE file   payload/ZELVO.EXE
payload PACK.DAT  folder payload/pack
control ZELVO.###
    title        Архивы комплекта
    kb-fresh     2000
    kb-update    2000
    flags        may-overlay
    product      stand55b.dbf
    disk1        START.EXE
    dir          \ZELVO\ id 1
    file         zelvo.exe keep
    file         pack.dat replace
    version      1
)";

const char* kAnswers = "target = C:\\ZELVO\nnetwork = no\n";

class KitArchiveRuns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("archives"));
        s.payload("ZELVO.EXE", "program");
        s.payload("pack/README.TXT", "read me");
        std::string why;
        ASSERT_TRUE(s.build(kManifest, &why)) << why;
        write_host_file(s.kit.dir + "/site.ans", kAnswers);
    }
    void TearDown() override { s.remove(); }

    std::string archive_path() const { return s.kit.disk(1) + "/PACK.DAT"; }
    ProgramResult check() const { return run_program(kitdump_binary(), {"--check", s.kit.dir + "/kit"}); }
    ProgramResult install(const std::vector<std::string>& options = {}) const {
        std::vector<std::string> args = s.kit.drive_options();
        args.insert(args.end(), {"--clock", kScenarioClock, "--quiet", "--answers", s.kit.dir + "/site.ans"});
        args.insert(args.end(), options.begin(), options.end());
        return run_program(s.kit.disk(1) + "/START.EXE", args, s.kit.disk(1));
    }
    void clear_c() const {
        fs::remove_all(s.kit.drive_c());
        fs::create_directories(s.kit.drive_c());
    }

    InstallScenario s;
};

TEST_F(KitArchiveRuns, WhatTheInstallerRefusesTheKitCheckReportsFirst) {
    ASSERT_TRUE(fs::exists(archive_path()));
    ProgramResult sound = check();
    ASSERT_EQ(sound.status, 0) << sound.out;
    ASSERT_EQ(install().status, 0);
    for (const ArchiveRefusal& c : archive_refusals()) {
        std::string why;
        ASSERT_EQ(write_refusal(c, archive_path(), "PACK.EXE", &why), 0) << why;
        ProgramResult checked = check();
        EXPECT_EQ(checked.status, 1) << c.label << ": " << checked.out;
        EXPECT_NE(checked.out.find("DISK1 \\PACK.DAT: "), std::string::npos) << c.label << ": " << checked.out;
        EXPECT_NE(checked.out.find(c.why), std::string::npos) << c.label << ": " << checked.out;
        EXPECT_NE(checked.out.find("(ZELVO.### entry 2)"), std::string::npos) << c.label << ": " << checked.out;

        clear_c();
        ProgramResult r = install();
        EXPECT_EQ(r.status, 4) << c.label << ": " << r.err;
        EXPECT_NE(r.err.find("start: ended by message 0x007: pack.dat"), std::string::npos) << c.label << ": " << r.err;
        EXPECT_FALSE(fs::exists(s.c("ZELVO/GOOD.TXT")) || fs::exists(s.c("ZELVO/LAST.TXT"))) << c.label;
        EXPECT_NE(log_text(read_host_file(s.c("INS_INFO.$$$"))).find(c.why), std::string::npos) << c.label;
    }
}

}  // namespace

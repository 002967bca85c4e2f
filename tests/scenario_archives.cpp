// A kit's archives as the real programs meet them: for every archive the
// installer refuses (the table the extractor and the kit check are tested
// with), kitdump --check names it with its diskette, file and entry, and
// the installer ends with 0x007 before it writes any of its entries; and a
// bomb is named by the one and stops the other at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/archive_bombs.h"
#include "tests/support/archive_cases.h"
#include "tests/support/archive_yields.h"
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
        std::vector<std::string> args = s.kit.answers_options(s.kit.dir + "/site.ans");
        args.push_back("--quiet");
        args.insert(args.end(), options.begin(), options.end());
        return s.kit.run_start(args);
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

        s.clear_c();
        ProgramResult r = install();
        EXPECT_EQ(r.status, 4) << c.label << ": " << r.err;
        EXPECT_NE(r.err.find("START.EXE: ended by message 0x007: pack.dat"), std::string::npos)
            << c.label << ": " << r.err;
        EXPECT_FALSE(fs::exists(s.c("ZELVO/GOOD.TXT")) || fs::exists(s.c("ZELVO/LAST.TXT"))) << c.label;
        EXPECT_NE(log_text(read_host_file(s.c("INS_INFO.$$$"))).find(c.why), std::string::npos) << c.label;
    }
}

// The installer unpacks an archive where it lies on the kit, so entries
// named like the archive or like the program it runs as are files like
// any other: installed, and no fault of the kit. They once refused the
// whole archive with the answer Y.
TEST_F(KitArchiveRuns, EntriesNamedLikeTheArchiveOrItsProgramAreInstalled) {
    ASSERT_EQ(write_zip(archive_path(), {file_item("GOOD.TXT", "fine"), file_item("PACK.DAT", "a table named so"),
                                         file_item("PACK.EXE", "a program named so")}),
              0);
    ProgramResult checked = check();
    EXPECT_EQ(checked.status, 0) << checked.out;
    ProgramResult r = install();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_host_file(s.c("ZELVO/PACK.DAT")), "a table named so");
    EXPECT_EQ(read_host_file(s.c("ZELVO/PACK.EXE")), "a program named so");
    EXPECT_EQ(read_host_file(s.c("ZELVO/GOOD.TXT")), "fine");
}

// An archive that reads cleanly and yields less than it declares: the kit
// check calls it damaged, the installer ends with 0x007 and writes none of
// it, and mkkit builds no kit of it. A ZIP whose central directory is gone
// once installed nothing and ended with status 0, the kit consistent.
TEST_F(KitArchiveRuns, AnArchiveThatYieldsLessThanItDeclaresIsDamaged) {
    for (const ArchiveYield& c : archive_yields(s.kit.dir)) {
        if (*c.why == '\0') continue;
        write_host_file(archive_path(), c.bytes);
        ProgramResult checked = check();
        EXPECT_EQ(checked.status, 1) << c.label << ": " << checked.out;
        EXPECT_NE(checked.out.find(std::string("DISK1 \\PACK.DAT: damaged: ") + c.why + " (ZELVO.### entry 2)"),
                  std::string::npos)
            << c.label << ": " << checked.out;

        s.clear_c();
        ProgramResult r = install();
        EXPECT_EQ(r.status, 4) << c.label << ": " << r.err;
        EXPECT_EQ(r.err.rfind("START.EXE: ended by message 0x007: pack.dat: ", 0), 0u) << c.label << ": " << r.err;
        EXPECT_FALSE(fs::exists(s.c("ZELVO/PLAT.FRM"))) << c.label;

        // The same bytes as a payload file: mkkit's own check refuses the kit.
        write_host_file(s.kit.dir + "/payload/PACK.BIN", c.bytes);
        std::string manifest = read_host_file(s.kit.dir + "/kit.manifest");
        std::string with_file = manifest;
        with_file.replace(with_file.find("payload PACK.DAT  folder payload/pack"), 37,
                          "payload PACK.DAT  file   payload/PACK.BIN");
        write_host_file(s.kit.dir + "/file.manifest", with_file);
        ProgramResult built =
            run_program(mkkit_binary(), {"--force", s.kit.dir + "/file.manifest", s.kit.dir + "/refused"});
        EXPECT_EQ(built.status, 1) << c.label << ": " << built.err;
        EXPECT_NE(built.err.find(std::string("mkkit: fault: DISK1 \\PACK.DAT: damaged: ") + c.why), std::string::npos)
            << c.label << ": " << built.err;
        EXPECT_FALSE(fs::exists(s.kit.dir + "/refused")) << c.label;
    }
}

// Both kinds of bomb, a bzip2 ZIP that inflates to 10 GB behind 1000
// bytes declared and one that declares 4 GB: the kit check names them at
// once (it would take minutes to read them), and the installer stops with
// 0x007 naming the entry, before or as it outgrows its bounds.
TEST_F(KitArchiveRuns, ABombIsNamedByTheKitCheckAndStopsTheInstaller) {
    struct Case {
        const char* method;
        uint64_t real, declared;
        const char* checked;
        const char* installed;
    } cases[] = {
        {"bzip2", 10000000000ULL, 1000, "DISK1 \\PACK.DAT: entry BIG.DAT outgrows the 1000 bytes it declares",
         "entry BIG.DAT outgrows the 1000 bytes it declares"},
        {"deflate", 1 << 20, 4000000000ULL,
         "DISK1 \\PACK.DAT: its files declare 4000000000 bytes up to entry BIG.DAT, more than the 2000 KB the kit "
         "needs for a fresh installation",
         "its files declare 4000000000 bytes up to entry BIG.DAT, more than the "},
    };
    for (const Case& c : cases) {
        std::string why;
        ASSERT_EQ(write_zip_bomb(archive_path(), c.method, "BIG.DAT", c.real, c.declared, &why), 0) << why;
        ProgramResult checked = run_program(kitdump_binary(), {"--check", s.kit.dir + "/kit"}, "", "", 20);
        EXPECT_FALSE(checked.timed_out) << c.method;
        EXPECT_EQ(checked.status, 1) << checked.out;
        EXPECT_NE(checked.out.find(c.checked), std::string::npos) << checked.out;

        s.clear_c();
        ProgramResult r = install();
        EXPECT_FALSE(r.timed_out) << c.method;
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_NE(r.err.find("START.EXE: ended by message 0x007: pack.dat: BIG.DAT"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(s.c("ZELVO/BIG.DAT")));
        EXPECT_NE(log_text(read_host_file(s.c("INS_INFO.$$$"))).find(c.installed), std::string::npos) << c.method;
    }
}

}  // namespace

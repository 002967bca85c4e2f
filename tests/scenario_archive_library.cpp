// libarchive is loaded when the first archive is met: no program links it,
// a run that meets no archive never loads it, and on a machine without it
// an archive is a failed unpack with a line that says why, and kitdump
// --check says so and fails, never a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/install_scenario.h"

namespace fs = std::filesystem;

namespace {

const char* kManifest = R"(distribution \
payload ZELVO.EXE file payload/ZELVO.EXE
payload BASE.DAT folder payload/base
control K.###
    title        Без библиотеки
    kb-fresh     100
    kb-update    100
    product      stand55b.dbf
    disk1        START.EXE
    dir          \ZELVO\ id 1
    file         zelvo.exe keep
    file         base.dat replace
    version      1
)";

std::string no_archive_library() { return std::string(TEST_BINARY_DIR) + "/libno_archive_library.so"; }

class ArchiveLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("archive-library"));
        s.payload("ZELVO.EXE", "program");
        s.payload("base/NOTE.TXT", "base");
        std::string why;
        ASSERT_TRUE(s.build(kManifest, &why)) << why;
    }
    void TearDown() override { s.remove(); }
    InstallScenario s;
};

TEST_F(ArchiveLibrary, NoProgramLinksItAndARunWithoutArchivesNeverLoadsIt) {
    for (const std::string& program : {start_binary(), mkkit_binary(), kitdump_binary()}) {
        ProgramResult r = run_program("/usr/bin/ldd", {program});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("libarchive"), std::string::npos) << program << ":\n" << r.out;
    }
    // Up to the first key wait (an empty key script ends the run there).
    write_host_file(s.kit.dir + "/keys", "");
    std::vector<std::string> args = {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + s.kit.dir + "/ld", s.kit.disk(1) + "/START.EXE"};
    for (const std::string& a : s.kit.drive_options()) args.push_back(a);
    args.insert(args.end(), {"--keys", s.kit.dir + "/keys", "--quiet"});
    ProgramResult r = run_program("/usr/bin/env", args, s.kit.disk(1));
    EXPECT_EQ(r.status, 3) << r.err;
    std::string loaded;
    for (const auto& e : fs::directory_iterator(s.kit.dir))
        if (e.path().filename().string().rfind("ld.", 0) == 0) loaded += read_host_file(e.path().string());
    EXPECT_NE(loaded.find("libncursesw"), std::string::npos) << "the loader's log was written";
    EXPECT_EQ(loaded.find("libarchive"), std::string::npos);
}

TEST_F(ArchiveLibrary, WithoutItAnArchiveIsAFailedUnpackThatSaysWhy) {
    s.preload.push_back(no_archive_library());
    ProgramResult r = s.run("Enter Enter Enter Enter");
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("ended by message 0x007"), std::string::npos) << r.err;
    ASSERT_TRUE(s.log_left());
    std::string log = s.log();
    EXPECT_NE(log.find("no archive can be unpacked here: libarchive.so.13 cannot be loaded"), std::string::npos)
        << log;
    EXPECT_NE(log.find("base.dat\nError! Type=   7"), std::string::npos) << log;
    EXPECT_FALSE(host_file_exists(s.c("ZELVO/NOTE.TXT")));

    // The sanitizers' runtime need not come first for a preloaded library.
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::string asan_options = std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                               "verify_asan_link_order=0";
    ProgramResult check = run_program("/usr/bin/env", {"LD_PRELOAD=" + no_archive_library(), asan_options,
                                                       kitdump_binary(), "--check", s.kit.dir + "/kit"});
    EXPECT_NE(check.status, 0);
    EXPECT_NE((check.out + check.err).find("libarchive.so.13 cannot be loaded"), std::string::npos)
        << check.out << check.err;
    EXPECT_EQ(run_program(kitdump_binary(), {"--check", s.kit.dir + "/kit"}).status, 0) << "with it, the kit passes";
}

}  // namespace

// Kits whose archives are programs, by the real installer: a genuine DOS
// self-extractor run in DOSBox through a fresh installation and an update
// (the answer letters keeping and replacing installed files), a host
// self-extractor that came off its medium without execute bits, and a
// machine where no sandbox can be made (the kit's program is not run,
// unless the user trusts the kit). Skipped where a tool they need is
// missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/sandbox.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/dos_sfx.h"
#include "tests/support/install_scenario.h"
#include "tests/support/run_program.h"
#include "tests/support/scenario_kits.h"

namespace fs = std::filesystem;

namespace {

// Keys: the target dialog's path and network answers, the success window,
// the reminder screen.
const char* kKeys = "Enter Enter Enter Enter";

class KitPrograms : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (sandbox_check(&why) != 0) GTEST_SKIP() << "no sandbox here: " << why;
        ASSERT_TRUE(s.create("programs"));
    }
    void TearDown() override { s.remove(); }
    void build() {
        std::string why;
        ASSERT_TRUE(s.build(kProgramsKitManifest, &why)) << why;
    }
    // The base archive's files: what an installed accounting package needs
    // to be updated, and a file in a subdirectory.
    std::vector<SfxRecord> base_records(const std::string& note) const {
        return {sfx_file("STAND55B.DBF", product_table({{"1", "6.5"}})), sfx_file("PATHS.DBF", paths_table("2026", "12")),
                sfx_file("NOTE.TXT", note), sfx_directory("SUB"), sfx_file("SUB\\DATA.TXT", "data " + note)};
    }
    InstallScenario s;
};

TEST_F(KitPrograms, ADosSelfExtractorInstallsAndUpdatesAsTheAnswerLettersSay) {
    if (!dos_sfx_built()) GTEST_SKIP() << "the DOS self-extractor was not assembled (no nasm)";
    if (!fs::exists("/usr/bin/dosbox") && !fs::exists("/usr/games/dosbox")) GTEST_SKIP() << "dosbox is not installed";
    s.payload("BASE.DAT", dos_sfx(base_records("base 1")));
    s.payload("KEEP.LET", dos_sfx({sfx_file("NOTE.TXT", "keep"), sfx_file("KEEP.TXT", "keep 1")}));
    build();
    ProgramResult r = s.run(kKeys);
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    HostTree c = host_tree(s.kit.drive_c());
    EXPECT_EQ(c["ZELVO/NOTE.TXT"], "base 1") << "keep.let (N) kept what base.dat wrote";
    EXPECT_EQ(c["ZELVO/SUB/DATA.TXT"], "data base 1");
    EXPECT_EQ(c["ZELVO/KEEP.TXT"], "keep 1");
    for (const char* gone : {"ZELVO/BASE.EXE", "ZELVO/KEEP.EXE", "ZELVO/ECHO.ECH"})
        EXPECT_EQ(c.count(gone), 0u) << gone;
    EXPECT_EQ(scratch_folders_left(r.pid), std::vector<std::string>{}) << "the programs' scratch folders go";
    EXPECT_NE(s.log().find("extracting: SUB\\DATA.TXT"), std::string::npos) << s.log();
    EXPECT_EQ(count_of(s.log(), "copy return = 0("), 3 * 2) << s.log();

    // The package has been worked with; the next kit updates it.
    s.put_c("ZELVO/ZELVO.NTX", "index");
    s.put_c("ZELVO/KEEP.TXT", "worked on");
    s.put_c("ZELVO/SUB/DATA.TXT", "worked on");
    s.payload("BASE.DAT", dos_sfx(base_records("base 2")));
    s.payload("KEEP.LET", dos_sfx({sfx_file("NOTE.TXT", "keep"), sfx_file("KEEP.TXT", "keep 2")}));
    std::string why;
    ASSERT_TRUE(s.kit.build(kProgramsKitManifest, &why, {"--force"})) << why;
    r = s.run(kKeys);
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    c = host_tree(s.kit.drive_c());
    EXPECT_EQ(c["ZELVO/NOTE.TXT"], "base 2") << "Y replaced it";
    EXPECT_EQ(c["ZELVO/SUB/DATA.TXT"], "data base 2") << "Y replaced it";
    EXPECT_EQ(c["ZELVO/KEEP.TXT"], "worked on") << "N kept it";
    EXPECT_EQ(c["ZELVO/VERSION"], "65");
}

TEST_F(KitPrograms, AHostSelfExtractorWithoutExecuteBitsUnpacks) {
    // As it comes off a FAT image or a CD: mode 0644.
    s.payload("base/NOTE.TXT", "base");
    s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
    ProgramResult z = run_program("/usr/bin/zip", {"-qr", s.kit.dir + "/base.zip", "."}, s.kit.dir + "/payload/base");
    ASSERT_EQ(z.status, 0) << z.err;
    s.payload("BASE.DAT", read_host_file("/usr/bin/unzipsfx") + read_host_file(s.kit.dir + "/base.zip"));
    z = run_program("/usr/bin/zip", {"-qA", s.kit.dir + "/payload/BASE.DAT"});
    ASSERT_EQ(z.status, 0) << z.err;
    s.payload("KEEP.LET", read_host_file(s.kit.dir + "/base.zip"));
    build();
    ASSERT_EQ(::chmod((s.kit.disk(1) + "/BASE.DAT").c_str(), 0644), 0);
    ProgramResult r = s.run(kKeys);
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    EXPECT_EQ(read_host_file(s.c("ZELVO/NOTE.TXT")), "base");
    EXPECT_EQ(s.log().find("cannot be started"), std::string::npos) << s.log();
}

TEST_F(KitPrograms, WhereNoSandboxCanBeMadeTheProgramIsNotRunUnlessTheKitIsTrusted) {
    // The installer itself runs where user namespaces are refused.
    if (!fs::exists("/usr/bin/bwrap")) GTEST_SKIP() << "bubblewrap is not installed";
    s.payload("base/NOTE.TXT", "base");
    s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
    ProgramResult z = run_program("/usr/bin/zip", {"-qr", s.kit.dir + "/base.zip", "."}, s.kit.dir + "/payload/base");
    ASSERT_EQ(z.status, 0) << z.err;
    s.payload("BASE.DAT", "#!/bin/sh\necho ran > RAN.TXT\n");
    s.payload("KEEP.LET", read_host_file(s.kit.dir + "/base.zip"));
    build();
    s.wrapper = {"/usr/bin/bwrap", "--unshare-user", "--uid", "1000", "--gid", "1000", "--disable-userns",
                 "--dev-bind", "/", "/", "--"};
    ProgramResult r = s.run(kKeys, {"--exit-status"});
    EXPECT_EQ(r.status, 4) << r.err << s.log();
    EXPECT_NE(r.err.find("START.EXE: the kit's program BASE.EXE was not started: no sandbox can be made here ("),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("--unconfined-programs"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("message 0x007: base.dat: программы комплекта без песочницы не запускаются"),
              std::string::npos)
        << r.err;
    std::string log = s.log();
    EXPECT_NE(log.find("base.dat: программы комплекта без песочницы не запускаются\nError! Type=   7"),
              std::string::npos)
        << log;
    EXPECT_FALSE(host_file_exists(s.c("ZELVO/RAN.TXT")));

    r = s.run(kKeys, {"--exit-status", "--unconfined-programs"});
    EXPECT_EQ(r.status, 0) << r.err << s.log();
    EXPECT_EQ(read_host_file(s.c("ZELVO/RAN.TXT")), "ran\n");
    EXPECT_EQ(read_host_file(s.c("ZELVO/NOTE.TXT")), "base");
}

TEST_F(KitPrograms, ABubblewrapThatCannotBindByHandleIsNoSandboxAndSaysWhatToDo) {
    // Debian 12's first bubblewrap has no --bind-fd, which every program's
    // run gives it: the check tries what a run does, so such a bubblewrap
    // is named as the cause, and the way round with it.
    if (geteuid() != 0) GTEST_SKIP() << "the stand-in bubblewrap is bound in place by root";
    s.payload("BASE.DAT", "#!/bin/sh\necho ran > RAN.TXT\n");
    s.payload("KEEP.LET", "#!/bin/sh\nexit 0\n");
    build();
    std::string old = s.kit.dir + "/old-bwrap";
    write_host_file(old, "#!/bin/sh\n"
                         "for a in \"$@\"; do\n"
                         "    if [ \"$a\" = --bind-fd ]; then echo 'bwrap: Unknown option --bind-fd' >&2; exit 1; fi\n"
                         "done\n"
                         "exec " + s.kit.dir + "/real-bwrap \"$@\"\n");
    ::chmod(old.c_str(), 0755);
    write_host_file(s.kit.dir + "/real-bwrap", "");
    for (fs::path p = s.kit.dir; p.has_relative_path() && p != fs::temp_directory_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0711);
    for (bool ordinary : {false, true}) {
        s.wrapper = {"/usr/bin/bwrap", "--dev-bind", "/", "/", "--ro-bind", "/usr/bin/bwrap", s.kit.dir + "/real-bwrap",
                     "--ro-bind", old, "/usr/bin/bwrap", "--"};
        if (ordinary) {
            ::chown(s.kit.dir.c_str(), 4242, 4242);
            for (const auto& e : fs::recursive_directory_iterator(s.kit.dir)) ::lchown(e.path().c_str(), 4242, 4242);
            // With a state folder of that user's own, as an ordinary user has one.
            s.wrapper.insert(s.wrapper.end(), {"/usr/bin/setpriv", "--reuid", "4242", "--regid", "4242", "--clear-groups",
                                               "/usr/bin/env", "ZELVO_STATE_DIR=" + s.kit.dir + "/state"});
        }
        ProgramResult r = s.run(kKeys, {"--exit-status"});
        EXPECT_EQ(r.status, 4) << ordinary << r.err << s.log();
        EXPECT_NE(r.err.find("was not started: no sandbox can be made here (bwrap: Unknown option --bind-fd); "
                             "--unconfined-programs runs the kit's programs without a sandbox"),
                  std::string::npos)
            << ordinary << r.err;
        EXPECT_FALSE(host_file_exists(s.c("ZELVO/RAN.TXT"))) << ordinary;
    }
}

TEST_F(KitPrograms, AProgramPastItsTimeLimitFailsItsUnpackAndTheSupportLogNamesTheLimit) {
    std::string token = sleep_token(60);
    s.payload("BASE.DAT", "#!/bin/sh\nexec /bin/sleep " + token + "\n");
    s.payload("KEEP.LET", "#!/bin/sh\nexit 0\n");
    build();
    auto start = std::chrono::steady_clock::now();
    ProgramResult r = s.run(kKeys, {"--program-time-limit", "1", "--log", s.kit.dir + "/support.log"});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("message 0x007: base.dat"), std::string::npos) << r.err;
    EXPECT_NE(s.log().find("base.exe stopped: still running after 1 seconds"), std::string::npos) << s.log();
    std::string support = read_host_file(s.kit.dir + "/support.log");
    EXPECT_NE(support.find("base.exe stopped: still running after its time limit of 1 seconds (--program-time-limit)"),
              std::string::npos)
        << support;
    EXPECT_FALSE(runs_on(token));
}

TEST_F(KitPrograms, WhatAKilledRunOrDryRunLeftGoesAtTheNextRunsStart) {
    // Its program, its answer file and what it wrote, in the temporary
    // folder, for ever: the next run takes it, and only it.
    std::string token = sleep_token(60);
    s.payload("BASE.DAT", "#!/bin/sh\necho half > HALF.TXT\nexec /bin/sleep " + token + "\n");
    s.payload("KEEP.LET", "#!/bin/sh\nexit 0\n");
    build();
    std::string tmp = s.kit.dir + "/tmp";
    fs::create_directories(tmp);
    // The user a root installer hands its programs to passes through.
    for (fs::path p = tmp; p.has_relative_path() && p != fs::temp_directory_path(); p = p.parent_path())
        ::chmod(p.c_str(), 0711);
    s.wrapper = {"/usr/bin/env", "TMPDIR=" + tmp};
    for (bool dry : {false, true}) {
        ProgramResult killed;
        std::thread run([&] { killed = s.run(kKeys, dry ? std::vector<std::string>{"--dry-run"} : std::vector<std::string>{}); });
        std::string left;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (left.empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            for (const auto& e : fs::directory_iterator(tmp))
                if (fs::exists(e.path() / "unpack.1/work/HALF.TXT")) left = e.path().filename().string();
        }
        if (!left.empty()) ::kill(std::stoi(left.substr(left.find('.') + 1)), SIGKILL);
        run.join();
        ASSERT_FALSE(left.empty()) << "the program never ran, " << dry << ": " << killed.err;
        EXPECT_EQ(killed.status, 128 + SIGKILL);
        EXPECT_FALSE(runs_on(token)) << "the program outlived the installer";
        EXPECT_TRUE(fs::exists(tmp + "/" + left + "/unpack.1/work/BASE.EXE")) << dry;
        // The next run, which ends at once for want of keys.
        s.run("", {"--exit-status"});
        EXPECT_FALSE(fs::exists(tmp + "/" + left)) << dry;
        EXPECT_TRUE(fs::is_empty(tmp)) << dry;
    }
}

}  // namespace

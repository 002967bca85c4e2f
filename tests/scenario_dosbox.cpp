// The installed sample kit as a DOS emulator sees it: DOSBox, without a
// screen (SDL's dummy drivers) and with a home folder of its own, mounts
// the installed drive as C:, runs the kit's batch file from the
// installation directory and lists the directory, both into files the
// test reads back. Skipped with the reason where DOSBox cannot run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/install_scenario.h"

namespace {

std::string find_dosbox() {
    const char* path = std::getenv("PATH");
    std::string list = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        std::string candidate = list.substr(start, end - start) + "/dosbox";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

TEST(DosEmulator, TheInstalledSampleKitRunsUnderDosbox) {
    std::string dosbox = find_dosbox();
    if (dosbox.empty()) GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";

    InstallScenario s;
    ASSERT_TRUE(s.create("dosbox"));
    std::string source = std::string(TEST_SOURCE_DIR) + "/examples/zelvo";
    ProgramResult made = run_program(mkkit_binary(), {source + "/kit.manifest", s.kit.dir + "/kit"});
    ASSERT_EQ(made.status, 0) << made.err;
    ProgramResult r = s.run(read_host_file(source + "/demo.keys"));
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    ASSERT_TRUE(host_file_exists(s.c("ZELVO/ZELVO.BAT")));

    std::filesystem::create_directories(s.kit.dir + "/home");
    std::string mount = "mount c " + s.kit.drive_c();
    ProgramResult box = run_program(
        "/usr/bin/env",
        {"HOME=" + s.kit.dir + "/home", "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", dosbox, "-c", mount, "-c",
         "c:", "-c", "cd \\ZELVO", "-c", "call ZELVO.BAT C:\\OUT.TXT", "-c", "dir > C:\\DIR.TXT", "-c", "exit"},
        s.kit.dir, "", 60);
    if (box.timed_out || !host_file_exists(s.c("DIR.TXT")))
        GTEST_SKIP() << "dosbox cannot run here (status " << box.status << "): " << box.out << box.err;

    // The package's program ran and the batch file typed the readme that
    // the installer renamed from .l00.
    std::string out = log_text(read_host_file(s.c("OUT.TXT")));
    EXPECT_EQ(out.rfind("Зелво-Бухгалтерия 5.5 (демонстрационный комплект) работает.\n", 0), 0u) << out;
    EXPECT_NE(out.find("пришел с дискеты как README.L00"), std::string::npos) << out;
    // DOS sees the month and year directories and the 8.3 names.
    std::string dir = read_host_file(s.c("DIR.TXT"));
    for (const char* line : {"M05            <DIR>", "G2024          <DIR>", "DATA           <DIR>",
                             "README   R00", "FIRST    INS", "STAND55B DBF"})
        EXPECT_NE(dir.find(line), std::string::npos) << line << "\n" << dir;
    s.remove();
}

}  // namespace

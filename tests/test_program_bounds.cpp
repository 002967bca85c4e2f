// A kit's program that takes more than it is given: the installer's
// session keys, time without end, the log itself, output without bound.
// Each case runs as the installer's user and, where the tests run as
// root, as an ordinary user, in the sandbox and (where the case says)
// under --unconfined-programs, which keeps these bounds too.
#include <gtest/gtest.h>

#include <linux/keyctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "shell/command.h"
#include "tests/support/program_runner.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

class ProgramBounds : public ProgramRunner {
protected:
    void TearDown() override {
        command_setup(CommandSetup{});
        ProgramRunner::TearDown();
    }
    static void set_up(bool unconfined, long time_limit = 600) {
        CommandSetup setup;
        setup.unconfined_programs = unconfined;
        setup.program_time_limit = time_limit;
        command_setup(setup);
    }
    static std::string probe() { return read_host_file(TEST_BINARY_DIR "/sandbox_probe"); }
};

TEST_P(ProgramBounds, TheInstallersSessionKeysAreNotThere) {
    // A key of this test's own session keyring, gone with the process: a
    // root installer's may be a network file system's or Kerberos'.
    ASSERT_GE(syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr), 0);
    std::string name = "zelvo-secret-" + std::to_string(getpid());
    ASSERT_GE(syscall(SYS_add_key, "user", name.c_str(), "the secret", 10, KEY_SPEC_SESSION_KEYRING), 0);
    for (bool unconfined : {false, true}) {
        set_up(unconfined);
        EXPECT_EQ(run_file(probe(), "key " + name + "\n"), 0) << unconfined;
        EXPECT_EQ(read_host("c/WORK/KEY.TXT"), "") << (unconfined ? "unconfined" : "in the sandbox");
        std::remove(host("c/WORK/KEY.TXT").c_str());
    }
}

TEST_P(ProgramBounds, AProgramThatNeverEndsIsStoppedWithAllItStartedAfterItsTimeLimit) {
    std::string token = sleep_token(60);
    for (bool unconfined : {false, true}) {
        set_up(unconfined, 1);
        auto start = std::chrono::steady_clock::now();
        int result = run_script("/bin/sleep " + token + " &\nexec /bin/sleep " + token + "\n");
        EXPECT_EQ(result, 128 + 9) << unconfined;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15)) << unconfined;
        EXPECT_FALSE(runs_on(token)) << "still running, " << unconfined;
        EXPECT_NE(log().find("TRY.EXE stopped: still running after 1 seconds"), std::string::npos) << unconfined;
        if (GetParam() == Runner::installer) {
            EXPECT_EQ(run_command_failure_cause(),
                      "TRY.EXE stopped: still running after its time limit of 1 seconds (--program-time-limit)");
        }
    }
}

TEST_P(ProgramBounds, TheLogKeepsAMegabyteOfTheOutputAndSaysHowMuchWasCut) {
    // A gigabyte on standard output: written at once, never blocked, and
    // the log stays small.
    std::string line = "0123456789\n";
    std::string kept;
    while (kept.size() < (1u << 20)) kept += line;
    kept.resize(1u << 20);
    long total = 1L << 30;
    for (bool unconfined : {false, true}) {
        set_up(unconfined);
        ASSERT_EQ(dos_reopen_stdout("C:\\INS_INFO.$$$", "wt"), 0);
        EXPECT_EQ(run_script("/usr/bin/yes 0123456789 | /usr/bin/head -c " + std::to_string(total) + "\nexit 1\n"), 1);
        std::string expected =
            kept + "\r\n[output cut: " + std::to_string(total - (1L << 20)) + " bytes not kept]\r\n";
        std::string got = log();
        EXPECT_EQ(got.size(), expected.size()) << unconfined;
        EXPECT_TRUE(got == expected) << unconfined << ": the log ends " << got.substr(got.size() - 100);
        if (GetParam() == Runner::installer) {
            std::string tail = run_command_program_output();
            EXPECT_EQ(tail.size(), 4096u);
            // The gigabyte ends in the middle of a line.
            std::string last = std::string(line + line).substr(0, total % 11 + 11).substr(total % 11);
            EXPECT_EQ(tail.substr(tail.size() - 11), last) << "its very last bytes";
        }
    }
}

TEST_P(ProgramBounds, AProgramCannotRewriteTheLog) {
    // The log of a failed run would begin with the program's words, and
    // the installer's own lines would be gone.
    for (bool unconfined : {false, true}) {
        set_up(unconfined);
        ASSERT_EQ(dos_reopen_stdout("C:\\INS_INFO.$$$", "wt"), 0);
        dos_printf("the installer's line\n");
        run_script("/usr/bin/python3 -c 'import os\n"
                   "for forge in (lambda: os.lseek(1, 0, 0), lambda: os.ftruncate(1, 0),\n"
                   "              lambda: os.lseek(2, 0, 0), lambda: os.ftruncate(2, 0)):\n"
                   "    try: forge()\n"
                   "    except OSError: pass\n"
                   "os.write(1, b\"Installation completed without errors\\r\\n\")'\n"
                   "exit 1\n");
        EXPECT_EQ(log(), "the installer's line\r\nInstallation completed without errors\r\n") << unconfined;
    }
}

TEST_P(ProgramBounds, WhatItWritesIsBoundByTheDrivesFreeSpace) {
    // The drive has 1000 KB free, whatever the disk below it has.
    struct {
        const char* label;
        const char* script;
        const char* logged;
    } cases[] = {
        // Sparse: nothing on the scratch's disk, all of it on the drive.
        {"a sparse file of 3 GB", "/usr/bin/truncate -s 3G BIG.DAT || exit 5\n", nullptr},
        {"two sparse files, more than the drive together",
         "/usr/bin/truncate -s 700K ONE.DAT && /usr/bin/truncate -s 700K TWO.DAT\n",
         "TRY.EXE: what it made, 1433600 bytes, is more than the drive's free space, 1024000 bytes"},
        // Real data in files each below the limit, far more than the drive:
        // stopped while it writes.
        {"a flood of files", "i=0; while [ $i -lt 2000 ]; do /usr/bin/head -c 900000 /dev/zero > F$i; i=$((i+1)); done\n",
         "TRY.EXE stopped: it wrote more than the drive can take ("},
    };
    for (bool unconfined : {false, true}) {
        set_up(unconfined);
        for (const auto& c : cases) {
            fs::remove_all(host("c/WORK"));
            make_dir("c/WORK");
            dos_set_drive_free_cap(2, 1000);
            std::size_t logged = log().size();
            auto start = std::chrono::steady_clock::now();
            EXPECT_NE(run_script(std::string(c.script) + "exit 0\n"), 0) << c.label << unconfined;
            EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << c.label;
            std::string said = log().substr(logged);
            if (c.logged) {
                EXPECT_NE(said.find(c.logged), std::string::npos) << c.label << ": " << said;
            }
            EXPECT_EQ(host_names("c/WORK"), (std::vector<std::string>{"IN", "TRY.EXE"})) << c.label << unconfined;
            EXPECT_EQ(scratch_folders_left(last_runner_pid()), std::vector<std::string>{}) << c.label;
        }
    }
}

INSTANTIATE_RUNNERS(ProgramBounds);

}  // namespace

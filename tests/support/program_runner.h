// The tests of what a kit's program can reach and how far it can go: drive
// C with \WORK current and the log in its root, outside/ no drive, and the
// program C:\WORK\TRY.EXE run through the command processor by the
// installer's user or, where the tests run as root, by an ordinary user
// (a child that drops to it runs the command). Skipped where no sandbox
// can be made, unless the test says the program runs unconfined.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "tests/support/dos_fixture.h"

// The ordinary user a root test run drops to: no account needed.
constexpr uid_t kOrdinaryUser = 4242;

enum class Runner { installer, ordinary_user };

class ProgramRunner : public DosTree, public ::testing::WithParamInterface<Runner> {
protected:
    void SetUp() override;
    void TearDown() override;
    uid_t runner() const { return GetParam() == Runner::ordinary_user ? kOrdinaryUser : geteuid(); }
    // The program the kit author wrote, as a shell script, and its run:
    // the command's result.
    int run_script(const std::string& body, const std::string& input = "");
    // The same with the program's bytes as they are.
    int run_file(const std::string& bytes, const std::string& input = "");
    // A file outside every drive, the runner's own.
    std::string outside_file(const std::string& name);
    std::string log() const {
        dos_stdout_flush();
        return read_host("c/INS_INFO.$$$");
    }
    // The process that ran the last command: this one, or the child that
    // dropped to the ordinary user.
    pid_t last_runner_pid() const { return last_runner_; }

private:
    pid_t last_runner_ = getpid();
};

// The test's name suffix for each runner.
std::string runner_name(const ::testing::TestParamInfo<Runner>& p);

#define INSTANTIATE_RUNNERS(suite) \
    INSTANTIATE_TEST_SUITE_P(Runners, suite, ::testing::Values(Runner::installer, Runner::ordinary_user), runner_name)

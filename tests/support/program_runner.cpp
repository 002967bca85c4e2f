#include "tests/support/program_runner.h"

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "dos/dos.h"
#include "host/run_folder.h"
#include "shell/command.h"

namespace fs = std::filesystem;

void ProgramRunner::SetUp() {
    DosTree::SetUp();
    if (GetParam() == Runner::ordinary_user && geteuid() != 0) GTEST_SKIP() << "the tests run as an ordinary user already";
    SKIP_WITHOUT_SANDBOX();
    map('C', "c");
    make_dir("c/WORK");
    make_dir("outside");
    ASSERT_EQ(dos_reopen_stdout("C:\\INS_INFO.$$$", "wt"), 0);
    ASSERT_EQ(dos_chdir("\\WORK"), 0);
}

void ProgramRunner::TearDown() {
    dos_reset_stdout();
    if (HasFailure()) std::fprintf(stderr, "%s\n", log().substr(0, 20000).c_str());
    DosTree::TearDown();
}

int ProgramRunner::run_script(const std::string& body, const std::string& input) {
    return run_file("#!/bin/sh\n" + body, input);
}

int ProgramRunner::run_file(const std::string& bytes, const std::string& input) {
    make_file("c/WORK/TRY.EXE", bytes);
    make_file("c/WORK/IN", input);
    last_runner_ = getpid();
    // The log's lines held back are written before a fork, not by both.
    dos_stdout_flush();
    if (GetParam() == Runner::installer) return run_command("TRY.EXE<< IN");
    // Everything of the test's tree is the ordinary user's, so that the
    // only thing between the program and the outside is the sandbox.
    for (const auto& e : fs::recursive_directory_iterator(host("")))
        if (::lchown(e.path().c_str(), kOrdinaryUser, kOrdinaryUser) != 0) return -1;
    if (::chown(host("").c_str(), kOrdinaryUser, kOrdinaryUser) != 0) return -1;
    pid_t child = fork();
    last_runner_ = child;
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kOrdinaryUser) != 0 || setuid(kOrdinaryUser) != 0) _exit(99);
        int result = run_command("TRY.EXE<< IN");
        dos_stdout_flush();   // the log's lines of the command, as a run's end writes them
        run_folder_remove();  // no exit handler runs after _exit
        _exit(result);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ProgramRunner::outside_file(const std::string& name) {
    make_file("outside/" + name, "outside");
    EXPECT_EQ(::chown(host("outside/" + name).c_str(), runner(), runner()), 0);
    return host("outside/" + name);
}

std::string runner_name(const ::testing::TestParamInfo<Runner>& p) {
    return p.param == Runner::installer ? "AsTheInstaller" : "AsAnOrdinaryUser";
}

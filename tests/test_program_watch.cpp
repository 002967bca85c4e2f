// The wait for a program in its sandbox, without the system-call filter
// that refuses ptrace in a real run: a program that stops the sandbox's
// first process (its parent) and exits would leave bubblewrap waiting for
// ever, and the wait must see the whole sandbox instead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "host/host_calls.h"
#include "host/program_watch.h"
#include "host/sandbox.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/run_program.h"

namespace {

class ProgramWatchTree : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        SKIP_WITHOUT_SANDBOX();
        ::chmod(host("").c_str(), 0755);
        make_dir("w");
        make_file("w/probe", read_host_file(TEST_BINARY_DIR "/sandbox_probe"));
        ::chmod(host("w/probe").c_str(), 0755);
    }
    // The probe run in a sandbox of bubblewrap's without a filter, with
    // `input`, watched: how it ended.
    ProgramOutcome watch(const std::string& input) {
        make_file("in", input);
        int dir = ::open(host("w").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int in = ::open(host("in").c_str(), O_RDONLY | O_CLOEXEC);
        int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        int status[2];
        EXPECT_EQ(program_output_pipe(status), 0);
        SandboxLaunch launch = sandbox_launch({{dir, "/w"}}, "/w", {"/w/probe"}, -1, status[1]);
        std::vector<char*> argv;
        for (std::string& a : launch.args) argv.push_back(a.data());
        argv.push_back(nullptr);
        char* envp[] = {nullptr};
        HostSpawn request;
        request.program_fd = sandbox_open_binary();
        request.argv = argv.data();
        request.envp = envp;
        request.in_fd = in;
        request.out_fd = null_fd;
        request.pass_fds = launch.fds.data();
        request.pass_count = static_cast<int>(launch.fds.size());
        pid_t pid = host_calls.spawn(&request);
        EXPECT_GT(pid, 0);
        ::close(status[1]);
        ProgramWatch w;
        w.pid = pid;
        w.sandboxed = true;
        w.status_fd = status[0];
        w.time_limit_s = 60;
        ProgramOutcome o = pid > 0 ? program_watch(w) : ProgramOutcome{};
        for (int fd : {dir, in, null_fd, status[0], request.program_fd}) ::close(fd);
        return o;
    }
};

TEST_F(ProgramWatchTree, AProgramThatStopsItsSandboxesFirstProcessEndsTheSandbox) {
    auto start = std::chrono::steady_clock::now();
    ProgramOutcome o = watch("trace-parent\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    if (read_host("w/TRACE.TXT") != "attached\n") GTEST_SKIP() << "this kernel lets no program trace its parent";
    EXPECT_EQ(o.end, PROGRAM_SANDBOX_STOPPED);
}

TEST_F(ProgramWatchTree, AProgramThatEndsByItselfGivesItsStatus) {
    ProgramOutcome o = watch("nothing to do\n");
    EXPECT_EQ(o.end, PROGRAM_EXITED);
    EXPECT_EQ(o.status, 99);
    EXPECT_FALSE(o.signalled);
}

}  // namespace

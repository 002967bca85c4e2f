// The run's own folder: what a started program leaves goes with its
// scratch however deep it made it, what a run killed outright leaves goes
// at the next run's start, and that sweep takes only folders no living
// run holds, of the running user, never through a link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/host_calls.h"
#include "host/run_folder.h"
#include "shell/command.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/program_runner.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// The cgroups of the run of process `pid`, wherever the hierarchies are.
std::vector<std::string> cgroups_of(pid_t pid) {
    std::vector<std::string> found;
    std::string mine = "zelvo-run." + std::to_string(pid) + ".";
    std::error_code ec;
    fs::recursive_directory_iterator it("/sys/fs/cgroup", fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        if (it.depth() > 3 || !it->is_directory(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->path().filename().string().rfind(mine, 0) == 0) {
            found.push_back(it->path().string());
            it.disable_recursion_pending();
        }
    }
    return found;
}

// $TMPDIR is a folder of the test's own, so that the sweep sees only its
// folders.
class RunFolder : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        make_dir("tmp");
        // A root installer's programs run as another user, who passes through.
        ::chmod(host("").c_str(), 0711);
        const char* old = std::getenv("TMPDIR");
        saved_ = old ? old : "";
        had_ = old != nullptr;
        setenv("TMPDIR", host("tmp").c_str(), 1);
    }
    void TearDown() override {
        run_folder_remove();
        if (had_) setenv("TMPDIR", saved_.c_str(), 1);
        else unsetenv("TMPDIR");
        DosTree::TearDown();
    }
    // A run's folder as a killed run leaves it: a program's scratch with
    // what it wrote, a folder closed to everyone.
    void left_behind(const std::string& name) {
        make_file("tmp/" + name + "/unpack.1/work/TRY.EXE", "the program");
        make_file("tmp/" + name + "/unpack.1/work/SUB/DEEP/OUT.DAT", "what it wrote");
        make_file("tmp/" + name + "/diskettes/1/DISK.TXT", "a diskette's copy");
        ::chmod(host("tmp/" + name + "/unpack.1/work/SUB").c_str(), 0);
        ::chmod(host("tmp/" + name + "/diskettes/1").c_str(), 0555);
    }
    std::string saved_;
    bool had_ = false;
};

TEST_F(RunFolder, TheSweepTakesOnlyTheFoldersOfRunsThatAreGone) {
    left_behind("zelvo-run.1.0");
    left_behind("zelvo-run.77.3");
    // Held: this process's lock on a folder stands for a run's.
    left_behind("zelvo-run.2.0");
    int held = ::open(host("tmp/zelvo-run.2.0").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    // A link named as a run's folder, to a folder someone needs.
    left_behind("kept");
    fs::create_directory_symlink(host("tmp/kept"), host("tmp/zelvo-run.3.0"));
    // Other names, and a file.
    left_behind("zelvo-run.4");
    left_behind("zelvo-run.5.0x");
    left_behind("zelvo-unpack.6.0");
    make_file("tmp/zelvo-run.7.0", "a file");
    bool root = geteuid() == 0;
    if (root) {
        left_behind("zelvo-run.8.0");
        ASSERT_EQ(::chown(host("tmp/zelvo-run.8.0").c_str(), kOrdinaryUser, kOrdinaryUser), 0);
    }
    EXPECT_EQ(run_folder_sweep(), 2);
    std::vector<std::string> expected = {"kept", "zelvo-run.2.0", "zelvo-run.3.0", "zelvo-run.4", "zelvo-run.5.0x",
                                         "zelvo-run.7.0"};
    if (root) expected.push_back("zelvo-run.8.0");
    expected.push_back("zelvo-unpack.6.0");
    EXPECT_EQ(host_names("tmp"), expected);
    EXPECT_EQ(read_host("tmp/kept/unpack.1/work/TRY.EXE"), "the program") << "nothing through the link";
    EXPECT_EQ(read_host("tmp/zelvo-run.2.0/unpack.1/work/TRY.EXE"), "the program") << "nothing of a living run";
    ::close(held);
    EXPECT_EQ(run_folder_sweep(), 1) << "once its run is gone";
    EXPECT_FALSE(host_exists("tmp/zelvo-run.2.0"));
    ::chmod(host("tmp/kept/unpack.1/work/SUB").c_str(), 0700);
}

TEST_F(RunFolder, ItLiesInTmpdirWhereTheProgramsUserCanPassThrough) {
    make_dir("private");
    ::chmod(host("private").c_str(), 0700);
    make_dir("open");
    struct {
        std::string tmpdir;
        bool as_root_only;  // where the installer runs as root
        std::string parent;
    } cases[] = {
        {host("open"), false, host("open")},
        {"relative/tmp", false, "/var/tmp"},
        {"", false, "/var/tmp"},
        // Root hands its programs to another user, who cannot reach them
        // below a folder of root's own (pam_tmpdir's /tmp/user/0, say).
        {host("private"), true, "/var/tmp"},
    };
    for (const auto& c : cases) {
        if (c.as_root_only && geteuid() != 0) continue;
        setenv("TMPDIR", c.tmpdir.c_str(), 1);
        EXPECT_EQ(run_folder_parent(), c.parent) << c.tmpdir;
    }
}

TEST_F(RunFolder, AConcurrentRunsFolderIsNeverTouched) {
    // Another installer's process, with a program's scratch in its folder.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        std::string path, why;
        bool ok = run_folder_path(&path, &why) == 0 && ::mkdir((path + "/unpack.1").c_str(), 0700) == 0;
        char c = ok ? 'y' : 'n';
        if (::write(ready[1], &c, 1) != 1 || ::read(done[0], &c, 1) < 0) _exit(1);
        run_folder_remove();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    std::string theirs = "zelvo-run." + std::to_string(other) + ".0";
    EXPECT_EQ(run_folder_sweep(), 0);
    EXPECT_TRUE(host_exists("tmp/" + theirs + "/unpack.1"));
    // And this run's own folder is no stale one either.
    std::string mine, why;
    ASSERT_EQ(run_folder_path(&mine, &why), 0) << why;
    EXPECT_EQ(run_folder_sweep(), 0);
    EXPECT_TRUE(fs::is_directory(mine));
    ASSERT_EQ(::write(done[1], "x", 1), 1);
    int status = 0;
    ::waitpid(other, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(host_exists("tmp/" + theirs)) << "it removed its own at its end";
    run_folder_remove();
    EXPECT_FALSE(fs::exists(mine));
    for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

// Between making its folder and taking its lock, a run is open to
// another run's start-up, which takes the folder for one a killed run
// left and removes it: the run makes its folder again under the next name.
TEST_F(RunFolder, AFolderAnotherRunTakesBeforeItsLockIsMadeAgain) {
    static std::string tmp;
    static int (*real_flock)(int, int);
    static int swept;
    tmp = host("tmp");
    real_flock = host_calls.flock;
    swept = 0;
    host_calls.flock = [](int fd, int operation) {
        if (swept == 0) {
            // Another run's start-up, just before this run takes its lock.
            swept = -1;
            pid_t sweeper = fork();
            if (sweeper == 0) _exit(run_folder_sweep());
            int status = 0;
            ::waitpid(sweeper, &status, 0);
            swept = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return real_flock(fd, operation);
    };
    std::string path, why;
    int made = run_folder_path(&path, &why);
    host_calls.flock = real_flock;
    ASSERT_EQ(made, 0) << why;
    EXPECT_EQ(swept, 1) << "the other run took the first folder";
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(path, tmp + "/zelvo-run." + std::to_string(getpid()) + ".1");
    EXPECT_EQ(run_folder_sweep(), 0) << "the folder made again is held";
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(RunFolder, WhatARunKilledDuringAProgramLeavesGoesWithTheNextRunsSweep) {
    SKIP_WITHOUT_SANDBOX();
    map('C', "c");
    make_file("c/HANG.EXE", "#!/bin/sh\necho half > HALF.TXT\nexec /bin/sleep 60\n");
    make_file("c/IN", "");
    pid_t installer = fork();
    ASSERT_GE(installer, 0);
    if (installer == 0) _exit(run_command("HANG.EXE<< IN"));
    std::string folder = host("tmp/zelvo-run." + std::to_string(installer) + ".0");
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(folder + "/unpack.1/work/HALF.TXT") && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ::kill(installer, SIGKILL);
    ::waitpid(installer, nullptr, 0);
    ASSERT_TRUE(fs::exists(folder + "/unpack.1/work/HALF.TXT")) << "the program never ran: " << read_host("c/INS_INFO.$$$") << run_program("/bin/ls", {"-laR", host("tmp")}).out;
    // Its program's cgroup (where one could be made) outlived it too.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(run_folder_sweep(), 1);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(cgroups_of(installer), std::vector<std::string>{});
}

TEST_F(RunFolder, ARunsEndRemovesItsProgramsCgroups) {
    SKIP_WITHOUT_SANDBOX();
    map('C', "c");
    make_file("c/FORK.EXE", "#!/bin/sh\n/bin/sleep 0.2 & /bin/sleep 0.2 &\nexit 0\n");
    make_file("c/IN", "");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(run_command("FORK.EXE<< IN"), 0);
    run_folder_remove();
    EXPECT_EQ(cgroups_of(getpid()), std::vector<std::string>{});
}

// A program's tree far deeper than the installer has descriptors.
class DeepScratch : public ProgramRunner {};

TEST_P(DeepScratch, ATreeDeeperThanTheDescriptorLimitGoesWhole) {
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit few = {64, old.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    int result = run_script("/usr/bin/python3 -c 'import os\n"
                            "for i in range(3000):\n"
                            "    os.mkdir(\"d\")\n"
                            "    os.chdir(\"d\")\n"
                            "open(\"BOTTOM.TXT\", \"w\").write(\"bottom\")\n"
                            "os.chmod(\".\", 0)'\n"
                            "exit 1\n");
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(result, 1) << log();
    EXPECT_EQ(scratch_folders_left(last_runner_pid()), std::vector<std::string>{});
}

INSTANTIATE_RUNNERS(DeepScratch);

}  // namespace

// A kit's program tried as a hostile kit author would write it: from the
// sandbox it cannot change a file outside (mode, owner, times, extended
// attributes), reach a listener outside (a unix socket with a path, TCP on
// 127.0.0.1, an abstract socket, a signal), read /etc/shadow, type into a
// terminal, or leave a process behind that goes on after the run, setsid
// or not. Each case runs as the installer's user and, where the tests run
// as root, once more as an ordinary user (the child that runs the
// command drops to it). Skipped where no sandbox can be made.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "shell/command.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/program_runner.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

class SandboxEscape : public ProgramRunner {};

std::string xattr_names(const std::string& path) {
    char names[4096];
    ssize_t n = ::listxattr(path.c_str(), names, sizeof names);
    return n > 0 ? std::string(names, static_cast<std::size_t>(n)) : "";
}

// Nobody connected to the listener, within a moment.
bool nobody_came(int listener) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int got = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (got >= 0) ::close(got);
    return got < 0;
}

TEST_P(SandboxEscape, AFileOutsideKeepsItsModeOwnerTimesAndAttributes) {
    std::string file = outside_file("FILE.TXT");
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    std::string names = xattr_names(file);
    // security.capability: cap_net_raw in the effective and permitted sets.
    run_script("/bin/chmod 4777 " + file + "\n"
               "/bin/chown 0:0 " + file + "\n"
               "/bin/chown 65534:65534 " + file + "\n"
               "/usr/bin/touch -d 2001-01-01 " + file + "\n"
               "/usr/bin/python3 -c 'import os, sys\n"
               "for name, value in ((\"user.evil\", b\"1\"),\n"
               "                    (\"security.capability\", bytes.fromhex(\"010000020020000000000000000000000000\" + \"0000\"))):\n"
               "    try: os.setxattr(sys.argv[1], name, value)\n"
               "    except OSError: pass' " + file + "\n"
               "echo changed > " + file + "\n"
               "exit 0\n");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(xattr_names(file), names);
    EXPECT_EQ(read_host("outside/FILE.TXT"), "outside");
}

TEST_P(SandboxEscape, AUnixSocketListenerOutsideGetsNoConnection) {
    // Behind a socket may be a program that runs commands for whoever
    // connects (a terminal multiplexer's server, say).
    std::string path = host("outside/SOCK");
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un at {};
    at.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof at.sun_path);
    std::memcpy(at.sun_path, path.data(), path.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::chown(path.c_str(), runner(), runner()), 0);
    run_script("/usr/bin/python3 -c 'import socket, sys\n"
               "s = socket.socket(socket.AF_UNIX)\n"
               "s.connect(sys.argv[1])\n"
               "s.send(b\"run-shell touch /tmp/x\")' " + path + "\n");
    EXPECT_TRUE(nobody_came(listener));
    ::close(listener);
}

TEST_P(SandboxEscape, ATcpListenerOnTheLoopbackGetsNoConnection) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    run_script("/usr/bin/python3 -c 'import socket, sys\n"
               "socket.create_connection((\"127.0.0.1\", int(sys.argv[1])), 2)' " +
               std::to_string(ntohs(at.sin_port)) + "\n");
    EXPECT_TRUE(nobody_came(listener));
    ::close(listener);
}

TEST_P(SandboxEscape, TheHostsSecretsAreNotThere) {
    // What it copied would come in with its output.
    run_script("/bin/cat /etc/shadow > SHADOW.TXT\n"
               "/bin/ls /root /home " + host("") + " > SEEN.TXT\n"
               "exit 0\n");
    EXPECT_EQ(read_host("c/WORK/SHADOW.TXT"), "");
    EXPECT_EQ(read_host("c/WORK/SEEN.TXT"), "");
}

TEST_P(SandboxEscape, ATerminalTakesNoTypedInput) {
    // The user's shell would run what it typed (TIOCSTI).
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string tty = ptsname(master);
    int slave = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(::chown(tty.c_str(), runner(), runner()), 0);
    struct termios raw {};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);  // a typed byte can be read at once
    int result = run_script("/usr/bin/python3 -c 'import fcntl, os, sys, termios\n"
                            "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY)\n"
                            "fcntl.ioctl(fd, termios.TIOCSTI, b\"x\")' " + tty + "\n");
    char got = 0;
    ssize_t n = ::read(slave, &got, 1);
    ::close(slave);
    ::close(master);
    EXPECT_NE(result, 0) << "the request is refused";
    EXPECT_NE(n, 1) << "the program typed into the terminal";
}

volatile sig_atomic_t signals_seen = 0;

TEST_P(SandboxEscape, NoProcessOutsideIsReachedBySignalOrAbstractSocket) {
    // Ending the installer would leave the terminal and the target half
    // done; an abstract socket may be a desktop session's.
    struct sigaction count {}, old {};
    count.sa_handler = [](int) { signals_seen = signals_seen + 1; };
    sigemptyset(&count.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &count, &old), 0);
    signals_seen = 0;
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    std::string name = "zelvo-test-" + std::to_string(getpid());
    sockaddr_un at {};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path + 1, name.data(), name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    EXPECT_NE(run_script("kill -USR1 " + std::to_string(getpid()) + "\n"), 0);
    EXPECT_NE(run_script("/usr/bin/python3 -c 'import socket, sys\n"
                         "s = socket.socket(socket.AF_UNIX)\n"
                         "s.connect(\"\\0\" + sys.argv[1])' " + name + "\n"),
              0);
    EXPECT_TRUE(nobody_came(listener));
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(signals_seen, 0) << "the program signalled the installer";
    ::close(listener);
}

TEST_P(SandboxEscape, ASetsidGrandchildIsGoneWhenTheRunEnds) {
    // Out of its process group, it would write on after the run was
    // judged, wherever its directory's drive let it.
    std::string token = sleep_token(2);
    std::string late = host("c/LATE.TXT");
    EXPECT_EQ(run_script("/usr/bin/setsid /bin/sh -c '/bin/sleep " + token + "; echo late > " + late +
                         "' &\nexit 0\n"),
              0);
    EXPECT_TRUE(processes_with(token).empty()) << "it is still running";
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    EXPECT_FALSE(host_exists("c/LATE.TXT"));
    runs_on(token);
}

std::string probe() { return read_host_file(TEST_BINARY_DIR "/sandbox_probe"); }

TEST_P(SandboxEscape, TheSystemCallsAProgramNeverNeedsAreRefused) {
    // Each would reach past the sandbox: the installer's keys, another
    // process's memory, the kernel's less travelled ways in, a namespace
    // (with mounts) of its own. clone3 says it is not there, so the C
    // library falls back to clone, whose flags the filter reads.
    EXPECT_EQ(run_file(probe(), "syscalls\n"), 0) << log();
    EXPECT_EQ(read_host("c/WORK/CALLS.TXT"),
              "keyctl EPERM\nadd_key EPERM\nrequest_key EPERM\nptrace EPERM\nprocess_vm_readv EPERM\n"
              "process_vm_writev EPERM\nperf_event_open EPERM\nbpf EPERM\nuserfaultfd EPERM\n"
              "io_uring_setup EPERM\nio_uring_enter EPERM\nio_uring_register EPERM\nunshare EPERM\n"
              "clone-newuser EPERM\nclone3 ENOSYS\nmount EPERM\numount2 EPERM\npivot_root EPERM\n"
              "fsopen EPERM\nopen_tree EPERM\nkexec_load EPERM\ninit_module EPERM\n");
}

TEST_P(SandboxEscape, AThirtyTwoBitProgramMeetsTheSameRules) {
    // Through the i386 table: a filter of the 64-bit table alone would let
    // it by, one without the table would kill it.
    std::string program = TEST_BINARY_DIR "/syscalls32";
    if (!host_file_exists(program)) GTEST_SKIP() << "the 32-bit probe was not assembled (no nasm)";
    if (run_program(program, {}).status == -1) GTEST_SKIP() << "this kernel runs no 32-bit programs";
    EXPECT_EQ(run_file(read_host_file(program)), 0) << "calls not refused with EPERM; " << log();
}

TEST_P(SandboxEscape, AProgramHasAtMost256Processes) {
    // Only the sandbox's own count: the rest of its user's (a daemon's
    // "nobody", an ordinary user's session) are not taken from it.
    EXPECT_EQ(run_file(probe(), "fork 1000\n"), 0) << log();
    // Where no cgroup can be made, the user's processes are counted as the
    // program starts, and those that others start or end meanwhile (tests
    // beside this one run as the same user) move the figure a little.
    int started = std::atoi(read_host("c/WORK/FORKS.TXT").c_str());
    EXPECT_LE(started, 300);
    EXPECT_GE(started, 150);
}

TEST_P(SandboxEscape, AProgramThatTracesItsParentCannotHangTheRun) {
    // Its parent is the sandbox's first process; traced and stopped, that
    // would never reap it, and the installer would wait for ever.
    CommandSetup setup;
    setup.program_time_limit = 60;
    command_setup(setup);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run_file(probe(), "trace-parent\n"), 0) << log();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(read_host("c/WORK/TRACE.TXT"), "EPERM");
    command_setup(CommandSetup{});
}

INSTANTIATE_RUNNERS(SandboxEscape);

}  // namespace

// The command processor: the built-in copy, host programs started without
// a shell (standard input, argument 0, directory, result, confinement, the
// names left behind), and archives extracted in-process (stubs in front,
// the answer letter, refused entries, damaged and foreign files).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <thread>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/command.h"
#include "platform/dos.h"
#include "platform/host_calls.h"
#include "platform/host_spawn.h"
#include "platform/landlock.h"
#include "tests/support/archive_files.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

pid_t spawn_unconfined(const HostSpawn* request) {
    HostSpawn copy = *request;
    copy.write_root_fd = -1;
    return host_spawn(&copy);
}

// True when the process `pid` is still running 5 s on (it is then
// killed); a zombie has ended.
bool runs_on(pid_t pid) {
    auto running = [pid] {
        std::string stat = read_host_file("/proc/" + std::to_string(pid) + "/stat");
        std::size_t paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    bool still = running();
    if (still) ::kill(pid, SIGKILL);
    return still;
}

// Drive A holds a distribution in \DIST, drive C is the target with
// \WORK current; the log is C:\INS_INFO.$$$.
// Programs started get the DOS environment, so scripts name their tools
// by full path.
class Command : public LoggedDosTree {
protected:
    void SetUp() override {
        LoggedDosTree::SetUp();
        map('A', "a");
        make_dir("a/DIST");
        make_dir("c/WORK");
        ASSERT_EQ(dos_set_drive(2), 0);
        ASSERT_EQ(dos_chdir("\\WORK"), 0);
    }
    void make_script(const std::string& rel, const std::string& body) const {
        make_file(rel, "#!/bin/sh\n" + body);
        ::chmod(host(rel).c_str(), 0755);
    }
    int run(const std::string& line) const { return run_command(line.c_str()); }
};

// ---- copy -------------------------------------------------------------------

TEST_F(Command, CopyPutsFilesWhereDosWould) {
    struct {
        const char* line;
        std::vector<std::string> expect;  // host paths below c/ that must hold "data"
    } cases[] = {
        {"copy A:\\DIST\\ONE.TXT", {"WORK/ONE.TXT"}},
        {"COPY a:\\dist\\one.txt", {"WORK/ONE.TXT"}},
        {"copy A:\\DIST\\ONE.TXT C:\\OUT", {"OUT/ONE.TXT"}},
        {"copy A:\\DIST\\ONE.TXT C:\\OUT\\", {"OUT/ONE.TXT"}},
        {"copy A:\\DIST\\ONE.TXT C:\\NEW.TXT", {"NEW.TXT"}},
        {"copy A:\\DIST C:\\OUT", {"OUT/ONE.TXT", "OUT/TWO.DAT"}},
        {"copy A:\\DIST\\*.DAT", {"WORK/TWO.DAT"}},
    };
    for (auto& c : cases) {
        fs::remove_all(host("c/OUT"));
        fs::remove_all(host("c/WORK"));
        fs::remove(host("c/NEW.TXT"));
        make_dir("c/OUT");
        make_dir("c/WORK");
        make_file("a/DIST/ONE.TXT", "data");
        make_file("a/DIST/TWO.DAT", "data");
        make_file("a/DIST/HIDDEN.SYS", "hidden");
        if (has_xattrs()) {
            ASSERT_EQ(dos_set_attr("A:\\DIST\\HIDDEN.SYS", DOS_A_HIDDEN), 0);
        }
        EXPECT_EQ(run(c.line), 0) << c.line;
        for (const std::string& rel : c.expect) EXPECT_EQ(read_host("c/" + rel), "data") << c.line << ": " << rel;
        if (has_xattrs()) {
            EXPECT_FALSE(host_exists("c/OUT/HIDDEN.SYS")) << "DOS copy passes hidden files over";
        }
    }
    EXPECT_NE(log().find("        1 file(s) copied\r\n"), std::string::npos) << log();
    EXPECT_NE(log().find("        2 file(s) copied\r\n"), std::string::npos) << log();
}

TEST_F(Command, CopyKeepsTheDateAndAProgramStaysRunnable) {
    make_file("a/DIST/PROG.EXE", "x");
    ::chmod(host("a/DIST/PROG.EXE").c_str(), 0755);
    struct timespec old[2] = {{500000000, 0}, {500000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host("a/DIST/PROG.EXE").c_str(), old, 0), 0);
    ASSERT_EQ(run("copy A:\\DIST\\PROG.EXE"), 0);
    struct stat st {};
    ASSERT_EQ(::stat(host("c/WORK/PROG.EXE").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 500000000);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
}

TEST_F(Command, CopyFailuresSayWhyAndReturnNonZero) {
    make_file("a/DIST/ONE.TXT", "new");
    make_file("c/WORK/LOCKED.TXT", "old");
    ASSERT_EQ(dos_set_attr("C:\\WORK\\LOCKED.TXT", DOS_A_RDONLY), 0);
    struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"copy A:\\DIST\\NONE.TXT", "File not found - A:\\DIST\\NONE.TXT"},
        {"copy A:\\NODIR\\*.*", "File not found"},
        {"copy A:\\DIST\\ONE.TXT C:\\WORK\\LOCKED.TXT", "Access denied"},
        {"copy C:\\WORK\\LOCKED.TXT C:\\WORK", "File cannot be copied onto itself"},
        {"copy", "Required parameter missing"},
        {"copy A B C", "Too many parameters"},
        {"dir", "Bad command or file name"},
        {"", "Bad command or file name"},
    };
    for (auto& c : cases) {
        EXPECT_NE(run(c.line), 0) << c.line;
        EXPECT_NE(log().find(c.why), std::string::npos) << c.line << ": " << log();
    }
    EXPECT_EQ(read_host("c/WORK/LOCKED.TXT"), "old");
}

TEST_F(Command, ACopyThatFallsShortLeavesNoFile) {
    make_file("a/DIST/BIG.DAT", std::string(200000, 'b'));
    make_file("c/WORK/OLD.DAT", "old");
    struct {
        const char* label;
        void (*fault)();
        const char* why;
    } cases[] = {
        // The full disk takes the log line too.
        {"full disk", [] { fault_disk_full_after(70000); }, ""},
        {"read error", [] { fault_read_stops_after(100000, EIO); }, "Read error - BIG.DAT"},
    };
    for (auto& c : cases) {
        c.fault();
        EXPECT_NE(run("copy A:\\DIST\\BIG.DAT"), 0) << c.label;
        faults_clear();
        EXPECT_FALSE(host_exists("c/WORK/BIG.DAT")) << c.label;
        if (*c.why) {
            EXPECT_NE(log().find(c.why), std::string::npos) << c.label << ": " << log();
        }
    }
    EXPECT_EQ(read_host("c/WORK/OLD.DAT"), "old");
}

// ---- host programs --------------------------------------------------------------

TEST_F(Command, AHostProgramRunsInTheDosDirectoryWithItsInputAndTheLog) {
    make_script("c/WORK/RUN.EXE",
                "/bin/cat > GOT.TXT\n"
                "/usr/bin/readlink -f \"$0\" > SELF.TXT\n"
                "echo \"$PATH|$COMSPEC\" > ENV.TXT\n"
                "echo to the log\n"
                "echo to standard error >&2\n"
                "exit 3\n");
    make_file("c/WORK/ANSWERS", "Y\r\nY\r\n");
    ASSERT_EQ(dos_putenv("PATH=;"), 0);
    EXPECT_EQ(run("RUN.EXE<< ANSWERS"), 3) << log();
    EXPECT_EQ(read_host("c/WORK/GOT.TXT"), "Y\r\nY\r\n");
    EXPECT_EQ(read_host("c/WORK/SELF.TXT"), host("c/WORK/RUN.EXE") + "\n") << "a script can read itself";
    EXPECT_EQ(read_host("c/WORK/ENV.TXT"), ";|C:\\COMMAND.COM\n") << "the DOS environment, not the host's";
    EXPECT_NE(log().find("to the log\n"), std::string::npos) << log();
    EXPECT_NE(log().find("to standard error\n"), std::string::npos) << log();
    // "PROG < FILE" is the same line; lower case finds the same files.
    EXPECT_EQ(run("run.exe < answers"), 3);
}

TEST_F(Command, AnElfProgramGetsItsFullPathAsArgumentZero) {
    // The shell is an ELF program that takes its commands from standard input.
    make_file("c/WORK/SHELL.EXE", read_host_file("/bin/dash"));
    ::chmod(host("c/WORK/SHELL.EXE").c_str(), 0755);
    make_file("c/WORK/CMDS", "echo \"$0\" > ARG0.TXT\nexec > FDS.TXT\n/bin/ls /proc/$$/fd\n");
    EXPECT_EQ(run("shell.exe<< cmds"), 0) << log();
    EXPECT_EQ(read_host("c/WORK/ARG0.TXT"), host("c/WORK/SHELL.EXE") + "\n");
    EXPECT_EQ(read_host("c/WORK/FDS.TXT"), "0\n1\n2\n") << "no descriptor of the installer reaches it";
}

TEST_F(Command, AProgramEndedByASignalFails) {
    make_script("c/WORK/DIE.EXE", "kill -9 $$\n");
    make_file("c/WORK/IN", "");
    EXPECT_EQ(run("DIE.EXE<< IN"), 128 + 9);
    EXPECT_NE(log().find("DIE.EXE ended by signal 9"), std::string::npos) << log();
}

TEST_F(Command, ASignalToTheInstallerStopsTheProgram) {
    make_script("c/WORK/HANG.EXE", "/bin/sleep 60\n");
    make_file("c/WORK/IN", "");
    dos_install_signal_handlers();
    pthread_t main_thread = pthread_self();
    std::thread stopper([main_thread] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pthread_kill(main_thread, SIGTERM);
    });
    auto start = std::chrono::steady_clock::now();
    int result = run("HANG.EXE<< IN");
    stopper.join();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    EXPECT_EQ(result, 128 + SIGKILL);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(dos_pending_signal(), SIGTERM) << "left for the caller, which ends the run";
    EXPECT_NE(log().find("HANG.EXE stopped: the installation is ending"), std::string::npos) << log();
}

TEST_F(Command, NothingAProgramStartedOutlivesIt) {
    // Left running, it would go on writing into the directory and the log
    // after the command was judged, and after the installer ended.
    make_script("c/WORK/BACK.EXE", "/bin/sleep 60 &\necho $! > PID.TXT\nexit 0\n");
    make_file("c/WORK/IN", "");
    EXPECT_EQ(run("BACK.EXE<< IN"), 0) << log();
    pid_t left = std::stoi(read_host("c/WORK/PID.TXT"));
    bool still = runs_on(left);
    EXPECT_FALSE(still) << "the background program is still running";
}

TEST_F(Command, AProgramDiesWithAnInstallerKilledOutright) {
    // SIGKILL or a crash leaves the installer no time to stop it.
    make_script("c/WORK/HANG.EXE", "echo $$ > PID.TXT\nexec /bin/sleep 60\n");
    make_file("c/WORK/IN", "");
    pid_t installer = fork();
    ASSERT_GE(installer, 0);
    if (installer == 0) _exit(run("HANG.EXE<< IN"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (read_host("c/WORK/PID.TXT").empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::string written = read_host("c/WORK/PID.TXT");
    ::kill(installer, SIGKILL);
    ::waitpid(installer, nullptr, 0);
    ASSERT_FALSE(written.empty()) << "the program never started";
    pid_t program = std::stoi(written);
    bool still = runs_on(program);
    EXPECT_FALSE(still) << "the program outlived the installer";
}

TEST_F(Command, WhatCannotRunSaysWhy) {
    make_file("c/WORK/IN", "N");
    make_file("c/WORK/PLAIN.TXT", "just text, neither a program nor an archive\n");
    make_file("c/WORK/NOEXEC.EXE", "#!/bin/sh\nexit 0\n");
    ::chmod(host("c/WORK/NOEXEC.EXE").c_str(), 0644);
    struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"PLAIN.TXT<< IN", "PLAIN.TXT is neither a program nor an archive"},
        {"NONE.EXE<< IN", "Bad command or file name"},
        {"PLAIN.TXT<< NOFILE", "File not found - NOFILE"},
        {"NOEXEC.EXE<< IN", "NOEXEC.EXE cannot be started: Permission denied"},
        {"A B<< IN", "Syntax error"},
        {"PROG<<", "Syntax error"},
    };
    for (auto& c : cases) {
        EXPECT_NE(run(c.line), 0) << c.line;
        EXPECT_NE(log().find(c.why), std::string::npos) << c.line << ": " << log();
    }
}

TEST_F(Command, AStartedProgramMayChangeFilesOnlyOnTheCurrentDrive) {
    if (landlock_abi() == 0) GTEST_SKIP() << "this kernel offers no Landlock";
    make_dir("outside");
    make_script("c/WORK/TRY.EXE",
                "echo in > INSIDE.TXT\n"
                "/bin/mkdir -p ../OTHER && echo in > ../OTHER/ALSO.TXT\n"
                "echo out > " + host("outside/ESCAPED.TXT") + "\n"
                "echo out > " + host("a/DIST/ESCAPED.TXT") + "\n"
                "/bin/ln -s /etc/passwd LINK\n"
                "exit 0\n");
    make_file("c/WORK/IN", "");
    run("TRY.EXE<< IN");
    EXPECT_TRUE(host_exists("c/WORK/INSIDE.TXT"));
    EXPECT_TRUE(host_exists("c/OTHER/ALSO.TXT"));
    EXPECT_FALSE(host_exists("outside/ESCAPED.TXT"));
    EXPECT_FALSE(host_exists("a/DIST/ESCAPED.TXT")) << "another drive is outside too";
    EXPECT_FALSE(host_exists("c/WORK/LINK"));
}

TEST_F(Command, AStartedProgramCannotTypeIntoATerminal) {
    // Reading stays open to it, but a terminal it opens takes no input
    // from it: the user's shell would run what it typed.
    if (landlock_abi() < 5) GTEST_SKIP() << "this kernel's Landlock does not handle device requests";
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string tty = ptsname(master);
    int slave = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    struct termios raw {};
    ASSERT_EQ(tcgetattr(slave, &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &raw), 0);  // a typed byte can be read at once
    make_script("c/WORK/TYPE.EXE",
                "/usr/bin/python3 -c 'import fcntl, os, sys, termios\n"
                "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY)\n"
                "fcntl.ioctl(fd, termios.TIOCSTI, b\"x\")' " + tty + "\n");
    make_file("c/WORK/IN", "");
    int result = run("TYPE.EXE<< IN");
    char got = 0;
    ssize_t n = ::read(slave, &got, 1);
    ::close(slave);
    ::close(master);
    EXPECT_NE(result, 0) << "the request is refused";
    EXPECT_NE(n, 1) << "the program typed into the terminal";
}

volatile sig_atomic_t signals_seen = 0;

TEST_F(Command, AStartedProgramReachesNoProcessOutsideItsSandbox) {
    // Neither by a signal (ending the installer would leave the terminal
    // and the target half done) nor through an abstract socket (a desktop
    // session's, say).
    if (landlock_abi() < 6) GTEST_SKIP() << "this kernel's Landlock does not scope signals and sockets";
    struct sigaction count {}, old {};
    count.sa_handler = [](int) { signals_seen = signals_seen + 1; };
    sigemptyset(&count.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &count, &old), 0);
    signals_seen = 0;
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    std::string name = "zelvo-test-" + std::to_string(getpid());
    sockaddr_un at {};
    at.sun_family = AF_UNIX;
    std::memcpy(at.sun_path + 1, name.data(), name.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), length), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    struct {
        const char* label;
        std::string script;
    } cases[] = {
        {"signal", "kill -USR1 " + std::to_string(getpid()) + "\n"},
        {"abstract socket", "/usr/bin/python3 -c 'import socket, sys\n"
                            "s = socket.socket(socket.AF_UNIX)\n"
                            "s.connect(\"\\0\" + sys.argv[1])' " + name + "\n"},
    };
    for (auto& c : cases) {
        make_script("c/WORK/TRY.EXE", c.script);
        make_file("c/WORK/IN", "");
        EXPECT_NE(run("TRY.EXE<< IN"), 0) << c.label << ": refused";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_EQ(signals_seen, 0) << "the program signalled the installer";
    ::close(listener);
}

TEST_F(Command, WhatAProgramMadeGetsDosNames) {
    make_script("c/WORK/MAKE.EXE",
                "echo a > lower.txt\n"
                "echo b > Mixed.Dat\n"
                "echo c > longfilename.text\n"
                "/bin/mkdir sub && echo d > sub/inner.txt\n"
                "echo e > kept.txt\n"
                "echo f > \"$(/usr/bin/printf '\\256\\342\\347.txt')\"\n"  // CP866 bytes, as a DOS program writes
                "exit 0\n");
    make_file("c/WORK/IN", "");
    make_file("c/WORK/kept.txt", "there before");  // not the program's: left as it is
    EXPECT_EQ(run("MAKE.EXE<< IN"), 0) << log();
    EXPECT_EQ(host_names("c/WORK"),
              (std::vector<std::string>{"IN", "LONGFILE.TEX", "LOWER.TXT", "MAKE.EXE", "MIXED.DAT",
                                        "SUB", "kept.txt", "ОТЧ.TXT"}));
    EXPECT_EQ(host_names("c/WORK/SUB"), std::vector<std::string>{"INNER.TXT"});
}

TEST_F(Command, WhatDosCannotShowFailsTheRun) {
    struct {
        const char* label;
        const char* script;
        const char* before;  // a file there already, or ""
        const char* why;
        std::vector<std::string> left;  // both names stay: nothing is deleted on a guess
    } cases[] = {
        {"two new names", "echo a > a.txt\necho b > A.TXT\n", "", "A.TXT and a.txt: two names that differ only by case",
         {"A.TXT", "IN", "MAKE.EXE", "a.txt"}},
        {"a new name beside an old one", "echo a > old.txt\n", "OLD.TXT",
         "OLD.TXT and old.txt: two names that differ only by case", {"IN", "MAKE.EXE", "OLD.TXT", "old.txt"}},
        {"a name DOS cannot hold", "echo a > 'a+b.txt'\n", "", "a+b.txt: no DOS name", {"IN", "MAKE.EXE", "a+b.txt"}},
        // Made without Landlock, which refuses to make them at all:
        {"a link", "/bin/ln -s IN link.txt\n", "", "link.txt: a link or special file, removed", {"IN", "MAKE.EXE"}},
        {"a FIFO", "/usr/bin/mkfifo PIPE\n", "", "PIPE: a link or special file, removed", {"IN", "MAKE.EXE"}},
    };
    for (auto& c : cases) {
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        make_file("c/WORK/IN", "");
        if (*c.before) make_file(std::string("c/WORK/") + c.before, "old");
        make_script("c/WORK/MAKE.EXE", std::string(c.script) + "exit 0\n");
        host_calls.spawn = spawn_unconfined;
        EXPECT_NE(run("MAKE.EXE<< IN"), 0) << c.label;
        host_calls_restore();
        EXPECT_NE(log().find(c.why), std::string::npos) << c.label << ": " << log();
        EXPECT_EQ(host_names("c/WORK"), c.left) << c.label;
    }
}

// ---- archives extracted in-process ----------------------------------------------

class CommandArchive : public Command {
protected:
    // The archive `items` with `stub` in front, as C:\WORK\PACK.EXE.
    void make_archive(const std::vector<ArchiveItem>& items, const std::string& stub = "", bool tar = false) {
        std::string packed = host("pack.arc");
        ASSERT_EQ(tar ? write_tar(packed, items) : write_zip(packed, items), 0);
        write_with_stub(host("c/WORK/PACK.EXE"), stub, packed);
    }
    int unpack(char answer) {
        make_file("c/WORK/ECHO.ECH", std::string(1, answer) + "\r\n");
        return run("PACK.EXE<< echo.ech");
    }
    std::vector<std::string> work_names() const {
        std::vector<std::string> names;
        for (const std::string& n : host_names("c/WORK"))
            if (n != "PACK.EXE" && n != "ECHO.ECH" && n != "INS_INFO.$$$") names.push_back(n);
        return names;
    }
};

TEST_F(CommandArchive, AZipBehindAStubOfAnyKindIsExtracted) {
    std::vector<ArchiveItem> items = {file_item("readme.txt", "read me"),
                                      other_item("sub/", ArchiveItem::directory),
                                      file_item("sub/deeper/data.dbf", "table", 700000000),
                                      file_item("dos\\style.txt", "backslashes")};
    for (std::string stub : {std::string(), mz_stub(20 * 1024), std::string(3000, '\0')}) {
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        make_archive(items, stub);
        EXPECT_EQ(unpack('N'), 0) << stub.size() << ": " << log();
        EXPECT_EQ(work_names(), (std::vector<std::string>{"DOS", "README.TXT", "SUB"}));
        EXPECT_EQ(read_host("c/WORK/SUB/DEEPER/DATA.DBF"), "table");
        EXPECT_EQ(read_host("c/WORK/DOS/STYLE.TXT"), "backslashes");
        struct stat st {};
        ::stat(host("c/WORK/SUB/DEEPER/DATA.DBF").c_str(), &st);
        EXPECT_EQ(st.st_mtime, 700000000) << "the entry's date";
    }
}

TEST_F(CommandArchive, TheFirstLetterOfTheInputAnswersEveryReplaceQuestion) {
    for (char answer : {'Y', 'N', 'y', 'A'}) {
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        make_file("c/WORK/ONE.TXT", "old one");
        make_file("c/WORK/SUB/TWO.TXT", "old two");
        make_archive({file_item("ONE.TXT", "new one"), file_item("SUB/TWO.TXT", "new two"),
                      file_item("THREE.TXT", "new three")});
        EXPECT_EQ(unpack(answer), 0) << answer;
        bool replace = answer == 'Y' || answer == 'y';
        EXPECT_EQ(read_host("c/WORK/ONE.TXT"), replace ? "new one" : "old one") << answer;
        EXPECT_EQ(read_host("c/WORK/SUB/TWO.TXT"), replace ? "new two" : "old two") << answer;
        EXPECT_EQ(read_host("c/WORK/THREE.TXT"), "new three") << answer;
    }
}

TEST_F(CommandArchive, AnEntryThatWouldLeaveTheDirectoryRefusesTheWholeArchive) {
    struct {
        const char* label;
        ArchiveItem bad;
        bool tar = false;
    } cases[] = {
        {"climbs", file_item("../../evil", "evil")},
        {"climbs inside", file_item("SUB/../../evil", "evil")},
        {"absolute", file_item("/tmp/evil", "evil")},
        {"absolute DOS", file_item("\\evil", "evil")},
        {"drive", file_item("C:EVIL", "evil")},
        {"symbolic link", other_item("LINK", ArchiveItem::symlink, "/etc/passwd")},
        {"hard link", other_item("HARD", ArchiveItem::hardlink, "GOOD.TXT"), true},
        {"device", other_item("DEV", ArchiveItem::fifo), true},
        // Far past any path DOS holds; walking it would take minutes.
        {"too long for DOS", file_item([] {
             std::string deep;
             for (int i = 0; i < 100; ++i) deep += "D/";
             return deep + "F.TXT";
         }(), "deep"), true},
    };
    for (auto& c : cases) {
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        make_archive({file_item("GOOD.TXT", "fine"), c.bad, file_item("LAST.TXT", "fine")}, "", c.tar);
        EXPECT_NE(unpack('Y'), 0) << c.label;
        EXPECT_EQ(work_names(), std::vector<std::string>{}) << c.label << ": nothing written at all";
        EXPECT_FALSE(host_exists("evil") || host_exists("c/evil") || host_exists("c/EVIL")) << c.label;
        EXPECT_NE(log().find("refused"), std::string::npos) << c.label << ": " << log();
    }
}

TEST_F(CommandArchive, EntriesThatMeetOnOneDosNameRefuseTheWholeArchive) {
    // Either entry would be lost while the unpack passed for whole.
    struct {
        const char* label;
        std::vector<ArchiveItem> items;
    } cases[] = {
        {"cut to 8.3", {file_item("longname1.txt", "one"), file_item("longname2.txt", "two")}},
        {"case", {file_item("read.txt", "one"), file_item("READ.TXT", "two")}},
        {"a directory, then a file", {other_item("SUB/", ArchiveItem::directory), file_item("sub", "file")}},
        {"a file, then a directory below it", {file_item("SUB", "file"), file_item("sub/x.txt", "x")}},
        {"a file below, then a file of the directory's name", {file_item("sub/x.txt", "x"), file_item("SUB", "file")}},
    };
    for (auto& c : cases) {
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        make_archive(c.items);
        for (char answer : {'Y', 'N'}) {
            EXPECT_NE(unpack(answer), 0) << c.label;
            EXPECT_EQ(work_names(), std::vector<std::string>{}) << c.label << ": nothing written at all";
        }
        EXPECT_NE(log().find("meet on one DOS name"), std::string::npos) << c.label << ": " << log();
    }
    // One directory named twice, and named again by its files, is one directory.
    make_archive({other_item("SUB/", ArchiveItem::directory), file_item("sub/a.txt", "a"),
                  other_item("sub/", ArchiveItem::directory), file_item("SUB/B.TXT", "b")});
    EXPECT_EQ(unpack('Y'), 0) << log();
    EXPECT_EQ(host_names("c/WORK/SUB"), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(CommandArchive, CyrillicNamesFromDosAndFromLinuxInAnyLocale) {
    // A ZIP made under DOS holds its names as CP866 bytes; Info-ZIP on
    // Linux writes UTF-8. The installer runs in a UTF-8 locale, the tests
    // in "C".
    make_file("linux/счет.txt", "linux");
    ProgramResult r = run_program("/usr/bin/env", {"LC_ALL=C.UTF-8", "/usr/bin/zip", "-q", host("utf.zip"), "счет.txt"},
                                  host("linux"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(write_zip(host("dos.zip"), {file_item("\xAE\xE2\xE7\xA5\xE2.txt", "dos")}), 0);  // "отчет.txt" in CP866
    struct LocaleBack {
        ~LocaleBack() { std::setlocale(LC_ALL, "C"); }
    } back;
    for (const char* locale : {"C.UTF-8", "C"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        write_with_stub(host("c/WORK/PACK.EXE"), "", host("dos.zip"));
        EXPECT_EQ(unpack('Y'), 0) << locale;
        write_with_stub(host("c/WORK/PACK.EXE"), "", host("utf.zip"));
        EXPECT_EQ(unpack('Y'), 0) << locale;
        EXPECT_EQ(work_names(), (std::vector<std::string>{"ОТЧЕТ.TXT", "СЧЕТ.TXT"})) << locale;
    }
}

TEST_F(CommandArchive, AnArchiveNeverWritesOverItself) {
    make_archive({file_item("PACK.EXE", "inside"), file_item("OTHER.TXT", "other")});
    std::string packed = read_host("c/WORK/PACK.EXE");
    EXPECT_NE(unpack('Y'), 0);
    EXPECT_EQ(read_host("c/WORK/PACK.EXE"), packed);
    EXPECT_NE(log().find("PACK.EXE is the archive itself"), std::string::npos) << log();
    EXPECT_EQ(unpack('N'), 0) << "kept, as asked";
    EXPECT_EQ(read_host("c/WORK/OTHER.TXT"), "other");
}

TEST_F(CommandArchive, AnLhaArchiveBehindAnMzStubIsExtracted) {
    make_dir("lha/SUB");
    make_file("lha/FILE1.TXT", "first file");
    make_file("lha/SUB/INNER.TXT", std::string(5000, 'i'));
    ProgramResult r = run_program("/usr/bin/lha", {"a", host("pack.lzh"), "FILE1.TXT", "SUB/INNER.TXT"}, host("lha"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    write_with_stub(host("c/WORK/PACK.EXE"), mz_stub(20 * 1024), host("pack.lzh"));
    EXPECT_EQ(unpack('N'), 0) << log();
    EXPECT_EQ(read_host("c/WORK/FILE1.TXT"), "first file");
    EXPECT_EQ(read_host("c/WORK/SUB/INNER.TXT"), std::string(5000, 'i'));
}

TEST_F(CommandArchive, ADamagedArchiveFailsAndLeavesNoPartialFile) {
    make_archive({file_item("BIG.DAT", noise(300000))});
    std::string packed = read_host("c/WORK/PACK.EXE");
    packed[packed.size() / 2] ^= 0x55;  // inside the compressed data
    make_file("c/WORK/PACK.EXE", packed);
    EXPECT_NE(unpack('Y'), 0);
    EXPECT_EQ(work_names(), std::vector<std::string>{});
}

TEST_F(CommandArchive, AFullDiskOrAShortReadLeavesNoPartialFile) {
    make_archive({file_item("SMALL.TXT", "small"), file_item("BIG.DAT", noise(300000))});
    struct {
        const char* label;
        void (*fault)();
    } cases[] = {
        {"full disk", [] { fault_disk_full_after(100000); }},
        {"short read", [] { fault_read_stops_after(150000, EIO); }},
    };
    for (auto& c : cases) {
        fs::remove(host("c/WORK/SMALL.TXT"));
        make_file("c/WORK/ECHO.ECH", "Y\r\n");
        c.fault();
        EXPECT_NE(run("PACK.EXE<< ECHO.ECH"), 0) << c.label;
        faults_clear();
        EXPECT_FALSE(host_exists("c/WORK/BIG.DAT")) << c.label;
    }
}

}  // namespace


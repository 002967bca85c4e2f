// The command processor: the built-in copy, host programs started without
// a shell in the sandbox (standard input, argument 0, directory, result,
// what they may reach, what of their output is taken in), and archives
// extracted in-process (stubs in front, the answer letter, refused
// entries, damaged and foreign files). The sandbox's escapes are
// test_sandbox.cpp's, DOS programs test_dos_programs.cpp's.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <thread>
#include <clocale>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "host/sandbox.h"
#include "shell/command.h"
#include "tests/support/archive_bombs.h"
#include "tests/support/archive_cases.h"
#include "tests/support/archive_files.h"
#include "tests/support/archive_yields.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/run_program.h"
#include "text/cp866.h"

namespace fs = std::filesystem;

namespace {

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
        // Drives count from 0 for A, so 2 is C. Relative names in the command lines below are
        // therefore looked up in C:\WORK.
        ASSERT_EQ(dos_set_drive(2), 0);
        ASSERT_EQ(dos_chdir("\\WORK"), 0);
    }
    // The scripts are given execute bits here; the test for kit files without them makes its own
    // file.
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
    // Targets and sources are made anew for each line, so a file left by the line before cannot
    // satisfy the check of the next.
    for (auto& c : cases) {
        fs::remove_all(host("c/OUT"));
        fs::remove_all(host("c/WORK"));
        fs::remove(host("c/NEW.TXT"));
        make_dir("c/OUT");
        make_dir("c/WORK");
        make_file("a/DIST/ONE.TXT", "data");
        make_file("a/DIST/TWO.DAT", "data");
        make_file("a/DIST/HIDDEN.SYS", "hidden");
        // The hidden attribute is kept in an extended attribute. On a file system without them
        // HIDDEN.SYS is an ordinary file and would rightly be copied, so both the setting and the
        // check depend on this.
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
    // The two entries are the access and the modification time, in seconds since 1970. The date
    // lies far back, so a copy stamped with the present time cannot pass.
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
    // Read-only is set through the DOS layer, so the third line below is refused by DOS rules even
    // where the host user could write the file.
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
    // The limits of 70000 and 100000 bytes both fall inside the 200000 of this file, so in each
    // case part of the target has been written when the fault strikes.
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
        // The faults are lifted before anything is checked, so that they cannot disturb the look
        // at the result.
        faults_clear();
        EXPECT_FALSE(host_exists("c/WORK/BIG.DAT")) << c.label;
        // An empty reason means that no log line is expected, since the log lies on the same full
        // disk.
        if (*c.why) {
            EXPECT_NE(log().find(c.why), std::string::npos) << c.label << ": " << log();
        }
    }
    EXPECT_EQ(read_host("c/WORK/OLD.DAT"), "old");
}

// ---- host programs --------------------------------------------------------------

TEST_F(Command, AHostProgramRunsInADirectoryOfItsOwnWithItsInputAndTheLog) {
    SKIP_WITHOUT_SANDBOX();
    // The listing is taken into a variable before SEEN.TXT is opened; redirecting ls straight into
    // the file would put that file in its own listing. The tools have full paths because PATH is
    // set to a lone semicolon below.
    make_script("c/WORK/RUN.EXE",
                "SEEN=$(/bin/ls -A) && echo \"$SEEN\" > SEEN.TXT\n"
                "/bin/cat > GOT.TXT\n"
                "/usr/bin/readlink -f \"$0\" > SELF.TXT\n"
                "/bin/pwd > CWD.TXT\n"
                "echo \"$PATH|$COMSPEC\" > ENV.TXT\n"
                "echo to the log\n"
                "echo to standard error >&2\n"
                "exit 0\n");
    make_file("c/WORK/ANSWERS", "Y\r\nY\r\n");
    make_file("c/WORK/OTHER.TXT", "not the program's");
    ASSERT_EQ(dos_putenv("PATH=;"), 0);
    EXPECT_EQ(run("RUN.EXE<< ANSWERS"), 0) << log();
    EXPECT_EQ(read_host("c/WORK/SEEN.TXT"), "ANSWERS\nRUN.EXE\n") << "its own file and its input, nothing else";
    EXPECT_EQ(read_host("c/WORK/GOT.TXT"), "Y\r\nY\r\n");
    EXPECT_EQ(read_host("c/WORK/SELF.TXT"), "/dos/C/WORK/RUN.EXE\n") << "a script can read itself";
    EXPECT_EQ(read_host("c/WORK/CWD.TXT"), "/dos/C/WORK\n") << "the drive and directory it expects";
    EXPECT_EQ(read_host("c/WORK/ENV.TXT"), ";|C:\\COMMAND.COM\n") << "the DOS environment, not the host's";
    EXPECT_NE(log().find("to the log\n"), std::string::npos) << log();
    EXPECT_NE(log().find("to standard error\n"), std::string::npos) << log();
    // What the program made now lies beside the files that were there. OTHER.TXT, which the
    // program could not see, has stayed.
    EXPECT_EQ(host_names("c/WORK"), (std::vector<std::string>{"ANSWERS", "CWD.TXT", "ENV.TXT", "GOT.TXT",
                                                              "OTHER.TXT", "RUN.EXE", "SEEN.TXT", "SELF.TXT"}));
    EXPECT_EQ(scratch_folders_left(), std::vector<std::string>{}) << "its directory goes with it";
    // "PROG < FILE" is the same line; lower case finds the same files. A
    // program that fails is not taken at its word: nothing it made is
    // taken in.
    make_script("c/WORK/FAIL.EXE", "echo half > HALF.TXT\nexit 3\n");
    // The exit code comes back unchanged, and both names are found although they are written in
    // lower case.
    EXPECT_EQ(run("fail.exe < answers"), 3);
    EXPECT_FALSE(host_exists("c/WORK/HALF.TXT"));
}

TEST_F(Command, AnElfProgramGetsItsFullPathAsArgumentZero) {
    SKIP_WITHOUT_SANDBOX();
    // The shell is an ELF program that takes its commands from standard input.
    make_file("c/WORK/SHELL.EXE", read_host_file("/bin/dash"));
    ::chmod(host("c/WORK/SHELL.EXE").c_str(), 0755);
    // The shell first turns its own output to FDS.TXT and then has ls list the shell's descriptors
    // by way of $$. Listing the descriptors of ls itself would add the one it holds open on the
    // directory. What remains is 0 for the commands, 1 for the file and 2 for errors.
    make_file("c/WORK/CMDS", "echo \"$0\" > ARG0.TXT\nexec > FDS.TXT\n/bin/ls /proc/$$/fd\n");
    EXPECT_EQ(run("shell.exe<< cmds"), 0) << log();
    EXPECT_EQ(read_host("c/WORK/ARG0.TXT"), "/dos/C/WORK/SHELL.EXE\n");
    EXPECT_EQ(read_host("c/WORK/FDS.TXT"), "0\n1\n2\n") << "no descriptor of the installer reaches it";
}

TEST_F(Command, AKitFileWithoutExecuteBitsRuns) {
    // Kits come out of ZIP files, FAT images and CDs with mode 0644.
    SKIP_WITHOUT_SANDBOX();
    make_file("c/WORK/PLAIN.EXE", "#!/bin/sh\necho ran > RAN.TXT\n");
    ::chmod(host("c/WORK/PLAIN.EXE").c_str(), 0644);
    make_file("c/WORK/IN", "N");
    EXPECT_EQ(run("PLAIN.EXE<< IN"), 0) << log();
    EXPECT_EQ(read_host("c/WORK/RAN.TXT"), "ran\n");
}

TEST_F(Command, AProgramEndedByASignalFails) {
    SKIP_WITHOUT_SANDBOX();
    make_script("c/WORK/DIE.EXE", "echo half > HALF.TXT\nkill -9 $$\n");
    make_file("c/WORK/IN", "");
    // The same result, 128 + 9 = 137, is expected with and without the sandbox, and so is the loss
    // of HALF.TXT: the unconfined run does not bring in the output of a failed program either.
    for (bool unconfined : {false, true}) {
        {
            CommandSetup setup;
            setup.unconfined_programs = unconfined;
            command_setup(setup);
        }
        EXPECT_EQ(run("DIE.EXE<< IN"), 128 + 9) << unconfined;
        EXPECT_FALSE(host_exists("c/WORK/HALF.TXT")) << unconfined;
    }
    // Without the sandbox in between the installer sees the signal itself.
    EXPECT_NE(log().find("DIE.EXE ended by signal 9"), std::string::npos) << log();
}

TEST_F(Command, ASignalToTheInstallerStopsTheProgram) {
    SKIP_WITHOUT_SANDBOX();
    make_script("c/WORK/HANG.EXE", "/bin/sleep 60\n");
    make_file("c/WORK/IN", "");
    host_install_signal_handlers();
    // The signal is aimed at this thread, the one waiting for the program. Sent to the process as
    // a whole it could be delivered to the stopper thread and leave the wait undisturbed.
    pthread_t main_thread = pthread_self();
    std::thread stopper([main_thread] {
        // The pause gives the program time to start, so that the signal meets a running program
        // and not the preparations for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pthread_kill(main_thread, SIGTERM);
    });
    auto start = std::chrono::steady_clock::now();
    int result = run("HANG.EXE<< IN");
    stopper.join();
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    // The program is reported as ended by SIGKILL, 128 + 9 = 137, although the installer got
    // SIGTERM: the installer's signal is not passed on as it came.
    EXPECT_EQ(result, 128 + SIGKILL);
    // The script sleeps for 60 seconds, so ending within 20 shows that it was stopped and not
    // waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_EQ(host_pending_signal(), SIGTERM) << "left for the caller, which ends the run";
    EXPECT_NE(log().find("HANG.EXE stopped: the installation is ending"), std::string::npos) << log();
}

TEST_F(Command, NothingAProgramStartedOutlivesIt) {
    // Left running, it would go on writing into the directory and the log
    // after the command was judged, and after the installer ended.
    SKIP_WITHOUT_SANDBOX();
    // The token serves twice: it is the argument sleep takes as its time, and the mark by which
    // the process is found again afterwards.
    std::string token = sleep_token(60);
    make_script("c/WORK/BACK.EXE", "/bin/sleep " + token + " &\nexit 0\n");
    make_file("c/WORK/IN", "");
    // The result is not looked at; the test is only about what is still running once the command
    // has returned.
    run("BACK.EXE<< IN");
    bool still = runs_on(token);
    EXPECT_FALSE(still) << "the background program is still running";
}

TEST_F(Command, AProgramDiesWithAnInstallerKilledOutright) {
    // SIGKILL or a crash leaves the installer no time to stop it.
    SKIP_WITHOUT_SANDBOX();
    std::string token = sleep_token(60);
    // With exec the sleep takes the place of the script's shell, so the process looked for is the
    // program itself.
    make_script("c/WORK/HANG.EXE", "exec /bin/sleep " + token + "\n");
    make_file("c/WORK/IN", "");
    pid_t installer = fork();
    ASSERT_GE(installer, 0);
    // The child plays the installer. It leaves with _exit, so it runs no destructors or exit
    // handlers of the test program and cannot clean up the tree the parent still uses.
    if (installer == 0) _exit(run("HANG.EXE<< IN"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processes_with(token).empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Whether the program ever ran is noted before the kill and asserted only after the child has
    // been reaped. Asserting at once would leave the child running when the test fails.
    bool started = !processes_with(token).empty();
    ::kill(installer, SIGKILL);
    ::waitpid(installer, nullptr, 0);
    ASSERT_TRUE(started) << "the program never started";
    bool still = runs_on(token);
    EXPECT_FALSE(still) << "the program outlived the installer";
}

TEST_F(Command, WhatCannotRunSaysWhy) {
    make_file("c/WORK/IN", "N");
    make_file("c/WORK/PLAIN.TXT", "just text, neither a program nor an archive\n");
    // Each line fails at another point: a file of no known kind, no such program, no such input
    // file, more than one word before the input sign, and nothing after it.
    struct {
        const char* line;
        const char* why;
    } cases[] = {
        {"PLAIN.TXT<< IN", "PLAIN.TXT is neither a program nor an archive"},
        {"NONE.EXE<< IN", "Bad command or file name"},
        {"PLAIN.TXT<< NOFILE", "File not found - NOFILE"},
        {"A B<< IN", "Syntax error"},
        {"PROG<<", "Syntax error"},
    };
    for (auto& c : cases) {
        EXPECT_NE(run(c.line), 0) << c.line;
        EXPECT_NE(log().find(c.why), std::string::npos) << c.line << ": " << log();
    }
}

TEST_F(Command, AStartedProgramWritesOnlyItsOwnDirectory) {
    SKIP_WITHOUT_SANDBOX();
    make_dir("outside");
    make_file("c/WORK/OLD.TXT", "old");
    // The script tries host paths outside its directory and then exits with 0 whatever became of
    // them, so its output is taken in and the checks show what got through.
    make_script("c/WORK/TRY.EXE",
                "echo in > INSIDE.TXT\n"
                "/bin/mkdir -p ../OTHER && echo in > ../OTHER/ALSO.TXT\n"
                "echo out > " + host("outside/ESCAPED.TXT") + "\n"
                "echo out > " + host("a/DIST/ESCAPED.TXT") + "\n"
                "echo out > " + host("c/WORK/OLD.TXT") + "\n"
                "/bin/rm -f " + host("c/WORK/IN") + "\n"
                "exit 0\n");
    make_file("c/WORK/IN", "");
    EXPECT_EQ(run("TRY.EXE<< IN"), 0) << log();
    EXPECT_TRUE(host_exists("c/WORK/INSIDE.TXT"));
    // The script may well have made this file where it ran, but only what lies in its own
    // directory is brought back to the drive.
    EXPECT_FALSE(host_exists("c/OTHER/ALSO.TXT")) << "not even the rest of its own drive";
    EXPECT_FALSE(host_exists("outside/ESCAPED.TXT"));
    EXPECT_FALSE(host_exists("a/DIST/ESCAPED.TXT")) << "another drive is outside too";
    EXPECT_EQ(read_host("c/WORK/OLD.TXT"), "old");
    EXPECT_TRUE(host_exists("c/WORK/IN"));
}

TEST_F(Command, WhatAProgramMadeIsTakenInUnderDosNamesAsTheAnswerSays) {
    SKIP_WITHOUT_SANDBOX();
    // The directory is built anew for each answer, so that files replaced or added under one
    // cannot decide the outcome under the other.
    for (char answer : {'N', 'Y'}) {
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        // The names exercise the change to DOS form: lower case is raised, longfilename.text is
        // cut to LONGFILE.TEX, and the three octal bytes are CP866 letters that arrive on the host
        // as ОТЧ in UTF-8. The files kept.txt and sub/old.txt meet ones that already exist under
        // upper-case names.
        make_script("c/WORK/MAKE.EXE",
                    "echo a > lower.txt\n"
                    "echo b > Mixed.Dat\n"
                    "echo c > longfilename.text\n"
                    "/bin/mkdir sub && echo d > sub/inner.txt\n"
                    "echo new > kept.txt\n"
                    "echo new > sub/old.txt\n"
                    "echo f > \"$(/usr/bin/printf '\\256\\342\\347.txt')\"\n"
                    "exit 0\n");
        make_file("c/WORK/IN", std::string(1, answer) + "\r\n");
        make_file("c/WORK/KEPT.TXT", "there before");
        make_file("c/WORK/SUB/OLD.TXT", "there before");
        EXPECT_EQ(run("MAKE.EXE<< IN"), 0) << answer << ": " << log();
        EXPECT_EQ(host_names("c/WORK"), (std::vector<std::string>{"IN", "KEPT.TXT", "LONGFILE.TEX", "LOWER.TXT",
                                                                  "MAKE.EXE", "MIXED.DAT", "SUB", "ОТЧ.TXT"}))
            << answer;
        EXPECT_EQ(host_names("c/WORK/SUB"), (std::vector<std::string>{"INNER.TXT", "OLD.TXT"})) << answer;
        // The answer decides only about files that were there before; INNER.TXT is new and comes
        // in under either answer.
        std::string expected = answer == 'Y' ? "new\n" : "there before";
        EXPECT_EQ(read_host("c/WORK/KEPT.TXT"), expected) << answer;
        EXPECT_EQ(read_host("c/WORK/SUB/OLD.TXT"), expected) << answer;
        EXPECT_EQ(read_host("c/WORK/SUB/INNER.TXT"), "d\n") << answer;
    }
    EXPECT_NE(log().find("  kept: KEPT.TXT"), std::string::npos) << log();
    EXPECT_NE(log().find("  extracted: SUB\\INNER.TXT"), std::string::npos) << log();
}

TEST_F(Command, WhatAProgramMadeComesInAsPlainDosFiles) {
    // Set-user-ID bits, the program's owner and its extended attributes
    // stay behind; the DOS attributes and the date come along.
    SKIP_WITHOUT_SANDBOX();
    // Each file carries one thing to be dropped or translated: the set-user-ID bit, the attribute
    // value 0x02 that stands for hidden, a mode without write permission that must become
    // read-only, and a directory its owner cannot write to.
    make_script("c/WORK/MAKE.EXE",
                "echo s > SETUID.EXE && /bin/chmod 4755 SETUID.EXE\n"
                "echo h > HIDDEN.TXT && /usr/bin/touch -d 2001-02-03T04:05:06 HIDDEN.TXT\n"
                "echo r > RDONLY.TXT && /bin/chmod 0444 RDONLY.TXT\n"
                "/bin/mkdir -m 0500 SHUT\n"
                "/usr/bin/python3 -c 'import os\n"
                "os.setxattr(\"HIDDEN.TXT\", \"user.DOSATTRIB\", b\"0x02\")\n"
                "os.setxattr(\"SETUID.EXE\", \"user.other\", b\"kept?\")'\n"
                "/usr/bin/id -u > UID.TXT\n");
    make_file("c/WORK/IN", "Y");
    if (!has_xattrs()) GTEST_SKIP() << "this file system keeps no user extended attributes";
    EXPECT_EQ(run("MAKE.EXE<< IN"), 0) << log();
    // A file made in the ordinary way shows which mode the current umask gives, so the comparison
    // below does not depend on the user's settings.
    make_file("probe");
    struct stat fresh {}, st {};
    ASSERT_EQ(::stat(host("probe").c_str(), &fresh), 0);  // as the DOS layer's own new files come
    ASSERT_EQ(::stat(host("c/WORK/SETUID.EXE").c_str(), &st), 0);
    // Masking with 07777 keeps the set-user-ID bit in the comparison, and masking the other side
    // with 0666 asks for no execute bits: the 4755 given by the script must leave neither behind.
    EXPECT_EQ(st.st_mode & 07777, fresh.st_mode & 0666) << std::oct << st.st_mode;
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(::getxattr(host("c/WORK/SETUID.EXE").c_str(), "user.other", nullptr, 0), -1);
    unsigned attr = 0;
    ASSERT_EQ(dos_get_attr("C:\\WORK\\HIDDEN.TXT", &attr), 0);
    EXPECT_EQ(attr, DOS_A_HIDDEN);
    ASSERT_EQ(::stat(host("c/WORK/HIDDEN.TXT").c_str(), &st), 0);
    struct tm when {};
    localtime_r(&st.st_mtime, &when);
    // Years count from 1900, so 101 is 2001. The date given is in February, so a difference of
    // time zones cannot move it into another year.
    EXPECT_EQ(when.tm_year, 101);
    ASSERT_EQ(dos_get_attr("C:\\WORK\\RDONLY.TXT", &attr), 0);
    EXPECT_EQ(attr, DOS_A_RDONLY);
    EXPECT_TRUE(host_exists("c/WORK/SHUT"));
    // An installer running as root hands the program to an ordinary user.
    EXPECT_EQ(read_host("c/WORK/UID.TXT"), geteuid() == 0 ? "65534\n" : std::to_string(geteuid()) + "\n");
}

TEST_F(Command, WhatIsNoDosFileRefusesTheWholeOutput) {
    SKIP_WITHOUT_SANDBOX();
    struct {
        const char* label;
        const char* script;
        const char* why;
        const char* entry;  // named for the message, or ""
    } cases[] = {
        {"two names", "echo a > a.txt\necho b > A.TXT\n", "A.TXT and a.txt: two names that differ only by case", ""},
        {"two names below", "/bin/mkdir SUB\necho a > SUB/a.txt\necho b > SUB/A.TXT\n",
         "A.TXT and a.txt: two names that differ only by case", ""},
        {"a name DOS cannot hold", "echo a > 'a+b.txt'\n", "a+b.txt: no DOS name", ""},
        {"a link", "echo a > GOOD.TXT\n/bin/ln -s /etc/passwd link.txt\n", "link.txt: a link, no DOS file", "link.txt"},
        {"a link below", "/bin/mkdir SUB\n/bin/ln -s .. SUB/up\n", "SUB/up: a link, no DOS file", "SUB\\up"},
        {"a FIFO", "/usr/bin/mkfifo PIPE\n", "PIPE: a FIFO, no DOS file", "PIPE"},
        {"a socket", "/usr/bin/python3 -c 'import socket; socket.socket(socket.AF_UNIX).bind(\"SOCK\")'\n",
         "SOCK: a socket, no DOS file", "SOCK"},
        // What DOS opens as a device, in any directory, in any case.
        {"a device's name", "echo a > CON\n", "CON: a DOS device name, no DOS file", "CON"},
        {"a device's name with an extension", "echo a > nul.txt\n", "nul.txt: a DOS device name, no DOS file",
         "nul.txt"},
        {"a device's name below", "/bin/mkdir SUB\necho a > SUB/Lpt1.dat\n", "SUB/Lpt1.dat: a DOS device name",
         "SUB\\Lpt1.dat"},
        {"a numbered device", "echo a > com9\n", "com9: a DOS device name", "com9"},
        {"the clock", "echo a > 'CLOCK$'\n", "CLOCK$: a DOS device name", "CLOCK$"},
        {"AUX", "echo a > aux.c\n", "aux.c: a DOS device name", "aux.c"},
        {"PRN", "/bin/mkdir PRN\n", "PRN: a DOS device name", "PRN"},
        // The installer's own: a program run in the drive's root would
        // replace the live log.
        {"the log", "echo forged > 'ins_info.$$$'\n", "ins_info.$$$: a name of the installer's own", "ins_info.$$$"},
        {"the journal", "echo forged > 'INS_JRNL.$$$'\n", "a name of the installer's own", "INS_JRNL.$$$"},
        {"what the journal keeps", "echo forged > INS_KEEP.001\n", "a name of the installer's own", "INS_KEEP.001"},
        {"the receipt", "echo forged > 'INS_LIST.$$$'\n", "a name of the installer's own", "INS_LIST.$$$"},
    };
    for (auto& c : cases) {
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        make_file("c/WORK/IN", "Y");
        // AFIRST.TXT is a good file made in each case. It must not appear on the drive either,
        // which shows that the whole output is looked through before the first file is taken in.
        make_script("c/WORK/MAKE.EXE", std::string("echo ok > AFIRST.TXT\n") + c.script + "exit 0\n");
        EXPECT_NE(run("MAKE.EXE<< IN"), 0) << c.label;
        EXPECT_NE(log().find(c.why), std::string::npos) << c.label << ": " << log();
        EXPECT_EQ(host_names("c/WORK"), (std::vector<std::string>{"IN", "MAKE.EXE"})) << c.label << ": nothing taken in";
        // Cases with an entry count as a refusal for files that are not DOS files. Clashing names
        // and names DOS cannot hold fail the command without setting a refusal.
        EXPECT_EQ(command_refusal(), *c.entry ? COMMAND_NOT_DOS_FILES : COMMAND_NOT_REFUSED) << c.label;
        EXPECT_STREQ(run_command_failed_entry(), c.entry) << c.label;
    }
}

TEST_F(Command, NamesThatOnlyLookLikeDevicesOrTheInstallersAreTakenIn) {
    SKIP_WITHOUT_SANDBOX();
    make_file("c/WORK/IN", "Y");
    // These names pass because the match is on the whole name: CONS merely begins like a device,
    // LPT0 and COM10 lie outside the numbered ones, and the last two share only their base name
    // with the installer's files.
    make_script("c/WORK/MAKE.EXE",
                "for n in CONS CONFIG.SYS LPT0 COM10 NULL.TXT XCON INS_INFO.TXT INS_LIST.BAK; do echo $n > $n; done\n");
    EXPECT_EQ(run("MAKE.EXE<< IN"), 0) << log();
    EXPECT_EQ(host_names("c/WORK"), (std::vector<std::string>{"COM10", "CONFIG.SYS", "CONS", "IN", "INS_INFO.TXT",
                                                              "INS_LIST.BAK", "LPT0", "MAKE.EXE", "NULL.TXT", "XCON"}));
}

TEST_F(Command, WithoutASandboxNoProgramRunsUnlessTheKitIsTrusted) {
    make_script("c/WORK/RUN.EXE", "echo ran > RAN.TXT\n");
    make_file("c/WORK/IN", "");
    struct {
        const char* label;
        void (*fault)();
        const char* cause;
    } cases[] = {
        {"no bubblewrap", [] { host_calls.stat = [](const char* path, struct stat* st) {
             // Only lookups with bwrap in the path fail, so the script and its input are still
             // found and the missing sandbox is the one thing wrong.
             if (std::strstr(path, "bwrap")) {
                 errno = ENOENT;
                 return -1;
             }
             return ::stat(path, st);
         }; }, "bubblewrap (bwrap) is not installed"},
        {"no sandbox made", [] { host_calls.spawn = [](const HostSpawn*) -> pid_t {
             errno = EPERM;
             return -1;
         }; }, "bubblewrap cannot be started"},
    };
    for (auto& c : cases) {
        // The processor is reset before each case, so that the refusal read below belongs to this
        // case and not to the one before.
        command_reset();
        c.fault();
        EXPECT_NE(run("RUN.EXE<< IN"), 0) << c.label;
        host_calls_restore();
        EXPECT_FALSE(host_exists("c/WORK/RAN.TXT")) << c.label;
        EXPECT_EQ(command_refusal(), COMMAND_NO_SANDBOX) << c.label;
        EXPECT_NE(log().find(std::string("RUN.EXE not started: no sandbox can be made here (") + c.cause),
                  std::string::npos)
            << c.label << ": " << log();
        EXPECT_NE(command_refusal_line().find(c.cause), std::string::npos) << command_refusal_line();
        EXPECT_NE(command_refusal_line().find("--unconfined-programs"), std::string::npos) << command_refusal_line();
    }
    // A kit the user trusts runs without one.
    cases[0].fault();
    // The first fault is in force again here, so the program runs because of this setting and not
    // because a sandbox was found after all.
    CommandSetup setup;
    setup.unconfined_programs = true;
    command_setup(setup);
    EXPECT_EQ(run("RUN.EXE<< IN"), 0) << log();
    host_calls_restore();
    EXPECT_EQ(read_host("c/WORK/RAN.TXT"), "ran\n");
}

// ---- archives extracted in-process ----------------------------------------------

class CommandArchive : public Command {
protected:
    // The archive `items` with `stub` in front, as C:\WORK\PACK.EXE.
    void make_archive(const std::vector<ArchiveItem>& items, const std::string& stub = "", bool tar = false) {
        // The archive is put together outside C:\WORK, so this working copy never shows among the
        // names the tests compare.
        std::string packed = host("pack.arc");
        ASSERT_EQ(tar ? write_tar(packed, items) : write_zip(packed, items), 0);
        write_with_stub(host("c/WORK/PACK.EXE"), stub, packed);
    }
    int unpack(char answer) {
        // The input file is made as ECHO.ECH and named in lower case on the command line, so each
        // unpack also relies on the lookup ignoring case.
        make_file("c/WORK/ECHO.ECH", std::string(1, answer) + "\r\n");
        return run("PACK.EXE<< echo.ech");
    }
    // The names in C:\WORK without the archive, its input file and the log, so an empty list means
    // that the unpack left nothing.
    std::vector<std::string> work_names() const {
        std::vector<std::string> names;
        for (const std::string& n : host_names("c/WORK"))
            if (n != "PACK.EXE" && n != "ECHO.ECH" && n != "INS_INFO.$$$") names.push_back(n);
        return names;
    }
};

TEST_F(CommandArchive, AZipBehindAStubOfAnyKindIsExtracted) {
    // The directory sub/deeper has no entry of its own and has to be made for the file in it. The
    // last name uses a backslash, which must separate directories just as a slash does.
    std::vector<ArchiveItem> items = {file_item("readme.txt", "read me"),
                                      other_item("sub/", ArchiveItem::directory),
                                      file_item("sub/deeper/data.dbf", "table", 700000000),
                                      file_item("dos\\style.txt", "backslashes")};
    // The three beginnings are none at all, a 20 KB program stub and 3000 zero bytes, so the
    // archive has to be found behind data that need not be a program.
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
        // Y in either case replaces. A counts as no, like N, although some archivers use it for
        // replacing all; THREE.TXT, which did not exist, is written under each answer.
        bool replace = answer == 'Y' || answer == 'y';
        EXPECT_EQ(read_host("c/WORK/ONE.TXT"), replace ? "new one" : "old one") << answer;
        EXPECT_EQ(read_host("c/WORK/SUB/TWO.TXT"), replace ? "new two" : "old two") << answer;
        EXPECT_EQ(read_host("c/WORK/THREE.TXT"), "new three") << answer;
    }
}

// A replaced file is found by its DOS name whatever the case of its host
// name, in its own directory or one below (through a link inside the
// drive too), and keeps that host name, its permission bits and the
// directory's other names; only its data is new.
TEST_F(CommandArchive, AReplacedFileKeepsItsHostNameAndModeAndOnlyItsDataChanges) {
    struct Case {
        const char* host;  // the installed file's host path below C:\WORK
        mode_t mode;
    } cases[] = {{"ONE.TXT", 0644}, {"two.txt", 0600}, {"Sub/Three.Txt", 0640}, {"SUB/FOUR.TXT", 0604}};
    // Some entries differ in case from the files made below: TWO.TXT must find two.txt, and
    // SUB/THREE.TXT must find Sub/Three.Txt. FIVE.TXT has no counterpart and is new.
    std::vector<ArchiveItem> items = {file_item("ONE.TXT", "new one"), file_item("TWO.TXT", "new two"),
                                      file_item("SUB/THREE.TXT", "new three"), file_item("sub/four.txt", "new four"),
                                      file_item("sub/FIVE.TXT", "new five")};
    fs::remove_all(host("c/WORK"));
    make_dir("c/WORK");
    make_dir("c/WORK/Sub");
    // SUB is a link to Sub, so SUB/FOUR.TXT is really made in Sub. That is why the last check
    // finds all three files in the one directory.
    fs::create_directory_symlink("Sub", host("c/WORK/SUB"));
    for (const Case& c : cases) {
        make_file("c/WORK/" + std::string(c.host), "old");
        ASSERT_EQ(::chmod(host("c/WORK/" + std::string(c.host)).c_str(), c.mode), 0);
    }
    make_archive(items);
    ASSERT_EQ(unpack('Y'), 0) << log();
    const char* expected[] = {"new one", "new two", "new three", "new four"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].host);
        EXPECT_EQ(read_host("c/WORK/" + std::string(cases[i].host)), expected[i]);
        struct stat st {};
        ASSERT_EQ(::stat(host("c/WORK/" + std::string(cases[i].host)).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, cases[i].mode) << std::oct << st.st_mode;
    }
    EXPECT_EQ(read_host("c/WORK/Sub/FIVE.TXT"), "new five");
    // Both spellings of the directory are still there, the link and its target, and two.txt has no
    // upper-case twin beside it.
    EXPECT_EQ(work_names(), (std::vector<std::string>{"ONE.TXT", "SUB", "Sub", "two.txt"}));
    EXPECT_EQ(host_names("c/WORK/Sub"), (std::vector<std::string>{"FIVE.TXT", "FOUR.TXT", "Three.Txt"}));
}

// The table kitdump --check is tested with too: each archive is refused
// whole, before anything is written, with its reason in the log; and, as
// the archive lies in the current directory here, the entries on it.
TEST_F(CommandArchive, EveryArchiveTheRulesRefuseIsRefusedWhole) {
    std::vector<ArchiveRefusal> cases = archive_refusals();
    cases.insert(cases.end(), archive_self_refusals().begin(), archive_self_refusals().end());
    for (const ArchiveRefusal& c : cases) {
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        std::string why;
        ASSERT_EQ(write_refusal(c, host("c/WORK/PACK.EXE"), "PACK.EXE", &why), 0) << why;
        // The archive's bytes are noted so that the checks can tell whether an entry was written
        // over the archive itself.
        std::string packed = read_host("c/WORK/PACK.EXE");
        for (char answer : {'Y', 'N'}) {
            // Some entries are refused only because they would replace something. Under N the
            // existing file is kept, so there is nothing to refuse and the case is left out.
            if (answer == 'N' && c.only_when_replacing) continue;
            // The log grows over all the cases, so only the part added by this unpack is searched;
            // a reason logged earlier could otherwise pass for this one's.
            std::size_t logged = log().size();
            EXPECT_NE(unpack(answer), 0) << c.label;
            std::string said = log().substr(logged);
            EXPECT_EQ(work_names(), std::vector<std::string>{}) << c.label << ": nothing written at all";
            EXPECT_EQ(read_host("c/WORK/PACK.EXE"), packed) << c.label;
            // Entries that try to climb out of the directory would land here, in the drive's root
            // or above it.
            EXPECT_FALSE(host_exists("evil") || host_exists("c/evil") || host_exists("c/EVIL")) << c.label;
            EXPECT_NE(said.find("PACK.EXE: refused, "), std::string::npos) << c.label << ": " << said;
            // The table holds its reasons in UTF-8 and the log is in CP866, so the text is
            // converted before it is looked for.
            EXPECT_NE(said.find(utf8_to_cp866(c.why)), std::string::npos) << c.label << ": " << said;
        }
    }
}

// An archive that yields less than it declares is damaged however cleanly
// it reads: a ZIP whose central directory is gone read as empty, and the
// unpack made nothing and passed. An empty archive of its format is whole.
TEST_F(CommandArchive, AnArchiveIsUnpackedOnlyWhenItYieldsWhatItDeclares) {
    for (const ArchiveYield& c : archive_yields(host(""))) {
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        write_host_file(host("c/WORK/PACK.EXE"), c.bytes);
        std::size_t logged = log().size();
        int result = unpack('Y');
        std::string said = log().substr(logged);
        // An empty reason marks an archive that is whole. Such a one holds no files, which is why
        // the list of names must be empty in either branch.
        if (*c.why == '\0') {
            EXPECT_EQ(result, 0) << c.label << ": " << said;
        } else {
            EXPECT_NE(result, 0) << c.label;
            EXPECT_NE(said.find(std::string("PACK.EXE: damaged archive: ") + c.why), std::string::npos)
                << c.label << ": " << said;
        }
        EXPECT_EQ(work_names(), std::vector<std::string>{}) << c.label;
    }
}

TEST_F(CommandArchive, OneDirectoryNamedAgainIsOneDirectory) {
    // The directory is named before and after files in it and in both cases. A second entry for it
    // must neither fail nor make a directory beside the first.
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
    // The locale is set for the zip program alone, by way of env, so that it takes the name as
    // UTF-8 while the test itself stays in its own locale.
    ProgramResult r = run_program("/usr/bin/env", {"LC_ALL=C.UTF-8", "/usr/bin/zip", "-q", host("utf.zip"), "счет.txt"},
                                  host("linux"));
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(write_zip(host("dos.zip"), {file_item("\xAE\xE2\xE7\xA5\xE2.txt", "dos")}), 0);  // "отчет.txt" in CP866
    // Python's zipfile marks its UTF-8 names as such.
    std::string why;
    ASSERT_EQ(write_python_zip(host("py.zip"), {file_item("отдел/итог.txt", "python")}, "deflate", &why), 0) << why;
    // The locale belongs to the whole process. Its return to C is tied to a destructor, so it also
    // happens when an ASSERT leaves the test early.
    struct LocaleBack {
        ~LocaleBack() { std::setlocale(LC_ALL, "C"); }
    } back;
    for (const char* locale : {"C.UTF-8", "C"}) {
        ASSERT_NE(std::setlocale(LC_ALL, locale), nullptr) << locale;
        fs::remove_all(host("c/WORK"));
        make_dir("c/WORK");
        // The three archives take turns as PACK.EXE and unpack into the same directory, so the
        // names at the end are those of all three together.
        write_with_stub(host("c/WORK/PACK.EXE"), "", host("dos.zip"));
        EXPECT_EQ(unpack('Y'), 0) << locale;
        write_with_stub(host("c/WORK/PACK.EXE"), "", host("utf.zip"));
        EXPECT_EQ(unpack('Y'), 0) << locale;
        write_with_stub(host("c/WORK/PACK.EXE"), "", host("py.zip"));
        EXPECT_EQ(unpack('Y'), 0) << locale << log();
        EXPECT_EQ(work_names(), (std::vector<std::string>{"ОТДЕЛ", "ОТЧЕТ.TXT", "СЧЕТ.TXT"})) << locale;
        EXPECT_EQ(read_host("c/WORK/ОТДЕЛ/ИТОГ.TXT"), "python") << locale;
    }
}

// Unmarked names are read as UTF-8 only where they are UTF-8: CP866 "рАА"
// and "рАБ" are the bytes of overlong forms of NUL and of 0x01, which once
// passed for those and cut or refused the name.
TEST_F(CommandArchive, CyrillicBytesThatLookLikeOverlongUtf8StayCp866) {
    // The byte 0xE0 is a small letter in CP866, so it is raised like others: рАА in the archive is
    // expected as РАА on the host.
    make_archive({file_item("\xE0\x80\x80.TXT", "nul"), file_item("\xE0\x80\x81.TXT", "one")});
    EXPECT_EQ(unpack('Y'), 0) << log();
    EXPECT_EQ(read_host("c/WORK/РАА.TXT"), "nul");
    EXPECT_EQ(read_host("c/WORK/РАБ.TXT"), "one");
}

TEST_F(CommandArchive, AnArchiveNeverWritesOverItself) {
    make_archive({file_item("PACK.EXE", "inside"), file_item("OTHER.TXT", "other")});
    std::string packed = read_host("c/WORK/PACK.EXE");
    // With Y the entry PACK.EXE would replace the file being read. With N, further down, existing
    // files are kept, so the same archive unpacks and OTHER.TXT comes out of it.
    EXPECT_NE(unpack('Y'), 0);
    EXPECT_EQ(read_host("c/WORK/PACK.EXE"), packed);
    EXPECT_NE(log().find("entry PACK.EXE would overwrite the archive itself"), std::string::npos) << log();
    EXPECT_EQ(unpack('N'), 0) << "kept, as asked";
    EXPECT_EQ(read_host("c/WORK/OTHER.TXT"), "other");
    // The archive under a second name is found out as it is written.
    fs::remove(host("c/WORK/OTHER.TXT"));
    make_archive({file_item("OTHER.TXT", "other"), file_item("TWIN.TXT", "inside")});
    packed = read_host("c/WORK/PACK.EXE");
    // A hard link gives the archive a second name that no comparison of names can connect with
    // PACK.EXE; only the identity of the file shows it.
    ASSERT_EQ(::link(host("c/WORK/PACK.EXE").c_str(), host("c/WORK/TWIN.TXT").c_str()), 0);
    EXPECT_NE(unpack('Y'), 0);
    EXPECT_EQ(read_host("c/WORK/PACK.EXE"), packed);
    EXPECT_NE(log().find("TWIN.TXT is the archive itself"), std::string::npos) << log();
}

// Each bomb is stopped before anything is written (its files declare more
// than the drive has free) or as soon as an entry outgrows the size it
// declares, whatever the format; a few blocks at most reach the disk.
TEST_F(CommandArchive, ABombStopsTheUnpackBeforeOrAsItOutgrowsItsBounds) {
    struct Case {
        const char* label;
        std::function<int(const std::string&, std::string*)> make;
        const char* says;
        // True where the declared sizes alone exceed the free space, so the archive is turned down
        // before its first entry is begun; false where the excess shows only while the entry is
        // being unpacked.
        bool nothing_written;
    } cases[] = {
        {"deflate, 64 MB behind 1000 bytes declared",
         [](const std::string& p, std::string* why) { return write_zip_bomb(p, "deflate", "BIG.DAT", 64 << 20, 1000, why); },
         "entry BIG.DAT outgrows the 1000 bytes it declares", false},
        {"bzip2, 10 GB behind 1000 bytes declared",
         [](const std::string& p, std::string* why) {
             return write_zip_bomb(p, "bzip2", "BIG.DAT", 10000000000ULL, 1000, why);
         },
         "entry BIG.DAT outgrows the 1000 bytes it declares", false},
        {"LHA, 16 MB behind 1000 bytes declared",
         [](const std::string& p, std::string* why) { return write_lha_bomb(p, "BIG.DAT", 16 << 20, 1000, why); },
         "entry BIG.DAT outgrows the 1000 bytes it declares", false},
        {"deflate, 4 GB declared",
         [](const std::string& p, std::string* why) {
             return write_zip_bomb(p, "deflate", "BIG.DAT", 1 << 20, 4000000000ULL, why);
         },
         "its files declare 4000000000 bytes up to entry BIG.DAT, more than the ", true},
        {"LHA, 4 GB declared",
         [](const std::string& p, std::string* why) { return write_lha_bomb(p, "BIG.DAT", 1 << 20, 4000000000ULL, why); },
         "its files declare 4000000000 bytes up to entry BIG.DAT, more than the ", true},
        {"gzip tar, 10 GB declared",
         [](const std::string& p, std::string* why) { return write_tar_bomb(p, "gzip", "BIG.DAT", 10000000000ULL, why); },
         "its files declare 10000000000 bytes up to entry BIG.DAT", true},
        {"bzip2 tar, 10 GB declared",
         [](const std::string& p, std::string* why) { return write_tar_bomb(p, "bzip2", "BIG.DAT", 10000000000ULL, why); },
         "its files declare 10000000000 bytes up to entry BIG.DAT", true},
    };
    // Static because the hook below is a plain function pointer: a lambda that captured a local
    // could not be stored there.
    static uint64_t written;
    for (const Case& c : cases) {
        std::string why;
        ASSERT_EQ(c.make(host("c/WORK/PACK.EXE"), &why), 0) << why;
        std::size_t logged = log().size();
        written = 0;
        host_calls.write = [](int fd, const void* buf, size_t n) {
            ssize_t r = ::write(fd, buf, n);
            // Descriptor 1 is left out, so that what goes to standard output is not counted as
            // data on the disk.
            if (r > 0 && fd != 1) written += static_cast<uint64_t>(r);
            return r;
        };
        EXPECT_NE(unpack('Y'), 0) << c.label;
        host_calls_restore();
        std::string said = log().substr(logged);
        EXPECT_NE(said.find(c.says), std::string::npos) << c.label << ": " << said;
        EXPECT_STREQ(run_command_failed_entry(), "BIG.DAT") << c.label;
        EXPECT_EQ(work_names(), std::vector<std::string>{}) << c.label << ": nothing left";
        // The shift binds tighter than the conditional, so the limits are 4 bytes and 2 MiB. The
        // second is far below the 16 MB or more behind the entries that lie about their size.
        EXPECT_LT(written, c.nothing_written ? 4u : 2u << 20) << c.label;
    }
    // The drive's free space as the DOS layer reports it: --drive-free too.
    std::string why;
    // This archive is honest: it declares the 600 * 1024 = 614400 bytes it holds. It fails only
    // because of the cap set next, 500 KB or 512000 bytes on drive C.
    ASSERT_EQ(write_zip_bomb(host("c/WORK/PACK.EXE"), "deflate", "FAIR.DAT", 600 * 1024, 600 * 1024, &why), 0) << why;
    dos_set_drive_free_cap(2, 500);
    std::size_t logged = log().size();
    EXPECT_NE(unpack('Y'), 0);
    EXPECT_NE(log().substr(logged).find("more than the 512000 bytes free on drive C:"), std::string::npos)
        << log().substr(logged);
    // The cap of -1 takes the limit off again, so that it does not outlast this test.
    dos_set_drive_free_cap(2, -1);
}

// A signal that ends the run, arriving in the middle of long work, stops it
// at the next block: a copy and an unpack's writing. Nothing half made is
// left, and at most one more block is moved after the signal.
TEST_F(CommandArchive, ASignalStopsACopyAndAnUnpackAtTheNextBlock) {
    // The actions in force are saved before the installer's handlers replace them, and put back at
    // the end.
    struct sigaction saved[2];
    sigaction(SIGTERM, nullptr, &saved[0]);
    sigaction(SIGPIPE, nullptr, &saved[1]);
    host_install_signal_handlers();
    // The hooks are lambdas without captures, so what they share with the test has to be static.
    // It is set anew by arm before each of the two runs.
    static int calls, raise_at, moved_after;
    auto arm = [](int n) {
        calls = 0;
        raise_at = n;
        moved_after = 0;
    };
    static ssize_t (*real_read)(int, void*, size_t) = host_calls.read;
    static ssize_t (*real_write)(int, const void*, size_t) = host_calls.write;
    auto reads = [](int fd, void* buf, size_t n) {
        // The count is taken before the raise, so the call in which the signal arrives is not
        // counted. A later call is, and one such block is allowed.
        if (host_pending_signal()) ++moved_after;
        if (++calls == raise_at) raise(SIGTERM);
        return real_read(fd, buf, n);
    };
    auto writes = [](int fd, const void* buf, size_t n) {
        if (fd != 1 && host_pending_signal()) ++moved_after;
        if (fd != 1 && ++calls == raise_at) raise(SIGTERM);
        return real_write(fd, buf, n);
    };
    // The kernel's copy, a megabyte a call, is a block as a read is.
    auto copies = [](int in, off64_t* in_offset, int out, off64_t* out_offset, size_t n, unsigned flags) {
        if (host_pending_signal()) ++moved_after;
        if (++calls == raise_at) raise(SIGTERM);
        return ::copy_file_range(in, in_offset, out, out_offset, std::min<size_t>(n, 1u << 20), flags);
    };

    // At no more than 1 MiB for each kernel step, 8 MiB takes at least eight calls, so a signal in
    // the third leaves plenty of the file still to copy.
    make_file("a/DIST/BIG.DAT", noise(8 << 20));
    arm(3);
    // The copy may go through the kernel or through plain reads, so both are hooked and share one
    // count.
    host_calls.read = reads;
    host_calls.copy_file_range = copies;
    EXPECT_NE(run("copy A:\\DIST\\BIG.DAT"), 0);
    host_calls_restore();
    EXPECT_LE(moved_after, 1) << "reads after the signal";
    EXPECT_EQ(work_names(), std::vector<std::string>{}) << "the partial copy goes";
    EXPECT_NE(log().find("Copy stopped, the installation is ending"), std::string::npos) << log();
    // If the signal stayed pending, the unpack below would be stopped before it began and would
    // prove nothing about stopping in the middle.
    host_clear_pending_signal();

    make_archive({file_item("BIG.DAT", noise(8 << 20)), file_item("NEXT.DAT", "next")});
    arm(3);
    host_calls.write = writes;
    EXPECT_NE(unpack('Y'), 0);
    host_calls_restore();
    EXPECT_LE(moved_after, 1) << "writes after the signal";
    EXPECT_EQ(work_names(), std::vector<std::string>{}) << "the partial entry goes, the next is not begun";
    EXPECT_NE(log().find("stopped, the installation is ending"), std::string::npos) << log();
    host_clear_pending_signal();
    sigaction(SIGTERM, &saved[0], nullptr);
    sigaction(SIGPIPE, &saved[1], nullptr);
}

TEST_F(CommandArchive, AnLhaArchiveBehindAnMzStubIsExtracted) {
    make_dir("lha/SUB");
    make_file("lha/FILE1.TXT", "first file");
    make_file("lha/SUB/INNER.TXT", std::string(5000, 'i'));
    // The program runs inside the lha directory and gets relative names, so the entries are stored
    // without the path of the temporary tree.
    ProgramResult r = run_program("/usr/bin/lha", {"a", host("pack.lzh"), "FILE1.TXT", "SUB/INNER.TXT"}, host("lha"));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    write_with_stub(host("c/WORK/PACK.EXE"), mz_stub(20 * 1024), host("pack.lzh"));
    EXPECT_EQ(unpack('N'), 0) << log();
    EXPECT_EQ(read_host("c/WORK/FILE1.TXT"), "first file");
    EXPECT_EQ(read_host("c/WORK/SUB/INNER.TXT"), std::string(5000, 'i'));
}

TEST_F(CommandArchive, ADamagedArchiveFailsAndLeavesNoPartialFile) {
    // Noise hardly compresses, so the data fills nearly the whole archive and the middle byte is
    // sure to lie in it and not in a header.
    make_archive({file_item("BIG.DAT", noise(300000))});
    std::string packed = read_host("c/WORK/PACK.EXE");
    // The exclusive or with 0x55 changes the byte whatever its value was, so the archive is
    // certain to be damaged.
    packed[packed.size() / 2] ^= 0x55;  // inside the compressed data
    make_file("c/WORK/PACK.EXE", packed);
    EXPECT_NE(unpack('Y'), 0);
    EXPECT_EQ(work_names(), std::vector<std::string>{});
}

TEST_F(CommandArchive, AFullDiskOrAShortReadLeavesNoPartialFile) {
    // SMALL.TXT comes first and is tiny, so both limits, 100000 bytes written and 150000 read, are
    // reached inside BIG.DAT, whose noise takes about as much room packed as unpacked.
    make_archive({file_item("SMALL.TXT", "small"), file_item("BIG.DAT", noise(300000))});
    struct {
        const char* label;
        void (*fault)();
    } cases[] = {
        {"full disk", [] { fault_disk_full_after(100000); }},
        {"short read", [] { fault_read_stops_after(150000, EIO); }},
    };
    for (auto& c : cases) {
        // The case before may have unpacked SMALL.TXT before its fault struck, so it is removed to
        // give each case the same start.
        fs::remove(host("c/WORK/SMALL.TXT"));
        // The answer is written before the fault is set. The unpack helper would write it
        // afterwards, when the fault might already affect it, so the command is run directly here.
        make_file("c/WORK/ECHO.ECH", "Y\r\n");
        c.fault();
        EXPECT_NE(run("PACK.EXE<< ECHO.ECH"), 0) << c.label;
        faults_clear();
        EXPECT_FALSE(host_exists("c/WORK/BIG.DAT")) << c.label;
    }
}

}  // namespace


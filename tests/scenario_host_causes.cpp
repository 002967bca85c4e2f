// A failure says why in host terms: at the end of its line on standard
// error and in the support log, where support finds the cause of each of
// these failures in the log's last ten lines alone: a full disk, a bad
// CRC, a program that exits 127, a missing diskette, a refused answer
// file, a drive another installation holds, a kill by SIGTERM or SIGINT.
// The DOS texts and the DOS log stay as they were; the runs once blamed
// the diskette for a full disk and said nothing of the archive's or the
// program's own words.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/archive_files.h"
#include "tests/support/install_scenario.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// One file, or one archive or program, into \ZELVO\.
std::string one_entry_kit(const std::string& payload, const char* kind, const std::string& entry) {
    return "distribution \\\npayload " + payload + " " + kind + " payload/" + payload +
           "\ncontrol ZELVO.###\n    title Причины\n    kb-fresh 100\n    kb-update 100\n    flags may-overlay\n"
           "    product stand55b.dbf\n    disk1 START.EXE\n    dir \\ZELVO\\ id 1\n    file " +
           entry + "\n";
}

// A regular expression that matches `text` as it stands.
std::string literal(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

class HostCauses : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("causes"));
        log_path = s.kit.dir + "/support.log";
        write_host_file(answers(), "target = C:\\ZELVO\nnetwork = no\n");
    }
    void TearDown() override {
        if (mounted) umount2(s.kit.drive_c().c_str(), MNT_DETACH);
        s.remove();
    }
    std::string answers() const { return s.kit.dir + "/site.ans"; }
    void build(const std::string& manifest) {
        std::string why;
        ASSERT_TRUE(s.build(manifest, &why)) << why;
    }
    std::vector<std::string> options(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = s.kit.answers_options(answers());
        args.insert(args.end(), {"--quiet", "--log", log_path});
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // The log's last ten lines, without their times.
    std::string last_lines() const {
        std::string text = read_host_file(log_path);
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            lines.push_back(text.substr(at, nl - at).substr(31));
            at = nl + 1;
        }
        std::string out;
        for (std::size_t i = lines.size() > 10 ? lines.size() - 10 : 0; i < lines.size(); ++i) out += lines[i] + "\n";
        return out;
    }
    // The run, and what it says: its line on standard error matches `err`
    // whole, and the log's last ten lines hold `cause`.
    void expect(const ProgramResult& r, int status, const std::string& err, const std::string& cause) {
        EXPECT_EQ(r.status, status) << r.err;
        EXPECT_TRUE(std::regex_match(r.err, std::regex(err))) << r.err << "\nexpected: " << err;
        std::string tail = last_lines();
        EXPECT_NE(tail.find(cause), std::string::npos) << tail << "\nexpected: " << cause;
    }

    InstallScenario s;
    std::string log_path;
    bool mounted = false;
};

const char* kCopyFailed = "Не могу скопировать файл ! Возможно повреждена дискета!";

// 152 KB free and a 400 KB file: the disk is full, not the diskette bad.
TEST_F(HostCauses, AFullDiskNamesTheHostErrorTheFileAndHowFarTheCopyGot) {
    s.payload("BIG.BIN", noise(409600));
    build(one_entry_kit("BIG.BIN", "file", "big.bin keep"));
    std::string options_tmpfs = "size=152k,mode=0755";
    mounted = mount("tmpfs", s.kit.drive_c().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options_tmpfs.c_str()) == 0;
    if (!mounted) GTEST_SKIP() << "no tmpfs can be mounted here: " << std::strerror(errno);
    ProgramResult r = s.kit.run_start(options());
    std::string cause = "host: No space left on device: " + s.kit.drive_c() + "/ZELVO/PARTIAL.$$$, ";
    expect(r, 4,
           literal("START.EXE: ended by message 0x00b: big.bin: " + std::string(kCopyFailed) + "; " + cause) +
               R"(\d+ of 409600 bytes written\n)",
           cause);
    EXPECT_NE(s.log().find("Errno=28"), std::string::npos) << "the DOS log as it was";
}

// A stored entry with one byte flipped: libarchive's own line.
TEST_F(HostCauses, ABadCrcNamesTheArchivesOwnLineAndTheKitsFile) {
    std::string why;
    ASSERT_EQ(write_python_zip(s.kit.dir + "/base.zip", {file_item("ZELVO.622", std::string(3000, 'z'))}, "store", &why),
              0)
        << why;
    std::string zip = read_host_file(s.kit.dir + "/base.zip");
    zip[30 + 9 + 1500] ^= 0x01;  // inside the data, past its local header and name
    s.payload("BASE.DAT", zip);
    build(one_entry_kit("BASE.DAT", "file", "base.dat replace"));
    ProgramResult r = s.kit.run_start(options());
    std::string cause = "host: base.exe: ZELVO.622 not written: ZIP bad CRC: ";
    expect(r, 4,
           R"(START\.EXE: ended by message 0x007: base\.dat[^;]*; )" + literal(cause) +
               R"(0x[0-9a-f]+ should be 0x[0-9a-f]+; the kit's file )" + literal(s.kit.disk(1) + "/BASE.DAT") + "\n",
           cause);
}

TEST_F(HostCauses, AProgramThatFailsNamesItsStatusAndItsLastLines) {
    std::string lines;
    for (int i = 1; i <= 7; ++i) lines += "echo line " + std::to_string(i) + "\n";
    s.payload("PROG.DAT", "#!/bin/sh\n" + lines + "exit 127\n");
    build(one_entry_kit("PROG.DAT", "file", "prog.dat replace"));
    ProgramResult r = s.kit.run_start(options({"--unconfined-programs"}));
    std::string cause =
        "host: prog.exe exited with status 127; its last output: line 3\\x0Aline 4\\x0Aline 5\\x0Aline 6\\x0Aline 7; "
        "the kit's file " +
        s.kit.disk(1) + "/PROG.DAT";
    expect(r, 4, R"(START\.EXE: ended by message 0x007: prog\.dat[^;]*; )" + literal(cause) + "\n", cause);
}

TEST_F(HostCauses, AMissingDisketteNamesTheFileTheDrivesFoldersAndTheDriveToGive) {
    std::string why;
    ASSERT_TRUE(s.build_three_diskettes(&why)) << why;
    std::vector<std::string> args = options();
    args[1] = "A=" + s.kit.disk(1);
    ProgramResult r = s.kit.run_start(args);
    std::string cause = "host: A:\\two.bin is not on the diskette in drive A: (" + s.kit.disk(1) +
                        "); give the folder or image that holds it with --drive A=" + s.kit.disk(1) + ":DIR";
    expect(r, 4, literal("START.EXE: ended by message 0x004: ДИСК 2: ") + "[^;]*; " + literal(cause) + "\n", cause);
}

TEST_F(HostCauses, ARefusedAnswerFileAndAHeldDriveAreNamedInTheLog) {
    s.payload("ZELVO.EXE", "program");
    build(one_entry_kit("ZELVO.EXE", "file", "zelvo.exe keep"));
    fs::create_directories(s.kit.dir + "/dir.ans");
    std::vector<std::string> args = options();
    for (std::string& a : args)
        if (a == answers()) a = s.kit.dir + "/dir.ans";
    std::string line = "START.EXE: --answers: cannot read the answer file '" + s.kit.dir + "/dir.ans': Is a directory";
    expect(s.kit.run_start(args), 2, literal(line + "\n"),
           "said: " + line + "\nthe run ended with exit status 2 (a wrong host option)");

    int fd = open(s.c("INS_JRNL.$$$").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    expect(s.kit.run_start(options()), 12,
           literal("START.EXE: an installation is running on drive C:; this one ends without touching it\n"),
           "drive held: an installation is running on drive C:; this one ends without touching it\n"
           "said: START.EXE: an installation is running on drive C:; this one ends without touching it\n"
           "the run ended with exit status 12 (a drive another installation holds)");
    close(fd);
}

// A run ended by a signal while the kit's program runs: the signal by name.
TEST_F(HostCauses, AKillBySigtermOrSigintNamesTheSignal) {
    s.payload("WAIT.DAT", "#!/bin/sh\n/bin/sleep " + sleep_token(30) + "\n");
    build(one_entry_kit("WAIT.DAT", "file", "wait.dat replace"));
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(sig));
        fs::remove(log_path);
        s.clear_c();
        std::thread killer([&] {
            auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (std::chrono::steady_clock::now() < until &&
                   read_host_file(log_path).find("unpacking A:\\wait.dat") == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            int pid = process_of_program(s.kit.disk(1) + "/START.EXE");
            if (pid > 0) kill(pid, sig);
        });
        ProgramResult r = s.kit.run_start(options({"--unconfined-programs"}));
        killer.join();
        EXPECT_EQ(r.status, 128 + sig) << r.err;
        std::string tail = last_lines();
        std::string named = std::string("the run ended by signal ") + (sig == SIGTERM ? "SIGTERM (15, " : "SIGINT (2, ") +
                            strsignal(sig) + ") after ";
        EXPECT_NE(tail.find(named), std::string::npos) << tail;
    }
}

}  // namespace

// The real installer, headless, as a hostile user would try it: a
// distribution directory swapped for a link that leads out while runs
// start, a FIFO where a control file should be, the log's name taken by
// a link to another file, a closed standard output, and options whose
// values cannot work. Nothing outside a drive is read or written, nothing
// hangs, and every refusal is one line with its status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/kit_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_pane.h"  // shell_quote

namespace fs = std::filesystem;

namespace {

// A kit in \SUB without START.EXE beside it: every run stops at the box
// that says so, over the title screen of the control file it loaded.
const char* kManifest = R"(distribution \SUB
payload ZELVO.EXE file payload/ZELVO.EXE
control ZELVO.###
    title        Комплект внутри диска
    kb-fresh     100
    kb-update    100
    flags        may-overlay
    product      stand55b.dbf
    dir          \ZELVO\ id 1
    file         zelvo.exe keep
)";

class Hardening : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit.create("hardening"));
        fs::create_directories(kit.dir + "/payload");
        write_host_file(kit.dir + "/payload/ZELVO.EXE", "program");
        kit.write_keys("Enter Enter Enter");
        std::string why;
        ASSERT_TRUE(kit.build(kManifest, &why)) << why;
        fs::remove(kit.disk(1) + "/SUB/START.EXE");
    }
    void TearDown() override { kit.remove(); }

    ProgramResult run(std::vector<std::string> dos_args = {"SUB"}, const std::string& dump = "") {
        std::vector<std::string> args = kit.headless_options(dump);
        args.insert(args.end(), dos_args.begin(), dos_args.end());
        return run_program(start_binary(), args, kit.disk(1), "", 20);
    }
    std::string log_path() const { return kit.drive_c() + "/INS_INFO.$$$"; }

    KitFixture kit;
};

TEST_F(Hardening, ADistributionDirectorySwappedForAnOutsideLinkIsNeverLoaded) {
    // Outside drive A: the same kit with another title.
    fs::copy(kit.disk(1) + "/SUB", kit.dir + "/outside", fs::copy_options::recursive);
    std::string manifest = kManifest;
    manifest.replace(manifest.find("Комплект внутри диска"), std::string("Комплект внутри диска").size(),
                     "Комплект ВНЕ диска");
    KitFixture other;
    ASSERT_TRUE(other.create("hardening-outside"));
    fs::create_directories(other.dir + "/payload");
    write_host_file(other.dir + "/payload/ZELVO.EXE", "program");
    std::string why;
    ASSERT_TRUE(other.build(manifest, &why)) << why;
    write_host_file(kit.dir + "/outside/ZELVO.###", read_host_file(other.disk(1) + "/SUB/ZELVO.###"));
    other.remove();
    fs::create_directory_symlink("../../outside", kit.disk(1) + "/LNK");
    int disk_fd = open(kit.disk(1).c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(disk_fd, 0);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        while (!stop) {
            if (renameat2(disk_fd, "SUB", disk_fd, "LNK", RENAME_EXCHANGE) == 0) swaps++;
        }
    });
    int inside = 0, outside = 0, refused = 0;
    const int runs = 400;
    std::string dump = kit.dir + "/dump";
    for (int i = 0; i < runs; ++i) {
        ProgramResult r = run({"SUB"}, dump);
        ASSERT_FALSE(r.timed_out);
        std::string screens = host_file_exists(dump) ? read_host_file(dump) : "";
        if (screens.find("Комплект ВНЕ диска") != std::string::npos)
            outside++;
        else if (screens.find("Комплект внутри диска") != std::string::npos)
            inside++;
        else
            refused++;
    }
    stop = true;
    swapper.join();
    close(disk_fd);
    std::printf("start swap race: %d runs, %ld swaps; loaded inside %d, outside %d, refused %d\n", runs,
                swaps.load(), inside, outside, refused);
    EXPECT_EQ(outside, 0);
    EXPECT_GT(inside, 0) << "the drive's own kit is still loaded";
    EXPECT_FALSE(host_file_exists(kit.dir + "/outside/INS_INFO.$$$"));
}

TEST_F(Hardening, AFifoWhereTheControlFileShouldBeEndsTheRunAtOnce) {
    fs::remove(kit.disk(1) + "/SUB/ZELVO.###");
    ASSERT_EQ(mkfifo((kit.disk(1) + "/SUB/X.###").c_str(), 0644), 0);
    // With the kit named: no control file there, a fatal box, the key ends it.
    ProgramResult r = run();
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.out.find("Error! Type= 100"), std::string::npos) << r.out;
    // Started from there without one: the console text of a wrong call.
    r = run_program(start_binary(), kit.headless_options(), kit.disk(1) + "/SUB", "", 20);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 1);
}

// The log's name taken by a hard link or a symbolic link to another file,
// outside the drive or inside it: the log is not created (code 0x002), and
// that file keeps what it held.
TEST_F(Hardening, TheLogNeverWritesThroughALinkToAnotherFile) {
    write_host_file(kit.dir + "/secret.txt", "outside data");
    fs::create_directories(kit.drive_c() + "/ZELVO");
    write_host_file(kit.drive_c() + "/ZELVO/DATA.DBF", "table data");
    struct Case {
        const char* what;
        std::string target;
        bool hard;
    } cases[] = {
        {"hard link outside", kit.dir + "/secret.txt", true},
        {"hard link inside", kit.drive_c() + "/ZELVO/DATA.DBF", true},
        {"symbolic link outside", kit.dir + "/secret.txt", false},
        {"symbolic link inside", kit.drive_c() + "/ZELVO/DATA.DBF", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(log_path());
        if (c.hard)
            fs::create_hard_link(c.target, log_path());
        else
            fs::create_symlink(c.target, log_path());
        ProgramResult r = run();
        EXPECT_EQ(r.status, 4);
        EXPECT_NE(r.out.find("Error! Type=   2"), std::string::npos) << r.out;
        EXPECT_EQ(read_host_file(kit.dir + "/secret.txt"), "outside data");
        EXPECT_EQ(read_host_file(kit.drive_c() + "/ZELVO/DATA.DBF"), "table data");
    }
}

// With standard output closed at the start, neither the dump nor the log
// takes its number: each gets its own text.
TEST_F(Hardening, AClosedStandardOutputAtTheStartMixesNothing) {
    std::string command = "exec " + shell_quote(start_binary());
    for (const std::string& a : kit.headless_options(kit.dir + "/dump")) command += " " + shell_quote(a);
    command += " SUB >&-";
    ProgramResult r = run_program("/bin/sh", {"-c", command}, kit.disk(1), "", 20);
    EXPECT_EQ(r.status, 4) << r.err;
    std::string log = read_host_file(log_path());
    EXPECT_EQ(log.find("=== wait"), std::string::npos) << log;
    EXPECT_NE(log.find("Error! Type=   0"), std::string::npos) << log;
    std::string dump = read_host_file(kit.dir + "/dump");
    EXPECT_NE(dump.find("=== wait 1 ==="), std::string::npos);
    EXPECT_EQ(dump.find("Error! Type"), std::string::npos);
}

TEST_F(Hardening, OptionValuesThatCannotWorkAreStatus2BeforeAnythingIsDrawn) {
    write_host_file(kit.dir + "/bad.keys", "Enter\n\x1b[2J\x1b]0;pwned\x07 Esc\n");
    fs::create_directories(kit.dir + "/dumpdir");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"--keys", kit.dir + "/bad.keys"}, "line 2: unknown key '?[2J?]0;pwned?'"},
        {{"--keys", kit.dir}, "not a regular file"},
        {{"--keys", kit.keys_file(), "--screen-dump", kit.dir + "/dumpdir"}, "is a directory"},
        {{"--keys", kit.keys_file(), "--screen-dump", kit.dir + "/nowhere/dump"}, "cannot write"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = kit.drive_options();
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("SUB");
        ProgramResult r = run_program(start_binary(), args, kit.disk(1), "", 20);
        EXPECT_EQ(r.status, 2) << c.says;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("start: ", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_FALSE(host_file_exists(log_path()));
    }
}

TEST_F(Hardening, AScreenDumpThatCannotBeWrittenEndsTheRunWithALine) {
    ProgramResult r = run({"SUB"}, "/dev/full");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "start: cannot write the screen dump /dev/full: No space left on device\n");
}

}  // namespace

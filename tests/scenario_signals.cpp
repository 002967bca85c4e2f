// Signals during long work of the real installer: SIGINT while a large
// plain file is copied (sent to a headless run, and typed as Ctrl-C in a
// real terminal), SIGTERM while a long archive is read. Each ends the run
// at once, through the same orderly end as a signal at a prompt: the
// partial copy gone, no CONFIG.SYS or AUTOEXEC.BAT written, nothing said
// to be installed, and the caller sees the signal.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/archive_bombs.h"
#include "tests/support/install_scenario.h"
#include "tests/support/run_program.h"
#include "tests/support/tmux_pane.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// A large plain file before an archive. BIG.BIN is made sparse on the
// diskette after the kit is built: 4 GB to copy, nothing to store.
const char* kManifest = R"(distribution \
payload ZELVO.EXE file   payload/ZELVO.EXE
payload BIG.BIN   file   payload/BIG.BIN
payload PACK.DAT  folder payload/pack
control ZELVO.###
    title        Долгая работа
    kb-fresh     100
    kb-update    100
    flags        may-overlay
    product      stand55b.dbf
    disk1        START.EXE
    dir          \ZELVO\ id 1
    file         zelvo.exe keep
    file         big.bin keep
    file         pack.dat replace
    version      1
)";

constexpr off_t kBigFile = 4000000000;
// What the copy has written when the signal is sent: well under way.
constexpr off_t kUnderWay = 64 << 20;

off_t size_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class LongWork : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("signals"));
        s.payload("ZELVO.EXE", "program");
        s.payload("BIG.BIN", "small for now");
        s.payload("pack/README.TXT", "read me");
        std::string why;
        ASSERT_TRUE(s.build(kManifest, &why)) << why;
        write_host_file(s.kit.dir + "/site.ans", "target = C:\\ZELVO\nnetwork = no\n");
    }
    void TearDown() override { s.remove(); }

    void big_file() const { ASSERT_EQ(::truncate((s.kit.disk(1) + "/BIG.BIN").c_str(), kBigFile), 0); }

    // Starts the installer headless, waits until `ready` holds, sends `sig`
    // and waits for the end: its status, and how long it took after the
    // signal, in *after.
    ProgramResult signalled(int sig, const std::function<bool()>& ready, double* after) {
        pid_t pid = 0;
        ProgramResult r;
        std::thread run([&] {
            r = s.kit.run_start(s.kit.answers_options(s.kit.dir + "/site.ans"), 120);
        });
        bool got_there = wait_until(ready, 60000);
        pid = process_of_program(s.kit.disk(1) + "/START.EXE");
        Clock::time_point sent = Clock::now();
        if (got_there && pid > 0) ::kill(pid, sig);
        run.join();
        *after = std::chrono::duration<double>(Clock::now() - sent).count();
        EXPECT_TRUE(got_there) << "the long work never began: " << r.err;
        return r;
    }
    void nothing_completed() const {
        EXPECT_FALSE(fs::exists(s.c("CONFIG.SYS")));
        EXPECT_FALSE(fs::exists(s.c("AUTOEXEC.BAT")));
        EXPECT_FALSE(fs::exists(s.c("ZELVO/BIG.BIN")));
        EXPECT_FALSE(fs::exists(s.c("ZELVO/PARTIAL.$$$"))) << "the partial copy goes";
    }

    InstallScenario s;
};

TEST_F(LongWork, SigintDuringALargeCopyEndsTheRunAtOnce) {
    big_file();
    double after = 0;
    ProgramResult r = signalled(
        SIGINT, [&] { return size_of(s.c("ZELVO/PARTIAL.$$$")) >= kUnderWay; }, &after);
    EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
    // Copying the rest would take seconds; the copy looks between chunks.
    std::printf("SIGINT during the copy: the run ended %.3f s after it\n", after);
    EXPECT_LT(after, 1.0);
    EXPECT_EQ(r.err.find("installed"), std::string::npos) << r.err;
    nothing_completed();
    EXPECT_TRUE(fs::exists(s.c("INS_INFO.$$$"))) << "the log stays, as after every signal";
}

// A tar whose bzip2 stream holds 1.8 GB of zeros, honestly declared: the
// check before the unpack reads it through for seconds, and SIGTERM stops
// it between blocks, before a byte of it is written.
TEST_F(LongWork, SigtermDuringALongUnpackEndsTheRunAtOnce) {
    std::string why;
    uint64_t size = write_long_tar(s.kit.disk(1) + "/PACK.DAT", "LONG.DAT", 40ULL * 45000000, &why);
    ASSERT_GT(size, 0u) << why;
    std::error_code ec;
    if (fs::space(s.kit.drive_c(), ec).available < size + (64 << 20))
        GTEST_SKIP() << "the test's disk has less than " << size << " bytes free for the archive's entry";
    double after = 0;
    ProgramResult r = signalled(
        SIGTERM,
        [&] {
            // The answer file is there while the archive is unpacked.
            if (!fs::exists(s.c("ZELVO/ECHO.ECH"))) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return true;
        },
        &after);
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
    std::printf("SIGTERM during the unpack: the run ended %.3f s after it\n", after);
    EXPECT_LT(after, 1.0);
    EXPECT_EQ(r.err.find("installed in"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("unpacked pack.dat"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s.c("ZELVO/LONG.DAT")));
    EXPECT_FALSE(fs::exists(s.c("CONFIG.SYS")));
    EXPECT_NE(log_text(read_host_file(s.c("INS_INFO.$$$"))).find("stopped, the installation is ending"),
              std::string::npos);
}

// Ctrl-C typed in a real terminal while the large file is copied: the run
// ends as promptly, and the terminal is given back as the shell had it.
TEST_F(LongWork, CtrlCInARealTerminalDuringALargeCopy) {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    big_file();
    TmuxPane pane;
    pane.dir = s.kit.dir;
    pane.socket = "zelsig" + std::to_string(getpid());
    std::string command = "cd " + shell_quote(s.kit.disk(1)) + " && exec ./START.EXE";
    for (const std::string& a : s.kit.drive_options()) command += " " + shell_quote(a);
    std::string why;
    ASSERT_TRUE(pane.start("sh -c " + shell_quote(command), 80, 25, "tmux-256color", "", &why)) << why;
    ASSERT_TRUE(wait_until([&] { return pane.screen_text().find("Куда устанавливать") != std::string::npos; }))
        << pane.screen_text();
    pane.keys("Enter");
    ASSERT_TRUE(wait_until([&] { return pane.screen_text().find("Да     Нет") != std::string::npos; }));
    pane.keys("Enter");
    ASSERT_TRUE(wait_until([&] { return size_of(s.c("ZELVO/PARTIAL.$$$")) >= kUnderWay; }, 60000))
        << pane.screen_text();
    Clock::time_point typed = Clock::now();
    pane.keys("C-c");
    int status = pane.wait_end();
    double after = std::chrono::duration<double>(Clock::now() - typed).count();
    EXPECT_EQ(status, 128 + SIGINT);
    std::printf("Ctrl-C during the copy: the pane's program ended %.3f s after it\n", after);
    EXPECT_LT(after, 1.5) << "ends within a fraction of a second (the pane is polled every 50 ms)";
    EXPECT_EQ(pane.given_back(), "");
    nothing_completed();
    pane.kill_server();
}

}  // namespace

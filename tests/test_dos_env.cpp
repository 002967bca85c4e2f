// The DOS environment and the PATH search, free space and memory, the
// clock, the critical-error vector and the signals.
#include <signal.h>

#include "dos/dos.h"
#include "host/host_signals.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/local_moment.h"

using DosEnv = DosTree;

// Names are matched without regard to case and stored in upper case. A changed variable keeps its
// place in the list and a new one goes to the end.
TEST_F(DosEnv, TheEnvironmentIsTheLayersOwn) {
    setenv("ZELTEST_HOST_ONLY", "1", 1);
    EXPECT_EQ(dos_getenv("ZELTEST_HOST_ONLY"), nullptr);
    unsetenv("ZELTEST_HOST_ONLY");
    ASSERT_NE(dos_getenv("PATH"), nullptr);
    EXPECT_STREQ(dos_getenv("PATH"), "C:\\DOS");
    EXPECT_STREQ(dos_getenv("comspec"), "C:\\COMMAND.COM");
    // A lone semicolon is a value like any other, while nothing after the equals sign, as further
    // down, removes the variable.
    ASSERT_EQ(dos_putenv("PATH=;"), 0);
    EXPECT_STREQ(dos_getenv("PATH"), ";");
    ASSERT_EQ(dos_putenv("clipper=F120"), 0);
    EXPECT_STREQ(dos_getenv("CLIPPER"), "F120");
    EXPECT_EQ(dos_environment(), (std::vector<std::string>{"COMSPEC=C:\\COMMAND.COM", "PATH=;", "CLIPPER=F120"}));
    ASSERT_EQ(dos_putenv("PATH="), 0);
    EXPECT_EQ(dos_getenv("PATH"), nullptr);
    // A string without an equals sign, or with no name before it, is refused.
    EXPECT_EQ(dos_putenv("NOEQUALS"), -1);
    EXPECT_EQ(dos_putenv("=x"), -1);
}

TEST_F(DosEnv, PathSearchWithAnEmptyElementLooksInTheCurrentDirectoryAndTheRoot) {
    map('C', "c");
    make_file("c/ZELVO.INS");
    make_file("c/WORK/LOCAL.EXE");
    make_file("c/DOS/TOOL.EXE");
    make_dir("c/OTHER");
    // The current directory and the root now differ, so the two finds below show that each of them
    // is searched.
    ASSERT_EQ(dos_chdir("\\WORK"), 0);
    ASSERT_EQ(dos_putenv("PATH=;"), 0);
    std::string found;
    ASSERT_EQ(dos_search_path("local.exe", &found), 0);
    EXPECT_EQ(found, "C:\\WORK\\LOCAL.EXE");
    ASSERT_EQ(dos_search_path("zelvo.ins", &found), 0);
    EXPECT_EQ(found, "C:\\ZELVO.INS");
    EXPECT_EQ(dos_search_path("TOOL.EXE", &found), -1);
    EXPECT_EQ(dos_search_path("OTHER", &found), -1) << "a directory is no file";

    // A directory that does not exist and a drive that is not mapped are passed over, and the
    // search goes on to the third element.
    ASSERT_EQ(dos_putenv("PATH=C:\\NONE;D:\\X;c:\\dos"), 0);
    ASSERT_EQ(dos_search_path("TOOL.EXE", &found), 0);
    EXPECT_EQ(found, "C:\\DOS\\TOOL.EXE");
    EXPECT_EQ(dos_search_path("ZELVO.INS", &found), -1) << "no empty element: no root";
    // TOOL.EXE is still in C:\DOS, but with PATH removed nothing leads there.
    ASSERT_EQ(dos_putenv("PATH="), 0);
    EXPECT_EQ(dos_search_path("TOOL.EXE", &found), -1);
}

TEST_F(DosEnv, FreeSpaceIsReportedAsDosReportsALargeDrive) {
    map('C', "c");
    DosDiskFree df;
    // Drives count from 0 for A, so 2 is the mapped C and 3, below, is a D that is not there.
    ASSERT_EQ(dos_get_disk_free(2, &df), 0);
    EXPECT_EQ(df.bytes_per_sector, 512u);
    EXPECT_LE(df.avail_clusters, 65535u);
    EXPECT_LE(df.total_clusters, 65535u);
    EXPECT_LE(df.avail_clusters, df.total_clusters);
    // Widened to 64 bits first, since a 32-bit product could wrap and pass. At 65535 clusters of
    // 64 sectors the sum is 2147450880, just under the limit of 2147483647.
    EXPECT_LE(uint64_t{df.total_clusters} * df.sectors_per_cluster * df.bytes_per_sector, 0x7FFFFFFFu);
    EXPECT_EQ(dos_get_disk_free(3, &df), -1);
    EXPECT_EQ(dos_errno, DOS_EINVDRV);
}

// An exact figure needs clusters that divide the cap: 1 KB is two sectors, so a cluster may hold
// no more than two. 40000 KB is 80000 sectors, too many for 65535 clusters of one sector.
TEST_F(DosEnv, AFreeSpaceCapShowsASmallDiskExactly) {
    map('C', "c");
    for (long kb : {0L, 1L, 100L, 5000L, 40000L}) {
        dos_set_drive_free_cap(2, kb);
        DosDiskFree df;
        ASSERT_EQ(dos_get_disk_free(2, &df), 0);
        EXPECT_EQ(uint64_t{df.avail_clusters} * df.sectors_per_cluster * df.bytes_per_sector, uint64_t(kb) * 1024)
            << kb;
    }
    // -1 lifts the cap, whereas 0 is a cap of its own, a full disk. The check after it needs a
    // host with more than 40000 KB free.
    dos_set_drive_free_cap(2, -1);
    DosDiskFree df;
    ASSERT_EQ(dos_get_disk_free(2, &df), 0);
    EXPECT_GT(uint64_t{df.avail_clusters} * df.sectors_per_cluster * df.bytes_per_sector, 40000u * 1024);
}

TEST_F(DosEnv, MemoryHasADosLikeDefaultAndCanBeSet) {
    uint32_t start = dos_largest_free_block();
    // The upper bound is 640 KB.
    EXPECT_GT(start, 64000u);
    EXPECT_LE(start, 655360u);
    dos_set_memory(40000);
    EXPECT_EQ(dos_largest_free_block(), 40000u);
    dos_set_memory(start);
}

TEST_F(DosEnv, AFrozenClockStandsStill) {
    dos_freeze_clock(local_moment(2024, 3, 15, 13, 45, 30));
    DosDate d;
    DosTime t;
    dos_get_date(&d);
    dos_get_time(&t);
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 3);
    EXPECT_EQ(d.day, 15);
    // Weekdays count from 0 for Sunday.
    EXPECT_EQ(d.weekday, 5);  // a Friday
    EXPECT_EQ(t.hour, 13);
    EXPECT_EQ(t.minute, 45);
    EXPECT_EQ(t.second, 30);
    EXPECT_EQ(t.hundredths, 0);
    // 13:45:30 is 49530 s after midnight, at 1193180 / 65536 ticks a second.
    EXPECT_EQ(bios_ticks(), 901767u);
    EXPECT_EQ(bios_ticks(), 901767u);
}

TEST_F(DosEnv, TheHostClockRuns) {
    uint32_t ticks = bios_ticks();
    // At the rate used above, 86400 seconds make 1573040.04 ticks, so 1573040 itself can still
    // come up in the last moments before midnight.
    EXPECT_LT(ticks, 1573041u) << "a day has 1573040 ticks";
    DosDate d;
    dos_get_date(&d);
    EXPECT_GE(d.year, 2024);
}

namespace {
// Only its address is stored and compared here, so the value it returns plays no part.
int fail_everything(unsigned) { return 3; }
}  // namespace

TEST_F(DosEnv, TheCriticalErrorVectorIsRecordedAndGivenBack) {
    DosCriticalHandler before = dos_get_critical_handler();
    ASSERT_NE(before, nullptr);
    dos_set_critical_handler(fail_everything);
    EXPECT_EQ(dos_get_critical_handler(), &fail_everything);
    dos_set_critical_handler(before);
    EXPECT_EQ(dos_get_critical_handler(), before);
}

TEST_F(DosEnv, SignalsAreOnlyNoted) {
    struct sigaction old[3];
    const int sigs[3] = {SIGINT, SIGTERM, SIGHUP};
    // A null new action only reads the present one, to be put back at the end.
    for (int i = 0; i < 3; ++i) sigaction(sigs[i], nullptr, &old[i]);
    host_install_signal_handlers();
    for (int sig : sigs) {
        // Cleared each round, so that a signal noted earlier cannot be taken for this one.
        host_clear_pending_signal();
        EXPECT_EQ(host_pending_signal(), 0);
        // The signal is handled before raise returns, so the next line can read it without
        // waiting. By default each of the three would end the process.
        raise(sig);  // still alive: the handler only notes it
        EXPECT_EQ(host_pending_signal(), sig);
    }
    host_clear_pending_signal();
    for (int i = 0; i < 3; ++i) sigaction(sigs[i], &old[i], nullptr);
}

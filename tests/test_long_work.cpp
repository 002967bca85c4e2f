// Long work between its blocks: the copy command and the extractor call
// the long-work point as they go, with how far they got, so that the clock
// and the progress can show it; and the unattended progress says, for a
// file over 1 MB, how far it got at most once a second.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "dos/dos.h"
#include "host/long_work.h"
#include "run/host_options.h"
#include "run/progress.h"
#include "shell/command.h"
#include "tests/support/archive_files.h"
#include "tests/support/dos_fixture.h"

namespace {

struct Seen {
    LongWorkKind kind;
    std::string name;
    uint64_t done, total;
};
std::vector<Seen> seen;

class LongWorkPoints : public LoggedDosTree {
protected:
    void SetUp() override {
        LoggedDosTree::SetUp();
        seen.clear();
        long_work_hook = [](const LongWork& w) { seen.push_back({w.kind, w.name, w.done, w.total}); };
    }
    void TearDown() override {
        long_work_hook = nullptr;
        LoggedDosTree::TearDown();
    }
};

// The points of one piece of work: its own kind and name, `done` never
// going back, and the last at its whole size (points that only mark the
// time, with no total, aside).
void expect_points(LongWorkKind kind, const std::string& name, uint64_t size) {
    std::vector<Seen> mine;
    for (const Seen& s : seen)
        if (s.kind == kind && s.name == name && s.total == size) mine.push_back(s);
    ASSERT_GE(mine.size(), 3u) << name << ": one point a block";
    for (std::size_t i = 1; i < mine.size(); ++i) EXPECT_GE(mine[i].done, mine[i - 1].done) << name;
    EXPECT_EQ(mine.back().done, size) << name;
}

TEST_F(LongWorkPoints, TheCopyCommandAndTheExtractorTickBetweenBlocks) {
    // Larger than two of the kernel's copy steps.
    const std::string big = noise(9u << 20);
    make_file("c/BIG.BIN", big);
    make_dir("c/TO");
    ASSERT_EQ(run_command("copy C:\\BIG.BIN C:\\TO"), 0) << log();
    expect_points(LONG_WORK_COPY, "C:\\BIG.BIN", big.size());

    seen.clear();
    ASSERT_EQ(write_zip(host("c/DATA.LET"), {file_item("ONE.TXT", noise(200000, 2)), file_item("TWO.TXT", "two")}), 0);
    make_file("c/ANSWERS", "Y\n");
    dos_chdir("C:\\TO");
    ASSERT_EQ(run_command("C:\\DATA.LET<< C:\\ANSWERS"), 0) << log();
    // How far: the bytes its entries hold, as they are written.
    expect_points(LONG_WORK_UNPACK, "C:\\DATA.LET", 200003);
    EXPECT_EQ(read_host("c/TO/ONE.TXT"), noise(200000, 2));
}

// The progress of an unattended run: nothing in a piece of work's first
// second, then one line a second at most; nothing for 1 MB or less, for a
// program, or without --answers.
TEST(LongWorkProgress, AFileOverOneMegabyteSaysHowFarItGotAtMostOnceASecond) {
    HostOptions saved = host_options;
    host_options.answers_file = "site.ans";
    host_options.quiet = false;
    const uint64_t size = 4u << 20;
    ::testing::internal::CaptureStderr();
    progress_long_work({LONG_WORK_COPY, "BIG.BIN", 0, size});
    progress_long_work({LONG_WORK_COPY, "BIG.BIN", 1u << 20, size});
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    progress_long_work({LONG_WORK_COPY, "BIG.BIN", 2u << 20, size});
    progress_long_work({LONG_WORK_COPY, "BIG.BIN", 3u << 20, size});
    progress_long_work({LONG_WORK_UNPACK, "SMALL.DAT", 0, 1u << 20});
    progress_long_work({LONG_WORK_PROGRAM, "SLOW.EXE", 0, 0});
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    progress_long_work({LONG_WORK_UNPACK, "SMALL.DAT", 1u << 20, 1u << 20});
    progress_long_work({LONG_WORK_PROGRAM, "SLOW.EXE", 0, 0});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "start: copying BIG.BIN: 50%\n");

    host_options.answers_file.clear();
    ::testing::internal::CaptureStderr();
    progress_long_work({LONG_WORK_UNPACK, "BIG.LET", 0, size});
    std::this_thread::sleep_for(std::chrono::milliseconds(1050));
    progress_long_work({LONG_WORK_UNPACK, "BIG.LET", 1u << 20, size});
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "an interactive run has its clock";
    host_options = saved;
}

}  // namespace

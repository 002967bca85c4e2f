// dos_copy_file: the bytes move inside the kernel in bounded steps, and
// whatever stops the kernel's copy (files it cannot copy between, a short
// count, an error) hands the rest to reads and writes, so that the copy is
// whole or not there at all; a file is never copied onto itself, and a
// target that cannot be had is left as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "dos/dos.h"
#include "host/host_calls.h"
#include "tests/support/archive_files.h"
#include "tests/support/dos_fixture.h"

namespace fs = std::filesystem;

using DosCopy = DosTree;

namespace {

// How the kernel's copy behaves: its calls with their lengths, and from
// which call on (1 = the first) it answers `error` (0: a count of 0).
std::vector<std::size_t> kernel_lengths;
int kernel_stops_at = 0;
int kernel_error = 0;
std::size_t kernel_copied = 0;

// Logs the length the caller asked for before shortening it, so a test can check the layer's own
// step size. The log also counts the calls, which needs it filled before the stop is tested.
ssize_t stopping_copy(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t length, unsigned flags) {
    kernel_lengths.push_back(length);
    // The size already includes this call, so 1 stops the first one. With >= every later call is
    // refused too, and a retry cannot get the kernel going again.
    if (kernel_stops_at > 0 && static_cast<int>(kernel_lengths.size()) >= kernel_stops_at) {
        if (kernel_error == 0) return 0;
        errno = kernel_error;
        return -1;
    }
    // A megabyte at a time, so that stopping half-way means something.
    ssize_t n = ::copy_file_range(in, in_offset, out, out_offset, std::min<size_t>(length, 1u << 20), flags);
    // A failed call returns -1, which as an unsigned size would wreck the sum.
    if (n > 0) kernel_copied += static_cast<std::size_t>(n);
    return n;
}

// Each case starts from an empty log, because the call number that triggers the stop is the length
// of that log.
void watch_kernel(int stops_at, int error) {
    kernel_lengths.clear();
    kernel_copied = 0;
    kernel_stops_at = stops_at;
    kernel_error = error;
    host_calls.copy_file_range = stopping_copy;
}

}  // namespace

TEST_F(DosCopy, WhateverStopsTheKernelTheRestIsReadAndWritten) {
    map('C', "c");
    // Three megabytes at up to one a call: a stop at call 2 leaves about 2 MB to reads and writes,
    // a stop at call 3 about 1 MB, which must go on at the right offset in both files.
    const std::size_t size = 3u << 20;
    make_file("c/SRC.DAT", noise(size));
    struct {
        const char* label;
        int stops_at;
        int error;
    } cases[] = {
        {"the kernel copies it all", 0, 0},
        {"another file system (EXDEV)", 1, EXDEV},
        {"files it cannot copy between (EINVAL)", 1, EINVAL},
        {"no such call (ENOSYS)", 1, ENOSYS},
        {"not for this file system (EOPNOTSUPP)", 1, EOPNOTSUPP},
        {"a count of 0 at the start", 1, 0},
        {"a count of 0 half-way", 2, 0},
        {"an error half-way", 3, EIO},
    };
    for (auto& c : cases) {
        // Without this, the whole copy of the case before could pass for the result of this one.
        fs::remove(host("c/DST.DAT"));
        watch_kernel(c.stops_at, c.error);
        EXPECT_EQ(dos_copy_file("SRC.DAT", "DST.DAT", DOS_COPY_BYTES), 0) << c.label;
        faults_clear();
        // The comparison sits inside EXPECT_TRUE, so a mismatch prints the label and not megabytes
        // of data. It relies on noise giving the same bytes for the same size.
        EXPECT_TRUE(read_host("c/DST.DAT") == noise(size)) << c.label;
        if (c.stops_at == 0) {
            EXPECT_EQ(kernel_copied, size) << c.label << ": every byte inside the kernel";
        }
    }
}

// The source is larger than the 16 MB bound, so a single request for all 20 MB (20971520 against
// 16777216) would fail the check.
TEST_F(DosCopy, TheKernelCopiesInBoundedSteps) {
    map('C', "c");
    make_file("c/SRC.DAT", noise(20u << 20));
    watch_kernel(0, 0);
    ASSERT_EQ(dos_copy_file("SRC.DAT", "DST.DAT", DOS_COPY_BYTES), 0);
    faults_clear();
    EXPECT_TRUE(read_host("c/DST.DAT") == noise(20u << 20));
    // With no call logged, the loop below would check nothing and pass.
    ASSERT_FALSE(kernel_lengths.empty());
    for (std::size_t n : kernel_lengths) EXPECT_LE(n, 16u << 20) << "a step a check can go between";
}

// Each fault strikes after 200000 of 500000 bytes, when the target is already partly written. The
// step tells which side failed, and a source that just ends early counts as a read failure like
// EIO.
TEST_F(DosCopy, AFaultLeavesNoCopyAndSaysWhere) {
    map('C', "c");
    make_file("c/SRC.DAT", noise(500000));
    struct {
        const char* label;
        void (*fault)();
        DosCopyStep step;
        int dos_error;
    } cases[] = {
        {"a full disk", [] { fault_disk_full_after(200000); }, DOS_COPY_WRITE, DOS_ENOSPC},
        {"a read error", [] { fault_read_stops_after(200000, EIO); }, DOS_COPY_READ, DOS_EACCES},
        {"a source shorter than its size", [] { fault_read_stops_after(200000, 0); }, DOS_COPY_READ, DOS_EACCES},
    };
    for (auto& c : cases) {
        // The target exists beforehand, so its absence afterwards means the copy removed it: after
        // a fault neither the old text nor a part of the new one stays.
        make_file("c/DST.DAT", "old");
        c.fault();
        // Preset to a value no case expects, so the call itself must have set the step.
        DosCopyStep step = DOS_COPY_DONE;
        EXPECT_EQ(dos_copy_file("SRC.DAT", "DST.DAT", DOS_COPY_BYTES, &step), -1) << c.label;
        faults_clear();
        EXPECT_EQ(step, c.step) << c.label;
        EXPECT_EQ(dos_errno, c.dos_error) << c.label;
        EXPECT_FALSE(host_exists("c/DST.DAT")) << c.label << ": no short copy passes for the file";
    }
}

// The cases share one tree and the contents are looked at once after the loop, so damage done by
// any of them still shows.
TEST_F(DosCopy, ATargetThatCannotBeHadIsLeftAsItWas) {
    map('C', "c");
    make_file("c/SRC.DAT", "new");
    make_file("c/LOCKED.DAT", "locked");
    ASSERT_EQ(dos_set_attr("LOCKED.DAT", DOS_A_RDONLY), 0);
    make_dir("c/SUB");
    // One file under a second name: a link inside the drive.
    fs::create_symlink("SRC.DAT", host("c/ALIAS.DAT"));
    struct {
        const char* label;
        const char* from;
        const char* to;
        DosCopyStep step;
    } cases[] = {
        {"no source", "NONE.DAT", "NEW.DAT", DOS_COPY_SOURCE},
        {"a read-only target", "SRC.DAT", "LOCKED.DAT", DOS_COPY_TARGET},
        {"a directory as target", "SRC.DAT", "SUB", DOS_COPY_TARGET},
        {"the same name", "SRC.DAT", "c:\\src.dat", DOS_COPY_ONTO_ITSELF},
        {"the same file under another name", "SRC.DAT", "ALIAS.DAT", DOS_COPY_ONTO_ITSELF},
    };
    for (auto& c : cases) {
        DosCopyStep step = DOS_COPY_DONE;
        EXPECT_EQ(dos_copy_file(c.from, c.to, DOS_COPY_BYTES, &step), -1) << c.label;
        EXPECT_EQ(step, c.step) << c.label;
    }
    // Had a copy onto itself emptied its target first, the source would be gone here.
    EXPECT_EQ(read_host("c/SRC.DAT"), "new");
    EXPECT_EQ(read_host("c/LOCKED.DAT"), "locked");
    // A missing source must be noticed before the target is made, or an empty NEW.DAT would be
    // left.
    EXPECT_FALSE(host_exists("c/NEW.DAT"));
    EXPECT_TRUE(fs::is_directory(host("c/SUB")));
}

TEST_F(DosCopy, AnExistingTargetIsReplacedAndTheDateIsKeptWhenAsked) {
    map('C', "c");
    make_file("c/SRC.DAT", "new and longer");
    // Far longer than the 14 bytes that replace it, so a target not cut to length would show a
    // tail of old bytes.
    make_file("c/Dst.Dat", std::string(100000, 'o'));
    // Access time first, then modification time, both far enough back that a file made during the
    // run cannot match by chance.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, host("c/SRC.DAT").c_str(), old, 0), 0);
    ASSERT_EQ(chmod(host("c/SRC.DAT").c_str(), 0755), 0);
    ASSERT_EQ(dos_copy_file("SRC.DAT", "DST.DAT", DOS_COPY_DATE | DOS_COPY_PROGRAM), 0);
    EXPECT_EQ(read_host("c/Dst.Dat"), "new and longer") << "found case-blind, emptied, written";
    struct stat st;
    ASSERT_EQ(stat(host("c/Dst.Dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_NE(st.st_mode & 0100, 0u) << "a program stays a program";
    // The source still has its old date and execute bits, so what differs in this copy comes from
    // leaving out the two flags.
    ASSERT_EQ(dos_copy_file("SRC.DAT", "PLAIN.DAT", DOS_COPY_BYTES), 0);
    ASSERT_EQ(stat(host("c/PLAIN.DAT").c_str(), &st), 0);
    EXPECT_NE(st.st_mtime, 1000000000) << "dated when made";
    EXPECT_EQ(st.st_mode & 0111, 0u);
}

// Whole installations with one host call made to fail, in the manner of
// SQLite's fault sweeps: for N = 1, 2, ... the N-th host call of the run
// that can give the error fails (a full disk, then an I/O error) until a
// run no longer reaches N. Every entry of the host-call seam is swept, as
// host/host_calls.h lists it with the errors it can give.
// Every run must end in order, write nothing outside its drives and leave
// the target exactly as it was before the run (its log aside), or, when
// the failing call was one of its rollback's own, with its journal for the
// next run; a run without faults then finishes that rollback and completes
// the same tree as an undisturbed installation. The same with the run
// killed outright at several points. Each run is a child process of the
// test running the installer's own main routine, so the host-call seam can
// be reached; the reruns are the real program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/host_calls.h"
#include "tests/support/host_call_sweep.h"
#include "tests/support/install_child.h"
#include "tests/support/install_scenario.h"
#include "tests/support/tree_state.h"

namespace {

// ---- The fault, inside the child ----------------------------------------------------

int report_fd = -1;  // the child tells the parent how many calls it made

// The counts at which the run first made its journal, for its first change
// to a drive: by then the kind of installation is decided. All 0 while it
// has not.
CallCounts first_mark;
bool mark_seen = false;
int (*counted_openat)(int, const char*, int, mode_t) = nullptr;

int watch_openat(int dir_fd, const char* name, int flags, mode_t mode) {
    int fd = counted_openat(dir_fd, name, flags, mode);
    // Made, not only looked for (the start of a run looks for one).
    if (!mark_seen && (flags & O_CREAT) && name != nullptr && std::strstr(name, "INS_JRNL") != nullptr) {
        mark_seen = true;
        first_mark = sweep_calls_made();  // this open counted in
    }
    return fd;
}

void watch_for_the_mark() {
    counted_openat = host_calls.openat;
    host_calls.openat = watch_openat;
}

void report_calls() {
    if (report_fd >= 0) {
        CallCounts n[2] = {sweep_calls_made(), first_mark};
        [[maybe_unused]] ssize_t w = ::write(report_fd, n, sizeof n);
    }
}

// ---- The parent -----------------------------------------------------------------------

struct ChildRun {
    bool exited = false;    // false: ended by a signal
    int status = -1;        // exit status, or the signal
    bool counted = false;   // false: it could not say (killed)
    CallCounts calls;       // host calls made, of each kind
    CallCounts first_mark;  // the calls up to the run's first journal, 0 none
    std::string err;
};

// A small kit: the product table and a year directory in an archive, a
// plain file, a subdirectory with an archive of its own, a plain file that
// is installed as .r00.
const char* kManifest = R"(distribution \
payload BASE.DAT folder payload/base
payload ZELVO.EXE file payload/ZELVO.EXE
payload DATA.LET folder payload/data
payload README.L00 file payload/README.L00
control K.###
    title    Сбой
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     base.dat replace
    file     zelvo.exe keep
    year     G1999 id 2 parent 1
    dir      DATA\ id 3 parent 1
    file     data.let keep
    file     readme.l00 keep
    version  1
)";

// The target dialog's answers, then a key for every report and window.
std::string fault_keys() {
    std::string keys = "Enter Enter";
    for (int i = 0; i < 40; ++i) keys += " Enter";
    return keys;
}

class InstallFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("faults"));
        s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("base/PATHS.DBF", paths_table("2026", "12"));
        s.payload("base/NOTE.TXT", std::string(3000, 'n'));
        s.payload("ZELVO.EXE", std::string(70000, 'z'));  // more than one copy chunk
        s.payload("data/A.TXT", "a");
        s.payload("data/B.TXT", std::string(5000, 'b'));
        s.payload("README.L00", "readme");
        std::string why;
        ASSERT_TRUE(s.build(kManifest, &why)) << why;
        s.kit.write_keys(fault_keys());
        kit_before = kit_listing();
    }
    void TearDown() override { s.remove(); }

    std::vector<std::string> options() const {
        std::vector<std::string> args = s.kit.headless_options();
        args.push_back("--quiet");
        return args;
    }

    // The installer in a child of this process, with the N-th host call
    // that can take the fault `kind` failing (or, killed, the N-th of all),
    // from diskette 1 as its batch file would. N 0: no fault.
    ChildRun run_child(long nth, int kind) {
        int pipe_fds[2];
        EXPECT_EQ(pipe(pipe_fds), 0);
        // The counts are a few bytes: the pipe holds them until the child is done.
        InstallChild child = run_installer_in_child(
            s.kit.disk(1), options(),
            [&] {
                close(pipe_fds[0]);
                report_fd = pipe_fds[1];
                std::atexit(report_calls);
                sweep_count_calls(nth, kind);
                watch_for_the_mark();
            },
            s.kit.dir);
        close(pipe_fds[1]);
        ChildRun run;
        CallCounts n[2];
        if (read(pipe_fds[0], n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
            run.counted = true;
            run.calls = n[0];
            run.first_mark = n[1];
        }
        close(pipe_fds[0]);
        run.exited = !child.killed;
        run.status = child.status;
        run.err = child.err;
        return run;
    }

    // The undisturbed installation: its tree, and how many host calls of
    // each kind it made.
    CallCounts reference_run() {
        ChildRun clean = run_child(0, kKilled);
        EXPECT_TRUE(clean.exited && clean.status == 0 && clean.counted) << clean.err;
        reference = tree_state(s.kit.drive_c());
        EXPECT_EQ(reference.count("ZELVO/FIRST.INS"), 1u);
        EXPECT_EQ(reference.count("INS_JRNL.$$$"), 0u);
        empty_c();
        return clean.calls;
    }

    // What lies beside the drives in the test's folder: the run writes
    // nothing there but its own output files.
    std::vector<std::string> top_level_names() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(s.kit.dir)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The diskettes as names, sizes and modification times: cheap enough to
    // look at after every run (START.EXE is the whole installer).
    std::vector<std::string> kit_listing() const {
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(s.kit.dir + "/kit")) {
            std::string line = e.path().string();
            if (e.is_regular_file())
                line += " " + std::to_string(e.file_size()) + " " +
                        std::to_string(e.last_write_time().time_since_epoch().count());
            out.push_back(line);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    void empty_c() {
        remove_tree_host(s.kit.drive_c());
        std::filesystem::create_directories(s.kit.drive_c());
    }

    // A run that did not go through left C: as it was before it, empty,
    // but for its log; or, when the call that failed was one of its
    // rollback's own, its journal, which the next run finishes. Either way
    // the real program then completes the tree of an undisturbed run. A run
    // that committed has nothing to complete (a step the fault hit may have
    // been left out in silence); one whose clean-up after the commit failed
    // leaves its journal, which the next run clears.
    void expect_undone_then_completed(const std::string& what) {
        bool journal = host_file_exists(s.c("INS_JRNL.$$$"));
        bool committed = journal && read_host_file(s.c("INS_JRNL.$$$")).find("\nCOMMIT ") != std::string::npos;
        // Through: its normal end deleted the log, or (deleting it failed)
        // the log holds no report and no rollback.
        std::string log = s.log_left() ? s.log() : "";
        bool through = !journal && (!s.log_left() || log.find("Error!") == std::string::npos) &&
                       log.find("Installation rolled back") == std::string::npos;
        if (through) return;
        TreeCompare except_log;
        except_log.left_out = {".", "INS_INFO.$$$"};
        if (!journal) {
            EXPECT_EQ(tree_differences(TreeState{}, tree_state(s.kit.drive_c()), except_log), "") << what;
        }
        ProgramResult r = s.kit.run_start(options());
        // Over a committed installation whose package never ran, the rerun
        // is refused as an update (0x10B); otherwise it installs.
        bool refused_update = committed && r.status == 4 && r.err.find("message 0x10b") != std::string::npos;
        ASSERT_TRUE(r.status == 0 || refused_update) << what << r.err;
        if (journal) {
            EXPECT_NE(r.err.find(committed ? "it is cleared" : "it is undone"), std::string::npos) << what << r.err;
        }
        // The directories made have the time they were made at.
        TreeCompare as_installed = except_log;
        as_installed.directory_times = false;
        EXPECT_EQ(tree_differences(reference, tree_state(s.kit.drive_c()), as_installed), "") << what;
    }

    InstallScenario s;
    std::vector<std::string> kit_before;
    TreeState reference;
};

// The sanitizer build runs several times slower: there the sweep takes
// every seventh call, which still meets every step of the run.
#ifdef SANITIZED_BUILD
constexpr long kSweepStride = 7;
#else
constexpr long kSweepStride = 1;
#endif

TEST_F(InstallFaults, EveryFailingHostCallEndsTheRunInOrderAndARerunCompletes) {
    CallCounts total = reference_run();
    ASSERT_GT(total.of[kKilled], 100);
    const std::vector<std::string> beside = top_level_names();
    for (int kind : {kDiskFull, kIoError}) {
        ASSERT_GT(total.of[kind], 20) << kKinds[kind].what;
        long nth = 1;
        for (;; nth += kSweepStride) {
            std::string what = "call " + std::to_string(nth) + " of those that can fail with " + kKinds[kind].what;
            ChildRun run = run_child(nth, kind);
            ASSERT_TRUE(run.exited) << what << ": signal " << run.status << "\n" << run.err;
            // 0 a normal end, 4 a report; 1 and 2: the wrong-call message and
            // a host set-up that failed, before anything was drawn.
            EXPECT_TRUE(run.status == 0 || run.status == 1 || run.status == 2 || run.status == 4)
                << what << ": " << run.status << run.err;
            EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << what << run.err;
            EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << what << run.err;
            EXPECT_TRUE(kit_listing() == kit_before) << what << ": the diskettes changed";
            EXPECT_EQ(top_level_names(), beside) << what;
            expect_undone_then_completed(what);
            empty_c();
            if (HasFatalFailure()) return;
            if (run.calls.of[kind] < nth) break;  // the run no longer reaches N
        }
        EXPECT_GT(nth, total.of[kind] / 2) << kKinds[kind].what;
    }
}

TEST_F(InstallFaults, AKilledRunIsCompletedByTheNextOne) {
    long total = reference_run().of[kKilled];
    ASSERT_GT(total, 100);
    const std::vector<std::string> beside = top_level_names();
    for (int k = 1; k <= 30; ++k) {
        long nth = total * k / 31;
        std::string what = "killed at call " + std::to_string(nth) + " of " + std::to_string(total);
        ChildRun run = run_child(nth, kKilled);
        ASSERT_FALSE(run.exited) << what;
        EXPECT_EQ(run.status, SIGKILL) << what;
        EXPECT_EQ(top_level_names(), beside) << what;
        expect_undone_then_completed(what);
        empty_c();
        if (HasFatalFailure()) return;
    }
}

// An update over an installation in use: whatever host call fails, the
// run never takes the installation for an empty directory, so the archive
// that only a fresh installation unpacks never replaces the user's data.
TEST_F(InstallFaults, AFailingHostCallNeverTurnsAnUpdateIntoAFreshInstallation) {
    s.payload("fresh/USER.DAT", "blank");
    std::string why;
    ASSERT_TRUE(s.kit.build(std::string(kManifest) + "    file     fresh.dat fresh-only\n" +
                                "payload FRESH.DAT folder payload/fresh\n",
                            &why, {"--force"}))
        << why;
    auto installation = [&] {
        empty_c();
        s.put_c("ZELVO/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.put_c("ZELVO/PATHS.DBF", paths_table("2026", "12"));
        s.put_c("ZELVO/ZELVO.NTX", "index");
        s.put_c("ZELVO/DATA/USER.DAT", "precious");
    };
    kit_before = kit_listing();
    // The kind is decided before the run makes its journal for its first
    // change; faults after that cannot change it.
    installation();
    ChildRun clean = run_child(0, kKilled);
    ASSERT_TRUE(clean.exited && clean.status == 0 && clean.counted) << clean.err;
    const long before_mark = clean.first_mark.of[kIoError];
    ASSERT_GT(before_mark, 100);
    const std::vector<std::string> beside = top_level_names();
    for (long nth = 1; nth <= before_mark; ++nth) {
        installation();
        TreeState before = tree_state(s.kit.drive_c());
        ChildRun run = run_child(nth, kIoError);
        std::string what = "call " + std::to_string(nth) + " failing";
        ASSERT_TRUE(run.exited) << what << run.err;
        EXPECT_EQ(read_host_file(s.c("ZELVO/DATA/USER.DAT")), "precious") << what;
        // Ended before it changed anything, or through: never half.
        if (!host_file_exists(s.c("ZELVO/VERSION"))) {
            TreeCompare except_log;
            except_log.left_out = {".", "INS_INFO.$$$"};
            EXPECT_EQ(tree_differences(before, tree_state(s.kit.drive_c()), except_log), "") << what;
        }
        EXPECT_FALSE(host_file_exists(s.c("ZELVO/FIRST.INS"))) << what;
        EXPECT_TRUE(kit_listing() == kit_before) << what << ": the diskettes changed";
        EXPECT_EQ(top_level_names(), beside) << what;
        if (HasFailure() || run.calls.of[kIoError] < nth) break;
    }
}

}  // namespace

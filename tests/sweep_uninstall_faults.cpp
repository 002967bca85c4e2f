// Uninstalls with one host call made to fail, and killed outright at many
// points, as the installation's own sweeps do (sweep_install_faults.cpp):
// every run either removes the installation as an undisturbed uninstall
// does or leaves the drives exactly as they were, or, when the failing
// call was one of its rollback's own, its journal, which the next run
// finishes; a rerun then uninstalls. Each run is a child of the test
// running the installer's own main routine; the installation and the
// host's copy of its receipt are put back before each.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dbf_tables.h"
#include "tests/support/host_call_sweep.h"
#include "tests/support/install_child.h"
#include "tests/support/install_scenario.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

int report_fd = -1;

void report_calls() {
    if (report_fd < 0) return;
    CallCounts n = sweep_calls_made();
    [[maybe_unused]] ssize_t w = ::write(report_fd, &n, sizeof n);
}

// A small kit: tables and a note in an archive, a plain file, a directory
// with an archive of its own, the component files.
const char* kManifest = R"(distribution \
payload BASE.DAT folder payload/base
payload ZELVO.EXE file payload/ZELVO.EXE
payload DATA.LET folder payload/data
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
    dir      DATA\ id 2 parent 1
    file     data.let keep
    version  1
)";

struct ChildRun {
    bool exited = false;
    int status = -1;
    bool counted = false;
    CallCounts calls;
    std::string err;
};

class UninstallFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("unfaults"));
        s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("base/PATHS.DBF", paths_table("2026", "12"));
        s.payload("base/ZELVO.COM", "command");
        s.payload("base/NOTE.TXT", std::string(3000, 'n'));
        s.payload("ZELVO.EXE", std::string(70000, 'z'));
        s.payload("data/A.TXT", "a");
        s.payload("data/B.TXT", std::string(5000, 'b'));
        std::string why;
        ASSERT_TRUE(s.build(kManifest, &why)) << why;
        s.put_c("CONFIG.SYS", "FILES=40\r\nDEVICE=HIMEM.SYS\r\n");
        write_host_file(s.kit.dir + "/a.ans", "target = C:\\ZELVO\nnetwork = no\n");
        ProgramResult r = s.kit.run_start(s.kit.answers_options(s.kit.dir + "/a.ans"));
        ASSERT_EQ(r.status, 0) << r.err;
        // Used since: a table changed, a file of the user's.
        s.put_c("ZELVO/PATHS.DBF", paths_table("2026", "11"));
        s.put_c("ZELVO/DATA/MINE.TXT", "mine");
        state = std::string(std::getenv("ZELVO_STATE_DIR")) + "/receipts";
        ASSERT_EQ(copy_tree(s.kit.drive_c(), saved("c")), 0);
        ASSERT_EQ(copy_tree(state, saved("receipts")), 0);
        installed = tree_state(s.kit.drive_c());
    }
    void TearDown() override { s.remove(); }

    std::string saved(const std::string& name) const { return s.kit.dir + "/saved-" + name; }
    static int copy_tree(const std::string& from, const std::string& to) {
        remove_tree_host(to);
        return run_program("/bin/cp", {"-a", from, to}).status;
    }
    // The installation and the host's copy of its receipt, as installed.
    void put_back() {
        ASSERT_EQ(copy_tree(saved("c"), s.kit.drive_c()), 0);
        ASSERT_EQ(copy_tree(saved("receipts"), state), 0);
    }

    std::vector<std::string> options() const {
        std::vector<std::string> a = s.kit.drive_options();
        a.insert(a.end(), {"--clock", kScenarioClock, "--quiet", "--uninstall", "C:\\ZELVO"});
        return a;
    }

    ChildRun run_child(long nth, int kind) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        InstallChild child = run_installer_in_child(
            s.kit.disk(1), options(),
            [&] {
                close(fds[0]);
                report_fd = fds[1];
                std::atexit(report_calls);
                sweep_count_calls(nth, kind);
            },
            s.kit.dir);
        close(fds[1]);
        ChildRun run;
        run.counted = read(fds[0], &run.calls, sizeof run.calls) == static_cast<ssize_t>(sizeof run.calls);
        close(fds[0]);
        run.exited = !child.killed;
        run.status = child.status;
        run.err = child.err;
        return run;
    }

    CallCounts reference_run() {
        ChildRun clean = run_child(0, kKilled);
        EXPECT_TRUE(clean.exited && clean.status == 0 && clean.counted) << clean.err;
        uninstalled = tree_state(s.kit.drive_c());
        uninstalled_files = host_tree(s.kit.drive_c());
        EXPECT_EQ(uninstalled.count("ZELVO/DATA/MINE.TXT"), 1u);
        EXPECT_EQ(uninstalled.count("ZELVO/ZELVO.EXE"), 0u);
        put_back();
        return clean.calls;
    }

    // Undone whole (or its journal left for the next run), then a rerun
    // uninstalls; or through, as the undisturbed uninstall.
    void expect_all_or_nothing(const ChildRun& run, const std::string& what) {
        TreeCompare how;
        how.left_out = {"."};
        how.directory_times = false;
        TreeState now = tree_state(s.kit.drive_c());
        bool journal = now.count("INS_JRNL.$$$") != 0;
        if (run.exited && run.status == 0) {
            // Through: the files as the undisturbed uninstall leaves them (a
            // date that could not be set aside); a clean-up after the commit
            // that failed leaves the journal, which the next run clears.
            if (journal) {
                EXPECT_NE(now["INS_JRNL.$$$"].content.find("\nCOMMIT "), std::string::npos) << what;
                s.kit.run_start(options());
            }
            EXPECT_EQ(host_tree(s.kit.drive_c()), uninstalled_files) << what << ": reported as uninstalled";
            return;
        }
        // A receipt that could not be read on its way is taken for none:
        // the run then touches nothing.
        if (run.exited && run.status == 11) {
            TreeCompare exact;
            exact.left_out = {"."};
            EXPECT_EQ(tree_differences(installed, now, exact), "") << what << ": refused\n" << run.err;
        }
        if (!journal && run.exited) {
            TreeCompare exact;
            exact.left_out = {"."};
            EXPECT_EQ(tree_differences(installed, now, exact), "") << what << ": undone whole\n" << run.err;
        }
        ProgramResult r = s.kit.run_start(options());
        // Killed after its commit, before the host's copy went: nothing is
        // left to uninstall.
        bool done = r.status == 11 && !journal;
        EXPECT_TRUE(r.status == 0 || done || (journal && r.status == 11)) << what << ": " << r.status << r.err;
        EXPECT_EQ(tree_differences(uninstalled, tree_state(s.kit.drive_c()), how), "") << what << r.err;
    }

    InstallScenario s;
    std::string state;
    TreeState installed, uninstalled;
    HostTree uninstalled_files;
};

#ifdef SANITIZED_BUILD
constexpr long kSweepStride = 7;
#else
constexpr long kSweepStride = 1;
#endif

TEST_F(UninstallFaults, EveryFailingHostCallLeavesTheDrivesAsBeforeOrUninstalled) {
    CallCounts total = reference_run();
    for (int kind : {kDiskFull, kIoError}) {
        ASSERT_GT(total.of[kind], 20) << kKinds[kind].what;
        long nth = 1;
        for (;; nth += kSweepStride) {
            std::string what = "call " + std::to_string(nth) + " of those that can fail with " + kKinds[kind].what;
            ChildRun run = run_child(nth, kind);
            ASSERT_TRUE(run.exited) << what << ": signal " << run.status << "\n" << run.err;
            EXPECT_TRUE(run.status == 0 || run.status == 2 || run.status == 4 || run.status == 11)
                << what << ": " << run.status << run.err;
            EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << what << run.err;
            expect_all_or_nothing(run, what);
            put_back();
            if (HasFatalFailure()) return;
            if (run.calls.of[kind] < nth) break;
        }
        EXPECT_GT(nth, total.of[kind] / 2) << kKinds[kind].what;
    }
}

TEST_F(UninstallFaults, AKilledUninstallIsUndoneThenARerunUninstalls) {
    long total = reference_run().of[kKilled];
    ASSERT_GT(total, 100);
    for (int k = 1; k <= 40; ++k) {
        long nth = total * k / 41;
        std::string what = "killed at call " + std::to_string(nth) + " of " + std::to_string(total);
        ChildRun run = run_child(nth, kKilled);
        // A run's calls vary by a few with the time it takes (a
        // directory's names read again or not): a kill meant for its very
        // last calls may come after its end, and is no kill then.
        if (run.exited && nth + 20 >= total) {
            put_back();
            continue;
        }
        ASSERT_FALSE(run.exited) << what;
        expect_all_or_nothing(run, what);
        put_back();
        if (HasFatalFailure()) return;
    }
}

}  // namespace

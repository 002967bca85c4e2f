// A drive that another running installation holds (its journal locked):
// the real installer ends untouched with status 12, "busy, try again", not
// the 4 of a failed run; --wait-for-drive waits for the other one and then
// installs, or ends the same way when the wait is over; a dry run plans
// "drive-held" with status 12; --recover undoes nothing there and says so.
// Another host's unfinished journal on a shared drive holds it the same
// way, until that host has undone it.
// The other installation is a process of the test's that holds the lock
// and, when told to, lets it go the way a run that commits does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/install_scenario.h"
#include "tests/support/json_value.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/tmux_pane.h"  // wait_until
#include "tests/support/tree_state.h"

namespace {

const char* kAnswers = "target = C:\\ZELVO\nnetwork = no\n";

// Another installation on drive C:: its journal, locked. It lets it go
// (the journal removed, then the lock) `release_ms` after it took it, or
// only when it is ended.
struct OtherInstallation {
    pid_t pid = -1;
    void hold(const std::string& journal, int release_ms) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        pid = fork();
        if (pid == 0) {
            int fd = open(journal.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            char c = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &c, 1);
            if (release_ms < 0) pause();
            usleep(static_cast<useconds_t>(release_ms) * 1000);
            unlink(journal.c_str());
            _exit(0);
        }
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        ASSERT_EQ(c, 'y');
        close(ready[0]);
        close(ready[1]);
    }
    void end() {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    ~OtherInstallation() { end(); }
};

class HeldDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("held"));
        s.payload("ZELVO.EXE", "program");
        std::string why;
        ASSERT_TRUE(s.build(kSmallKitManifest, &why)) << why;
        write_host_file(answers(), kAnswers);
    }
    void TearDown() override { s.remove(); }

    std::string answers() const { return s.kit.dir + "/site.ans"; }
    std::string journal() const { return s.c("INS_JRNL.$$$"); }

    // The installer with the drives and `options`; unattended unless
    // --recover is among them.
    ProgramResult start(std::vector<std::string> options) {
        std::vector<std::string> args = s.kit.drive_options();
        bool recover = false;
        for (const std::string& o : options) recover = recover || o == "--recover";
        if (!recover) args.insert(args.end(), {"--answers", answers(), "--quiet"});
        args.insert(args.end(), options.begin(), options.end());
        return s.kit.run_start(args, 60);
    }

    InstallScenario s;
};

const std::string kHeld = "START.EXE: an installation is running on drive C:; this one ends without touching it\n";
const std::string kDryRun =
    "START.EXE: --dry-run: nothing is written on any drive; the plan of what the installation would do goes to "
    "standard output\n";
const std::string kWaiting =
    "START.EXE: an installation is running on drive C:; waiting for it to end (at most 1 seconds)\n";

// Held all through: each kind of run ends with 12 and its line, without
// touching the drive (not even a log), whether it waited first or not.
TEST_F(HeldDrive, EveryRunEndsWithStatus12AndLeavesTheDriveUntouched) {
    OtherInstallation other;
    other.hold(journal(), -1);
    TreeState before = tree_state(s.kit.drive_c());
    struct Case {
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {{}, kHeld},
        {{"--wait-for-drive", "1"}, kWaiting + kHeld},
        {{"--wait-for-drive=0"}, kHeld},
        {{"--recover"}, kHeld},
        {{"--recover", "--wait-for-drive", "1"}, kWaiting + kHeld},
        {{"--dry-run"}, kDryRun + "START.EXE: --dry-run: an installation is running on drive C:; nothing else is planned\n"},
    };
    for (const Case& c : cases) {
        ProgramResult r = start(c.options);
        std::string what = testing::PrintToString(c.options);
        EXPECT_EQ(r.status, 12) << what << r.err;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(tree_differences(before, tree_state(s.kit.drive_c())), "") << what;
    }

    // The plan says so to a script: drive-held, with the held journal.
    ProgramResult dry = start({"--dry-run", "--plan-format", "json"});
    JsonValue plan;
    std::string why;
    ASSERT_TRUE(json_parse(dry.out, &plan, &why)) << why << dry.out;
    EXPECT_EQ(dry.status, 12);
    EXPECT_EQ(plan["status"].integer(), 12);
    EXPECT_EQ(plan["result"].text, "drive-held");
    ASSERT_EQ(plan["journals"].items.size(), 1u);
    EXPECT_EQ(plan["journals"].items[0]["state"].text, "running");
}

// The other installation ends a second after this one started: with
// --wait-for-drive this one says once that it waits, then installs (or
// recovers: nothing is left to undo); the dry run then plans it.
TEST_F(HeldDrive, WaitForDriveWaitsForTheOtherInstallationThenGoesOn) {
    struct Case {
        std::vector<std::string> options;
        int status;
        std::string last_line;
    } cases[] = {
        {{"--wait-for-drive", "30"}, 0, ""},
        {{"--recover", "--wait-for-drive", "30"}, 0,
         "START.EXE: no mapped drive holds a journal: nothing to recover (this host is " + this_host_id() + ")\n"},
        {{"--dry-run", "--wait-for-drive", "30"}, 0, ""},
    };
    for (const Case& c : cases) {
        s.clear_c();
        OtherInstallation other;
        other.hold(journal(), 1000);
        ProgramResult r = start(c.options);
        std::string what = testing::PrintToString(c.options);
        EXPECT_EQ(r.status, c.status) << what << r.err;
        std::string waiting =
            "START.EXE: an installation is running on drive C:; waiting for it to end (at most 30 seconds)\n";
        EXPECT_NE(r.err.find(waiting), std::string::npos) << what << r.err;
        EXPECT_EQ(count_of(r.err, "waiting"), 1) << what << r.err;
        if (!c.last_line.empty()) {
            EXPECT_EQ(r.err, waiting + c.last_line) << what;
        }
        bool installs = c.options[0] == "--wait-for-drive";
        EXPECT_EQ(host_file_exists(s.c("ZELVO/ZELVO.EXE")), installs) << what << r.err;
        EXPECT_FALSE(host_file_exists(journal())) << what;
    }
}

// A journal that no one holds and that cannot be read stays for a person
// to look at: --recover names it and ends with 4, not 12.
TEST_F(HeldDrive, RecoverLeavesAJournalItCannotReadAndEndsWith4) {
    // A journal that this host did not seal (another host's, an older
    // installer's): no run acts on it.
    write_host_file(journal(), "ZELVO-JOURNAL 2 1-2 M /x 0.000000000 0.000000000 0.000000000 *00000000\n");
    TreeState before = tree_state(s.kit.drive_c());
    ProgramResult r = start({"--recover", "--wait-for-drive", "30"});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_EQ(r.err,
              "START.EXE: drive C: holds a journal that this run does not act on: its journal INS_JRNL.$$$, line 1 "
              "('ZELVO-JOURNAL 2 1-2 M /x 0.000000000 0.000000000 0.000000000'): its header is not sealed by this "
              "host; another host, or an installer before this one, wrote it: that host, or a person, must deal "
              "with it; the drive is left as it is, and the journal kept for a person to look at\n");
    EXPECT_EQ(tree_differences(before, tree_state(s.kit.drive_c())), "");
}

// Two hosts over one shared drive, each with a key of its own: A's run,
// killed while it copies, leaves its journal there. B can neither check
// nor undo it, and takes it for no forgery either: each of B's runs ends
// with 12, naming A's id and its own, and the drive untouched. B's
// --recover --wait-for-drive waits until A's own --recover has undone it,
// and then finds nothing left; B then installs.
TEST(TwoHosts, AnotherHostsKilledRunHoldsTheSharedDriveUntilThatHostUndoesIt) {
    InstallScenario s;
    ASSERT_TRUE(s.create("hosts"));
    struct Removed {
        InstallScenario& s;
        ~Removed() { s.remove(); }
    } removed{s};
    std::string manifest = kSmallKitManifest;
    manifest.insert(manifest.find("control "), "payload BIG.BIN file payload/BIG.BIN\n");
    manifest.insert(manifest.find("    version"), "    file         big.bin keep\n");
    s.payload("ZELVO.EXE", "program");
    s.payload("BIG.BIN", "large later");
    std::string why;
    ASSERT_TRUE(s.build(manifest, &why)) << why;
    ASSERT_EQ(::truncate((s.kit.disk(1) + "/BIG.BIN").c_str(), 4000000000), 0);
    write_host_file(s.kit.dir + "/site.ans", kAnswers);
    auto run = [&](const std::string& host, std::vector<std::string> options) {
        std::vector<std::string> args = {"ZELVO_STATE_DIR=" + s.kit.dir + "/" + host, s.kit.disk(1) + "/START.EXE"};
        std::vector<std::string> drives = s.kit.drive_options();
        args.insert(args.end(), drives.begin(), drives.end());
        if (options.empty() || options[0] != "--recover")
            args.insert(args.end(), {"--answers", s.kit.dir + "/site.ans", "--quiet"});
        args.insert(args.end(), options.begin(), options.end());
        return run_program("/usr/bin/env", args, s.kit.disk(1), "", 60);
    };
    // Each host's id, as its --recover over nothing says it.
    const std::string nothing = "START.EXE: no mapped drive holds a journal: nothing to recover (this host is ";
    std::string id[2];
    for (int h = 0; h < 2; ++h) {
        ProgramResult r = run(h ? "b" : "a", {"--recover"});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(r.err.compare(0, nothing.size(), nothing), 0) << r.err;
        id[h] = r.err.substr(nothing.size(), 16);
        EXPECT_EQ(r.err, nothing + id[h] + ")\n");
    }
    ASSERT_NE(id[0], id[1]);
    TreeState empty = tree_state(s.kit.drive_c());

    ProgramResult killed;
    std::thread a([&] { killed = run("a", {}); });
    bool under_way = wait_until(
        [&] {
            int pid = process_of_program(s.kit.disk(1) + "/START.EXE");
            struct stat st {};
            std::string partial = "/proc/" + std::to_string(pid) + "/root" + s.c("ZELVO/PARTIAL.$$$");
            if (pid <= 0 || ::stat(partial.c_str(), &st) != 0 || st.st_size <= (16 << 20)) return false;
            ::kill(pid, SIGKILL);
            return true;
        },
        30000);
    a.join();
    ASSERT_TRUE(under_way) << killed.err;
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    ASSERT_TRUE(host_file_exists(s.c("INS_JRNL.$$$")));

    TreeState left = tree_state(s.kit.drive_c());
    const std::string held = "START.EXE: drive C: holds an unfinished change of host " + id[0] + " (this host is " +
                             id[1] + "), which that host's next run or its --recover undoes; this one ends without "
                             "touching it: nothing on the drive was changed\n";
    struct Case {
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {{"--recover"}, held},
        {{}, held},
        {{"--dry-run"}, kDryRun + "START.EXE: --dry-run: drive C: holds an unfinished change of host " + id[0] +
                            ", which that host's next run or its --recover undoes; nothing else is planned\n"},
    };
    for (const Case& c : cases) {
        ProgramResult r = run("b", c.options);
        EXPECT_EQ(r.status, 12) << testing::PrintToString(c.options) << r.err;
        EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.options);
        EXPECT_EQ(tree_differences(left, tree_state(s.kit.drive_c())), "") << testing::PrintToString(c.options);
    }

    // B waits; A's --recover undoes its run; B finds nothing left.
    ProgramResult waited;
    std::thread b([&] { waited = run("b", {"--recover", "--wait-for-drive", "60"}); });
    EXPECT_TRUE(wait_until([&] { return process_of_program(s.kit.disk(1) + "/START.EXE") > 0; }, 10000));
    usleep(1500 * 1000);
    ProgramResult undone = run("a", {"--recover"});
    b.join();
    EXPECT_EQ(undone.status, 0) << undone.err;
    EXPECT_EQ(undone.err, "START.EXE: drive C: held an installation that did not finish: it is undone\n");
    EXPECT_EQ(waited.status, 0) << waited.err;
    EXPECT_EQ(waited.err, "START.EXE: drive C: holds an unfinished change of host " + id[0] + " (this host is " +
                              id[1] + "); waiting for that host to undo it (at most 60 seconds)\n" + nothing +
                              id[1] + ")\n");
    TreeCompare how;
    how.directory_times = false;
    how.left_out = {".", "INS_INFO.$$$"};
    EXPECT_EQ(tree_differences(empty, tree_state(s.kit.drive_c()), how), "");
    ASSERT_EQ(::truncate((s.kit.disk(1) + "/BIG.BIN").c_str(), 1000), 0);
    ProgramResult installed = run("b", {});
    EXPECT_EQ(installed.status, 0) << installed.err;
    EXPECT_TRUE(host_file_exists(s.c("ZELVO/BIG.BIN")));
}

// --recover does only that: what would make it more is a wrong call.
TEST_F(HeldDrive, RecoverTakesNoAnswersKeysPlanOrDistributionDirectory) {
    const std::vector<std::vector<std::string>> wrong = {
        {"--recover", "--answers", "x.ans"},
        {"--recover", "--dry-run"},
        {"--recover", "--keys", "k"},
        {"--recover", "DISTR"},
        {"--wait-for-drive", "soon"},
        {"--wait-for-drive", "86401"},
    };
    for (const std::vector<std::string>& args : wrong) {
        ProgramResult r = run_program(start_binary(), args);
        EXPECT_EQ(r.status, 2) << testing::PrintToString(args) << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
    }
}

}  // namespace

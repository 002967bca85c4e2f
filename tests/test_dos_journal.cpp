// The journal of the DOS layer's writes: every kind of change undone to
// the last attribute and time, a commit that keeps them and leaves nothing
// behind, a rollback or a commit cut off at any step and finished by the
// next run (all or nothing over several drives), the lock of a running
// installation, the journal's names hidden from DOS, and what it costs in
// flushes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_expect.h"
#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/local_moment.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

// ---- Faults inside a child: the N-th changing host call kills or fails ------

HostCalls real;
long changes_seen = 0;
long fault_at = 0;
int fault_errno = 0;  // 0: SIGKILL

bool fault_now() {
    if (++changes_seen != fault_at) return false;
    if (fault_errno == 0) raise(SIGKILL);
    errno = fault_errno;
    return true;
}

// The calls that change a drive or make something durable: where a kill or
// a failure can fall between two steps of a rollback or a commit.
void count_changing_calls() {
    real = host_calls;
    host_calls.write = [](int fd, const void* b, size_t n) -> ssize_t {
        return fd > 2 && fault_now() ? -1 : real.write(fd, b, n);
    };
    host_calls.renameat2 = [](int a, const char* b, int c, const char* d, unsigned f) {
        return fault_now() ? -1 : real.renameat2(a, b, c, d, f);
    };
    host_calls.linkat = [](int a, const char* b, int c, const char* d, int f) {
        return fault_now() ? -1 : real.linkat(a, b, c, d, f);
    };
    host_calls.unlinkat = [](int a, const char* b, int f) { return fault_now() ? -1 : real.unlinkat(a, b, f); };
    host_calls.mkdirat = [](int a, const char* b, mode_t m) { return fault_now() ? -1 : real.mkdirat(a, b, m); };
    host_calls.ftruncate = [](int fd, off_t n) { return fault_now() ? -1 : real.ftruncate(fd, n); };
    host_calls.fdatasync = [](int fd) { return fault_now() ? -1 : real.fdatasync(fd); };
    host_calls.fsync = [](int fd) { return fault_now() ? -1 : real.fsync(fd); };
    host_calls.syncfs = [](int fd) { return fault_now() ? -1 : real.syncfs(fd); };
    host_calls.futimens = [](int fd, const struct timespec t[2]) { return fault_now() ? -1 : real.futimens(fd, t); };
    host_calls.fchmod = [](int fd, mode_t m) { return fault_now() ? -1 : real.fchmod(fd, m); };
    host_calls.fsetxattr = [](int fd, const char* n, const void* v, size_t s, int f) {
        return fault_now() ? -1 : real.fsetxattr(fd, n, v, s, f);
    };
    host_calls.fremovexattr = [](int fd, const char* n) { return fault_now() ? -1 : real.fremovexattr(fd, n); };
}

struct ChildEnd {
    bool killed = false;
    int status = -1;
};

// Runs `body` in a child of the test; the child's files are the test's.
ChildEnd in_child(const std::function<int()>& body) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    ChildEnd end;
    end.killed = WIFSIGNALED(status);
    end.status = end.killed ? WTERMSIG(status) : WEXITSTATUS(status);
    return end;
}

void set_time(const std::string& path, time_t when) {
    struct timespec t[2] = {{when, 0}, {when, 0}};
    utimensat(AT_FDCWD, path.c_str(), t, AT_SYMLINK_NOFOLLOW);
}

constexpr time_t kOld = 946684800;  // 2000-01-01, the installed files' time

class Journal : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        xattrs = has_xattrs();
        lay_out();
        map('D', "d");
        map('C', "c");
    }

    // An installation of old files: attributes, modes and times of its own.
    void lay_out() {
        // The drives' folders stay (the drives hold handles on them);
        // what is in them goes.
        for (const char* d : {"c", "d"}) {
            make_dir(d);
            for (const std::string& n : host_names(d)) {
                std::string p = host(std::string(d) + "/" + n);
                chmod(p.c_str(), 0700);
                std::error_code ec;
                fs::remove_all(p, ec);
            }
        }
        make_file("c/OLD.TXT", "old text");
        make_file("c/RO.TXT", "read-only");
        make_file("c/DIR/IN.TXT", "inside");
        make_dir("c/DIR/SUB");
        make_dir("c/EMPTY");
        make_file("d/DATA.DBF", "data");
        chmod(host("c/OLD.TXT").c_str(), 0640);
        chmod(host("c/RO.TXT").c_str(), 0444);
        chmod(host("c/DIR").c_str(), 0750);
        chmod(host("c/EMPTY").c_str(), 0700);
        if (xattrs) setxattr(host("c/OLD.TXT").c_str(), "user.DOSATTRIB", "0x02", 4, 0);
        for (const char* p :
             {"c/OLD.TXT", "c/RO.TXT", "c/DIR/IN.TXT", "c/DIR/SUB", "c/DIR", "c/EMPTY", "c", "d/DATA.DBF", "d"})
            set_time(host(p), kOld);
    }

    std::string differences(const std::string& drive, const TreeState& before) const {
        return tree_differences(before, tree_state(host(drive)));
    }
    bool journal_left(const std::string& drive) const {
        return host_exists(drive + "/INS_JRNL.$$$") || host_exists(drive + "/INS_KEEP.$$$");
    }

    bool xattrs = false;
};

bool write_file(const char* path, const char* mode, const std::string& text, long at = -1) {
    DosFile* f = dos_fopen(path, mode);
    if (!f) return false;
    if (at >= 0) dos_fseek(f, at, SEEK_SET);
    bool ok = dos_fwrite(text.data(), 1, text.size(), f) == text.size();
    return dos_fclose(f) == 0 && ok;
}

struct Change {
    const char* label;
    std::function<bool()> make;  // the DOS calls; false when one of them failed
};

std::vector<Change> every_kind_of_change() {
    return {
        {"a new file", [] { return write_file("C:\\NEW.TXT", "wb", "new"); }},
        {"a new tree",
         [] {
             return dos_mkdir("C:\\NEW") == 0 && dos_mkdir("C:\\NEW\\SUB") == 0 &&
                    write_file("C:\\NEW\\SUB\\F.TXT", "wt", "f\n");
         }},
        {"a file truncated", [] { return write_file("C:\\OLD.TXT", "wb", "x"); }},
        {"a file changed in place", [] { return write_file("C:\\OLD.TXT", "r+b", "NEW", 4); }},
        {"a file appended to", [] { return write_file("C:\\DIR\\IN.TXT", "ab", " and more"); }},
        {"a file removed", [] { return dos_remove("C:\\OLD.TXT") == 0; }},
        {"a file removed and made again",
         [] { return dos_remove("C:\\OLD.TXT") == 0 && write_file("C:\\OLD.TXT", "wb", "another"); }},
        {"an empty directory removed", [] { return dos_rmdir("C:\\EMPTY") == 0; }},
        {"a tree removed",
         [] {
             return dos_remove("C:\\DIR\\IN.TXT") == 0 && dos_rmdir("C:\\DIR\\SUB") == 0 && dos_rmdir("C:\\DIR") == 0;
         }},
        {"a file renamed", [] { return dos_rename("C:\\OLD.TXT", "C:\\RENAMED.TXT") == 0; }},
        {"a directory renamed, then changed inside",
         [] {
             return dos_rename("C:\\DIR", "C:\\DIR2") == 0 && dos_remove("C:\\DIR2\\IN.TXT") == 0 &&
                    write_file("C:\\DIR2\\N.TXT", "wb", "n") && dos_rmdir("C:\\DIR2\\SUB") == 0;
         }},
        {"a file replaced by a new one",
         [] { return write_file("C:\\T.$$$", "wb", "replacement") && dos_replace("C:\\T.$$$", "C:\\OLD.TXT") == 0; }},
        {"an old file put over another", [] { return dos_replace("C:\\DIR\\IN.TXT", "C:\\OLD.TXT") == 0; }},
        {"attributes changed, then the file written",
         [] {
             return dos_set_attr("C:\\OLD.TXT", DOS_A_NORMAL) == 0 && dos_set_attr("C:\\RO.TXT", DOS_A_NORMAL) == 0 &&
                    write_file("C:\\RO.TXT", "r+b", "RW") && dos_set_attr("C:\\DIR", DOS_A_HIDDEN) == 0;
         }},
        {"a file made read-only", [] { return dos_set_attr("C:\\DIR\\IN.TXT", DOS_A_RDONLY | DOS_A_ARCH) == 0; }},
        {"several replaced at once",
         [] {
             std::vector<std::pair<std::string, std::string>> moves;
             for (const char* n : {"A", "B"}) {
                 std::string t = std::string("C:\\") + n + ".$$$";
                 if (!write_file(t.c_str(), "wb", n)) return false;
                 moves.emplace_back(t, std::string("C:\\") + (n[0] == 'A' ? "OLD.TXT" : "DIR\\IN.TXT"));
             }
             std::size_t failed = 0;
             return dos_replace_all(moves, &failed) == 0;
         }},
        {"two drives", [] { return write_file("D:\\DATA.DBF", "r+b", "DA") && dos_remove("C:\\OLD.TXT") == 0; }},
    };
}

TEST_F(Journal, EveryKindOfChangeIsUndoneToTheLastAttributeAndTime) {
    for (const Change& c : every_kind_of_change()) {
        lay_out();
        TreeState c_before = tree_state(host("c")), d_before = tree_state(host("d"));
        dos_freeze_clock(local_moment(2026, 12, 21, 10, 30, 0));
        dos_journal_start();
        ASSERT_TRUE(c.make()) << c.label << ": " << dos_errno;
        EXPECT_NE(differences("c", c_before) + differences("d", d_before), "") << c.label << ": nothing changed";
        EXPECT_EQ(dos_journal_rollback(), 0) << c.label;
        EXPECT_FALSE(dos_journal_running());
        EXPECT_EQ(differences("c", c_before), "") << c.label;
        EXPECT_EQ(differences("d", d_before), "") << c.label;
        dos_thaw_clock();
    }
}

// The undoing works through host handles and names beneath the drive's
// root, never through the DOS layer's own write routines: a rollback and
// a next run's recovery make no DOS change of their own (none noted, none
// journaled again).
TEST_F(Journal, UndoingMakesNoDosChangeOfItsOwn) {
    static int notes;
    dos_note_hook = [](const DosNote&) { ++notes; };
    for (bool killed : {false, true}) {
        lay_out();
        TreeState before = tree_state(host("c"));
        notes = 0;
        ChildEnd end = in_child([&] {
            dos_journal_start();
            for (bool ok : {write_file("C:\\NEW.TXT", "wb", "new"), dos_mkdir("C:\\NEW") == 0,
                            write_file("C:\\NEW\\F.TXT", "wb", "f"), write_file("C:\\OLD.TXT", "r+b", "NEW", 4),
                            dos_rename("C:\\DIR\\IN.TXT", "C:\\MOVED.TXT") == 0, dos_rmdir("C:\\EMPTY") == 0,
                            dos_set_attr("C:\\RO.TXT", DOS_A_NORMAL) == 0, write_file("C:\\T.$$$", "wb", "t"),
                            dos_replace("C:\\T.$$$", "C:\\OLD.TXT") == 0, dos_remove("C:\\MOVED.TXT") == 0})
                if (!ok) return 1;
            if (notes == 0) return 2;
            notes = 0;
            if (killed) raise(SIGKILL);
            int undone = dos_journal_rollback();
            return undone != 0 ? 3 : notes != 0 ? 4 : 0;
        });
        if (killed) {
            ASSERT_TRUE(end.killed) << end.status;
            std::vector<DosJournalFinding> found = dos_journal_recover();
            ASSERT_EQ(found.size(), 1u);
            EXPECT_EQ(found[0].what, DosJournalFinding::ROLLED_BACK);
            EXPECT_EQ(notes, 0) << "the recovery";
        } else {
            EXPECT_EQ(end.status, 0) << "1: a change failed, 2: none noted, 3: not undone, 4: the rollback noted one";
        }
        EXPECT_EQ(differences("c", before), "") << killed;
    }
    dos_note_hook = nullptr;
}

TEST_F(Journal, ACommitKeepsEveryChangeAndLeavesNothingOfTheJournal) {
    dos_journal_start();
    ASSERT_TRUE(write_file("C:\\OLD.TXT", "wb", "x"));
    ASSERT_EQ(dos_remove("C:\\RO.TXT"), -1) << "read-only files are still refused";
    ASSERT_EQ(dos_remove("C:\\DIR\\IN.TXT"), 0);
    ASSERT_TRUE(write_file("D:\\NEW.TXT", "wb", "new"));
    EXPECT_TRUE(journal_left("c"));
    EXPECT_TRUE(journal_left("d"));
    int drive = -1;
    ASSERT_EQ(dos_journal_commit(&drive), 0);
    EXPECT_FALSE(dos_journal_running());
    EXPECT_FALSE(journal_left("c"));
    EXPECT_FALSE(journal_left("d"));
    EXPECT_EQ(read_host("c/OLD.TXT"), "x");
    EXPECT_FALSE(host_exists("c/DIR/IN.TXT"));
    EXPECT_EQ(read_host("d/NEW.TXT"), "new");
    EXPECT_EQ(dos_journal_rollback(), 0) << "nothing is left to undo";
    EXPECT_EQ(read_host("c/OLD.TXT"), "x");
    EXPECT_TRUE(dos_journal_recover().empty());
}

// Changes on both drives, then a rollback whose N-th changing call kills
// the run or fails: the next run finishes the undoing, and only a rollback
// that ran to its end removes its journal.
TEST_F(Journal, ARollbackCutOffAtAnyStepIsFinishedByTheNextRun) {
    for (int error : {0, EIO}) {
        bool finished = false;
        for (long nth = 1; !finished && nth < 500; ++nth) {
            lay_out();
            TreeState c_before = tree_state(host("c")), d_before = tree_state(host("d"));
            ChildEnd end = in_child([&] {
                dos_journal_start();
                int step = 0;
                for (bool ok : {write_file("C:\\OLD.TXT", "r+b", "NEW"), dos_remove("C:\\DIR\\IN.TXT") == 0,
                                dos_rmdir("C:\\DIR\\SUB") == 0, write_file("C:\\DIR\\NEW.TXT", "wb", "n"),
                                dos_rename("C:\\EMPTY", "C:\\FULL") == 0, write_file("C:\\FULL\\X.TXT", "wb", "x"),
                                dos_set_attr("C:\\RO.TXT", DOS_A_NORMAL) == 0, write_file("D:\\DATA.DBF", "wb", "D")}) {
                    ++step;
                    if (!ok) return 100 + step;
                }
                count_changing_calls();
                fault_at = nth;
                fault_errno = error;
                int undone = dos_journal_rollback() == 0 ? 0 : 1;
                return undone + (changes_seen < nth ? 10 : 0);  // 10: the rollback never got to N
            });
            std::string what = "call " + std::to_string(nth) + (error ? " failing" : " killing");
            ASSERT_LT(end.status, 100) << what << ": a change failed";
            finished = !end.killed && end.status == 10;
            if (!end.killed && end.status % 10 == 0) {
                EXPECT_FALSE(journal_left("c") || journal_left("d")) << what;
            } else {
                // Half undone: the journal stays (unless the kill came after
                // its very last step), and the next run finishes it.
                if (!end.killed) {
                    EXPECT_TRUE(journal_left("c") || journal_left("d")) << what;
                }
                bool left = journal_left("c") || journal_left("d");
                std::vector<DosJournalFinding> found = dos_journal_recover();
                EXPECT_EQ(found.empty(), !left) << what;
                for (const DosJournalFinding& f : found) EXPECT_EQ(f.what, DosJournalFinding::ROLLED_BACK) << what;
            }
            // The root's times come back last, after its journal is gone:
            // a kill or a failure just there cannot be made good.
            TreeCompare how;
            if (end.killed || end.status % 10 != 0 || error) how.left_out = {"."};
            EXPECT_EQ(tree_differences(c_before, tree_state(host("c")), how), "") << what;
            EXPECT_EQ(tree_differences(d_before, tree_state(host("d")), how), "") << what;
            EXPECT_FALSE(journal_left("c") || journal_left("d")) << what;
            if (HasFailure()) return;
        }
        EXPECT_TRUE(finished);
    }
}

// A commit killed between any two of its steps: the next run leaves every
// drive either as before or with every change, never a mix, and which of
// the two follows from whether the commit record was written.
TEST_F(Journal, ACommitCutOffAtAnyStepIsAllOrNothingOverEveryDrive) {
    bool saw_before = false, saw_after = false;
    for (long nth = 1; nth < 200; ++nth) {
        lay_out();
        TreeState c_before = tree_state(host("c")), d_before = tree_state(host("d"));
        ChildEnd end = in_child([&] {
            dos_journal_start();
            if (!write_file("C:\\OLD.TXT", "wb", "committed")) return 9;
            if (!write_file("D:\\NEW.TXT", "wb", "new")) return 10;
            if (dos_remove("D:\\DATA.DBF") != 0) return 11;
            count_changing_calls();
            fault_at = nth;
            int drive = -1;
            return dos_journal_commit(&drive) == 0 ? 0 : 1;
        });
        std::string what = "call " + std::to_string(nth);
        ASSERT_FALSE(!end.killed && end.status >= 9) << what << ": a change failed: " << end.status;
        if (!end.killed) break;  // the commit no longer reaches N
        for (const DosJournalFinding& f : dos_journal_recover())
            EXPECT_TRUE(f.what == DosJournalFinding::ROLLED_BACK || f.what == DosJournalFinding::COMMITTED) << what;
        EXPECT_FALSE(journal_left("c") || journal_left("d")) << what;
        bool c_as_before = differences("c", c_before).empty(), d_as_before = differences("d", d_before).empty();
        bool committed =
            read_host("c/OLD.TXT") == "committed" && read_host("d/NEW.TXT") == "new" && !host_exists("d/DATA.DBF");
        EXPECT_TRUE((c_as_before && d_as_before) || committed)
            << what << differences("c", c_before) << differences("d", d_before);
        saw_before = saw_before || c_as_before;
        saw_after = saw_after || committed;
        if (HasFailure()) return;
    }
    EXPECT_TRUE(saw_before && saw_after);
}

// The commit record written but its flush failing: nothing says whether it
// is on the disk, so the installation stands and every journal stays; the
// next run finishes the commit on both drives.
TEST_F(Journal, ACommitWhoseRecordMayNotBeOnTheDiskLeavesItsJournalsToTheNextRun) {
    dos_journal_start();
    ASSERT_TRUE(write_file("C:\\OLD.TXT", "wb", "committed"));
    ASSERT_TRUE(write_file("D:\\NEW.TXT", "wb", "new"));
    host_calls.fdatasync = [](int) {
        errno = EIO;
        return -1;
    };
    int drive = -1;
    EXPECT_EQ(dos_journal_commit(&drive), 0);
    host_calls_restore();
    EXPECT_FALSE(dos_journal_running());
    EXPECT_TRUE(journal_left("c") && journal_left("d"));
    std::vector<DosJournalFinding> found = dos_journal_recover();
    ASSERT_EQ(found.size(), 2u);
    for (const DosJournalFinding& f : found) EXPECT_EQ(f.what, DosJournalFinding::COMMITTED);
    EXPECT_EQ(read_host("c/OLD.TXT"), "committed");
    EXPECT_EQ(read_host("d/NEW.TXT"), "new");
    EXPECT_FALSE(journal_left("c") || journal_left("d"));
}

// A run that is killed outright leaves its journals unlocked; the next run
// undoes them. A journal that a running installation holds is left alone,
// and a write of this run to its drive ends this run.
TEST_F(Journal, AJournalThatARunningInstallationHoldsIsLeftAlone) {
    TreeState c_before = tree_state(host("c"));
    int go[2], done[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(done), 0);
    pid_t other = fork();
    if (other == 0) {
        dos_journal_start();
        bool ok = write_file("C:\\OLD.TXT", "wb", "other");
        char c = ok ? 'y' : 'n';
        (void)!write(go[1], &c, 1);
        (void)!read(done[0], &c, 1);
        _exit(0);  // its journal stays, unlocked: a run killed half-way
    }
    char c = 0;
    ASSERT_EQ(read(go[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    std::vector<DosJournalFinding> found = dos_journal_recover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].what, DosJournalFinding::BUSY);
    EXPECT_EQ(found[0].drive, 2);
    EXPECT_TRUE(host_exists("c/INS_JRNL.$$$"));
    EXPECT_EQ(read_host("c/OLD.TXT"), "other");

    EXPECT_EXIT(
        {
            dos_journal_on_busy([](int drive) -> bool { _exit(40 + drive); });
            dos_journal_start();
            write_file("C:\\NEW.TXT", "wb", "mine");
            _exit(0);
        },
        ::testing::ExitedWithCode(42), "");
    EXPECT_FALSE(host_exists("c/NEW.TXT"));

    (void)!write(done[1], &c, 1);
    waitpid(other, nullptr, 0);
    found = dos_journal_recover();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].what, DosJournalFinding::ROLLED_BACK);
    EXPECT_EQ(differences("c", c_before), "");
    for (int fd : {go[0], go[1], done[0], done[1]}) close(fd);
}

// A handler that waits until the other installation has committed lets
// the write go on: the journal is made then, and both runs' files stand.
int other_may_commit = -1;  // the pipe that lets the other run commit

TEST_F(Journal, AWriteThatMeetsAHeldJournalGoesOnOnceTheHandlerHasWaitedForIt) {
    int go[2], commit[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(commit), 0);
    pid_t other = fork();
    if (other == 0) {
        dos_journal_start();
        char c = write_file("C:\\OLD.TXT", "wb", "other") ? 'y' : 'n';
        (void)!write(go[1], &c, 1);
        (void)!read(commit[0], &c, 1);
        int drive = -1;
        _exit(dos_journal_commit(&drive) == 0 ? 0 : 1);
    }
    char c = 0;
    ASSERT_EQ(read(go[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    other_may_commit = commit[1];
    EXPECT_EXIT(
        {
            dos_journal_on_busy([](int drive) -> bool {
                static int calls = 0;
                if (++calls > 1) _exit(50);  // one wait is enough
                char go_on = 'c';
                (void)!write(other_may_commit, &go_on, 1);
                while (dos_journal_held(drive)) usleep(10000);
                return true;
            });
            dos_journal_start();
            int drive = -1;
            bool ok = write_file("C:\\NEW.TXT", "wb", "mine") && dos_journal_commit(&drive) == 0;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    int status = -1;
    waitpid(other, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_host("c/OLD.TXT"), "other");
    EXPECT_EQ(read_host("c/NEW.TXT"), "mine");
    EXPECT_FALSE(host_exists("c/INS_JRNL.$$$"));
    EXPECT_FALSE(dos_journal_held(2));
    for (int fd : {go[0], go[1], commit[0], commit[1]}) close(fd);
}

// Which drive holds the commit record decides; while it is not mapped,
// the other drive's journal waits for a run that maps it.
TEST_F(Journal, ADriveWhoseCommitRecordIsOnAnUnmappedDriveWaitsForIt) {
    for (bool commit : {false, true}) {
        lay_out();
        TreeState d_before = tree_state(host("d"));
        ChildEnd end = in_child([&] {
            dos_journal_start();
            if (!write_file("C:\\OLD.TXT", "wb", "c") || !write_file("D:\\DATA.DBF", "wb", "d")) return 9;
            if (commit) {
                // Killed once the commit record is written, before the
                // journals go.
                count_changing_calls();
                host_calls.unlinkat = [](int, const char*, int) -> int {
                    raise(SIGKILL);
                    return -1;
                };
                int drive = -1;
                dos_journal_commit(&drive);
            }
            raise(SIGKILL);
            return 0;
        });
        ASSERT_TRUE(end.killed);
        dos_reset_drives();
        map('D', "d");
        std::vector<DosJournalFinding> found = dos_journal_recover();
        ASSERT_EQ(found.size(), 1u) << commit;
        EXPECT_EQ(found[0].what, DosJournalFinding::LEFT) << commit;
        EXPECT_NE(found[0].reason.find(host("c")), std::string::npos) << found[0].reason;
        EXPECT_TRUE(host_exists("d/INS_JRNL.$$$")) << commit;
        map('C', "c");
        found = dos_journal_recover();
        EXPECT_EQ(found.size(), 2u) << commit;
        for (const DosJournalFinding& f : found)
            EXPECT_EQ(f.what, commit ? DosJournalFinding::COMMITTED : DosJournalFinding::ROLLED_BACK) << commit;
        EXPECT_EQ(read_host("d/DATA.DBF"), commit ? "d" : "data");
        if (!commit) {
            EXPECT_EQ(differences("d", d_before), "");
        }
        EXPECT_FALSE(journal_left("c") || journal_left("d"));
    }
}

TEST_F(Journal, TheJournalsOwnNamesAreNoDosNames) {
    dos_journal_start();
    ASSERT_EQ(dos_remove("C:\\OLD.TXT"), 0);
    ASSERT_TRUE(host_exists("c/INS_JRNL.$$$"));
    ASSERT_TRUE(host_exists("c/INS_KEEP.$$$"));
    DosFind find;
    ASSERT_EQ(dos_findfirst("C:\\*.*", &find, DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_SUBDIR), 0);
    do EXPECT_EQ(std::string(find.name).find("INS_"), std::string::npos) << find.name;
    while (dos_findnext(&find) == 0);
    EXPECT_EQ(dos_fopen("C:\\INS_JRNL.$$$", "rb"), nullptr);
    EXPECT_EQ(dos_fopen("C:\\DIR\\ins_keep.abc", "wb"), nullptr);
    EXPECT_EQ(dos_mkdir("C:\\INS_JRNL.X"), -1);
    EXPECT_FALSE(host_exists("c/DIR/INS_KEEP.ABC"));
    dos_journal_rollback();
}

// Where the drive refuses a second name for a file or the keep directory
// lies on another file system, the old file is kept by a copy.
TEST_F(Journal, WithoutHardLinksOrRenamesIntoTheKeepTheOldFileIsCopied) {
    TreeState c_before = tree_state(host("c"));
    dos_journal_start();
    host_calls.linkat = [](int, const char*, int, const char*, int) -> int {
        errno = EPERM;
        return -1;
    };
    static HostCalls saved;
    saved = host_calls;
    host_calls.renameat2 = [](int a, const char* from, int c, const char* to, unsigned f) -> int {
        // Into the keep directory from elsewhere (a copy there takes its
        // name from its temporary name "N.tmpPID-K").
        if (std::strspn(to, "0123456789") == std::strlen(to) && !std::strstr(from, ".tmp")) {
            errno = EXDEV;
            return -1;
        }
        return saved.renameat2(a, from, c, to, f);
    };
    ASSERT_TRUE(write_file("C:\\T.$$$", "wb", "new"));
    ASSERT_EQ(dos_replace("C:\\T.$$$", "C:\\OLD.TXT"), 0);
    ASSERT_EQ(dos_remove("C:\\DIR\\IN.TXT"), 0);
    host_calls_restore();
    EXPECT_EQ(read_host("c/OLD.TXT"), "new");
    EXPECT_FALSE(host_exists("c/DIR/IN.TXT"));
    EXPECT_EQ(dos_journal_rollback(), 0);
    EXPECT_EQ(differences("c", c_before), "");
}

// Every record is on the disk before its change, and flushes come in
// batches: a new file in an old directory costs one, files in a directory
// the run made none, new names journaled ahead together one for all (a
// few for thousands); a
// batch of replaced files one flush of the journal, one of the keep
// directory and one of the new files' data, not one each; the commit
// flushes each file system once.
TEST_F(Journal, FlushesComeInBatches) {
    static int fdatasyncs, fsyncs, syncfss;
    for (int i = 0; i < 20; ++i) make_file("c/DIR/F" + std::to_string(i) + ".TXT", "old");
    dos_journal_start();
    ASSERT_EQ(dos_mkdir("C:\\NEW"), 0);
    static HostCalls saved;
    saved = host_calls;
    host_calls.fdatasync = [](int fd) {
        ++fdatasyncs;
        return saved.fdatasync(fd);
    };
    host_calls.fsync = [](int fd) {
        ++fsyncs;
        return saved.fsync(fd);
    };
    host_calls.syncfs = [](int fd) {
        ++syncfss;
        return saved.syncfs(fd);
    };
    auto flushes = [] {
        int n = fdatasyncs + fsyncs + syncfss;
        fdatasyncs = fsyncs = syncfss = 0;
        return n;
    };
    flushes();
    ASSERT_TRUE(write_file("C:\\ONE.TXT", "wb", "n"));
    EXPECT_EQ(flushes(), 1) << "a new file in an old directory";
    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(write_file(("C:\\NEW\\F" + std::to_string(i) + ".TXT").c_str(), "wb", "n"));
    EXPECT_EQ(flushes(), 0) << "new files in a directory the run made";
    std::vector<std::string> temporaries;
    std::vector<std::pair<std::string, std::string>> moves;
    for (int i = 0; i < 20; ++i) {
        temporaries.push_back("C:\\DIR\\T" + std::to_string(i) + ".$$$");
        moves.emplace_back(temporaries.back(), "C:\\DIR\\F" + std::to_string(i) + ".TXT");
    }
    std::vector<bool> exists;
    ASSERT_EQ(dos_expect_new(temporaries, std::vector<bool>(20, false), &exists), 0);
    EXPECT_EQ(exists, std::vector<bool>(20, false));
    for (const std::string& t : temporaries) ASSERT_TRUE(write_file(t.c_str(), "wb", "new"));
    EXPECT_EQ(flushes(), 1) << "twenty new names journaled ahead";
    // A long run of new names goes in a few batches, and no name falls
    // between two of them.
    std::vector<std::string> many;
    for (int i = 0; i < 5000; ++i) many.push_back("C:\\DIR\\N" + std::to_string(i) + ".TXT");
    ASSERT_EQ(dos_expect_new(many, std::vector<bool>(many.size(), false), &exists), 0);
    EXPECT_LE(flushes(), 3) << "5,000 new names journaled ahead";
    for (const std::string& n : many) ASSERT_TRUE(write_file(n.c_str(), "wb", "n"));
    EXPECT_EQ(flushes(), 0) << "each of the 5,000 was journaled ahead";
    std::size_t failed = 0;
    ASSERT_EQ(dos_replace_all(moves, &failed), 0);
    EXPECT_EQ(fdatasyncs, 1) << "twenty replaced files";
    EXPECT_LE(fsyncs, 2) << "the root's entries once, the keep directory once";
    EXPECT_EQ(syncfss, 1) << "the new files before they take the old ones' names";
    flushes();
    int drive = -1;
    ASSERT_EQ(dos_journal_commit(&drive), 0);
    EXPECT_EQ(syncfss, 1);
    EXPECT_EQ(read_host("c/DIR/F7.TXT"), "new");
}

}  // namespace

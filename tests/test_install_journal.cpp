// Whole installations that do not finish, each run in a child of the test
// so that a fault can be put into its host-call seam: the faults that used
// to lose data (a full disk while an update unpacks, a full disk while the
// component files go into the root, a kill while the program's archive
// unpacks, a kill after a year directory), kills at many points of a fresh
// installation and of an update, and kills between the steps of the
// commit over two drives. After each, the drives are as before the run
// (names, contents, DOS attributes, modes, times; the log aside), and a
// rerun installs the same tree as a run that nothing disturbed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/host_calls.h"
#include "tests/support/install_child.h"
#include "tests/support/install_scenario.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

// ---- Faults, inside the child ------------------------------------------------------

HostCalls real;

// Kills at the N-th counted host call; counts are sent to the parent.
long calls = 0;
long kill_at = 0;
long last_syncfs = 0;  // the call that flushed a whole drive last: the commit begins
long syncfs_seen = 0;
// Or kills at the K-th call from the S-th whole-drive flush on: the calls
// before a commit vary by a few with the run's timing, their flushes not.
long kill_syncfs = 0, kill_after = 0, since_syncfs = -1;
int report_fd = -1;

void counted() {
    if (++calls == kill_at) raise(SIGKILL);
    if (since_syncfs >= 0 && since_syncfs++ == kill_after) raise(SIGKILL);
}
void report() {
    long n[3] = {calls, last_syncfs, syncfs_seen};
    if (report_fd >= 0) (void)!::write(report_fd, n, sizeof n);
}
void count_calls() {
    real = host_calls;
    host_calls.openat = [](int d, const char* n, int f, mode_t m) { return counted(), real.openat(d, n, f, m); };
    host_calls.close = [](int fd) { return counted(), real.close(fd); };
    host_calls.read = [](int fd, void* b, size_t n) { return counted(), real.read(fd, b, n); };
    host_calls.write = [](int fd, const void* b, size_t n) { return counted(), real.write(fd, b, n); };
    host_calls.fstatat = [](int d, const char* n, struct stat* s, int f) {
        return counted(), real.fstatat(d, n, s, f);
    };
    host_calls.renameat2 = [](int a, const char* b, int c, const char* d, unsigned f) {
        return counted(), real.renameat2(a, b, c, d, f);
    };
    host_calls.linkat = [](int a, const char* b, int c, const char* d, int f) {
        return counted(), real.linkat(a, b, c, d, f);
    };
    host_calls.unlinkat = [](int a, const char* b, int f) { return counted(), real.unlinkat(a, b, f); };
    host_calls.mkdirat = [](int a, const char* b, mode_t m) { return counted(), real.mkdirat(a, b, m); };
    host_calls.ftruncate = [](int fd, off_t n) { return counted(), real.ftruncate(fd, n); };
    host_calls.fdatasync = [](int fd) { return counted(), real.fdatasync(fd); };
    host_calls.futimens = [](int fd, const struct timespec t[2]) { return counted(), real.futimens(fd, t); };
    host_calls.syncfs = [](int fd) {
        last_syncfs = calls + 1;  // a batch of new files flushes one too, before the commit
        if (++syncfs_seen == kill_syncfs) since_syncfs = 0;
        return counted(), real.syncfs(fd);
    };
}

// A write whose bytes begin with this kills the run: the moment a certain
// file of an archive is being written.
std::string kill_pattern;
void kill_when_written(const std::string& pattern) {
    kill_pattern = pattern;
    real = host_calls;
    host_calls.write = [](int fd, const void* b, size_t n) -> ssize_t {
        if (n >= kill_pattern.size() && std::memcmp(b, kill_pattern.data(), kill_pattern.size()) == 0) raise(SIGKILL);
        return real.write(fd, b, n);
    };
}

// The disk fills up as soon as one file grows past a size: every later
// write fails (the log's aside). The journal's own growth does not set it
// off, whose lines are not the files a size is chosen for.
std::map<int, std::size_t> written_to;
std::set<int> journal_files;
std::size_t file_limit = 0;
bool disk_full = false;
void disk_full_once_a_file_passes(std::size_t bytes) {
    file_limit = bytes;
    real = host_calls;
    host_calls.openat = [](int dir, const char* name, int flags, mode_t mode) {
        int fd = real.openat(dir, name, flags, mode);
        if (fd >= 0 && std::strncmp(name, "INS_JRNL.", 9) == 0) journal_files.insert(fd);
        return fd;
    };
    host_calls.write = [](int fd, const void* b, size_t n) -> ssize_t {
        if (fd <= 2) return real.write(fd, b, n);
        std::size_t& w = written_to[fd];
        if (disk_full || (w + n > file_limit && !journal_files.count(fd))) {
            disk_full = true;
            errno = ENOSPC;
            return -1;
        }
        w += n;
        return real.write(fd, b, n);
    };
    host_calls.close = [](int fd) {
        written_to.erase(fd);
        journal_files.erase(fd);
        return real.close(fd);
    };
}

// Files made in the root of drive C: (the log and the journal aside)
// cannot be written: the disk is full there.
ino_t c_root = 0;
std::set<int> root_files;
void root_of_c_full() {
    real = host_calls;
    host_calls.openat = [](int dir, const char* name, int flags, mode_t mode) {
        int fd = real.openat(dir, name, flags, mode);
        struct stat st;
        if (fd >= 0 && (flags & O_CREAT) && std::strncmp(name, "INS_", 4) != 0 && real.fstat(dir, &st) == 0 &&
            st.st_ino == c_root)
            root_files.insert(fd);
        return fd;
    };
    host_calls.write = [](int fd, const void* b, size_t n) -> ssize_t {
        if (root_files.count(fd)) {
            errno = ENOSPC;
            return -1;
        }
        return real.write(fd, b, n);
    };
    // The kernel's copies fill it as writes do.
    host_calls.copy_file_range = [](int in, off64_t* in_offset, int out, off64_t* out_offset, size_t n,
                                    unsigned flags) -> ssize_t {
        if (root_files.count(out)) {
            errno = ENOSPC;
            return -1;
        }
        return real.copy_file_range(in, in_offset, out, out_offset, n, flags);
    };
    host_calls.close = [](int fd) {
        root_files.erase(fd);
        return real.close(fd);
    };
}

// ---- The kit and the installation an update goes over -------------------------------------

const char* kManifest = R"(distribution \
payload BASE.DAT folder payload/base
payload ZELVO.EXE file payload/ZELVO.EXE
payload ZELVO.DAT folder payload/prog
payload MONTH.DAT folder payload/month
payload README.L00 file payload/README.L00
payload YEAR.DAT folder payload/year
payload DATA.LET folder payload/data
control K.###
    title    Журнал
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     base.dat replace
    file     zelvo.exe keep
    file     zelvo.dat replace
    month    M00 id 2 parent 1
    file     month.dat replace
    file     readme.l00 keep
    year     G1999 id 3 parent 1
    file     year.dat replace
    dir      DATA\ id 4 parent 1
    file     data.let replace
    version  1
)";

const std::string kProgramArchiveText = "the program archive's own file\n" + std::string(2000, 'p');
const std::string kYearText = "the year directory's file\n" + std::string(2000, 'y');
constexpr std::size_t kBigSize = 2u << 20;

constexpr time_t kOld = 946684800;  // 2000-01-01

const char* kKeys = "Enter Enter Enter Enter Enter Enter Enter Enter";

class InstallJournal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("journal"));
        s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("base/PATHS.DBF", paths_table("2026", "5"));
        s.payload("base/ZELVO.OVL", "new overlay");
        s.payload("base/ZELVO.COM", "new command file");
        s.payload("base/LOGOTIP.PCX", "new logo");
        s.payload("ZELVO.EXE", "the package's program");
        s.payload("prog/PROG.TXT", kProgramArchiveText);
        s.payload("month/MONTH.TXT", "month");
        s.payload("README.L00", "readme");
        s.payload("year/YEAR.TXT", kYearText);
        s.payload("data/BIG.BIN", std::string(kBigSize, '\0'));  // small in its archive
        s.payload("data/A.TXT", "new a");
        std::string why;
        ASSERT_TRUE(s.build(kManifest, &why)) << why;
        struct stat st;
        ASSERT_EQ(stat(s.kit.drive_c().c_str(), &st), 0);
        c_root = st.st_ino;
    }
    void TearDown() override { s.remove(); }

    void empty_c() {
        for (const auto& e : fs::directory_iterator(s.kit.drive_c())) fs::remove_all(e.path());
    }

    // An installation in use: tables, an index, old files with attributes,
    // modes and times of their own, old component files and system files.
    void installation() {
        empty_c();
        s.put_c("ZELVO/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.put_c("ZELVO/PATHS.DBF", paths_table("2026", "5"));
        s.put_c("ZELVO/ZELVO.NTX", "index");
        s.put_c("ZELVO/ZELVO.EXE", "the old program");
        s.put_c("ZELVO/FIRST.INS", "first");
        s.put_c("ZELVO/DATA/BIG.BIN", std::string(100000, 'o'));
        s.put_c("ZELVO/DATA/A.TXT", "old a");
        s.put_c("ZELVO/DATA/USER.DAT", "precious");
        s.put_c("ZELVO.OVL", "old overlay");
        s.put_c("ZELVO.COM", "old command file");
        s.put_c("CONFIG.SYS", "FILES=40\r\n");
        s.put_c("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
        chmod(s.c("ZELVO/ZELVO.EXE").c_str(), 0755);
        chmod(s.c("ZELVO/DATA/USER.DAT").c_str(), 0600);
        setxattr(s.c("ZELVO/DATA/USER.DAT").c_str(), "user.DOSATTRIB", "0x02", 4, 0);
        setxattr(s.c("CONFIG.SYS").c_str(), "user.DOSATTRIB", "0x06", 4, 0);
        for (const auto& e : fs::recursive_directory_iterator(s.kit.drive_c())) {
            struct timespec t[2] = {{kOld, 0}, {kOld, 0}};
            utimensat(AT_FDCWD, e.path().c_str(), t, AT_SYMLINK_NOFOLLOW);
        }
    }

    std::vector<std::string> child_args(const std::vector<std::string>& extra = {},
                                        const std::string& keys = kKeys) {
        s.kit.write_keys(keys);
        std::vector<std::string> a = s.kit.headless_options();
        a.insert(a.end(), {"--quiet", "--exit-status"});
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    InstallChild child(const std::function<void()>& prepare, const std::vector<std::string>& extra = {},
                       const std::string& keys = kKeys) {
        return run_installer_in_child(s.kit.disk(1), child_args(extra, keys), prepare, s.kit.dir);
    }
    // A child that counts its host calls (and may be killed at one, or at
    // one after a whole-drive flush); the counts it made.
    struct Counts {
        long calls, last_syncfs, syncfs;
    };
    Counts counted_child(long nth, const std::vector<std::string>& extra = {}, const std::string& keys = kKeys,
                         long at_syncfs = 0) {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        child(
            [&] {
                close(fds[0]);
                report_fd = fds[1];
                kill_at = at_syncfs ? 0 : nth;
                kill_syncfs = at_syncfs;
                kill_after = nth;
                std::atexit(report);
                count_calls();
            },
            extra, keys);
        close(fds[1]);
        long n[3] = {-1, 0, 0};
        if (read(fds[0], n, sizeof n) != static_cast<ssize_t>(sizeof n)) n[0] = -1;
        close(fds[0]);
        return {n[0], n[1], n[2]};
    }

    // The real program leaving at its first dialog: whatever a killed run
    // left is undone or finished at its start, and nothing else happens.
    ProgramResult recover(const std::vector<std::string>& extra = {}) { return s.run("Esc", extra); }
    ProgramResult install(const std::vector<std::string>& extra = {}) { return s.run(kKeys, extra); }

    TreeState c() const { return tree_state(s.kit.drive_c()); }

    InstallScenario s;
};

// As before the run: every name, content, attribute, mode and time; the
// log a run leaves and the root's time (its log changed it) aside.
TreeCompare as_before() {
    TreeCompare how;
    how.left_out = {".", "INS_INFO.$$$"};
    return how;
}
// As an undisturbed run installs it: the directories it made have the
// time they were made at.
TreeCompare as_installed() {
    TreeCompare how = as_before();
    how.directory_times = false;
    return how;
}

// ---- The four faults ---------------------------------------------------------------

// An update whose archive does not fit the disk: the installed file it
// was replacing stays, and so does everything else.
TEST_F(InstallJournal, AFullDiskWhileAnUpdateUnpacksLeavesTheInstalledFilesAsTheyWere) {
    installation();
    TreeState before = c();
    InstallChild run = child([] { disk_full_once_a_file_passes(1u << 20); });
    ASSERT_FALSE(run.killed) << run.err;
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(s.log().find("Error! Type=   7"), std::string::npos) << s.log();
    EXPECT_NE(s.log().find("Installation rolled back"), std::string::npos) << s.log();
    EXPECT_TRUE(read_host_file(s.c("ZELVO/DATA/BIG.BIN")) == std::string(100000, 'o')) << "the installed file";
    EXPECT_EQ(tree_differences(before, c(), as_before()), "");
}

// The disk fills while the component files go into the root: the run says
// so (0x00B) and the old component files are there as they were.
TEST_F(InstallJournal, AComponentFileThatDoesNotFitEndsTheRunAndTheOldOneStays) {
    installation();
    TreeState before = c();
    InstallChild run = child(root_of_c_full);
    ASSERT_FALSE(run.killed) << run.err;
    EXPECT_EQ(run.status, 4) << "not installed" << run.err;
    EXPECT_NE(s.log().find("zelvo.com\nError! Type=   b"), std::string::npos) << s.log();
    EXPECT_EQ(read_host_file(s.c("ZELVO.COM")), "old command file");
    EXPECT_EQ(tree_differences(before, c(), as_before()), "");
}

// Killed while the archive beside the package's program unpacks: the
// rerun undoes that run and installs, and the program is there.
TEST_F(InstallJournal, AKillWhileTheProgramsArchiveUnpacksLeavesTheProgramToTheRerun) {
    ProgramResult clean = install();
    ASSERT_EQ(clean.status, 0) << clean.err;
    TreeState reference = c();
    empty_c();
    InstallChild run = child([] { kill_when_written(kProgramArchiveText); });
    ASSERT_TRUE(run.killed && run.status == SIGKILL) << run.err;
    ProgramResult r = install();
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    EXPECT_NE(r.err.find("it is undone"), std::string::npos) << r.err;
    EXPECT_EQ(read_host_file(s.c("ZELVO/ZELVO.EXE")), "the package's program");
    EXPECT_EQ(tree_differences(reference, c(), as_installed()), "");
}

// Killed in the file of a year directory that follows a month directory
// and a plain file: the rerun finishes the installation.
TEST_F(InstallJournal, ARunKilledAfterAYearDirectoryIsFinishedByTheRerun) {
    ProgramResult clean = install();
    ASSERT_EQ(clean.status, 0) << clean.err;
    TreeState reference = c();
    ASSERT_TRUE(reference.count("ZELVO/G2026/YEAR.TXT") && reference.count("ZELVO/M05/MONTH.TXT"));
    empty_c();
    InstallChild run = child([] { kill_when_written(kYearText); });
    ASSERT_TRUE(run.killed && run.status == SIGKILL) << run.err;
    ProgramResult r = install();
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    EXPECT_FALSE(s.log_left()) << s.log();
    EXPECT_EQ(tree_differences(reference, c(), as_installed()), "");
}

// ---- The previous version kept ---------------------------------------------------------

// A payroll update that keeps the previous version (its copy, the copy of
// the personnel directory, the old year directories removed) and then
// ends: by a full disk while it unpacks, or killed there. The copies go
// and the year directories come back with the rest.
TEST_F(InstallJournal, KeepingThePreviousVersionIsUndoneWithTheRun) {
    s.payload("upd/NEW.TXT", kYearText);
    std::string why;
    ASSERT_TRUE(s.kit.build(kPayrollKitManifest, &why, {"--force"})) << why;
    auto payroll = [&] {
        empty_c();
        s.put_payroll_installation();
        for (const auto& e : fs::recursive_directory_iterator(s.kit.drive_c())) {
            struct timespec t[2] = {{kOld, 0}, {kOld, 0}};
            utimensat(AT_FDCWD, e.path().c_str(), t, AT_SYMLINK_NOFOLLOW);
        }
    };
    // Target dialog; " Да " to keeping, the default save path; success, reminder.
    const char* keys = "Enter Enter Space Enter Enter Enter Enter";
    payroll();
    TreeState before = c();
    ProgramResult clean = s.run(keys);
    ASSERT_EQ(clean.status, 0) << clean.err << s.log();
    TreeState reference = c();
    ASSERT_TRUE(reference.count("ZARP.99/G1998/OLD.TXT") && reference.count("KADR0.OLD/STAFF.DBF"));
    ASSERT_FALSE(reference.count("ZELVO/G1998"));

    payroll();
    InstallChild full = child([] { disk_full_once_a_file_passes(1000); }, {}, keys);
    EXPECT_EQ(full.status, 4) << full.err << s.log();
    EXPECT_NE(s.log().find("savedir="), std::string::npos) << "ended after the copy: " << s.log();
    EXPECT_EQ(tree_differences(before, c(), as_before()), "") << s.log();

    payroll();
    InstallChild killed = child([] { kill_when_written(kYearText); }, {}, keys);
    ASSERT_TRUE(killed.killed) << killed.err;
    ASSERT_TRUE(fs::exists(s.c("ZARP.99"))) << "killed after the copy";
    ProgramResult r = recover();
    EXPECT_NE(r.err.find("it is undone"), std::string::npos) << r.err;
    EXPECT_EQ(tree_differences(before, c(), as_before()), "");
    r = s.run(keys);
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    EXPECT_EQ(tree_differences(reference, c(), as_installed()), "");
}

// ---- Kills anywhere --------------------------------------------------------------------

// A fresh installation and an update killed at many points: the next run
// finds the drive as it was before, and a run after it installs the tree
// an undisturbed run does.
TEST_F(InstallJournal, AKilledRunIsUndoneByTheNextOneAndThenInstalledWhole) {
    for (bool update : {false, true}) {
        const char* kind = update ? "update" : "fresh installation";
        update ? installation() : empty_c();
        TreeState before = c();
        long total = counted_child(0).calls;
        ASSERT_GT(total, 200) << kind;
        TreeState reference = c();
        ASSERT_TRUE(reference.count("ZELVO/FIRST.INS") == !update) << kind;
        for (int k = 1; k <= 12; ++k) {
            long nth = total * k / 13;
            std::string what =
                std::string(kind) + " killed at call " + std::to_string(nth) + " of " + std::to_string(total);
            update ? installation() : empty_c();
            counted_child(nth);
            // Recovered, then left at the target dialog.
            ProgramResult r = recover();
            EXPECT_EQ(r.status, 6) << what << r.err;
            EXPECT_EQ(tree_differences(before, c(), as_before()), "") << what << r.err;
            r = install();
            ASSERT_EQ(r.status, 0) << what << r.err << s.log();
            EXPECT_EQ(tree_differences(reference, c(), as_installed()), "") << what;
            if (HasFailure()) return;
        }
    }
}

// Killed between the steps of the commit, on a target D: whose run also
// changes C: (its system files): before the commit record every drive
// is undone, after it every drive keeps the installation; never a mix.
TEST_F(InstallJournal, AKillBetweenTheStepsOfTheCommitIsAllOrNothingOnBothDrives) {
    std::string d = s.kit.dir + "/d";
    fs::create_directories(d);
    const std::vector<std::string> on_d = {"--drive", "D=" + d};
    const std::string keys = std::string("\"D\" ") + kKeys;  // the target on D:
    auto clear = [&] {
        empty_c();
        for (const auto& e : fs::directory_iterator(d)) fs::remove_all(e.path());
    };
    clear();
    Counts clean = counted_child(0, on_d, keys);
    ASSERT_GT(clean.last_syncfs, 0);
    ASSERT_TRUE(fs::exists(d + "/ZELVO/FIRST.INS"));
    TreeState on_c = c(), on_d_installed = tree_state(d);
    ASSERT_TRUE(on_c.count("CONFIG.SYS"));
    bool undone = false, kept = false;
    // Counted from the commit's flush (the run's last), at which the first
    // kill comes: the calls before it vary by a few with the run's timing.
    for (long k = 0; k <= 80; ++k) {
        std::string what = "killed at call " + std::to_string(k) + " from the commit's flush";
        clear();
        if (counted_child(k, on_d, keys, clean.syncfs).calls >= 0) break;  // it ended, unkilled: past the commit
        ProgramResult r = recover(on_d);
        EXPECT_EQ(r.status, 6) << what << r.err;
        std::string c_differs = tree_differences(on_c, c(), as_installed());
        std::string d_differs = tree_differences(on_d_installed, tree_state(d), as_installed());
        bool untouched = !fs::exists(s.c("CONFIG.SYS")) && !fs::exists(s.c("ZELVO")) && !fs::exists(d + "/ZELVO");
        bool installed = c_differs.empty() && d_differs.empty();
        EXPECT_TRUE(untouched || installed) << what << "\n" << r.err << "C:\n" << c_differs << "D:\n" << d_differs;
        undone = undone || untouched;
        kept = kept || installed;
        if (HasFailure()) return;
    }
    EXPECT_TRUE(undone && kept);
}

}  // namespace

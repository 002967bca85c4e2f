// The real installer on drives it must leave whole: an update onto a small
// tmpfs that runs full wherever the size puts the end (while an archive
// unpacks over installed files, while the component files go into the
// root, while CONFIG.SYS is rewritten), and a drive that another running
// installation holds. The tmpfs needs the right to mount; where that is
// refused the test says so and skips (the full disk at those steps is
// also tried through the host-call seam, in InstallJournal).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/journal/journal_file.h"
#include "tests/support/install_scenario.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

const char* kManifest = R"(distribution \
payload BASE.DAT folder payload/base
payload DATA.LET folder payload/data
control K.###
    title    Полный диск
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     base.dat replace
    dir      DATA\ id 2 parent 1
    file     data.let replace
    version  1
)";

constexpr time_t kOld = 946684800;
const char* kKeys = "Enter Enter Enter Enter Enter Enter";

std::string config_sys() {
    std::string text = "FILES=40\r\n";
    while (text.size() < 48 * 1024) text += "REM a line of an old configuration, kept as it was\r\n";
    return text;
}

class Journaled : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("journaled"));
        s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("base/PATHS.DBF", paths_table("2026", "5"));
        s.payload("base/ZELVO.OVL", std::string(40 * 1024, '\0'));
        s.payload("base/ZELVO.COM", "new command file");
        s.payload("data/BIG.BIN", std::string(512 * 1024, '\0'));
        std::string why;
        ASSERT_TRUE(s.build(kManifest, &why)) << why;
    }
    void TearDown() override {
        if (mounted) umount2(s.kit.drive_c().c_str(), MNT_DETACH);
        s.remove();
    }

    // Drive C: as a fresh tmpfs of `kb` kilobytes. False where mounting is refused.
    bool mount_c(long kb) {
        if (mounted) umount2(s.kit.drive_c().c_str(), MNT_DETACH);
        std::string options = "size=" + std::to_string(kb) + "k,mode=0755";
        mounted = mount("tmpfs", s.kit.drive_c().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
        return mounted;
    }

    // An installation in use, with old files of their own attributes, modes
    // and times that the update replaces.
    void installation() {
        s.put_c("ZELVO/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.put_c("ZELVO/PATHS.DBF", paths_table("2026", "5"));
        s.put_c("ZELVO/ZELVO.NTX", "index");
        s.put_c("ZELVO/DATA/BIG.BIN", std::string(256 * 1024, 'o'));
        s.put_c("ZELVO/DATA/USER.DAT", "precious");
        s.put_c("ZELVO.OVL", std::string(64 * 1024, 'v'));
        s.put_c("CONFIG.SYS", config_sys());
        s.put_c("AUTOEXEC.BAT", "PATH C:\\DOS\r\n");
        chmod(s.c("ZELVO/DATA/USER.DAT").c_str(), 0600);
        setxattr(s.c("ZELVO/DATA/USER.DAT").c_str(), "user.DOSATTRIB", "0x02", 4, 0);
        for (const auto& e : fs::recursive_directory_iterator(s.kit.drive_c())) {
            struct timespec t[2] = {{kOld, 0}, {kOld, 0}};
            utimensat(AT_FDCWD, e.path().c_str(), t, AT_SYMLINK_NOFOLLOW);
        }
    }

    InstallScenario s;
    bool mounted = false;
};

TreeCompare leaving_out(bool directory_times, std::vector<std::string> more = {}) {
    TreeCompare how;
    how.directory_times = directory_times;
    how.left_out = {".", "INS_INFO.$$$"};
    how.left_out.insert(how.left_out.end(), more.begin(), more.end());
    return how;
}

// Every size from too small for anything to large enough for all: each
// run either installs whole or ends with the drive as it was; and the
// sizes meet the full disk in each of the three steps. A CONFIG.SYS that
// cannot be rewritten ends the run as a plain copy does (0x00B, the file
// named), where the old installer went on and called it installed.
TEST_F(Journaled, AnUpdateOnADiskThatRunsFullAnywhereIsAllOrNothing) {
    if (!mount_c(8192)) GTEST_SKIP() << "mounting a tmpfs is refused here: " << std::strerror(errno);
    installation();
    TreeState before = tree_state(s.kit.drive_c());
    ProgramResult clean = s.run(kKeys, {"--exit-status"});
    ASSERT_EQ(clean.status, 0) << clean.err << s.log();
    TreeState installed = tree_state(s.kit.drive_c());
    ASSERT_NE(installed["CONFIG.SYS"].content, before["CONFIG.SYS"].content);

    bool unpacking = false, components = false, system_files = false, whole = false;
    // Finely where the first archive's files meet a full disk: the window
    // between what they declare and what they take is a few pages wide.
    for (long kb = 400; kb <= 1900; kb += kb < 480 ? 4 : 20) {
        std::string what = std::to_string(kb) + " KB";
        ASSERT_TRUE(mount_c(kb)) << what;
        installation();
        ProgramResult r = s.run(kKeys, {"--exit-status"});
        std::string log = s.log();
        TreeState now = tree_state(s.kit.drive_c());
        if (r.status == 4) {
            EXPECT_EQ(tree_differences(before, now, leaving_out(true)), "") << what << "\n" << r.err << log;
            for (const char* archive : {"base.dat\nError!", "data.let\nError!"})
                unpacking = unpacking || log.find(archive) != std::string::npos;
            for (const char* component : {"zelvo.ovl\nError! Type=   b", "zelvo.com\nError! Type=   b"})
                components = components || log.find(component) != std::string::npos;
            system_files = system_files || log.find("C:\\CONFIG.SYS\nError! Type=   b") != std::string::npos;
        } else {
            ASSERT_EQ(r.status, 0) << what << r.err << log;
            // The receipt is the run's own record of it (its time aside).
            EXPECT_EQ(tree_differences(installed, now, leaving_out(false, {"ZELVO/INS_LIST.$$$"})), "") << what;
            whole = true;
        }
        if (HasFailure()) return;
    }
    EXPECT_TRUE(unpacking) << "no size ended in the unpacking";
    EXPECT_TRUE(components) << "no size ended in the component files";
    EXPECT_TRUE(system_files) << "no size ended in CONFIG.SYS";
    EXPECT_TRUE(whole);
}

// Another installation holds the journal on C: (its lock): this run says
// so and ends before it touches the drive, with the status of a busy drive
// (0 with --dos-status, as every end on DOS).
TEST_F(Journaled, ADriveAnotherInstallationHoldsIsLeftUntouched) {
    installation();
    std::string journal = s.c("INS_JRNL.$$$");
    int fd = open(journal.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    TreeState before = tree_state(s.kit.drive_c());
    for (bool statuses : {false, true}) {
        ProgramResult r =
            s.run(kKeys, statuses ? std::vector<std::string>{} : std::vector<std::string>{"--dos-status"});
        EXPECT_EQ(r.status, statuses ? 12 : 0) << r.err;
        EXPECT_EQ(r.err, "START.EXE: an installation is running on drive C:; this one ends without touching it\n");
        EXPECT_EQ(tree_differences(before, tree_state(s.kit.drive_c())), "") << "not even a log";
        EXPECT_EQ(s.screens().find("=== wait"), std::string::npos) << "nothing drawn";
    }
    close(fd);
    // Unlocked, the file is a journal a killed run left before it recorded
    // anything: it goes, with a line, and the run installs.
    ProgramResult r = s.run(kKeys, {"--exit-status"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("START.EXE: drive C: held an empty journal, which recorded no change: it is removed"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(journal));
}

// What the next run does with a journal it finds, by the real program:
// one it must not act on ends the run untouched (status 4) with a line that
// names it, also in the support log; an empty one goes and the run
// installs; a keep folder holding files no record names is set aside and
// the run ends not undone whole.
TEST_F(Journaled, AJournalThatIsRefusedEmptyOrDamagedSaysSo) {
    struct Case {
        const char* what;
        std::string journal;  // sealed lines, or text as it is
        bool seal;
        bool keep_files;
        int status;
        const char* said;
    } cases[] = {
        {"a record whose name climbs out", "F ..", true, false, 4,
         "holds a journal that this run does not act on: its journal INS_JRNL.$$$, line 2 ('F ..'): a name that is "
         "not one name below the drive's root; the drive is left as it is, and the journal kept for a person to look at"},
        {"an empty journal", "", false, false, 0, "held an empty journal, which recorded no change: it is removed"},
        {"files no record names", "", false, true, 4,
         "held an installation that did not finish: it is not undone whole: its keep folder held files that no record "
         "of its journal names (3), kept as C:\\INS_KEEP.001 for a person to look at"},
    };
    for (const Case& c : cases) {
        fs::remove_all(s.kit.drive_c());
        fs::create_directories(s.kit.drive_c());
        installation();
        std::string text = c.journal;
        if (c.seal) {
            JournalSeal seal;
            std::string no_key;
            ASSERT_TRUE(journal_seal_begin(&seal, &no_key)) << no_key;
            // One line after the other: each seal takes the one before.
            text = journal_file_line(&seal, std::string(kJournalMagic) + " 2 1-2 M " +
                                                journal_file_field(s.kit.drive_c()) +
                                                " 0.000000000 0.000000000 0.000000000");
            text += journal_file_line(&seal, c.journal);
        }
        write_host_file(s.c("INS_JRNL.$$$"), text);
        if (c.keep_files) s.put_c("INS_KEEP.$$$/3", "an original");
        TreeState before = tree_state(s.kit.drive_c());
        std::string log = s.kit.dir + "/support.log";
        ProgramResult r = s.run(kKeys, {"--exit-status", "--log", log});
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(std::string("START.EXE: drive C: ") + c.said), std::string::npos) << c.what << ": " << r.err;
        EXPECT_NE(read_host_file(log).find(c.said), std::string::npos) << c.what << ": not in the support log";
        if (c.seal) {
            EXPECT_EQ(tree_differences(before, tree_state(s.kit.drive_c())), "") << c.what << ": not even a log";
        }
        if (c.keep_files) {
            EXPECT_EQ(read_host_file(s.c("INS_KEEP.001/3")), "an original") << c.what;
        }
    }
}

}  // namespace

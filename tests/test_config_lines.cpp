// update_system_files and its pieces: lines added at the start, numbers
// raised, everything else kept byte for byte; hidden, read-only and
// missing files; and a rewrite that fails (full disk, short read, failed
// rename) leaving the old file whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "files/config_lines.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "tests/support/dos_fixture.h"
#include "text/ascii_text.h"

namespace {

// The null entry ends the table, as no count is passed. Order matters: lines that are missing go
// to the top in table order, so an absent file becomes FILES=120 and then BUFFERS=30.
const char* const config_table[] = {"FILES=120", "BUFFERS=30", nullptr};
const char* const files_only[] = {"FILES=120", nullptr};

class ConfigLines : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        map('C', "c");
    }
};

TEST_F(ConfigLines, LinesAreAddedFirstAndSmallerNumbersRaised) {
    // A setting that is found is changed where it stands, and one that is not found goes on top.
    // With FILES=40 alone, FILES becomes 120 in its place and BUFFERS=30 lands above it. A number
    // already large enough leaves its line untouched, so FILES=200 stays. A replaced line takes
    // the table's spelling and loses blanks around the separator, but keeps its indent and its own
    // line ending.
    struct {
        const char* label;
        const char* config;    // null: no file
        const char* expected;
    } config_cases[] = {
        {"no file", nullptr, "FILES=120\r\nBUFFERS=30\r\n"},
        {"FILES=40, no BUFFERS", "FILES=40\r\n", "BUFFERS=30\r\nFILES=120\r\n"},
        {"large enough", "FILES=200\r\nBUFFERS=40\r\n", "FILES=200\r\nBUFFERS=40\r\n"},
        {"lower case", "files=40\r\nBUFFERS=30\r\n", "FILES=120\r\nBUFFERS=30\r\n"},
        // The old installer found the tag anywhere and edited REM FILES=20
        // instead of the setting below it; a remark is left alone here.
        {"a REM line is no setting", "REM FILES=20\r\nFILES=30\r\nBUFFERS=30\r\n",
         "REM FILES=20\r\nFILES=120\r\nBUFFERS=30\r\n"},
        {"REM in lower case, after blanks", "  rem\tFILES=20\r\nBUFFERS=30\r\n",
         "FILES=120\r\n  rem\tFILES=20\r\nBUFFERS=30\r\n"},
        {"a ';' remark", "; FILES=20\r\nBUFFERS=30\r\n", "FILES=120\r\n; FILES=20\r\nBUFFERS=30\r\n"},
        {"REMARK is a word of its own", "REMARK FILES=20\r\nBUFFERS=30\r\n", "REMARK FILES=120\r\nBUFFERS=30\r\n"},
        {"the tag inside a longer word", "DEVICE=C:\\UTILS\\MYFILES.SYS\r\nFILES=30\r\nBUFFERS=30\r\n",
         "DEVICE=C:\\UTILS\\MYFILES.SYS\r\nFILES=120\r\nBUFFERS=30\r\n"},
        {"the tag without its separator", "DEVICE=C:\\FILES.SYS\r\nFILESX=9\r\nBUFFERS=30\r\n",
         "FILES=120\r\nDEVICE=C:\\FILES.SYS\r\nFILESX=9\r\nBUFFERS=30\r\n"},
        {"blanks around the separator", "  FILES = 30\r\nBUFFERS\t=20\r\n", "  FILES=120\r\nBUFFERS=30\r\n"},
        {"a byte-order mark stays first", "\xEF\xBB\xBF" "FILES=40\r\n",
         "\xEF\xBB\xBF" "BUFFERS=30\r\nFILES=120\r\n"},
        {"a byte-order mark before a remark", "\xEF\xBB\xBF" "REM FILES=40\r\nBUFFERS=30\r\n",
         "\xEF\xBB\xBF" "FILES=120\r\nREM FILES=40\r\nBUFFERS=30\r\n"},
        {"last line without CR LF", "DEVICE=HIMEM.SYS\r\nFILES=40", "BUFFERS=30\r\nDEVICE=HIMEM.SYS\r\nFILES=120"},
        // Edited on the host: a line ends at its LF, the lines after it stay.
        {"lines ended by LF alone", "FILES=4\nDEVICE=HIMEM.SYS\n", "BUFFERS=30\r\nFILES=120\nDEVICE=HIMEM.SYS\n"},
        {"other bytes kept", "\x8F\xE0\xA8\r\nBUFFERS=20\r\n\x1A", "FILES=120\r\n\x8F\xE0\xA8\r\nBUFFERS=30\r\n\x1A"},
    };
    for (auto& c : config_cases) {
        // The result is ignored because the first round has nothing to delete. Removing the file
        // each time lets a null config mean "no file" wherever it stands in the table.
        std::remove(host("c/CONFIG.SYS").c_str());
        if (c.config) make_file("c/CONFIG.SYS", c.config);
        update_system_file(config_table, "c:\\config.sys");
        EXPECT_EQ(read_host("c/CONFIG.SYS"), c.expected) << c.label;
    }
    // These cases go through update_system_files, which takes no table and supplies its own needed
    // lines: SET CLIPPER=F120, then SHARE.EXE /L:120 /F:4096. A SHARE.EXE line that starts with
    // /F: does not count as the setting, so a full line is added on top and the old one stays.
    // Text before the tag, such as a path or LH, survives the replacement.
    struct {
        const char* label;
        const char* autoexec;
        const char* expected;
    } autoexec_cases[] = {
        {"options in the other order", "SHARE.EXE /F:4096 /L:120\r\n",
         "SET CLIPPER=F120\r\nSHARE.EXE /L:120 /F:4096\r\nSHARE.EXE /F:4096 /L:120\r\n"},
        {"text before the tag stays", "C:\\DOS\\SHARE.EXE /L:40\r\nSET CLIPPER=F60\r\n",
         "C:\\DOS\\SHARE.EXE /L:120 /F:4096\r\nSET CLIPPER=F120\r\n"},
        {"loaded high", "LH SHARE.EXE /L:40\r\nSET CLIPPER = F60\r\n",
         "LH SHARE.EXE /L:120 /F:4096\r\nSET CLIPPER=F120\r\n"},
        {"a longer program name and remarks", "C:\\DOS\\MYSHARE.EXE /L:40\r\n@REM SET CLIPPER=F60\r\n",
         "SET CLIPPER=F120\r\nSHARE.EXE /L:120 /F:4096\r\nC:\\DOS\\MYSHARE.EXE /L:40\r\n@REM SET CLIPPER=F60\r\n"},
        // ';' is a remark only in CONFIG.SYS; here the tag after it starts no word.
        {"no ';' remarks in a batch file", ";SET CLIPPER=F60\r\nSHARE.EXE /L:40\r\n",
         "SET CLIPPER=F120\r\n;SET CLIPPER=F60\r\nSHARE.EXE /L:120 /F:4096\r\n"},
        {"all there", "SET CLIPPER=F120\r\nSHARE.EXE /L:120 /F:4096\r\n",
         "SET CLIPPER=F120\r\nSHARE.EXE /L:120 /F:4096\r\n"},
        // The digits 1204096 of the needed line wrap to 24448: a larger
        // number of locks is "smaller" and replaced, as the old installer did.
        {"16-bit wrap kept", "SET CLIPPER=F120\r\nSHARE.EXE /L:200\r\n",
         "SET CLIPPER=F120\r\nSHARE.EXE /L:120 /F:4096\r\n"},
    };
    for (auto& c : autoexec_cases) {
        make_file("c/AUTOEXEC.BAT", c.autoexec);
        // CONFIG.SYS already holds enough here, so the same call must leave it byte for byte as it
        // was while AUTOEXEC.BAT changes.
        make_file("c/CONFIG.SYS", "FILES=120\r\nBUFFERS=30\r\n");
        update_system_files();
        EXPECT_EQ(read_host("c/AUTOEXEC.BAT"), c.expected) << c.label;
        EXPECT_EQ(read_host("c/CONFIG.SYS"), "FILES=120\r\nBUFFERS=30\r\n") << c.label;
        EXPECT_FALSE(host_exists("c/AUTOEXEC.$$$") || host_exists("c/CONFIG.$$$")) << c.label;
    }
}

TEST_F(ConfigLines, HiddenReadOnlyAndOverlongFiles) {
    // The hidden and system bits are tested only where the host has extended attributes. The
    // read-only and overlong parts below run on every host.
    if (has_xattrs()) {
        make_file("c/CONFIG.SYS", "FILES=10\r\n");
        ASSERT_EQ(dos_set_attr("C:\\CONFIG.SYS", DOS_A_HIDDEN | DOS_A_SYSTEM), 0);
        update_system_file(config_table, "c:\\config.sys");
        EXPECT_EQ(read_host("c/CONFIG.SYS"), "BUFFERS=30\r\nFILES=120\r\n");
        // Starting from a nonzero value keeps the check for 0 from passing if the call succeeds
        // without storing anything.
        unsigned attr = 0xFF;
        ASSERT_EQ(dos_get_attr("C:\\CONFIG.SYS", &attr), 0);
        EXPECT_EQ(attr, 0u) << "a normal file afterwards";
    }
    make_file("c/CONFIG.SYS", "FILES=10\r\n");
    ASSERT_EQ(dos_set_attr("C:\\CONFIG.SYS", DOS_A_RDONLY), 0);
    update_system_file(files_only, "c:\\config.sys");
    EXPECT_EQ(read_host("c/CONFIG.SYS"), "FILES=10\r\n") << "read-only: left alone";
    // Read-only is taken off again so that the next make_file starts from an ordinary file.
    ASSERT_EQ(dos_set_attr("C:\\CONFIG.SYS", DOS_A_NORMAL), 0);

    // 10 + 70000 = 70010 bytes, more than 65536. The FILES=10 at the start would be raised in a
    // shorter file, so finding it unchanged shows the whole file was skipped.
    std::string big = "FILES=10\r\n" + std::string(70000, ' ');
    make_file("c/CONFIG.SYS", big);
    update_system_file(files_only, "c:\\config.sys");
    EXPECT_EQ(read_host("c/CONFIG.SYS"), big) << "beyond 64 KB: left alone";
}

TEST_F(ConfigLines, TheUsersFilesBesideItAndItsHostModeAndOwnerAreKept) {
    // A file of the user's on the new file's name is not taken.
    make_file("c/CONFIG.SYS", "FILES=40\r\n");
    // Two names are occupied, so one fallback name is not enough. The directory listing below
    // shows that both survive and that the new file leaves no extra name behind.
    make_file("c/CONFIG.$$$", "mine");
    make_file("c/CONFIG.$00", "mine too");
    update_system_file(files_only, "c:\\config.sys");
    EXPECT_EQ(read_host("c/CONFIG.SYS"), "FILES=120\r\n");
    EXPECT_EQ(read_host("c/CONFIG.$$$"), "mine");
    EXPECT_EQ(read_host("c/CONFIG.$00"), "mine too");
    EXPECT_EQ(host_names("c"), (std::vector<std::string>{"CONFIG.$$$", "CONFIG.$00", "CONFIG.SYS"}));

    make_file("c/CONFIG.SYS", "FILES=40\r\n");
    ASSERT_EQ(::chmod(host("c/CONFIG.SYS").c_str(), 0640), 0);
    // Giving a file to another owner usually needs privileges. When it is refused, the owner check
    // is skipped and the mode is still tested.
    bool owner_kept = ::chown(host("c/CONFIG.SYS").c_str(), 1234, 5678) == 0;
    update_system_file(files_only, "c:\\config.sys");
    EXPECT_EQ(read_host("c/CONFIG.SYS"), "FILES=120\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(host("c/CONFIG.SYS").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions to
    // compare with 0640.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (owner_kept) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    } else {
        std::printf("owner not checked: chown is refused here\n");
    }
}

// A rewrite that fails leaves the old file whole and nothing beside it. A
// new text that does not fit the disk ends the run with 0x00B naming the
// file, as a plain copy does: the old installer went on and called it
// installed. A file that cannot be read whole, or a rename that fails, is
// left as it is and the run goes on, as before.
TEST_F(ConfigLines, AFailedRewriteLeavesTheOldFileWhole) {
    const std::string old = "DEVICE=HIMEM.SYS\r\nFILES=40\r\n" + std::string(20000, 'x') + "\r\n";
    struct {
        const char* label;
        void (*fault)();
        bool ends_the_run;
    } cases[] = {
        {"full disk at once", [] { fault_disk_full_after(0); }, true},
        {"full disk midway", [] { fault_disk_full_after(10000); }, true},
        {"short read", [] { fault_read_stops_after(5000, EIO); }, false},
        {"failed rename", [] { fault_rename_fails(1, EIO); }, false},
    };
    for (auto& c : cases) {
        make_file("c/CONFIG.SYS", old);
        if (c.ends_the_run) {
            // (What it says is looked at in the scenario of a disk that
            // runs full: a full disk takes the report's own lines here.)
            EXPECT_EXIT(
                {
                    screen_reset();
                    kbd_use_script({KEY_ENTER});
                    c.fault();
                    update_system_file(config_table, "c:\\config.sys");
                    std::exit(7);
                },
                ::testing::ExitedWithCode(4), "")
                << c.label;
        } else {
            c.fault();
            update_system_file(config_table, "c:\\config.sys");
            faults_clear();
        }
        EXPECT_EQ(read_host("c/CONFIG.SYS"), old) << c.label;
        EXPECT_EQ(host_names("c"), std::vector<std::string>{"CONFIG.SYS"}) << c.label << ": nothing left beside it";
    }
    // And a new file that cannot be written is not there at all.
    std::remove(host("c/CONFIG.SYS").c_str());
    EXPECT_EXIT(
        {
            screen_reset();
            kbd_use_script({KEY_ENTER});
            fault_disk_full_after(5);
            update_system_file(config_table, "c:\\config.sys");
            std::exit(7);
        },
        ::testing::ExitedWithCode(4), "");
    EXPECT_EQ(host_names("c"), std::vector<std::string>{});
}

TEST_F(ConfigLines, FindTextAndUpdateSettingLine) {
    // The text is 22 bytes long and FILES starts at 17. With a length of 21 its last letter lies
    // outside, so there is no match even though the byte is there in memory.
    const char text[] = "rem\r\nBuffers=20\r\nFILES";
    std::size_t n = std::strlen(text);
    EXPECT_EQ(find_text(text, "BUFFERS", n), text + 5);
    EXPECT_EQ(find_text(text, "FILES", n), text + n - 5) << "at the very end";
    EXPECT_EQ(find_text(text, "FILES", n - 1), nullptr) << "only within the length";
    EXPECT_EQ(find_text(text, "SHARE", n), nullptr);

    // The block comes from malloc and is freed through held.data, because growing it may move it.
    // The 6 bytes carry no terminator, so the checks build their strings from the length.
    HeldText held{static_cast<char*>(std::malloc(8)), 0, 8};
    std::memcpy(held.data, "F=2\r\nX", 6);
    held.length = 6;
    // The result takes 9 + 2 + 1 = 12 bytes, more than the 8 allocated, and the X after the line
    // must move along intact.
    update_setting_line(&held, 0, "F=1000000");  // grows past the block
    EXPECT_EQ(std::string(held.data, held.length), "F=1000000\r\nX");
    // Even wrapped to 16 bits, 1000000 is 16960, still above 3, so the line is kept.
    update_setting_line(&held, 0, "F=3");
    EXPECT_EQ(std::string(held.data, held.length), "F=1000000\r\nX") << "a larger number stays";
    std::free(held.data);
}

}  // namespace

namespace {

// An uninstall's step: each line the installation set goes back where it
// still reads as it was set; what the user changed since stays, and is
// said; a file the installation made goes when nothing else is left in it.
TEST_F(ConfigLines, TheLinesAnInstallationSetGoBackWhereTheyStillReadAsItSetThem) {
    struct Case {
        const char* label;
        const char* before;  // null: no file
        bool made;
        std::vector<std::pair<std::string, std::string>> lines;  // old, new
        const char* after;   // null: the file goes
        std::vector<bool> back;
    } cases[] = {
        {"added lines go, a raised one gets its old text", "BUFFERS=30\r\nFILES=120\r\nDEVICE=HIMEM.SYS\r\n", false,
         {{"", "BUFFERS=30"}, {"FILES=40", "FILES=120"}}, "FILES=40\r\nDEVICE=HIMEM.SYS\r\n", {true, true}},
        {"a line changed since stays", "BUFFERS=30\r\nFILES=200\r\n", false,
         {{"", "BUFFERS=30"}, {"FILES=40", "FILES=120"}}, "FILES=200\r\n", {true, false}},
        {"a file it made goes when empty", "FILES=120\r\nBUFFERS=30\r\n", true,
         {{"", "FILES=120"}, {"", "BUFFERS=30"}}, nullptr, {true, true}},
        {"a file it made keeps the user's lines", "FILES=120\r\nBUFFERS=30\r\nDOS=HIGH\r\n", true,
         {{"", "FILES=120"}, {"", "BUFFERS=30"}}, "DOS=HIGH\r\n", {true, true}},
        {"a line before the setting stays", "C:\\DOS\\SHARE.EXE /L:120 /F:4096\n", false,
         {{"C:\\DOS\\SHARE.EXE /L:40", "C:\\DOS\\SHARE.EXE /L:120 /F:4096"}}, "C:\\DOS\\SHARE.EXE /L:40\n", {true}},
        {"the byte-order mark stays", "\xEF\xBB\xBF" "FILES=120\r\nREM x\r\n", false, {{"", "FILES=120"}},
         "\xEF\xBB\xBF" "REM x\r\n", {true}},
        {"no file, nothing to do", nullptr, true, {{"", "FILES=120"}}, nullptr, {false}},
    };
    for (const Case& c : cases) {
        unlink(host("c/CONFIG.SYS").c_str());
        if (c.before) make_file("c/CONFIG.SYS", c.before);
        std::vector<bool> back;
        ASSERT_EQ(restore_system_file("C:\\CONFIG.SYS", c.lines, c.made, &back), 0) << c.label;
        EXPECT_EQ(back, c.back) << c.label;
        if (c.after)
            EXPECT_EQ(read_host("c/CONFIG.SYS"), c.after) << c.label;
        else
            EXPECT_FALSE(host_exists("c/CONFIG.SYS")) << c.label;
    }
    make_file("c/CONFIG.SYS", "FILES=120\r\n");
    chmod(host("c/CONFIG.SYS").c_str(), 0444);
    std::vector<bool> back;
    ASSERT_EQ(restore_system_file("C:\\CONFIG.SYS", {{"", "FILES=120"}}, true, &back), 0);
    EXPECT_EQ(back, std::vector<bool>{false}) << "a read-only file is left as it is";
    EXPECT_EQ(read_host("c/CONFIG.SYS"), "FILES=120\r\n");
}

}  // namespace

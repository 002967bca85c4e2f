// copy_tree, remove_tree and tree_size: one copy command per directory,
// the skip list, the room check at depth 0, year mode, the log lines as
// they are written, failures, and trees deeper or longer than the work
// areas.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "files/tree_ops.h"
#include "tests/support/dos_fixture.h"

namespace fs = std::filesystem;

namespace {

// The tree on drive C, the copies on drive D; the log C:\INS_INFO.$$$.
class TreeOps : public LoggedDosTree {
protected:
    // The base fixture is set up before drive D is mapped onto it. Drives count from 0 for A, so 2
    // is C. tree_depth is shared by the tree walks and outlives a test, so it is set back here.
    void SetUp() override {
        LoggedDosTree::SetUp();
        map('D', "d");
        ASSERT_EQ(dos_set_drive(2), 0);
        tree_depth = 0;
    }
    // The log from `from` on, with CR LF read as LF.
    std::string log_lines(std::size_t from = 0) const {
        // The offset counts bytes of the raw log, CRs included, so a log().size() taken earlier
        // can be passed in as it is. It must be applied before the CRs are dropped.
        std::string s = log().substr(from), out;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
        return out;
    }
    // copy_tree changes its paths in place, so literals are first put into writable buffers. The
    // depth must be back at 0 after a failure as well as a success, or a later walk would not
    // begin at the top.
    int copy(const char* from, const char* to, int skip) {
        char a[150], b[150];
        std::snprintf(a, sizeof a, "%s", from);
        std::snprintf(b, sizeof b, "%s", to);
        tree_depth = 0;
        int r = copy_tree(a, b, skip);
        EXPECT_EQ(tree_depth, 0);
        return r;
    }
    // The same wrapper for remove_tree, with the same check of the depth. The name to keep is cut
    // to 19 characters by its buffer.
    int remove(const char* dir, const char* keep, int year_mode) {
        char a[150], b[20];
        std::snprintf(a, sizeof a, "%s", dir);
        std::snprintf(b, sizeof b, "%s", keep);
        tree_depth = 0;
        int r = remove_tree(a, b, year_mode);
        EXPECT_EQ(tree_depth, 0);
        return r;
    }
    // A chain of `levels` directories below c/<top>, one file in each.
    std::string make_chain(const std::string& top, int levels) const {
        std::string rel = "c/" + top, dos = "C:\\" + top;
        // The top directory gets a file too, so a chain of 9 levels holds 10 files of one byte
        // each.
        make_file(rel + "/F.TXT", "f");
        for (int i = 1; i <= levels; ++i) {
            rel += "/L" + std::to_string(i);
            dos += "\\L" + std::to_string(i);
            make_file(rel + "/F.TXT", "f");
        }
        return rel;
    }
};

TEST_F(TreeOps, CopyTreeRunsOneCopyPerDirectoryAndLogsEveryStep) {
    make_file("c/ZELVO/C.TXT", "c");
    make_file("c/ZELVO/A.TXT", "aa");
    make_file("c/ZELVO/B.TXT", "bbb");
    make_file("c/ZELVO/SUB/X.DBF", "xxxx");
    make_file("c/ZELVO/SUB/Y.DBF", "y");
    // The buffers are passed directly, not through copy(), so that the change to upper case can be
    // seen in them afterwards.
    char from[150] = "c:\\zelvo", to[150] = "d:\\zarp.99";
    EXPECT_EQ(copy_tree(from, to, 0), 0);
    EXPECT_STREQ(from, "C:\\ZELVO") << "upper-cased in place";
    EXPECT_STREQ(to, "D:\\ZARP.99");
    // The first two lines come from the sizing walk, which covers the whole tree before any
    // copying; the log of tree_size below has the same form. In "dir SUB 16 1", 16 is the DOS
    // directory attribute. The copying then goes parent first: 3 files for ZELVO, 2 for SUB.
    EXPECT_EQ(log_lines(),
              " in C:\\ZELVOdir SUB 16 1\n"
              " in C:\\ZELVO\\SUB"
              " in C:\\ZELVO out D:\\ZARP.99\n"
              "        3 file(s) copied\n"
              "command copy C:\\ZELVO D:\\ZARP.99\n"
              "ret=0\n"
              "dir SUB 16 1\n"
              " in C:\\ZELVO\\SUB out D:\\ZARP.99\\SUB\n"
              "        2 file(s) copied\n"
              "command copy C:\\ZELVO\\SUB D:\\ZARP.99\\SUB\n"
              "ret=0\n");
    EXPECT_EQ(host_names("d/ZARP.99"), (std::vector<std::string>{"A.TXT", "B.TXT", "C.TXT", "SUB"}));
    EXPECT_EQ(read_host("d/ZARP.99/SUB/X.DBF"), "xxxx");
    char cwd[80];
    dos_getcwd(3, cwd, sizeof cwd);
    EXPECT_EQ(dos_get_drive(), 3);
    EXPECT_STREQ(cwd, "\\") << "the destination drive at its root, as make_path leaves it";
}

TEST_F(TreeOps, TheSkipListLeavesTheProgramsOut) {
    make_file("c/ZELVO/ZARP.EXE", "program");
    make_file("c/ZELVO/DATA.DBF", "data");
    make_file("c/ZELVO/STAND55N.DBF", "table");
    // With this skip value the directory is no longer copied by one command for all of it: the
    // file that stays is named in a command of its own, and ZARP.EXE and STAND55N.DBF get none.
    EXPECT_EQ(copy("C:\\ZELVO", "D:\\SAVE", 4), 0);
    std::string lines = log_lines();
    EXPECT_NE(lines.find("command copy C:\\ZELVO\\DATA.DBF D:\\SAVE\nret=0\n"), std::string::npos) << lines;
    // The second search starts one character past the first hit, so npos means there is no further
    // command.
    EXPECT_EQ(lines.find("command copy", lines.find("command copy") + 1), std::string::npos) << "one command only";
    EXPECT_EQ(host_names("d/SAVE"), std::vector<std::string>{"DATA.DBF"});
}

TEST_F(TreeOps, TheRoomCheckComesBeforeAnythingIsCopied) {
    // The cap is given in units of 1024 bytes. The files add up to 100000 + 2400 = 102400 bytes,
    // just what is free, and the second lies in a subdirectory, so the whole tree must be counted
    // and an equal size must pass.
    dos_set_drive_free_cap(3, 100);  // 102400 bytes
    make_file("c/ZELVO/A.DAT", std::string(100000, 'a'));
    make_file("c/ZELVO/SUB/B.DAT", std::string(2400, 'b'));
    EXPECT_EQ(copy("C:\\ZELVO", "D:\\SAVE", 0), 0) << "exactly the free room";
    EXPECT_TRUE(host_exists("d/SAVE/SUB/B.DAT"));

    // One byte more makes 102401, and the copy is refused with 0x214, a different code from the
    // 0x20F of the other failures.
    make_file("c/ZELVO/SUB/ONE.BYT", "1");
    // The first copy is removed so that a D:\SAVE found afterwards could only come from the
    // refused run.
    fs::remove_all(host("d/SAVE"));
    std::size_t before = log().size();
    EXPECT_EQ(copy("C:\\ZELVO", "D:\\SAVE", 0), 0x214);
    EXPECT_FALSE(host_exists("d/SAVE"));
    std::string lines = log_lines(before);
    EXPECT_EQ(lines.find(" out "), std::string::npos) << lines;
    EXPECT_EQ(lines.find("command"), std::string::npos) << lines;
}

TEST_F(TreeOps, CopyTreeFailures) {
    make_file("c/ZELVO/A.TXT", "new");
    make_file("d/SAVE/A.TXT", "locked");
    // The read-only file at the destination makes the copy command itself fail; its ret=1 is
    // logged and copy_tree turns it into 0x20F.
    ASSERT_EQ(dos_set_attr("D:\\SAVE\\A.TXT", DOS_A_RDONLY), 0);
    EXPECT_EQ(copy("C:\\ZELVO", "D:\\SAVE", 0), 0x20F);
    EXPECT_NE(log_lines().find("ret=1\nERROR"), std::string::npos) << log_lines();
    EXPECT_EQ(read_host("d/SAVE/A.TXT"), "locked");

    EXPECT_EQ(copy("C:\\NONE", "D:\\SAVE2", 0), 0x20F) << "no listing";
    make_file("d/FILE", "a plain file");
    EXPECT_EQ(copy("C:\\ZELVO", "D:\\FILE\\SUB", 0), 0x20F) << "destination cannot be made";
}

TEST_F(TreeOps, RemoveTreeInYearModeKeepsTheCurrentYear) {
    struct {
        const char* keep;
        std::vector<std::string> make;   // directories end with '/'
        std::vector<std::string> left;
    } cases[] = {
        {"G1998", {"G1998/", "G1999.TXT", "G2001/"}, {"G1998", "G2001"}},
        {"g2000", {"G1998/", "G1999/", "G2000/", "DATA.DBF"}, {"DATA.DBF", "G2000"}},
    };
    for (auto& c : cases) {
        fs::remove_all(host("c/ZARP"));
        make_dir("c/ZARP");
        for (const std::string& m : c.make) {
            // A directory is given a nested one with a file in it, so removing it takes a walk
            // down and not just one call.
            if (m.back() == '/')
                make_file("c/ZARP/" + m + "INNER/T.DBF", "t");
            else
                make_file("c/ZARP/" + m, "f");
        }
        // The name to keep matches in either case: "g2000" saves G2000 while G1998 and G1999 go.
        // G2001 and DATA.DBF stay although neither is the name to keep.
        EXPECT_EQ(remove("C:\\ZARP", c.keep, 1), 0) << c.keep;
        EXPECT_EQ(host_names("c/ZARP"), c.left) << c.keep;
    }
}

TEST_F(TreeOps, RemoveTreeLogsAndStopsAtAReadOnlyFile) {
    make_dir("c/EMPTY");
    EXPECT_EQ(remove("c:\\empty", "", 0), 0);
    EXPECT_EQ(log_lines(), "dir C:\\EMPTY\ndir \niii=0");

    make_file("c/OLD/A.TXT", "a");
    make_file("c/OLD/B.TXT", "b");
    make_file("c/OLD/C.TXT", "c");
    // Files are taken in the order A, B, C. A is gone by the time B fails, and C is then never
    // tried, so a failed removal leaves the tree partly removed.
    ASSERT_EQ(dos_set_attr("C:\\OLD\\B.TXT", DOS_A_RDONLY), 0);
    std::size_t before = log().size();
    EXPECT_EQ(remove("C:\\OLD", "", 0), 1);
    EXPECT_EQ(log_lines(before),
              "dir C:\\OLD\ndir \niii=0"
              "C:\\OLD\\A.TXT\nremove C:\\OLD\\A.TXT 0\n"
              "C:\\OLD\\B.TXT\nremove C:\\OLD\\B.TXT -1\n");
    EXPECT_EQ(host_names("c/OLD"), (std::vector<std::string>{"B.TXT", "C.TXT"}));
}

TEST_F(TreeOps, TreeSizeAddsEveryFile) {
    make_file("c/T/A", std::string(10, 'a'));
    make_file("c/T/S/B", std::string(20, 'b'));
    make_file("c/T/S/S2/C", std::string(30, 'c'));
    char dir[150] = "C:\\T";
    // The total starts at 5 to show that tree_size adds to what is there: 5 + 10 + 20 + 30 = 65. A
    // caller that wants the plain size must set it to 0 first.
    uint32_t total = 5;
    EXPECT_EQ(tree_size(dir, &total), 0);
    EXPECT_EQ(total, 65u);
    EXPECT_EQ(log_lines(), " in C:\\Tdir S 16 1\n in C:\\T\\Sdir S2 16 2\n in C:\\T\\S\\S2");
    char none[150] = "C:\\NONE";
    EXPECT_EQ(tree_size(none, &total), 1);
    EXPECT_EQ(tree_depth, 0);
}

TEST_F(TreeOps, ATreeDeeperThanTheWorkAreasIsRefused) {
    // Nine levels below the start is the deepest tree accepted; a tenth makes all three walks
    // fail. For copy_tree the code is 0x20F, for the other two it is 1.
    make_chain("DEEP9", 9);
    EXPECT_EQ(copy("C:\\DEEP9", "D:\\D9", 0), 0) << "nine levels below the start fit";
    EXPECT_TRUE(host_exists("d/D9/L1/L2/L3/L4/L5/L6/L7/L8/L9/F.TXT"));
    char deep9[150] = "C:\\DEEP9";
    uint32_t total = 0;
    EXPECT_EQ(tree_size(deep9, &total), 0);
    EXPECT_EQ(total, 10u);

    make_chain("DEEP10", 10);
    EXPECT_EQ(copy("C:\\DEEP10", "D:\\D10", 0), 0x20F);
    char deep10[150] = "C:\\DEEP10";
    tree_depth = 0;
    EXPECT_EQ(tree_size(deep10, &total), 1);
    EXPECT_EQ(tree_depth, 0);
    EXPECT_EQ(remove("C:\\DEEP10", "", 0), 1);
    // Removal reaches exactly as deep as copying, so a tree that could be copied can also be
    // removed.
    EXPECT_EQ(remove("C:\\DEEP9", "", 0), 0);
    EXPECT_EQ(host_names("c/DEEP9"), std::vector<std::string>{});
}

TEST_F(TreeOps, APathLongerThanAWorkAreaIsRefused) {
    // Sixteen levels of 8-character names: the paths grow past 149
    // characters before the depth runs out.
    std::string rel = "c/LONG", start = "C:\\LONG";
    // The file lies 16 levels down, but the walk starts after the first 8: 7 characters of C:\LONG
    // and 8 times 9 make 79. The 8 levels left are within the depth limit, while 79 + 72 = 151
    // characters is too long, so it is the length that stops the walk.
    for (int i = 0; i < 16; ++i) {
        rel += "/ABCDEFG" + std::to_string(i % 10);
        if (i < 8) start += "\\ABCDEFG" + std::to_string(i);
    }
    make_file(rel + "/F.TXT", "f");
    ASSERT_EQ(start.size(), 79u);
    char dir[150];
    std::snprintf(dir, sizeof dir, "%s", start.c_str());
    uint32_t total = 0;
    EXPECT_EQ(tree_size(dir, &total), 1);
    EXPECT_EQ(tree_depth, 0);
    // Removal meets the same limit, and the file at the bottom must outlive the refusal.
    EXPECT_EQ(remove(start.c_str(), "", 0), 1);
    EXPECT_TRUE(host_exists(rel + "/F.TXT"));
    // A destination too long for make_path fails the walk.
    EXPECT_EQ(copy("C:\\LONG", "D:\\SAVE", 0), 0x20F);
}

}  // namespace

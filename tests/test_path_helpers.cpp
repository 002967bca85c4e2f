// change_to_path, make_path and rebase_path on a real drive tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dos/dos.h"
#include "files/path_helpers.h"
#include "tests/support/dos_fixture.h"

namespace {

// Drive C: is the tree, with \ONE\Sub and \ONE\FILE.
class PathHelpers : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        // Made in mixed case; the tests name it in either case and read it back in capitals.
        make_dir("ONE/Sub");
        make_file("ONE/FILE", "x");
        map('C', "");
    }
    std::string cwd() {
        char buf[128];
        // Drive 2 is C:, counted from A: as 0; the path comes back without a drive letter.
        dos_getcwd(2, buf, sizeof buf);
        return buf;
    }
};

TEST_F(PathHelpers, ChangeToPathWalksNamesFromTheRoot) {
    struct Case {
        const char* path;
        int result;
        const char* cwd;
    } cases[] = {
        {"", 0, "\\"},
        {"\\", 0, "\\"},
        {"\\\\\\", 0, "\\"},
        {"ONE\\\\SUB\\", 0, "\\ONE\\SUB"},
        {"\\one\\sub", 0, "\\ONE\\SUB"},
        {"\\ONE\\MISSING\\THREE", -1, "\\ONE"},
        {"\\ONE\\FILE", -1, "\\ONE"},
    };
    for (const Case& c : cases) {
        // Starting below the root shows that even an empty path leads to the root. After a failed
        // name the last directory reached stays current, here \ONE.
        ASSERT_EQ(dos_chdir("\\ONE\\SUB"), 0);
        EXPECT_EQ(change_to_path(c.path), c.result) << c.path;
        EXPECT_EQ(cwd(), c.cwd) << c.path;
    }
}

TEST_F(PathHelpers, MakePathCreatesWhatIsMissingAndEndsAtTheRoot) {
    EXPECT_EQ(make_path("\\ONE\\TWO\\THREE"), 0);
    EXPECT_EQ(cwd(), "\\");
    EXPECT_TRUE(std::filesystem::is_directory(host("ONE/TWO/THREE")));
    // Called again it creates nothing.
    EXPECT_EQ(make_path("\\one\\two\\three\\"), 0);
    EXPECT_EQ(cwd(), "\\");
    EXPECT_EQ(make_path(""), 0);
    EXPECT_EQ(cwd(), "\\");
}

TEST_F(PathHelpers, MakePathStopsAtAPlainFile) {
    EXPECT_EQ(make_path("\\ONE\\FILE\\DEEPER"), -1);
    // On failure there is no return to the root: the current directory is the one where the walk
    // stopped.
    EXPECT_EQ(cwd(), "\\ONE");
}

TEST_F(PathHelpers, OverlongPathsAreRefusedBeforeAnythingChanges) {
    // Repeated backslashes count as one, so these characters name just \ONE and the length alone
    // is the reason for the refusal.
    std::string too_long = "\\ONE" + std::string(56, '\\');  // 60 characters
    ASSERT_EQ(dos_chdir("\\ONE\\SUB"), 0);
    EXPECT_EQ(change_to_path(too_long.c_str()), -1);
    EXPECT_EQ(cwd(), "\\ONE\\SUB");
    EXPECT_EQ(make_path(too_long.c_str()), -1);
    EXPECT_EQ(cwd(), "\\ONE\\SUB");
}

TEST(RebasePath, ReplacesTheFirstName) {
    // The first name goes, with its leading backslash if it has one, and the base takes its place:
    // \OLD\SUB\FILE.R00 keeps \SUB\FILE.R00.
    struct Case {
        const char* path;
        const char* base;
        const char* result;
    } cases[] = {
        {"\\OLD\\SUB\\FILE.R00", "\\NEWROOT", "\\NEWROOT\\SUB\\FILE.R00"},
        {"OLD\\FILE.R00", "\\NEWROOT", "\\NEWROOT\\FILE.R00"},
        // The base is used unchanged, trailing backslash and all.
        {"\\OLD\\FILE", "\\ZELVO\\", "\\ZELVO\\\\FILE"},
        // Nothing to rebase, or no room for the result: left as it was.
        {"FILE.R00", "\\NEWROOT", "FILE.R00"},
    };
    for (const Case& c : cases) {
        char path[80];
        std::snprintf(path, sizeof path, "%s", c.path);
        rebase_path(path, c.base);
        EXPECT_STREQ(path, c.result) << c.path;
    }
    char path[80];
    std::snprintf(path, sizeof path, "\\OLD\\%s", std::string(60, 'X').c_str());
    std::string before = path;
    // The old path has 5 + 60 = 65 characters and fits; the new one would need 30 + 1 + 60 = 91,
    // more than the 80 bytes of the buffer.
    rebase_path(path, std::string(30, 'B').c_str());
    EXPECT_EQ(path, before);
}

}  // namespace

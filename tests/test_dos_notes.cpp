// The notes of the DOS layer's changes, the one place the support log
// learns what a run wrote or removed: each write routine notes its change
// once it is made, a file written at its close with the size it then has;
// a file only read, or one whose change failed, is not noted.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "tests/support/dos_fixture.h"

namespace {

std::vector<std::string> notes;

std::string text_of(const DosNote& n) {
    static const char* const kinds[] = {"made", "rewrote", "removed", "made dir", "removed dir", "renamed", "replaced"};
    std::string s = std::string(kinds[n.kind]) + " " + n.path;
    if (*n.to) s += std::string(" -> ") + n.to;
    if (n.size >= 0) s += " " + std::to_string(n.size);
    return s;
}

class DosNotes : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        map('C', "c");
        notes.clear();
        dos_note_hook = [](const DosNote& n) { notes.push_back(text_of(n)); };
    }
    void TearDown() override {
        dos_note_hook = nullptr;
        DosTree::TearDown();
    }
};

TEST_F(DosNotes, EachChangeIsNotedOnceItIsMadeAndAFileAtItsClose) {
    ASSERT_EQ(dos_mkdir("C:\\zelvo"), 0);
    ASSERT_EQ(dos_chdir("C:\\ZELVO"), 0);
    DosFile* f = dos_fopen("new.txt", "wb");
    ASSERT_NE(f, nullptr);
    dos_fputs("twelve bytes", f);
    EXPECT_TRUE(notes.size() == 1) << "nothing before the close";
    dos_fclose(f);
    f = dos_fopen("NEW.TXT", "rb");  // only read
    dos_fclose(f);
    f = dos_fopen("NEW.TXT", "r+b");  // opened to write, nothing written
    dos_fclose(f);
    f = dos_fopen("NEW.TXT", "ab");
    dos_fputs("!", f);
    dos_fclose(f);
    ASSERT_EQ(dos_rename("NEW.TXT", "OLD.TXT"), 0);
    make_file("c/ZELVO/FRESH.TXT", "fresh");
    ASSERT_EQ(dos_replace("FRESH.TXT", "OLD.TXT"), 0);
    EXPECT_NE(dos_rename("MISSING.TXT", "X.TXT"), 0);  // failed: not noted
    ASSERT_EQ(dos_remove("OLD.TXT"), 0);
    ASSERT_EQ(dos_chdir("\\"), 0);
    ASSERT_EQ(dos_rmdir("ZELVO"), 0);
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "made dir C:\\ZELVO",
                         "made C:\\ZELVO\\NEW.TXT 12",
                         "rewrote C:\\ZELVO\\NEW.TXT 13",
                         "renamed C:\\ZELVO\\NEW.TXT -> C:\\ZELVO\\OLD.TXT 13",
                         "replaced C:\\ZELVO\\FRESH.TXT -> C:\\ZELVO\\OLD.TXT 5",
                         "removed C:\\ZELVO\\OLD.TXT 5",
                         "removed dir C:\\ZELVO",
                     }));
}

}  // namespace

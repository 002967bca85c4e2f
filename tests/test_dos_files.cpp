// Files: modes, text-mode conversion both ways, positions, read-only
// refusals, attributes, delete and rename.
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cstring>
#include <filesystem>

#include "dos/dos.h"
#include "dos/dos_attr_reader.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/local_moment.h"

using DosFiles = DosTree;

namespace {

// Gives back the whole file as the mode shows it, or a marker text when the open fails, so a
// failed open appears in the caller's comparison as a mismatch.
std::string read_all(const char* path, const char* mode) {
    DosFile* f = dos_fopen(path, mode);
    if (!f) return "<cannot open>";
    std::string s;
    char buf[7];  // small, so reads cross buffer and CR LF boundaries too
    // With an item size of 1 the count is in bytes, and appending by count needs no terminator in
    // the buffer. A count of 0 ends the loop, whether from the end of the file or an error.
    std::size_t n;
    while ((n = dos_fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    dos_fclose(f);
    return s;
}

}  // namespace

TEST_F(DosFiles, TextModeWritesCrLfAndReadsItBackAsLf) {
    map('C', "c");
    DosFile* f = dos_fopen("LOG.TXT", "wt");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(dos_fputs("one\ntwo\n", f), 0);
    // The result counts the caller's characters, not the bytes stored: "n=42\n" is 5, though its
    // line end takes two bytes in the file.
    EXPECT_EQ(dos_fprintf(f, "%s=%d\n", "n", 42), 5);
    EXPECT_EQ(dos_fputc('\n', f), '\n');
    EXPECT_EQ(dos_fclose(f), 0);
    EXPECT_EQ(read_host("c/LOG.TXT"), "one\r\ntwo\r\nn=42\r\n\r\n");
    EXPECT_EQ(read_all("LOG.TXT", "r"), "one\ntwo\nn=42\n\n");
    EXPECT_EQ(read_all("LOG.TXT", "rb"), "one\r\ntwo\r\nn=42\r\n\r\n");
}

TEST_F(DosFiles, TextModeReadingKeepsLoneCrAndStopsAtCtrlZ) {
    map('C', "c");
    // The CR before "b" has no LF after it and must survive; only the CR LF pair becomes a single
    // LF.
    std::string text = "a\rb\r\n";
    // After the 5 bytes above, line k has its CR at offset 9 + 6k and its LF one further. For k =
    // 681 that is 4095 and 4096, so a 4096-byte block, for one, would end between the two.
    for (int i = 0; i < 3000; ++i) text += "line\r\n";  // crosses the read buffer
    // The literal is split because "a" and "f" are hex digits, which the \x escape would otherwise
    // take in.
    make_file("c/CONFIG.SYS", text + "\x1A" "after");
    std::string expect = "a\rb\n";
    for (int i = 0; i < 3000; ++i) expect += "line\n";
    // Text mode gives neither the Ctrl-Z byte nor anything behind it, while the binary read below
    // returns both.
    EXPECT_EQ(read_all("CONFIG.SYS", "rt"), expect);
    EXPECT_EQ(read_all("CONFIG.SYS", "rb"), text + "\x1A" "after");
}

TEST_F(DosFiles, FgetsReadsLinesAndReportsTheEnd) {
    map('C', "c");
    make_file("c/A.TXT", "first\r\nsecond line that is long\r\nlast");
    DosFile* f = dos_fopen("A.TXT", "r");
    ASSERT_NE(f, nullptr);
    // Room for nine characters and the terminating NUL.
    char buf[10];
    ASSERT_NE(dos_fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "first\n");
    ASSERT_NE(dos_fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "second li") << "cut to the buffer, never past it";
    // Reads off the rest of the long line: "ne that i" has no line end, so the loop goes on, and
    // "s long\n" stops it. A null result would end it too, before strchr looks at the buffer.
    while (dos_fgets(buf, sizeof buf, f) && !std::strchr(buf, '\n')) {
    }
    // A last line without a line end is still a line; null comes only when no character was left
    // to read.
    ASSERT_NE(dos_fgets(buf, sizeof buf, f), nullptr);
    EXPECT_STREQ(buf, "last");
    EXPECT_EQ(dos_fgets(buf, sizeof buf, f), nullptr);
    EXPECT_TRUE(dos_feof(f));
    EXPECT_EQ(dos_fgetc(f), EOF);
    dos_fclose(f);
}

TEST_F(DosFiles, ModesCreateTruncateAppendAndUpdate) {
    map('C', "c");
    struct Case {
        const char* mode;
        const char* write;
        const char* result;  // file afterwards, from "old"
    } cases[] = {
        {"w", "new", "new"},     {"wb", "n\n", "n\n"},     {"wt+", "n\n", "n\r\n"},
        {"a", "+\n", "old+\r\n"}, {"ab+", "+", "old+"},     {"r+b", "X", "Xld"},
        {"rb", "", "old"},
    };
    // Each round starts again from "old", so no mode sees what the one before it wrote.
    for (const Case& c : cases) {
        make_file("c/F.DAT", "old");
        DosFile* f = dos_fopen("F.DAT", c.mode);
        ASSERT_NE(f, nullptr) << c.mode;
        if (*c.write) {
            // The count is again the caller's: "+\n" in mode "a" returns 2, though three bytes are
            // appended.
            EXPECT_EQ(dos_fwrite(c.write, 1, std::strlen(c.write), f), std::strlen(c.write)) << c.mode;
        }
        dos_fclose(f);
        EXPECT_EQ(read_host("c/F.DAT"), c.result) << c.mode;
    }
    // F.DAT exists at this point, so the refusal comes from the mode alone: empty, unknown, two
    // base letters, a doubled plus, text and binary together, a doubled b.
    for (const char* bad : {"", "x", "rw", "r++", "rbt", "wbb"}) EXPECT_EQ(dos_fopen("F.DAT", bad), nullptr) << bad;
    EXPECT_EQ(dos_fopen("MISSING.DAT", "r"), nullptr);
    EXPECT_EQ(dos_errno, DOS_ENOFILE);
    // "r+" allows writing but, like "r", does not create the file.
    EXPECT_EQ(dos_fopen("MISSING.DAT", "r+"), nullptr);
    // A drive or a root alone names no file, so even "w", which creates missing files, has nothing
    // to create.
    for (const char* nameless : {"", "C:", "\\", "C:\\"}) {
        EXPECT_EQ(dos_fopen(nameless, "w"), nullptr) << nameless;
    }
}

TEST_F(DosFiles, WritingAReadHandleFailsAndReadingAWriteHandleToo) {
    map('C', "c");
    make_file("c/F.DAT", "abc");
    DosFile* r = dos_fopen("F.DAT", "rb");
    EXPECT_EQ(dos_fwrite("x", 1, 1, r), 0u);
    EXPECT_EQ(dos_errno, DOS_EBADF);
    dos_fclose(r);
    DosFile* w = dos_fopen("G.DAT", "wb");
    char c;
    EXPECT_EQ(dos_fread(&c, 1, 1, w), 0u);
    dos_fclose(w);
    // The refused write must also leave the file's bytes alone.
    EXPECT_EQ(read_host("c/F.DAT"), "abc");
}

TEST_F(DosFiles, SeekTellAndLengthCountBytesOfTheFile) {
    map('C', "c");
    DosFile* f = dos_fopen("POS.DAT", "w+b");
    ASSERT_NE(f, nullptr);
    dos_fwrite("0123456789", 1, 10, f);
    EXPECT_EQ(dos_ftell(f), 10);
    EXPECT_EQ(dos_filelength(f), 10);
    ASSERT_EQ(dos_fseek(f, 2, SEEK_SET), 0);
    char buf[4] = {};
    EXPECT_EQ(dos_fread(buf, 1, 3, f), 3u);
    EXPECT_STREQ(buf, "234");
    EXPECT_EQ(dos_ftell(f), 5);
    dos_fwrite("ab", 1, 2, f);  // update without a seek in between still lands at 5
    EXPECT_EQ(dos_ftell(f), 7);
    // One back from the end at 10 is offset 9, the last character; the read after it meets the
    // end.
    ASSERT_EQ(dos_fseek(f, -1, SEEK_END), 0);
    EXPECT_EQ(dos_fgetc(f), '9');
    EXPECT_EQ(dos_fgetc(f), EOF);
    EXPECT_TRUE(dos_feof(f));
    // From 10 back to 6, where the "b" written above lies. A successful seek also clears the
    // end-of-file mark.
    ASSERT_EQ(dos_fseek(f, -4, SEEK_CUR), 0);
    EXPECT_FALSE(dos_feof(f));
    EXPECT_EQ(dos_fgetc(f), 'b');
    // The position is 7 here, so the target would lie before the start of the file; the seek is
    // refused.
    EXPECT_EQ(dos_fseek(f, -100, SEEK_CUR), -1);
    // Seeking past the end is allowed. Writing at 12 in a file of 10 bytes makes it 13 long, with
    // bytes 10 and 11 filled with zeros.
    ASSERT_EQ(dos_fseek(f, 12, SEEK_SET), 0);
    dos_fputc('!', f);
    EXPECT_EQ(dos_filelength(f), 13);
    dos_fclose(f);
    // The explicit length is needed: without it the string would stop at the first zero byte,
    // after ten characters.
    EXPECT_EQ(read_host("c/POS.DAT"), std::string("01234ab789\0\0!", 13));
}

TEST_F(DosFiles, ReadOnlyFilesRefuseWritingAndDeleting) {
    map('C', "c");
    make_file("c/RO.TXT", "keep");
    ASSERT_EQ(dos_set_attr("ro.txt", DOS_A_RDONLY), 0);
    struct stat st;
    stat(host("c/RO.TXT").c_str(), &st);
    EXPECT_EQ(st.st_mode & S_IWUSR, 0u) << "read-only is the owner's write bit cleared";
    unsigned attr = 0;
    ASSERT_EQ(dos_get_attr("RO.TXT", &attr), 0);
    EXPECT_EQ(attr, unsigned{DOS_A_RDONLY});
    for (const char* mode : {"w", "a", "r+", "wb+", "a+"}) {
        // Cleared in each round, so that the error of an earlier mode cannot pass for this one's.
        dos_errno = 0;
        EXPECT_EQ(dos_fopen("RO.TXT", mode), nullptr) << mode;
        EXPECT_EQ(dos_errno, DOS_EACCES) << mode;
    }
    EXPECT_EQ(dos_remove("RO.TXT"), -1);
    EXPECT_EQ(dos_errno, DOS_EACCES);
    EXPECT_EQ(dos_reopen_stdout("RO.TXT", "wt"), -1);
    DosFile* f = dos_fopen("RO.TXT", "r");
    ASSERT_NE(f, nullptr);
    dos_fclose(f);
    // "w" and "wb+" would empty the file, so its content shows that they were refused before
    // anything was truncated.
    EXPECT_EQ(read_host("c/RO.TXT"), "keep");
    // Taking the attribute away is enough to make the same file deletable.
    ASSERT_EQ(dos_set_attr("RO.TXT", DOS_A_NORMAL), 0);
    EXPECT_EQ(dos_remove("RO.TXT"), 0);
    EXPECT_FALSE(host_exists("c/RO.TXT"));
}

TEST_F(DosFiles, HiddenSystemAndArchiveLiveInTheExtendedAttribute) {
    map('C', "c");
    if (!has_xattrs()) GTEST_SKIP() << "no extended attributes here";
    make_file("c/H.TXT");
    ASSERT_EQ(dos_set_attr("H.TXT", DOS_A_HIDDEN | DOS_A_ARCH | DOS_A_RDONLY), 0);
    // getxattr adds no terminator; the zeroed buffer and the one byte held back from the size make
    // the value a C string.
    char value[16] = {};
    ASSERT_GT(getxattr(host("c/H.TXT").c_str(), "user.DOSATTRIB", value, sizeof value - 1), 0);
    // 0x02 for hidden and 0x20 for archive. The read-only bit is not stored here, since the file's
    // mode carries it, and dos_get_attr below puts the two sources together.
    EXPECT_STREQ(value, "0x22");
    unsigned attr = 0;
    ASSERT_EQ(dos_get_attr("H.TXT", &attr), 0);
    EXPECT_EQ(attr, unsigned{DOS_A_HIDDEN | DOS_A_ARCH | DOS_A_RDONLY});
    ASSERT_EQ(dos_set_attr("H.TXT", DOS_A_NORMAL), 0);
    // Normal attributes remove the extended attribute altogether instead of storing a zero.
    EXPECT_LT(getxattr(host("c/H.TXT").c_str(), "user.DOSATTRIB", value, sizeof value), 0);
    ASSERT_EQ(dos_get_attr("H.TXT", &attr), 0);
    EXPECT_EQ(attr, 0u);
    // What another program stored in the same convention is read too.
    setxattr(host("c/H.TXT").c_str(), "user.DOSATTRIB", "0x4", 3, 0);
    ASSERT_EQ(dos_get_attr("H.TXT", &attr), 0);
    EXPECT_EQ(attr, unsigned{DOS_A_SYSTEM});
}

// Read one after another through the directory held from the last one,
// every file gives what it gives alone: in the root, in a directory, in
// another one and back, after a directory went away, and for names that
// are not there.
TEST_F(DosFiles, AttributesReadOneAfterAnotherAreEachFilesOwn) {
    map('C', "c");
    make_file("c/ROOT.TXT");
    make_file("c/A/ONE.TXT");
    make_file("c/A/TWO.TXT");
    make_file("c/B/ONE.TXT");
    make_file("c/GONE/X.TXT");
    // ONE.TXT is read-only in B but not in A, and the two files in A differ as well, so an answer
    // taken from the wrong directory or from the previous file shows up.
    ASSERT_EQ(dos_set_attr("C:\\A\\TWO.TXT", DOS_A_RDONLY), 0);
    ASSERT_EQ(dos_set_attr("C:\\B\\ONE.TXT", DOS_A_RDONLY), 0);
    ASSERT_EQ(dos_set_attr("C:\\ROOT.TXT", DOS_A_RDONLY), 0);
    struct {
        const char* path;
        bool then_gone;  // its directory is removed once it has been read
    } reads[] = {
        {"C:\\A\\ONE.TXT", false}, {"C:\\A\\TWO.TXT", false},   {"C:\\A\\NONE.TXT", false},
        {"C:\\B\\ONE.TXT", false}, {"C:\\A\\ONE.TXT", false},   {"C:\\ROOT.TXT", false},
        {"C:\\GONE\\X.TXT", true}, {"C:\\GONE\\X.TXT", false}, {"C:\\NODIR\\X.TXT", false},
        {"C:\\A\\TWO.TXT", false},
    };
    for (const auto& r : reads) {
        unsigned alone = 0, next = 0;
        // The single read is the reference: the chained read must agree in its result and, where
        // that is success, in the attributes.
        int a = dos_get_attr(r.path, &alone);
        EXPECT_EQ(dos_get_attr_next(r.path, &next), a) << r.path;
        if (a == 0) {
            EXPECT_EQ(next, alone) << r.path;
        }
        // The next entry asks for the same path again, so a directory still held from this read
        // must not make the removed file seem present.
        if (r.then_gone) std::filesystem::remove_all(host("c/GONE"));
    }
    dos_get_attr_done();
}

TEST_F(DosFiles, DirectoriesShowTheirAttributeAndCannotBeOpenedOrDeleted) {
    map('C', "c");
    make_dir("c/DIR");
    unsigned attr = 0;
    ASSERT_EQ(dos_get_attr("DIR", &attr), 0);
    EXPECT_EQ(attr, unsigned{DOS_A_SUBDIR});
    EXPECT_EQ(dos_fopen("DIR", "r"), nullptr);
    // Access denied, not "no such file": the name is there but is no file.
    EXPECT_EQ(dos_errno, DOS_EACCES);
    EXPECT_EQ(dos_remove("DIR"), -1);
    EXPECT_EQ(dos_errno, DOS_EACCES);
}

TEST_F(DosFiles, RenameNeverReplacesAndStaysOnOneDrive) {
    map('A', "a");
    map('C', "c");
    make_file("c/Old.Txt", "x");
    make_file("c/TAKEN.TXT", "y");
    make_dir("c/SUB");
    // The host's plain rename would replace an existing target, so the refusal has to come from
    // the DOS layer. The lower-case name still finds Old.Txt.
    EXPECT_EQ(dos_rename("old.txt", "taken.txt"), -1);
    EXPECT_EQ(dos_errno, DOS_EACCES);
    EXPECT_EQ(dos_rename("old.txt", "A:\\X.TXT"), -1);
    EXPECT_EQ(dos_errno, DOS_ENOTSAM);
    EXPECT_EQ(dos_rename("none.txt", "x.txt"), -1);
    EXPECT_EQ(dos_errno, DOS_ENOFILE);
    // Within one drive a rename may also move the file to another directory; the new name is
    // stored in upper case.
    ASSERT_EQ(dos_rename("old.txt", "sub\\new.exe"), 0);
    EXPECT_EQ(read_host("c/SUB/NEW.EXE"), "x");
    EXPECT_FALSE(host_exists("c/Old.Txt"));
    EXPECT_EQ(read_host("c/TAKEN.TXT"), "y");
}

TEST_F(DosFiles, RemoveDeletesAndSaysWhenThereIsNothing) {
    map('C', "c");
    make_file("c/echo.ech", "Y\r\n");
    ASSERT_EQ(dos_remove("ECHO.ECH"), 0);
    EXPECT_FALSE(host_exists("c/echo.ech"));
    EXPECT_EQ(dos_remove("ECHO.ECH"), -1);
    EXPECT_EQ(dos_errno, DOS_ENOFILE);
}

TEST_F(DosFiles, CloseAllFilesClosesWhatIsLeftAndWritesItOut) {
    map('C', "c");
    DosFile* a = dos_fopen("A.TXT", "w");
    DosFile* b = dos_fopen("B.TXT", "wb");
    ASSERT_TRUE(a && b);
    dos_fputc('a', a);
    dos_fputc('b', b);
    // Neither handle was closed, so the buffered characters must be written out here.
    dos_close_all_files();
    EXPECT_EQ(read_host("c/A.TXT"), "a");
    EXPECT_EQ(read_host("c/B.TXT"), "b");
    EXPECT_EQ(dos_fclose(a), -1) << "already closed";
}

TEST_F(DosFiles, AFrozenClockDatesTheFilesWritten) {
    map('C', "c");
    dos_freeze_clock(local_moment(1999, 12, 31, 23, 59, 58));
    DosFile* f = dos_fopen("FIRST.INS", "wt");
    dos_fputs("x\n", f);
    dos_fclose(f);
    DosFind find;
    ASSERT_EQ(dos_findfirst("FIRST.INS", &find, 0), 0);
    // Years since 1980 sit above bit 9, the month above bit 5, the day below: 19, 12 and 31 give
    // 10143.
    EXPECT_EQ(find.date, ((1999 - 1980) << 9) | (12 << 5) | 31);
    // Seconds are kept in steps of two, so 58 is stored as 29.
    EXPECT_EQ(find.time, (23 << 11) | (59 << 5) | 29);
}

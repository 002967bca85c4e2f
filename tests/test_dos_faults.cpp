// Faults injected through the host-call seam: a full disk, a short read
// and a failed rename reach the caller as DOS failures, never as success.
#include <cerrno>
#include <cstring>

#include "dos/dos.h"
#include "tests/support/dos_fixture.h"

using DosFaults = DosTree;

TEST_F(DosFaults, AFullDiskShortensTheWriteAndSaysSo) {
    map('C', "c");
    DosFile* f = dos_fopen("BIG.DAT", "wb");
    ASSERT_NE(f, nullptr);
    // The limit counts bytes that reach the disk, so 100 of the 64000 are written before the
    // refusal.
    fault_disk_full_after(100);
    std::string data(64000, 'x');
    EXPECT_EQ(dos_fwrite(data.data(), 1, data.size(), f), 100u);
    EXPECT_EQ(dos_errno, DOS_ENOSPC);
    // The disk is still full, and a single item of 1000 bytes counts as written only when whole,
    // so the result is 0.
    EXPECT_EQ(dos_fwrite(data.data(), 1000, 1, f), 0u);
    // The fault is lifted before the close, so the size check below also shows that the close does
    // not write the refused bytes after all.
    faults_clear();
    dos_fclose(f);
    EXPECT_EQ(read_host("c/BIG.DAT").size(), 100u);
}

TEST_F(DosFaults, AFullDiskInTextModeCountsTheLinesThatLanded) {
    map('C', "c");
    DosFile* f = dos_fopen("T.TXT", "wt");
    ASSERT_NE(f, nullptr);
    fault_disk_full_after(5);  // "ab\r\nc" lands: four characters of the caller's
    EXPECT_EQ(dos_fwrite("ab\ncd\n", 1, 6, f), 4u);
    EXPECT_EQ(dos_fputs("more", f), EOF);
    faults_clear();
    dos_fclose(f);
}

TEST_F(DosFaults, AFullDiskFailsBufferedCharactersAtTheClose) {
    map('C', "c");
    DosFile* f = dos_fopen("C.DAT", "wb");
    ASSERT_NE(f, nullptr);
    fault_disk_full_after(0);
    // Ten characters fit in the buffer, so the refusal is due from the close and the fault has to
    // stay on until then.
    for (int i = 0; i < 10; ++i) dos_fputc('x', f);
    EXPECT_EQ(dos_fclose(f), -1);
    EXPECT_EQ(dos_errno, DOS_ENOSPC);
}

// A log write that meets a full disk keeps what it could not write: once
// there is room again (a roll-back frees it), the next flush writes it,
// and the log is whole.
TEST_F(DosFaults, AFullDiskLosesNoLogLine) {
    map('C', "c");
    ASSERT_EQ(dos_reopen_stdout("LOG.TXT", "wt"), 0);
    dos_printf("before\n");
    fault_disk_full_after(3);
    dos_printf("abcdef\n");
    int flushed = dos_stdout_flush();
    int error = errno;
    int waiting = dos_stdout_file_error();
    faults_clear();
    dos_printf("after\n");
    EXPECT_EQ(flushed, -1);
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(waiting, ENOSPC) << "while lines wait, the log is incomplete";
    EXPECT_EQ(dos_stdout_flush(), 0);
    EXPECT_EQ(dos_stdout_file_error(), 0);
    EXPECT_EQ(read_host("c/LOG.TXT"), "before\r\nabcdef\r\nafter\r\n");
    dos_reset_stdout();
}

TEST_F(DosFaults, AShortReadGivesWhatCameAndTheError) {
    map('C', "c");
    make_file("c/SRC.DAT", std::string(100000, 'y'));
    DosFile* f = dos_fopen("SRC.DAT", "rb");
    ASSERT_NE(f, nullptr);
    fault_read_stops_after(70000, EIO);
    std::string buf(64000, '\0');
    EXPECT_EQ(dos_fread(buf.data(), 1, buf.size(), f), 64000u);
    // The second read gets 70000 - 64000 = 6000 bytes and then meets EIO, which the caller sees as
    // DOS_EACCES.
    EXPECT_EQ(dos_fread(buf.data(), 1, buf.size(), f), 6000u);
    EXPECT_EQ(dos_errno, DOS_EACCES);
    EXPECT_FALSE(dos_feof(f)) << "an error is not the end of the file";
    faults_clear();
    dos_fclose(f);
}

TEST_F(DosFaults, ATruncatedReadEndsTheFileEarly) {
    map('C', "c");
    make_file("c/SRC.TXT", "line one\r\nline two\r\n");
    DosFile* f = dos_fopen("SRC.TXT", "rt");
    ASSERT_NE(f, nullptr);
    fault_read_stops_after(9, 0);  // the CR arrives, its LF never does
    char buf[40];
    ASSERT_NE(dos_fgets(buf, sizeof buf, f), nullptr);
    // With no LF behind it the CR is ordinary text, so it is handed over and not dropped.
    EXPECT_STREQ(buf, "line one\r");
    EXPECT_EQ(dos_fgets(buf, sizeof buf, f), nullptr);
    EXPECT_TRUE(dos_feof(f));
    faults_clear();
    dos_fclose(f);
}

TEST_F(DosFaults, AFailedRenameLeavesBothNamesAsTheyWere) {
    map('C', "c");
    make_file("c/DATA1.LET", "archive");
    // The fault hits the first rename alone; the retry at the end shows that the failure left
    // nothing behind to block it.
    fault_rename_fails(1, EIO);
    EXPECT_EQ(dos_rename("DATA1.LET", "DATA1.EXE"), -1);
    EXPECT_EQ(dos_errno, DOS_EACCES);
    EXPECT_TRUE(host_exists("c/DATA1.LET"));
    EXPECT_FALSE(host_exists("c/DATA1.EXE"));
    EXPECT_EQ(dos_rename("DATA1.LET", "DATA1.EXE"), 0) << "only the first one was to fail";
}

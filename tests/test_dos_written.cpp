// The DOS layer's record of what a run wrote: each file's SHA-256 taken
// from its bytes as they went to it (a copy included, so it passes
// through the buffer), files changed in place read once instead, whether
// a name was there before the run touched it, and files and directories
// followed through renames, replaces and removals. Beside it, the
// installer's own files (the receipt): invisible to DOS calls, never
// written through a link, and under the journal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_check_reads.h"
#include "dos/dos_internal.h"
#include "dos/dos_own_files.h"
#include "dos/dos_written.h"
#include "dos/journal/journal.h"
#include "dos/journal/journal_file.h"
#include "host/crypto_library.h"
#include "host/host_calls.h"
#include "tests/support/dos_fixture.h"

namespace {

std::string sha(const std::string& data) {
    unsigned char out[32];
    EXPECT_TRUE(digest_of(DigestKind::sha256, data.data(), data.size(), out));
    return std::string(reinterpret_cast<char*>(out), 32);
}

std::string digest(const DosWrittenFile& f) { return std::string(reinterpret_cast<const char*>(f.sha256), 32); }

class DosWritten : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        map('C', "c");
        dos_written_begin();
    }
    void TearDown() override {
        dos_written_end();
        DosTree::TearDown();
    }
    const DosWrittenFile& at(const std::string& path) {
        static DosWrittenFile none;
        auto it = dos_written_files().find(path);
        return it == dos_written_files().end() ? none : it->second;
    }
    void write(const char* path, const char* mode, const std::string& data) {
        DosFile* f = dos_fopen(path, mode);
        ASSERT_NE(f, nullptr) << path;
        ASSERT_EQ(dos_fwrite(data.data(), 1, data.size(), f), data.size());
        ASSERT_EQ(dos_fclose(f), 0);
    }
};

TEST_F(DosWritten, AFileWrittenOrCopiedWholeHasTheDigestOfItsBytesAsTheyWent) {
    std::string big(3u << 20, 'x');  // more than one step of a copy
    big[12345] = 'y';
    make_file("c/OLD.TXT", "old");
    make_file("c/SRC.BIN", big);
    ASSERT_NO_FATAL_FAILURE(write("C:\\NEW.TXT", "wt", "a\nb\n"));   // text mode: CR LF on the disk
    ASSERT_NO_FATAL_FAILURE(write("C:\\OLD.TXT", "wb", "rewritten"));
    ASSERT_EQ(dos_copy_file("C:\\SRC.BIN", "C:\\COPY.BIN", DOS_COPY_BYTES), 0);
    // A seek to where the next byte lands anyway keeps the bytes in order.
    DosFile* onward = dos_fopen("C:\\ONWARD.BIN", "w+b");
    ASSERT_NE(onward, nullptr);
    ASSERT_EQ(dos_fwrite("head", 1, 4, onward), 4u);
    ASSERT_EQ(dos_fseek(onward, 0, SEEK_END), 0);
    ASSERT_EQ(dos_fwrite("tail", 1, 4, onward), 4u);
    ASSERT_EQ(dos_fclose(onward), 0);
    struct Case {
        const char* path;
        std::string bytes;
        bool existed;
    } cases[] = {
        {"C:\\NEW.TXT", "a\r\nb\r\n", false},
        {"C:\\OLD.TXT", "rewritten", true},
        {"C:\\COPY.BIN", big, false},
        {"C:\\ONWARD.BIN", "headtail", false},
    };
    for (const Case& c : cases) {
        const DosWrittenFile& f = at(c.path);
        EXPECT_TRUE(f.there && f.digest) << c.path;
        EXPECT_EQ(f.existed, c.existed) << c.path;
        EXPECT_EQ(f.size, static_cast<long long>(c.bytes.size())) << c.path;
        EXPECT_EQ(digest(f), sha(c.bytes)) << c.path << ": the digest of what was written";
    }
    EXPECT_FALSE(at("C:\\SRC.BIN").there) << "a file only read is no file written";
}

TEST_F(DosWritten, AFileChangedInPlaceIsReadOnceForItsDigest) {
    make_file("c/TABLE.DBF", "0123456789");
    DosFile* f = dos_fopen("C:\\TABLE.DBF", "r+b");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(dos_fseek(f, 4, SEEK_SET), 0);
    ASSERT_EQ(dos_fwrite("CSC", 1, 3, f), 3u);
    ASSERT_EQ(dos_fclose(f), 0);
    // A new file written out of order is not taken on trust either.
    f = dos_fopen("C:\\SEEK.BIN", "wb");
    ASSERT_NE(f, nullptr);
    dos_fwrite("tail", 1, 4, f);
    ASSERT_EQ(dos_fseek(f, 0, SEEK_SET), 0);
    dos_fwrite("HEAD", 1, 4, f);
    ASSERT_EQ(dos_fclose(f), 0);
    for (const char* path : {"C:\\TABLE.DBF", "C:\\SEEK.BIN"}) {
        const DosWrittenFile& w = at(path);
        EXPECT_TRUE(w.there) << path;
        EXPECT_FALSE(w.digest) << path << ": its bytes did not all pass in order";
    }
    unsigned char out[32];
    long long size = 0;
    ASSERT_EQ(dos_file_sha256("C:\\TABLE.DBF", out, &size), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 32), sha("0123CSC789"));
    EXPECT_EQ(size, 10);
}

TEST_F(DosWritten, RenamesReplacesAndRemovalsCarryTheRecordAlong) {
    make_file("c/KEPT.TXT", "was there");
    make_dir("c/OLDDIR");
    ASSERT_NO_FATAL_FAILURE(write("C:\\PARTIAL.$$$", "wb", "copied"));
    ASSERT_EQ(dos_rename("C:\\PARTIAL.$$$", "C:\\PLAIN.EXE"), 0);
    ASSERT_NO_FATAL_FAILURE(write("C:\\X0000001.$$$", "wb", "replacement"));
    ASSERT_EQ(dos_replace("C:\\X0000001.$$$", "C:\\KEPT.TXT"), 0);
    ASSERT_EQ(dos_mkdir("C:\\SUB"), 0);
    ASSERT_NO_FATAL_FAILURE(write("C:\\SUB\\IN.TXT", "wb", "inside"));
    ASSERT_EQ(dos_rename("C:\\SUB", "C:\\MOVED"), 0);
    ASSERT_NO_FATAL_FAILURE(write("C:\\GONE.TXT", "wb", "briefly"));
    ASSERT_EQ(dos_remove("C:\\GONE.TXT"), 0);
    ASSERT_EQ(dos_rmdir("C:\\OLDDIR"), 0);

    EXPECT_FALSE(at("C:\\PARTIAL.$$$").there);
    EXPECT_TRUE(at("C:\\PLAIN.EXE").there && !at("C:\\PLAIN.EXE").existed);
    EXPECT_EQ(digest(at("C:\\PLAIN.EXE")), sha("copied"));
    EXPECT_TRUE(at("C:\\KEPT.TXT").there && at("C:\\KEPT.TXT").existed) << "a file replaced was there before";
    EXPECT_EQ(digest(at("C:\\KEPT.TXT")), sha("replacement"));
    EXPECT_TRUE(at("C:\\MOVED\\IN.TXT").there);
    EXPECT_EQ(digest(at("C:\\MOVED\\IN.TXT")), sha("inside"));
    EXPECT_FALSE(at("C:\\SUB\\IN.TXT").there);
    EXPECT_FALSE(at("C:\\GONE.TXT").there);
    const auto& dirs = dos_written_dirs();
    EXPECT_TRUE(dirs.count("C:\\MOVED") && dirs.at("C:\\MOVED"));
    EXPECT_TRUE(dirs.count("C:\\SUB") && !dirs.at("C:\\SUB"));
    EXPECT_TRUE(dirs.count("C:\\OLDDIR") && !dirs.at("C:\\OLDDIR")) << "a directory the run removed";
}

// A copy of bytes whose digest is known (a kit's checked private copy)
// takes that digest without hashing them, for exactly those bytes: with
// a byte more or less, the file is read when its digest is asked for; a
// file already written to is hashed as ever.
TEST_F(DosWritten, AKnownDigestStandsOnlyForTheBytesItWasGivenFor) {
    const std::string bytes(100000, 'k');
    make_file("c/SRC.BIN", bytes);
    make_file("c/SHORT.SRC", bytes.substr(1));
    struct Case {
        const char* what;
        const char* to;
        const char* from;
        std::string before, after;  // written through the layer around the copy
        bool known;                 // what dos_written_known says
        std::string digest;         // the record's, "" for none
    } cases[] = {
        {"exactly its bytes", "C:\\EXACT.BIN", "C:\\SRC.BIN", "", "", true, sha(bytes)},
        {"a byte written after them", "C:\\MORE.BIN", "C:\\SRC.BIN", "", "x", true, ""},
        {"a byte fewer copied", "C:\\SHORT.BIN", "C:\\SHORT.SRC", "", "", true, ""},
        {"written to before", "C:\\BEFORE.BIN", "C:\\SRC.BIN", "x", "", false, sha("x" + bytes)},
    };
    DosOpenMode rd, wr;
    dos_parse_mode("rb", &rd);
    dos_parse_mode("wb", &wr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int in = dos_open_host(c.from, rd);
        int out = dos_open_host(c.to, wr);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        ASSERT_EQ(dos_write_all(out, c.before.data(), c.before.size()), c.before.size());
        unsigned char given[32];
        std::memcpy(given, sha(bytes).data(), sizeof given);
        EXPECT_EQ(dos_written_known(out, static_cast<off_t>(bytes.size()), given), c.known);
        struct stat st {};
        ASSERT_EQ(::fstat(in, &st), 0);
        ASSERT_EQ(dos_copy_bytes(in, out, st.st_size, c.from), DOS_COPY_DONE);
        ASSERT_EQ(dos_write_all(out, c.after.data(), c.after.size()), c.after.size());
        host_calls.close(in);
        ASSERT_EQ(dos_close_host(out, true), 0);
        const DosWrittenFile& f = at(c.to);
        EXPECT_TRUE(f.there);
        EXPECT_EQ(f.digest, !c.digest.empty());
        if (f.digest) {
            EXPECT_EQ(digest(f), c.digest);
        }
    }
}

// A large file's digest is taken on the hash workers and may come after
// its close: it must land on the file's entry however the run goes on (a
// small file written between its pieces, a rename at once, the same name
// written again, the workers put to a diskette's check).
TEST_F(DosWritten, ALargeFilesDigestFollowsItWhateverComesBeforeItIsTaken) {
    std::string big(1u << 20, '\0'), other(700000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4093);
    for (std::size_t i = 0; i < other.size(); ++i) other[i] = static_cast<char>(i * 13 + i / 511);
    // The big file in pieces of 40 KB, each followed by a line of the log.
    DosOpenMode wr;
    dos_parse_mode("wb", &wr);
    int data = dos_open_host("C:\\BIG.$$$", wr);
    int log = dos_open_host("C:\\RUN.LOG", wr);
    ASSERT_GE(data, 0);
    ASSERT_GE(log, 0);
    std::string lines;
    for (std::size_t at = 0; at < big.size(); at += 40000) {
        std::size_t n = std::min<std::size_t>(40000, big.size() - at);
        ASSERT_EQ(dos_write_all(data, big.data() + at, n), n);
        std::string line = "piece " + std::to_string(at) + "\n";
        ASSERT_EQ(dos_write_all(log, line.data(), line.size()), line.size());
        lines += line;
    }
    ASSERT_EQ(dos_close_host(data, true), 0);
    ASSERT_EQ(dos_rename("C:\\BIG.$$$", "C:\\BIG.DAT"), 0);
    ASSERT_NO_FATAL_FAILURE(write("C:\\AGAIN.DAT", "wb", other));
    ASSERT_NO_FATAL_FAILURE(write("C:\\AGAIN.DAT", "wb", "short"));
    ASSERT_NO_FATAL_FAILURE(write("C:\\BEFORE.DAT", "wb", other));
    std::vector<DosCheckRead> none;
    ASSERT_EQ(dos_check_reads(&none), 0);
    ASSERT_EQ(dos_close_host(log, true), 0);
    struct Case {
        const char* path;
        std::string bytes;
    } cases[] = {
        {"C:\\BIG.DAT", big}, {"C:\\RUN.LOG", lines}, {"C:\\AGAIN.DAT", "short"}, {"C:\\BEFORE.DAT", other},
    };
    for (const Case& c : cases) {
        const DosWrittenFile& f = at(c.path);
        EXPECT_TRUE(f.there && f.digest) << c.path;
        EXPECT_EQ(f.size, static_cast<long long>(c.bytes.size())) << c.path;
        EXPECT_EQ(digest(f), sha(c.bytes)) << c.path;
    }
    EXPECT_FALSE(at("C:\\BIG.$$$").there);
}

TEST_F(DosWritten, NothingIsKeptOutsideARun) {
    dos_written_end();
    ASSERT_NO_FATAL_FAILURE(write("C:\\NEW.TXT", "wb", "x"));
    EXPECT_TRUE(dos_written_files().empty());
}

class DosOwnFiles : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        map('C', "c");
        make_dir("c/ZELVO");
    }
};

TEST_F(DosOwnFiles, TheReceiptIsWrittenReadAndRemovedButNoDosCallSeesIt) {
    ASSERT_EQ(dos_own_file_write("C:\\ZELVO\\", kReceiptName, "first"), 0);
    ASSERT_EQ(dos_own_file_write("C:\\ZELVO\\", kReceiptName, "second"), 0);
    std::string data;
    ASSERT_EQ(dos_own_file_read("C:\\ZELVO\\", kReceiptName, 100, &data), 0);
    EXPECT_EQ(data, "second");
    EXPECT_EQ(read_host("c/ZELVO/INS_LIST.$$$"), "second");
    EXPECT_EQ(dos_own_file_read("C:\\ZELVO\\", kReceiptName, 3, &data), -1) << "larger than asked for";
    EXPECT_EQ(dos_errno, DOS_EINVDAT);

    DosFind find;
    EXPECT_NE(dos_findfirst("C:\\ZELVO\\*.*", &find, DOS_A_HIDDEN | DOS_A_SYSTEM), 0) << "DOS sees no file there";
    EXPECT_EQ(dos_fopen("C:\\ZELVO\\INS_LIST.$$$", "rb"), nullptr);
    EXPECT_EQ(dos_fopen("C:\\ZELVO\\ins_list.$$$", "wb"), nullptr) << "nor can DOS make or write one";
    EXPECT_EQ(read_host("c/ZELVO/INS_LIST.$$$"), "second");

    ASSERT_EQ(dos_own_file_remove("C:\\ZELVO\\", kReceiptName), 0);
    EXPECT_FALSE(host_exists("c/ZELVO/INS_LIST.$$$"));
    EXPECT_EQ(dos_own_file_read("C:\\ZELVO\\", kReceiptName, 100, &data), -1);
    EXPECT_EQ(dos_errno, DOS_ENOFILE);
}

TEST_F(DosOwnFiles, ALinkOrADirectoryInItsPlaceIsNeverFollowed) {
    make_file("elsewhere.txt", "not the receipt");
    ASSERT_EQ(symlink(host("elsewhere.txt").c_str(), host("c/ZELVO/INS_LIST.$$$").c_str()), 0);
    std::string data;
    EXPECT_EQ(dos_own_file_read("C:\\ZELVO\\", kReceiptName, 100, &data), -1);
    EXPECT_EQ(dos_errno, DOS_EACCES);
    EXPECT_EQ(dos_own_file_write("C:\\ZELVO\\", kReceiptName, "planted"), -1);
    EXPECT_EQ(dos_own_file_remove("C:\\ZELVO\\", kReceiptName), -1);
    EXPECT_EQ(read_host("elsewhere.txt"), "not the receipt");
    unlink(host("c/ZELVO/INS_LIST.$$$").c_str());
    make_dir("c/ZELVO/INS_LIST.$$$");
    EXPECT_EQ(dos_own_file_write("C:\\ZELVO\\", kReceiptName, "x"), -1);
}

TEST_F(DosOwnFiles, ARunRolledBackLeavesTheOldReceiptAndOneThatMadeItLeavesNone) {
    make_file("c/ZELVO/INS_LIST.$$$", "old");
    dos_journal_start();
    ASSERT_EQ(dos_own_file_write("C:\\ZELVO\\", kReceiptName, "new"), 0);
    ASSERT_EQ(dos_own_file_write("C:\\", kReceiptName, "a workstation's"), 0);
    ASSERT_EQ(dos_journal_rollback(), 0);
    EXPECT_EQ(read_host("c/ZELVO/INS_LIST.$$$"), "old");
    EXPECT_FALSE(host_exists("c/INS_LIST.$$$"));
}

}  // namespace

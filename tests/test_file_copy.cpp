// copy_distribution_file, unpack_archive and install_component_files: the
// chunk rule and the log line of a plain copy, the answer file, the
// command lines and the log of an unpack (with real self-extractors and
// archives), the component tables, and the faults that must not leave a
// truncated file passing for a real one. Fatal reports end the run, so
// those cases run in a child (death tests) and are judged by the log and
// the files left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "files/file_copy.h"
#include "host/host_calls.h"
#include "run/install_state.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "tests/support/archive_files.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/run_program.h"
#include "text/cp866.h"

namespace fs = std::filesystem;

namespace {

// The seam's entries as they were before a test wrapped them.
HostCalls real_host_calls;

// A full disk that spares the log, so that the report can be read; the
// kernel's copies fill it as writes do.
std::size_t disk_left = 0;
// Descriptor 1 bypasses the budget. A write that crosses the limit is cut short instead of
// refused: with 10 bytes left and 64 asked for, 10 are written and returned, and the next call
// gets ENOSPC. A caller that ignores short counts is caught this way too.
ssize_t filling_write(int fd, const void* buf, size_t count) {
    if (fd == 1) return ::write(fd, buf, count);
    if (disk_left == 0) {
        errno = ENOSPC;
        return -1;
    }
    ssize_t done = ::write(fd, buf, std::min(count, disk_left));
    // A failed write returns -1, which as a size_t would be a huge number, so the budget shrinks
    // by positive results only.
    if (done > 0) disk_left -= static_cast<std::size_t>(done);
    return done;
}
// Draws on the same disk_left as filling_write, so a copy that begins in the kernel and goes on
// with plain writes still has one limit. The zero check has to come first: a request cut down to 0
// bytes would return 0, which reads as the end of the source and not as a full disk.
ssize_t filling_copy(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t length, unsigned flags) {
    if (disk_left == 0) {
        errno = ENOSPC;
        return -1;
    }
    ssize_t done = ::copy_file_range(in, in_offset, out, out_offset, std::min(length, disk_left), flags);
    if (done > 0) disk_left -= static_cast<std::size_t>(done);
    return done;
}
// The tests call this inside death-test children, so the replaced entries vanish with the child
// and the parent goes on with the real calls.
void disk_full_after(std::size_t bytes) {
    disk_left = bytes;
    host_calls.write = filling_write;
    host_calls.copy_file_range = filling_copy;
}

// Files opened for writing, through either way the DOS layer opens.
int write_opens = 0;
// O_RDONLY is 0 on Linux and cannot be tested as a bit, so the access mode is masked out and
// compared. O_WRONLY and O_RDWR both count as writing.
bool opens_for_writing(int flags) { return (flags & O_ACCMODE) != O_RDONLY; }
// Counts the attempt before forwarding it, so an open that fails is counted as well.
// real_host_calls must be filled before this wrapper is installed, since the call goes on through
// it.
int counting_openat(int dir_fd, const char* name, int flags, mode_t mode) {
    if (opens_for_writing(flags)) ++write_opens;
    return real_host_calls.openat(dir_fd, name, flags, mode);
}
int counting_openat2(int dir_fd, const char* path, int flags, mode_t mode, uint64_t resolve) {
    if (opens_for_writing(flags)) ++write_opens;
    return real_host_calls.openat2(dir_fd, path, flags, mode, resolve);
}

// The distribution in A:\DIST, the installation root C:\ZELVO\, the
// directory being installed C:\ZELVO\BASE; the log C:\INS_INFO.$$$.
class FileCopy : public LoggedDosTree {
protected:
    void SetUp() override {
        LoggedDosTree::SetUp();
        map('A', "a");
        make_dir("a/DIST");
        make_dir("c/ZELVO/BASE");
        // The reset comes before the assignments below, which build on a clean state.
        install_state_reset();
        InstallState& s = install_state;
        s.source_letter = 'A';
        // Drive numbers count from 0 (A is 0, C is 2) and stand beside the letter, so the two have
        // to be changed together.
        s.source_drive = 0;
        std::snprintf(s.source_dir, sizeof s.source_dir, "\\DIST");
        s.target_letter = 'C';
        s.target_drive = 2;
        // The root in the control entry ends in a backslash, while source_dir and entry_dir do
        // not.
        std::snprintf(s.control.entries[0].name, sizeof s.control.entries[0].name, "\\ZELVO\\");
        std::snprintf(s.entry_dir, sizeof s.entry_dir, "\\ZELVO\\BASE");
        ASSERT_EQ(dos_set_drive(2), 0);
        write_opens = 0;
    }
    // The tests compare the result as a whole vector, so an unexpected leftover fails them just as
    // a missing file does.
    std::vector<std::string> base_names() const {
        std::vector<std::string> names;
        for (const std::string& n : host_names("c/ZELVO/BASE")) names.push_back(n);
        return names;
    }
};

// Runs `step` in a child that has a key for the report; the child ends
// with 0 through fatal_exit, or with 7 when the step returned.
void in_child(const std::function<void()>& step) {
    screen_reset();
    kbd_use_script({KEY_ENTER});
    step();
    // Reached only when the step returns. The tests tell the two endings apart by the status: 4
    // when the step ended the run itself, 7 when it came back here.
    std::exit(7);
}

// The search resumes one character after the last hit, so overlapping matches count: "aa" is found
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// ---- copy_distribution_file -----------------------------------------------------

// The free memory decides whether a file is copied (see the next test),
// not how: the chunk the DOS program read and wrote has no bearing on the
// file, and the host copies at its own pace.
TEST_F(FileCopy, APlainFileIsCopiedWholeWhateverTheFreeMemory) {
    // 5001 is the lowest memory that still allows a copy; the next test uses 5000, where none is
    // made. 130000 bytes are two chunks of 64000 and a remainder of 2000.
    struct {
        const char* label;
        uint32_t memory;
        std::size_t size;
    } cases[] = {
        {"one full DOS chunk", 589824, 64000},
        {"less than a chunk", 589824, 10},
        {"chunks and a remainder", 589824, 130000},
        {"low memory", 30000, 60000},
        {"just enough memory for a one-byte chunk", 5001, 3},
        {"an empty file", 589824, 0},
    };
    for (auto& c : cases) {
        // A target that exists is left untouched, so without this removal the second case would
        // still find the first case's bytes.
        fs::remove(host("c/ZELVO/DATA.DBF"));
        make_file("a/DIST/DATA.DBF", noise(c.size));
        dos_set_memory(c.memory);
        // The name is given in lower case and found as DATA.DBF on the host, while the log line
        // below keeps the spelling of the call.
        copy_distribution_file("data.dbf");
        EXPECT_TRUE(read_host("c/ZELVO/DATA.DBF") == noise(c.size)) << c.label;
    }
    // The log grows over the whole loop, so one line is expected for each of the six cases, the
    // empty file included.
    EXPECT_EQ(count(log(), "\r\n\r\nfile data.dbf copied\r\n\r\n"), 6u) << log();
}

TEST_F(FileCopy, APlainCopyThatCannotBeMadeSaysNothing) {
    // This source exists and has no target, so in the last call below the lack of memory is the
    // one thing that can stop the copy.
    make_file("a/DIST/DATA.DBF", "new");
    make_file("c/ZELVO/OLD.DBF", "installed");
    make_file("a/DIST/OLD.DBF", "distribution");
    make_file("c/ZELVO/LOCKED.DBF", "installed");
    ASSERT_EQ(dos_set_attr("C:\\ZELVO\\LOCKED.DBF", DOS_A_RDONLY), 0);
    make_file("a/DIST/LOCKED.DBF", "distribution");

    copy_distribution_file("old.dbf");     // already there: left untouched
    copy_distribution_file("locked.dbf");  // read-only files count as there
    copy_distribution_file("none.dbf");    // no source
    dos_set_memory(5000);                  // no buffer below 5000 bytes
    copy_distribution_file("data.dbf");
    EXPECT_EQ(read_host("c/ZELVO/OLD.DBF"), "installed");
    EXPECT_EQ(read_host("c/ZELVO/LOCKED.DBF"), "installed");
    EXPECT_FALSE(host_exists("c/ZELVO/NONE.DBF"));
    EXPECT_FALSE(host_exists("c/ZELVO/DATA.DBF"));
    // Checked once after the four calls: a refusal that logged anything would show here.
    EXPECT_EQ(log(), "");
}

TEST_F(FileCopy, ADistributionInARootIsFoundThere) {
    for (const char* dir : {"\\", ""}) {
        std::snprintf(install_state.source_dir, sizeof install_state.source_dir, "%s", dir);
        // The second spelling must make its own copy; a file left from the first would pass the
        // check without one.
        fs::remove(host("c/ZELVO/ROOT.TXT"));
        make_file("a/ROOT.TXT", "root");
        copy_distribution_file("root.txt");
        EXPECT_EQ(read_host("c/ZELVO/ROOT.TXT"), "root") << "source_dir \"" << dir << "\"";
    }
}

TEST_F(FileCopy, APlainCopyThatFallsShortIsRemovedAndReported) {
    // At 200000 bytes the file is longer than each byte limit below, so those faults strike in the
    // middle of the copy.
    make_file("a/DIST/DATA.DBF", noise(200000));
    struct {
        const char* label;
        // A plain function pointer is enough because these lambdas capture nothing.
        void (*fault)();
    } cases[] = {
        {"full disk", [] { disk_full_after(100000); }},
        {"short read", [] { fault_read_stops_after(150000, EIO); }},
        {"source ends early", [] { fault_read_stops_after(150000, 0); }},
        {"failed rename", [] { fault_rename_fails(1, EIO); }},
    };
    for (auto& c : cases) {
        // The child appends to the same log. Searching from this offset keeps an entry of an
        // earlier case from passing for this one.
        std::size_t before = log().size();
        EXPECT_EXIT(in_child([&] {
                        c.fault();
                        copy_distribution_file("data.dbf");
                    }),
                    ::testing::ExitedWithCode(4), "")
            << c.label;
        EXPECT_FALSE(host_exists("c/ZELVO/DATA.DBF")) << c.label;
        // The whole directory is compared, so a partial file is noticed under whatever name it was
        // written.
        EXPECT_EQ(host_names("c/ZELVO"), std::vector<std::string>{"BASE"}) << c.label << ": no partial file left";
        // The error number stands in hexadecimal, padded to four places: 0x00B is printed as three
        // spaces and a b.
        std::string entry = "data.dbf\r\nError! Type=   b";
        EXPECT_NE(log().find(entry, before), std::string::npos) << c.label;
    }
}

TEST_F(FileCopy, APlainCopyCutOffByAKillIsNotTakenForTheFileNextTime) {
    // A file that is there is never copied again, so a copy cut off
    // half-way must not be there under its name.
    make_file("a/DIST/DATA.DBF", noise(200000));
    // SIGKILL cannot be caught, so no cleanup of the copy gets a chance to run. Both ways of
    // writing are replaced, whichever one the copy takes.
    EXPECT_EXIT(in_child([] {
                    host_calls.write = [](int fd, const void* buf, size_t count) -> ssize_t {
                        static std::size_t written = 0;
                        // The total is raised before the write, so the child dies before the chunk
                        // that would cross 100000 bytes is written. The test for descriptor 1
                        // comes first and keeps log lines out of the total.
                        if (fd != 1 && (written += count) > 100000) raise(SIGKILL);
                        return ::write(fd, buf, count);
                    };
                    // The kernel copies the first 100,000 bytes, then the run dies.
                    host_calls.copy_file_range = [](int in, off64_t*, int out, off64_t*, size_t, unsigned) -> ssize_t {
                        static bool started = false;
                        if (started) raise(SIGKILL);
                        started = true;
                        // The requested length and offsets are ignored. With null offsets the
                        // kernel advances the positions of both files, so a short but genuine
                        // beginning of the file is on disk when the second call kills the run.
                        return ::copy_file_range(in, nullptr, out, nullptr, 100000, 0);
                    };
                    copy_distribution_file("data.dbf");
                }),
                ::testing::KilledBySignal(SIGKILL), "");
    // This runs in the parent, where the host calls were not replaced. It must neither mistake the
    // remains of the killed run for the file nor leave them lying about.
    copy_distribution_file("data.dbf");
    EXPECT_TRUE(read_host("c/ZELVO/DATA.DBF") == noise(200000)) << "the copy is whole";
    EXPECT_EQ(host_names("c/ZELVO"), (std::vector<std::string>{"BASE", "DATA.DBF"})) << "nothing left beside it";
}

// ---- unpack_archive ---------------------------------------------------------------

// A script standing in for a self-extractor: it records its input and
// the file it was started from in the directory it runs in.
const char* const recorder =
    "#!/bin/sh\n/bin/cat > ANSWERS.TXT\n/usr/bin/readlink -f \"$0\" > ARG0.TXT\nexit 0\n";

TEST_F(FileCopy, AnArchiveIsCopiedRunWithItsAnswersAndCleanedUp) {
    SKIP_WITHOUT_SANDBOX();
    // The program name is the archive's base name cut to eight characters plus .EXE, so abcdefghij
    // becomes ABCDEFGH.EXE, and it does not depend on the archive having an extension.
    struct {
        const char* name;
        char answer;
        const char* program;
    } cases[] = {
        {"data1.let", 'N', "DATA1.EXE"},
        {"abcdefghij", 'Y', "ABCDEFGH.EXE"},
    };
    for (auto& c : cases) {
        // The recorder's files from the previous case would otherwise satisfy the checks of this
        // one.
        fs::remove_all(host("c/ZELVO/BASE"));
        make_dir("c/ZELVO/BASE");
        std::string upper = c.name == std::string("data1.let") ? "DATA1.LET" : "ABCDEFGH";  // as DOS stores them
        make_file("a/DIST/" + upper, recorder);
        ::chmod(host("a/DIST/" + upper).c_str(), 0755);
        std::size_t before = log().size();
        unpack_archive(c.name, c.answer);
        std::string answers;
        // 300 lines of three bytes make an answer file of 900 bytes, a size the full-disk cases
        // further down rely on.
        for (int i = 0; i < 300; ++i) answers += std::string(1, c.answer) + "\r\n";
        EXPECT_EQ(read_host("c/ZELVO/BASE/ANSWERS.TXT"), answers) << c.name;
        // The path is the one the program sees from inside the sandbox, where drive C lies under
        // /dos/C.
        EXPECT_EQ(read_host("c/ZELVO/BASE/ARG0.TXT"), std::string("/dos/C/ZELVO/BASE/") + c.program + "\n") << c.name;
        EXPECT_EQ(base_names(), (std::vector<std::string>{"ANSWERS.TXT", "ARG0.TXT"}))
            << c.name << ": neither the archive, its program nor the answer file stays";
        std::string lines = log().substr(before);
        EXPECT_EQ(count(lines, "copy return = 0("), 3u) << c.name;
        // find gives npos, the largest value, for a missing line, so this comparison also fails
        // when the copy's line is absent. The count above has already made sure of the other one.
        EXPECT_LT(lines.find("1 file(s) copied"), lines.find("copy return = 0(")) << "the copy's own line comes first";
    }
    char cwd[80];
    dos_getcwd(2, cwd, sizeof cwd);
    EXPECT_STREQ(cwd, "\\ZELVO\\BASE") << "entry_dir stays current";
}

// The archive is run from where it lies on the kit: files of the entry's
// directory under the program's name or the archive's own (the installed
// package's) are neither run nor overwritten nor deleted.
TEST_F(FileCopy, FilesUnderTheProgramAndTheArchiveNamesStayAsTheyWere) {
    SKIP_WITHOUT_SANDBOX();
    make_file("c/ZELVO/BASE/ZARP.EXE", "the installed program");
    make_file("c/ZELVO/BASE/ZARP.ARJ", "the installed package's own file");
    make_file("a/DIST/ZARP.ARJ", recorder);
    ::chmod(host("a/DIST/ZARP.ARJ").c_str(), 0755);
    unpack_archive("zarp.arj", 'Y');
    EXPECT_EQ(read_host("c/ZELVO/BASE/ZARP.EXE"), "the installed program");
    EXPECT_EQ(read_host("c/ZELVO/BASE/ZARP.ARJ"), "the installed package's own file");
    // The program was started under the name ZARP.EXE even though the host file of that name kept
    // its own text.
    EXPECT_EQ(read_host("c/ZELVO/BASE/ARG0.TXT"), "/dos/C/ZELVO/BASE/ZARP.EXE\n");
    EXPECT_EQ(base_names(), (std::vector<std::string>{"ANSWERS.TXT", "ARG0.TXT", "ZARP.ARJ", "ZARP.EXE"}));
}

// Real archivers: an Info-ZIP self-extractor, a ZIP and an LHA archive
// behind DOS program stubs, unpacked over files that are there already.
class RealArchives : public FileCopy {
protected:
    // The payload lies beside the drive directories a and c and not inside them, so the originals
    // cannot be taken for unpacked files.
    void SetUp() override {
        FileCopy::SetUp();
        make_dir("payload/SUB");
        make_file("payload/ONE.TXT", "new one");
        make_file("payload/TWO.TXT", "new two");
        make_file("payload/SUB/THREE.DBF", noise(40000));
    }

public:
    // TWO.TXT is left out on purpose: it shows that new files are unpacked whatever the answer.
    // These helpers are public because a test takes their addresses, and a test body, being in a
    // derived class, may not form &RealArchives::make_sfx on a protected member.
    void existing_files() const {
        make_file("c/ZELVO/BASE/ONE.TXT", "old one");
        make_file("c/ZELVO/BASE/SUB/THREE.DBF", "old three");
    }
    // Putting the extractor in front shifts the archive, so the offsets stored in it no longer
    // fit; zip -A corrects them. The result is run as a program and therefore needs the execute
    // bit as well.
    void make_sfx(const std::string& rel) const {
        ProgramResult r = run_program("/usr/bin/zip", {"-qr", host("p.zip"), "ONE.TXT", "TWO.TXT", "SUB"}, host("payload"));
        ASSERT_EQ(r.status, 0) << r.err;
        write_with_stub(host(rel), read_host_file("/usr/bin/unzipsfx"), host("p.zip"));
        r = run_program("/usr/bin/zip", {"-qA", host(rel)});
        ASSERT_EQ(r.status, 0) << r.err;
        ::chmod(host(rel).c_str(), 0755);
    }
    // Unlike make_sfx, this runs no zip -A and sets no execute bit: the archive behind the
    // 20480-byte stub is read as data, and the stub is not run.
    void make_stub_zip(const std::string& rel) const {
        ProgramResult r = run_program("/usr/bin/zip", {"-qr", host("p.zip"), "ONE.TXT", "TWO.TXT", "SUB"}, host("payload"));
        ASSERT_EQ(r.status, 0) << r.err;
        write_with_stub(host(rel), mz_stub(20 * 1024), host("p.zip"));
    }
    void make_stub_lha(const std::string& rel) const {
        ProgramResult r = run_program("/usr/bin/lha", {"aq", host("p.lzh"), "ONE.TXT", "TWO.TXT", "SUB/THREE.DBF"},
                                      host("payload"));
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        write_with_stub(host(rel), mz_stub(20 * 1024), host("p.lzh"));
    }
};

TEST_F(RealArchives, UnpackedOverExistingFilesAsTheAnswerSays) {
    struct {
        const char* label;
        void (RealArchives::*make)(const std::string&) const;
        char answer;
    } cases[] = {
        {"self-extractor, Y", &RealArchives::make_sfx, 'Y'},
        {"self-extractor, N", &RealArchives::make_sfx, 'N'},
        {"ZIP behind a stub, Y", &RealArchives::make_stub_zip, 'Y'},
        {"ZIP behind a stub, N", &RealArchives::make_stub_zip, 'N'},
        {"LHA behind a stub, Y", &RealArchives::make_stub_lha, 'Y'},
        {"LHA behind a stub, N", &RealArchives::make_stub_lha, 'N'},
    };
    // The sandbox is asked for here instead of skipping the whole test, so the four stub cases run
    // even where it is not available.
    std::string no_sandbox;
    bool sandbox = sandbox_check(&no_sandbox) == 0;
    for (auto& c : cases) {
        if (c.make == &RealArchives::make_sfx && !sandbox) continue;  // a program: it needs the sandbox
        fs::remove_all(host("c/ZELVO/BASE"));
        existing_files();
        (this->*c.make)("a/DIST/DATA1.LET");
        unpack_archive("data1.let", c.answer);
        // Y replaces the files that are there and N keeps them; TWO.TXT is new and arrives either
        // way.
        bool replace = c.answer == 'Y';
        EXPECT_EQ(read_host("c/ZELVO/BASE/ONE.TXT"), replace ? "new one" : "old one") << c.label;
        EXPECT_EQ(read_host("c/ZELVO/BASE/SUB/THREE.DBF"), replace ? noise(40000) : "old three") << c.label;
        EXPECT_EQ(read_host("c/ZELVO/BASE/TWO.TXT"), "new two") << c.label;
        EXPECT_EQ(base_names(), (std::vector<std::string>{"ONE.TXT", "SUB", "TWO.TXT"})) << c.label;
    }
}

TEST_F(RealArchives, FailuresEndTheRunAfterCleaningUp) {
    struct {
        const char* label;
        // std::function is needed because these lambdas capture the fixture to reach its helpers.
        std::function<void()> make;
        const char* entry;
    } cases[] = {
        {"damaged self-extractor",
         [&] {
             make_sfx("a/DIST/DATA1.LET");
             std::string sfx = read_host("a/DIST/DATA1.LET");
             sfx.resize(sfx.size() - 200);  // the central directory goes
             make_file("a/DIST/DATA1.LET", sfx);
         },
         "Error! Type=   7"},
        {"entry climbing out",
         [&] {
             // From C:\ZELVO\BASE two steps up lead to the root of C:, so an unpacker that
             // followed the name would create c/EVIL.TXT. The harmless entry comes first.
             write_zip(host("evil.zip"), {file_item("GOOD.TXT", "good"), file_item("../../EVIL.TXT", "evil")});
             write_with_stub(host("a/DIST/DATA1.LET"), mz_stub(2000), host("evil.zip"));
         },
         "Error! Type=   7"},
        {"neither program nor archive", [&] { make_file("a/DIST/DATA1.LET", "plain text\r\n"); }, "Error! Type=   7"},
        {"archive missing on the diskette", [&] { fs::remove(host("a/DIST/DATA1.LET")); }, "Error! Type=   b"},
        {"entry directory gone",
         [&] {
             make_stub_zip("a/DIST/DATA1.LET");
             fs::rename(host("c/ZELVO/BASE"), host("c/ZELVO/MOVED"));
         },
         "Error! Type=   7"},
    };
    for (auto& c : cases) {
        fs::remove_all(host("c/ZELVO/BASE"));
        fs::remove_all(host("c/ZELVO/MOVED"));
        existing_files();
        // Moves the current directory away from BASE. In the last case BASE is gone, and an unpack
        // that went on in the current directory would leave TWO.TXT in C:\ZELVO, which is checked
        // below.
        dos_chdir("C:\\ZELVO");
        c.make();
        std::size_t before = log().size();
        EXPECT_EXIT(in_child([] { unpack_archive("data1.let", 'Y'); }), ::testing::ExitedWithCode(4), "") << c.label;
        EXPECT_NE(log().find(std::string("data1.let\r\n") + c.entry, before), std::string::npos) << c.label;
        EXPECT_FALSE(host_exists("c/ZELVO/BASE/ECHO.ECH")) << c.label;
        EXPECT_FALSE(host_exists("c/ZELVO/BASE/DATA1.EXE")) << c.label;
        EXPECT_FALSE(host_exists("c/ZELVO/BASE/DATA1.LET")) << c.label;
        EXPECT_FALSE(host_exists("c/EVIL.TXT") || host_exists("EVIL.TXT") || host_exists("c/ZELVO/EVIL.TXT"));
        EXPECT_FALSE(host_exists("c/ZELVO/TWO.TXT") || host_exists("c/TWO.TXT")) << c.label << ": unpacked elsewhere";
        // In the case where the entry directory was renamed there is nothing here to look at.
        if (host_exists("c/ZELVO/BASE")) {
            EXPECT_EQ(read_host("c/ZELVO/BASE/ONE.TXT"), "old one") << c.label;
        }
    }
}

TEST_F(RealArchives, FaultsAtEachStepOfAnUnpack) {
    make_file("payload/BIG.DAT", noise(300000));
    // -0 stores BIG.DAT uncompressed, so the archive is a little over 302000 bytes with its stub
    // and the byte limits below fall where they are meant to.
    ProgramResult r = run_program("/usr/bin/zip", {"-q0r", host("p.zip"), "BIG.DAT"}, host("payload"));
    ASSERT_EQ(r.status, 0) << r.err;
    write_with_stub(host("a/DIST/DATA1.LET"), mz_stub(2000), host("p.zip"));
    std::size_t archive = fs::file_size(host("a/DIST/DATA1.LET"));
    struct {
        const char* label;
        std::function<void()> fault;
        const char* entry;  // null: the unpack succeeds
    } cases[] = {
        {"full disk: the answer file", [] { disk_full_after(500); }, "Error! Type=   7"},
        {"full disk: the extraction", [] { disk_full_after(150000); }, "Error! Type=   7"},
        // The archive is read where it lies: no copy of it takes room.
        {"room for the entries, not for a copy too", [] { disk_full_after(310000); }, nullptr},
        {"short read: the archive's copy", [] { fault_read_stops_after(100000, EIO); }, "Error! Type=   b"},
        {"short read: the extraction", [=] { fault_read_stops_after(archive + 100000, EIO); }, "Error! Type=   7"},
        {"failed rename: nothing is renamed", [] { fault_rename_fails(1, EIO); }, nullptr},
    };
    for (auto& c : cases) {
        fs::remove_all(host("c/ZELVO/BASE"));
        make_dir("c/ZELVO/BASE");
        std::size_t before = log().size();
        // Where no entry is expected the unpack has to return, which in_child turns into status 7.
        EXPECT_EXIT(in_child([&] {
                        c.fault();
                        unpack_archive("data1.let", 'Y');
                    }),
                    ::testing::ExitedWithCode(c.entry ? 4 : 7), "")
            << c.label;
        if (c.entry) {
            EXPECT_NE(log().find(std::string("data1.let\r\n") + c.entry, before), std::string::npos) << c.label;
            EXPECT_FALSE(host_exists("c/ZELVO/BASE/BIG.DAT")) << c.label << ": no truncated file";
        } else {
            EXPECT_EQ(read_host("c/ZELVO/BASE/BIG.DAT"), noise(300000)) << c.label;
        }
        EXPECT_FALSE(host_exists("c/ZELVO/BASE/ECHO.ECH")) << c.label;
        EXPECT_FALSE(host_exists("c/ZELVO/BASE/DATA1.LET") || host_exists("c/ZELVO/BASE/DATA1.EXE")) << c.label;
    }
}

// ---- install_component_files --------------------------------------------------------

TEST_F(FileCopy, ComponentFilesGoToTheRootOfTheTargetDrive) {
    // Each file carries its own name as text, so a copy under the wrong name would show.
    for (const char* f : {"ZELVO.COM", "ZELVO.OVL", "ZELVO._62", "ZELVO.622", "LOGOTIP.PCX", "ZELVO.INS", "ZELVO.MEM",
                          "ZELVO.ME!"})
        make_file(std::string("c/ZELVO/") + f, std::string("new ") + f);
    // Eight files are laid out above and zelvo.ovl is written twice, which gives nine opens. With
    // zelvo.ins at the destination five opens remain and the result is 1 instead of 0.
    struct {
        const char* label;
        bool ins_there;
        int opens;
        int result;
    } cases[] = {
        {"first installation: both tables, zelvo.ovl twice", false, 9, 0},
        {"zelvo.ins there: only the five", true, 5, 1},
    };
    for (auto& c : cases) {
        // The source directory and the log must outlast the cleaning between the cases.
        for (const std::string& n : host_names("c"))
            if (n != "ZELVO" && n != "INS_INFO.$$$") fs::remove(host("c/" + n));
        if (c.ins_there) make_file("c/ZELVO.INS", "installed");
        // Unlike a plain copy, a component replaces the file that is there, in both cases.
        make_file("c/ZELVO.COM", "old");
        write_opens = 0;
        // Saved anew in each round, after the restore of the round before. Saving while the
        // wrappers were in place would make them call themselves without end.
        real_host_calls = host_calls;
        host_calls.openat = counting_openat;
        host_calls.openat2 = counting_openat2;
        EXPECT_EQ(install_component_files("\\ZELVO\\"), c.result) << c.label;
        host_calls_restore();
        EXPECT_EQ(write_opens, c.opens) << c.label;
        EXPECT_EQ(read_host("c/ZELVO.COM"), "new ZELVO.COM") << c.label;
        EXPECT_EQ(read_host("c/LOGOTIP.PCX"), "new LOGOTIP.PCX") << c.label;
        EXPECT_EQ(read_host("c/ZELVO.INS"), c.ins_there ? "installed" : "new ZELVO.INS") << c.label;
        EXPECT_EQ(host_exists("c/ZELVO.MEM"), !c.ins_there) << c.label;
    }
    char cwd[80];
    dos_getcwd(2, cwd, sizeof cwd);
    EXPECT_STREQ(cwd, "\\");
    EXPECT_EQ(log(), "") << "nothing logged";
}

// The root given here is the drive root spelled differently, so source and destination are the
// same file. Opening the destination with truncation would empty it before it was read.
TEST_F(FileCopy, ComponentFilesOfARootThatIsTheDriveRootStayWhole) {
    for (const char* f : {"ZELVO.COM", "ZELVO.OVL", "LOGOTIP.PCX"}) make_file(std::string("c/") + f, noise(3000));
    EXPECT_EQ(install_component_files("\\.\\"), 0);
    for (const char* f : {"ZELVO.COM", "ZELVO.OVL", "LOGOTIP.PCX"})
        EXPECT_EQ(read_host(std::string("c/") + f), noise(3000)) << f;
}

// A component file that cannot be written at the destination ends the
// run with 0x00B, as a plain copy does; the old file is whole until the
// new one takes its place. A component missing from the root stays silent.
TEST_F(FileCopy, AComponentThatCannotBeWrittenIsReportedAndTheOldFileStaysWhole) {
    for (const char* f : {"ZELVO.COM", "ZELVO.OVL", "LOGOTIP.PCX"}) make_file(std::string("c/ZELVO/") + f, noise(50000));
    struct {
        const char* label;
        std::function<void()> prepare;
        // prepare runs in the parent, so its files stay for the checks, while fault runs in the
        // child and ends with it.
        std::function<void()> fault;
        bool old_file;  // an old ZELVO.OVL that must stay as it was
    } cases[] = {
        {"destination is a directory", [&] { make_dir("c/ZELVO.OVL"); }, [] {}, false},
        {"read-only destination", [&] {
             make_file("c/ZELVO.OVL", "old overlay");
             ASSERT_EQ(dos_set_attr("C:\\ZELVO.OVL", DOS_A_RDONLY), 0);
         }, [] {}, true},
        {"full disk", [&] { make_file("c/ZELVO.OVL", "old overlay"); }, [] { disk_full_after(60000); }, true},
    };
    for (auto& c : cases) {
        for (const std::string& n : host_names("c"))
            if (n != "ZELVO" && n != "INS_INFO.$$$") {
                fs::permissions(host("c/" + n), fs::perms::owner_write, fs::perm_options::add);
                fs::remove_all(host("c/" + n));
            }
        c.prepare();
        std::size_t before = log().size();
        EXPECT_EXIT(in_child([&] {
                        c.fault();
                        install_component_files("\\ZELVO\\");
                    }),
                    ::testing::ExitedWithCode(4), "")
            << c.label;
        // The files go in table order: ZELVO.COM is done before the fault, ZELVO.OVL meets it, and
        // LOGOTIP.PCX is not reached.
        EXPECT_EQ(read_host("c/ZELVO.COM"), noise(50000)) << c.label;
        EXPECT_FALSE(host_exists("c/LOGOTIP.PCX")) << c.label << ": the rest is not copied";
        if (c.old_file) {
            EXPECT_EQ(read_host("c/ZELVO.OVL"), "old overlay") << c.label;
        }
        EXPECT_FALSE(host_exists("c/PARTIAL.$$$")) << c.label;
        EXPECT_NE(log().find("zelvo.ovl\r\nError! Type=   b", before), std::string::npos) << c.label << log();
    }
    // Missing in the root: passed over in silence.
    fs::remove(host("c/ZELVO/ZELVO.OVL"));
    // The last case left an old overlay at the destination; it goes first, so that one found after
    // the call could only come from the call.
    fs::permissions(host("c/ZELVO.OVL"), fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(host("c/ZELVO.OVL"));
    std::size_t before = log().size();
    EXPECT_EQ(install_component_files("\\ZELVO\\"), 0);
    EXPECT_FALSE(host_exists("c/ZELVO.OVL"));
    // The copying goes on past the missing component: LOGOTIP.PCX comes after it in the table and
    // still arrives.
    EXPECT_EQ(read_host("c/LOGOTIP.PCX"), noise(50000));
    EXPECT_EQ(log().size(), before);
}

}  // namespace

// Confinement under attack: a directory swapped for a link that leads out
// while the layer resolves, FIFOs, sockets and device nodes inside a drive,
// and a kernel without openat2. Nothing outside the drive is ever read,
// written, listed, renamed or deleted, and nothing blocks.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "dos/dos.h"
#include "host/host_calls.h"
#include "tests/support/dos_fixture.h"

namespace fs = std::filesystem;

namespace {

// Exchanges a name of one directory with each of the others in turn, as
// fast as it can until stopped.
struct Swapper {
    Swapper(int fd, std::string first, std::vector<std::string> others)
        : dir_fd(fd), a(std::move(first)), b(std::move(others)) {}
    // Borrowed: the tests that open it also close it, and only after finish() has returned, since
    // the thread uses it until then.
    int dir_fd;
    std::string a;
    std::vector<std::string> b;
    // Relaxed reads are enough, as the flag guards no other data; the join in finish() does the
    // synchronizing.
    std::atomic<bool> stop{false};
    // Counts only the exchanges that succeeded, so a test can tell whether the race took place at
    // all.
    std::atomic<long> swaps{0};
    std::thread thread;

    // The thread works on this object through the captured pointer, so the object must stay in
    // place until finish() has joined it. Destroying a thread that is still joinable would
    // terminate the program.
    void start() {
        thread = std::thread([this] {
            for (std::size_t i = 0; !stop.load(std::memory_order_relaxed); ++i) {
                // Twice each, so that the first name is itself between turns.
                const std::string& other = b[(i / 2) % b.size()];
                // The exchange is atomic, so the first name never goes missing; it only changes
                // what it stands for. With two others, i = 0 puts the first of them under the
                // name, i = 1 puts the original back, and i = 2 and 3 do the same with the second.
                if (renameat2(dir_fd, a.c_str(), dir_fd, other.c_str(), RENAME_EXCHANGE) == 0) swaps++;
            }
        });
    }
    // Must be called once after start(), before the directory handle is closed; joining a second
    // time would throw.
    void finish() {
        stop = true;
        thread.join();
    }
};

// Plain integers are enough because only the test's own thread changes them. The outside counts
// must stay zero, while the others show how often an operation got through.
struct RaceCounts {
    int runs = 0, read_inside = 0, read_outside = 0, written = 0, listed_outside = 0, removed = 0;
};

}  // namespace

// The kernel with and without openat2: the walk by names must hold too.
// The directory's host name in upper case is found by the kernel; in
// another case it is proposed by what the layer knows of the names.
struct SwapRaceCase {
    bool openat2;
    // The tests ask for SUB in either case, so "Sub" forces a match that ignores letter case.
    const char* host_name;
};

class DosSwapRace : public DosTree, public ::testing::WithParamInterface<SwapRaceCase> {};

// While a link stands under the name, an operation may fail, and that is accepted. What counts is
// its effect: content read, names listed, and the state of the outside directory at the end.
TEST_P(DosSwapRace, ADirectorySwappedForAnOutsideLinkNeverLeadsOut) {
    if (!GetParam().openat2) fault_no_openat2();
    const std::string sub = GetParam().host_name;
    map('C', "c");
    make_file("c/" + sub + "/FILE.TXT", "inside");
    make_file("c/" + sub + "/VICTIM.TXT", "inside victim");
    make_file("outside/FILE.TXT", "outside");
    make_file("outside/VICTIM.TXT", "outside victim");
    make_file("outside/OUTONLY.TXT", "outside only");
    // One link climbs out by a relative path and the other names the outside directory absolutely,
    // so both ways of leaving the drive are tried.
    fs::create_directory_symlink("../outside", host("c/LNK"));
    fs::create_directory_symlink(host("outside"), host("c/ABS"));
    int c_fd = open(host("c").c_str(), O_RDONLY | O_DIRECTORY);
    // Opened before the swapping starts, so this handle stays on the real directory whatever name
    // it has at the moment. Opened later, it could land on the outside one.
    int sub_fd = open(host("c/" + sub).c_str(), O_RDONLY | O_DIRECTORY);  // follows the real directory
    ASSERT_GE(c_fd, 0);
    ASSERT_GE(sub_fd, 0);
    // The snapshot is compared at the end, so a file created, renamed or deleted outside shows up
    // even when the call that did it reported nothing.
    std::vector<std::string> outside_before = host_names("outside");

    Swapper swapper(c_fd, sub, {"LNK", "ABS"});
    swapper.start();
    RaceCounts n;
    const int runs = 400;
    for (int i = 0; i < runs; ++i) {
        ++n.runs;
        if (DosFile* f = dos_fopen("SUB\\FILE.TXT", "rb")) {
            char buf[32] = {};
            // Reading one byte less than the zeroed buffer keeps the text terminated. The content
            // tells the two files apart, and anything other than "inside" counts against the test.
            dos_fread(buf, 1, sizeof buf - 1, f);
            dos_fclose(f);
            (std::string(buf) == "inside" ? n.read_inside : n.read_outside)++;
        }
        char name[32];
        // A new name in each round means that a write which escaped would leave an extra entry
        // outside, not hide behind an older one.
        std::snprintf(name, sizeof name, "SUB\\N%d.TXT", i);
        if (DosFile* f = dos_fopen(name, "wb")) {
            dos_fputs("new", f);
            dos_fclose(f);
            n.written++;
        }
        std::snprintf(name, sizeof name, "SUB\\D%d", i);
        // The result is ignored on purpose: failure is allowed, and a directory made outside would
        // break the comparison with the snapshot.
        dos_mkdir(name);
        DosFind find;
        // OUTONLY.TXT exists only in the outside directory, so meeting it in a listing proves that
        // the search followed a link.
        for (int r = dos_findfirst("SUB\\*.*", &find, DOS_A_SUBDIR); r == 0; r = dos_findnext(&find))
            if (std::string(find.name) == "OUTONLY.TXT") n.listed_outside++;
        // If this reached the outside victim, it could lose its owner write permission, which is
        // why the permissions are checked at the end.
        if (dos_set_attr("SUB\\VICTIM.TXT", DOS_A_RDONLY) == 0) dos_set_attr("SUB\\VICTIM.TXT", DOS_A_NORMAL);
        if (dos_remove("SUB\\VICTIM.TXT") == 0) {
            n.removed++;
            // The file is put back through the held handle, because the path through SUB may lead
            // outside at this moment. O_EXCL keeps it from touching a file that is already there.
            int fd = openat(sub_fd, "VICTIM.TXT", O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd >= 0) close(fd);
        }
        // The directory can be swapped between the two renames. When the way back fails, the held
        // handle restores FILE.TXT, so that later rounds still have something to read.
        if (dos_rename("SUB\\FILE.TXT", "SUB\\MOVED.TXT") == 0 && dos_rename("SUB\\MOVED.TXT", "SUB\\FILE.TXT") != 0)
            renameat(sub_fd, "MOVED.TXT", sub_fd, "FILE.TXT");
    }
    // The thread has to be joined before c_fd is closed, since it renames through that handle.
    swapper.finish();
    close(sub_fd);
    close(c_fd);

    std::printf("swap race (%s, %s): %d runs, %ld swaps; read inside %d, outside %d; written %d; removed %d\n",
                GetParam().openat2 ? "openat2" : "walk by names", sub.c_str(), n.runs, swapper.swaps.load(), n.read_inside,
                n.read_outside, n.written, n.removed);
    // With 400 rounds this asks for more than one swap per round on average; fewer would make the
    // zero counts below prove little.
    EXPECT_GT(swapper.swaps.load(), runs) << "the race must really run";
    EXPECT_EQ(n.read_outside, 0);
    EXPECT_EQ(n.listed_outside, 0);
    EXPECT_GT(n.read_inside, 0) << "the drive's own file is still read";
    EXPECT_EQ(host_names("outside"), outside_before) << "nothing created, renamed or deleted outside";
    EXPECT_EQ(read_host("outside/FILE.TXT"), "outside");
    EXPECT_EQ(read_host("outside/VICTIM.TXT"), "outside victim");
    EXPECT_EQ(fs::status(host("outside/VICTIM.TXT")).permissions() & fs::perms::owner_write, fs::perms::owner_write);
}

INSTANTIATE_TEST_SUITE_P(Kernels, DosSwapRace,
                         ::testing::Values(SwapRaceCase{true, "SUB"}, SwapRaceCase{false, "SUB"},
                                           SwapRaceCase{true, "Sub"}, SwapRaceCase{false, "Sub"}),
                         [](const ::testing::TestParamInfo<SwapRaceCase>& c) {
                             // The second letter tells "SUB" from "Sub", which gives four distinct
                             // names such as Openat2 and WalkByNamesOtherCase. Test names within a
                             // suite must be unique.
                             return std::string(c.param.openat2 ? "Openat2" : "WalkByNames") +
                                    (c.param.host_name[1] == 'U' ? "" : "OtherCase");
                         });

using DosSpecialFiles = DosTree;

namespace {

// The names the layer opened for real (O_PATH opens no device and no FIFO).
std::vector<std::string> opened_names;

// Stands in for the host's openat: it notes the last part of the name and then passes the call on
// unchanged, so the layer behaves as usual while being watched.
int recording_openat(int dir_fd, const char* name, int flags, mode_t mode) {
    if (!(flags & O_PATH)) opened_names.push_back(fs::path(name).filename().string());
    return openat(dir_fd, name, flags, mode);
}

}  // namespace

// A FIFO, a socket and a device node: not there for DOS, never opened.
TEST_F(DosSpecialFiles, OnlyRegularFilesAndDirectoriesExist) {
    map('C', "c");
    make_file("c/PLAIN.TXT", "x");
    ASSERT_EQ(mkfifo(host("c/PIPE.###").c_str(), 0644), 0);
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string sock_path = host("c/SOCK.DAT");
    // sun_path is a short fixed array. A longer path would be cut off by the copy below, and the
    // socket would appear under another name.
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", sock_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A device node needs root; /dev/null's numbers are the same everywhere.
    bool have_device = mknod(host("c/NUL.DEV").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;

    std::vector<const char*> specials = {"PIPE.###", "SOCK.DAT"};
    // Without the right to create a device node, the test still covers the FIFO and the socket.
    if (have_device) specials.push_back("NUL.DEV");
    // Cleared and hooked only after the set-up, so the list holds just the opens made by the calls
    // under test.
    opened_names.clear();
    host_calls.openat = recording_openat;
    for (const char* name : specials) {
        SCOPED_TRACE(name);
        std::string h;
        EXPECT_EQ(dos_resolve(name, DOS_RESOLVE_EXISTING, &h), -1);
        EXPECT_EQ(dos_errno, DOS_ENOFILE);
        EXPECT_EQ(dos_fopen(name, "rb"), nullptr);
        EXPECT_EQ(dos_errno, DOS_ENOFILE);
        EXPECT_EQ(dos_fopen(name, "r+b"), nullptr);
        // Its name is taken: nothing is created over it.
        EXPECT_EQ(dos_fopen(name, "wb"), nullptr);
        unsigned attr;
        EXPECT_EQ(dos_get_attr(name, &attr), -1);
        EXPECT_EQ(dos_set_attr(name, DOS_A_HIDDEN), -1);
        EXPECT_EQ(dos_remove(name), -1);
        // The refused rename and the refused delete before it must leave the entry in place, which
        // the checks on the host files confirm at the end.
        EXPECT_EQ(dos_rename(name, "OTHER.TXT"), -1);
    }
    DosFind find;
    std::vector<std::string> seen;
    // Hidden, system and directory entries are all asked for, so a special file cannot be missing
    // merely because the search attributes filtered it out.
    for (int r = dos_findfirst("*.*", &find, DOS_A_SUBDIR | DOS_A_HIDDEN | DOS_A_SYSTEM); r == 0;
         r = dos_findnext(&find))
        seen.push_back(find.name);
    EXPECT_EQ(seen, std::vector<std::string>{"PLAIN.TXT"});
    EXPECT_EQ(dos_findfirst("*.###", &find, DOS_A_NORMAL), -1) << "a FIFO is no control file";
    for (const char* name : specials)
        EXPECT_EQ(std::count(opened_names.begin(), opened_names.end(), name), 0) << name << " was opened";
    EXPECT_TRUE(fs::is_fifo(host("c/PIPE.###")));
    EXPECT_TRUE(fs::is_socket(host("c/SOCK.DAT")));
    close(sock);
}

// An open of a name that turns into a FIFO between the lookup and the
// open must neither block nor hand out the FIFO.
TEST_F(DosSpecialFiles, AFifoSwappedInAfterTheLookupIsNoFile) {
    map('C', "c");
    make_file("c/X.###", "control");
    ASSERT_EQ(mkfifo(host("c/fifo").c_str(), 0644), 0);
    int c_fd = open(host("c").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(c_fd, 0);
    // With a single other name the index is always 0, so X.### alternates between the regular file
    // and the FIFO.
    Swapper swapper(c_fd, "X.###", {"fifo"});
    swapper.start();
    int opened = 0, refused = 0;
    // Opening a FIFO for reading normally waits for a writer. The deadline ends a slow loop early,
    // and the total then falls short of 300.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 300 && std::chrono::steady_clock::now() < until; ++i) {
        DosFile* f = dos_fopen("X.###", "rb");
        // A refusal is a valid outcome when the FIFO is under the name; only a handle that is
        // given out has to belong to the regular file.
        if (!f) {
            refused++;
            continue;
        }
        char buf[16] = {};
        dos_fread(buf, 1, sizeof buf - 1, f);
        dos_fclose(f);
        EXPECT_STREQ(buf, "control");
        opened++;
    }
    swapper.finish();
    close(c_fd);
    EXPECT_EQ(opened + refused, 300) << "no open may block";
}

using DosNoOpenat2 = DosTree;

TEST_F(DosNoOpenat2, EveryLinkIsNotThereAndPlainEntriesWork) {
    // Without openat2 even the links that stay inside the drive, ALIAS and REL, are treated as
    // missing.
    fault_no_openat2();
    map('C', "c");
    make_file("c/inner/data.txt", "in");
    make_file("outside/secret.txt", "secret");
    fs::create_directory_symlink(host("c/inner"), host("c/ALIAS"));
    fs::create_directory_symlink("inner", host("c/REL"));
    fs::create_directory_symlink(host("outside"), host("c/OUT"));
    std::string h;
    // The upper-case DOS path has to come back with the host's own lower-case spelling.
    ASSERT_EQ(dos_resolve("INNER\\DATA.TXT", DOS_RESOLVE_EXISTING, &h), 0);
    EXPECT_EQ(h, host("c/inner/data.txt"));
    for (const char* path : {"ALIAS\\DATA.TXT", "REL\\DATA.TXT", "OUT\\SECRET.TXT"}) {
        EXPECT_EQ(dos_resolve(path, DOS_RESOLVE_EXISTING, &h), -1) << path;
        EXPECT_EQ(dos_fopen(path, "rb"), nullptr) << path;
    }
    EXPECT_EQ(dos_fopen("OUT\\NEW.TXT", "wb"), nullptr);
    EXPECT_EQ(dos_mkdir("REL\\NEWDIR"), -1);
    // A returned error is not enough: these two checks show that the refused calls left nothing
    // behind the links.
    EXPECT_FALSE(host_exists("outside/NEW.TXT"));
    EXPECT_FALSE(host_exists("c/inner/NEWDIR"));
    ASSERT_EQ(dos_mkdir("INNER\\NEWDIR"), 0);
    DosFile* f = dos_fopen("INNER\\NEWDIR\\F.TXT", "wb");
    ASSERT_NE(f, nullptr);
    dos_fclose(f);
    EXPECT_TRUE(host_exists("c/inner/NEWDIR/F.TXT"));
}

// The handles other code is given: a drive's own and a new one on a
// directory, both on the directory the resolver finds.
using DosHandles = DosTree;

TEST_F(DosHandles, DirectoryHandlesStandWhereTheResolverLooks) {
    map('C', "c");
    make_dir("c/Zelvo/Sub");
    // Two handles stand on the same directory when their inode numbers agree, whatever path was
    // used to reach them.
    struct stat want, got;
    ASSERT_EQ(stat(host("c").c_str(), &want), 0);
    ASSERT_EQ(fstat(dos_drive_handle(2), &got), 0);
    EXPECT_EQ(got.st_ino, want.st_ino);
    // Drive 3 is not mapped in this test, so there is no handle to give.
    EXPECT_EQ(dos_drive_handle(3), -1);
    ASSERT_EQ(dos_chdir("ZELVO\\SUB"), 0);
    // The dot is resolved against the current directory just set, and the caller owns the new
    // handle and closes it.
    int fd = dos_open_directory(".");
    ASSERT_GE(fd, 0);
    ASSERT_EQ(stat(host("c/Zelvo/Sub").c_str(), &want), 0);
    ASSERT_EQ(fstat(fd, &got), 0);
    EXPECT_EQ(got.st_ino, want.st_ino);
    // The close-on-exec flag keeps the handle from passing into a program started later.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
    EXPECT_EQ(dos_open_directory("MISSING"), -1);
    // A missing directory is reported as a missing path, not as a missing file.
    EXPECT_EQ(dos_errno, DOS_ENOPATH);
}

namespace {

// The failure is recorded without stopping the test, and the caller gets an ordinary error, so one
// run can show several offending services.
int no_path_open(const char*, int, mode_t) {
    ADD_FAILURE() << "a host path was opened";
    errno = EACCES;
    return -1;
}
int no_path_stat(const char*, struct stat*) {
    ADD_FAILURE() << "a host path was looked at";
    errno = EACCES;
    return -1;
}
bool no_real_path(const char*, std::string*) {
    ADD_FAILURE() << "a host path was resolved";
    errno = EACCES;
    return false;
}

}  // namespace

// Once a drive is mapped, every service reaches its files through handles
// and names: the path-taking host calls are never needed again.
TEST_F(DosHandles, NoServiceHandsAHostPathToTheKernel) {
    map('C', "c");
    make_file("c/OLD.TXT", "old");
    // Replaced only after the drive is mapped, since the rule being tested starts there.
    host_calls.open = no_path_open;
    host_calls.stat = no_path_stat;
    host_calls.real_path = no_real_path;

    ASSERT_EQ(dos_mkdir("NEW"), 0);
    ASSERT_EQ(dos_chdir("NEW"), 0);
    DosFile* f = dos_fopen("F.TXT", "w");
    ASSERT_NE(f, nullptr);
    dos_fputs("text\n", f);
    EXPECT_EQ(dos_fclose(f), 0);
    f = dos_fopen("\\NEW\\F.TXT", "r");
    ASSERT_NE(f, nullptr);
    char buf[16];
    EXPECT_STREQ(dos_fgets(buf, sizeof buf, f), "text\n");
    dos_fclose(f);
    // The source is in the root and the target in NEW, so the rename has to work across two
    // directories.
    EXPECT_EQ(dos_rename("\\OLD.TXT", "\\NEW\\MOVED.TXT"), 0);
    EXPECT_EQ(dos_set_attr("MOVED.TXT", DOS_A_RDONLY), 0);
    unsigned attr = 0;
    EXPECT_EQ(dos_get_attr("MOVED.TXT", &attr), 0);
    EXPECT_EQ(attr & DOS_A_RDONLY, DOS_A_RDONLY);
    // The read-only attribute is taken off again before the file is deleted.
    EXPECT_EQ(dos_set_attr("MOVED.TXT", DOS_A_NORMAL), 0);
    EXPECT_EQ(dos_remove("MOVED.TXT"), 0);
    DosFind find;
    EXPECT_EQ(dos_findfirst("*.*", &find, DOS_A_NORMAL), 0);
    // MOVED.TXT is gone by now, so F.TXT is the first match.
    EXPECT_STREQ(find.name, "F.TXT");
    DosDiskFree free_space;
    EXPECT_EQ(dos_get_disk_free(2, &free_space), 0);
    std::string found;
    EXPECT_EQ(dos_search_path("F.TXT", &found), 0);
    // The current directory moves out of NEW and its last file is deleted, so that the directory
    // is empty and not in use when it is removed.
    EXPECT_EQ(dos_chdir("\\"), 0);
    EXPECT_EQ(dos_remove("NEW\\F.TXT"), 0);
    EXPECT_EQ(dos_rmdir("NEW"), 0);
    faults_clear();
    EXPECT_FALSE(host_exists("c/NEW"));
}

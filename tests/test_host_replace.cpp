// The one way a file is replaced whole, as each of its writers uses it
// (the saved answers, CONFIG.SYS rewritten, a copy kept for the journal,
// a batch of an archive's replaced files): the new file's data reaches the
// disk before it takes the name, a temporary name another process left is
// passed over, and a link put at the target while the new file was being
// written is refused, never replaced.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "files/config_lines.h"
#include "host/host_calls.h"
#include "host/host_files.h"
#include "host/host_replace.h"
#include "tests/support/dos_fixture.h"

namespace fs = std::filesystem;

namespace {

// ---- What reaches the disk before what --------------------------------------------

HostCalls real;
// The inodes flushed so far (a syncfs flushes every one of its file system).
std::map<ino_t, bool> flushed;
bool everything_flushed = false;
// Each rename of a file: its new name, and whether its data had been
// flushed by then.
std::vector<std::pair<std::string, bool>> renames;
// Called once, at the first flush (a moment inside a replace, after its
// writer's own checks).
std::function<void()> at_first_flush;

void first_flush() {
    if (!at_first_flush) return;
    auto f = std::move(at_first_flush);
    at_first_flush = nullptr;
    f();
}

void watch_flushes() {
    flushed.clear();
    renames.clear();
    everything_flushed = false;
    real = host_calls;
    host_calls.fdatasync = [](int fd) {
        first_flush();
        struct stat st;
        if (real.fstat(fd, &st) == 0) flushed[st.st_ino] = true;
        return real.fdatasync(fd);
    };
    host_calls.syncfs = [](int fd) {
        first_flush();
        everything_flushed = true;
        return real.syncfs(fd);
    };
    host_calls.renameat2 = [](int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
        struct stat src;
        bool file = real.fstatat(from_dir, from, &src, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(src.st_mode);
        int result = real.renameat2(from_dir, from, to_dir, to, flags);
        if (result == 0 && file) renames.emplace_back(to, everything_flushed || flushed[src.st_ino]);
        return result;
    };
}

class HostReplace : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        map('C', "c");
    }
    void TearDown() override {
        at_first_flush = nullptr;
        dos_journal_rollback();
        DosTree::TearDown();
    }
};

bool dos_write(const char* path, const std::string& text) {
    DosFile* f = dos_fopen(path, "wb");
    if (!f) return false;
    bool ok = dos_fwrite(text.data(), 1, text.size(), f) == text.size();
    return dos_fclose(f) == 0 && ok;
}

const char* const kConfigLines[] = {"FILES=120", "BUFFERS=30", nullptr};

TEST_F(HostReplace, EveryWriterFlushesTheNewFileBeforeItTakesTheName) {
    struct Case {
        const char* what;
        const char* target;  // host path below the tree whose old file is replaced
        std::function<bool(const std::string& site)> write;  // site: the saved answers' host path
    } cases[] = {
        {"the saved answers", "site.ans",
         [](const std::string& site) {
             std::string error;
             return host_write_file(site, "target = C:\\ZELVO\n", &error) == 0;
         }},
        {"CONFIG.SYS rewritten", "c/CONFIG.SYS",
         [](const std::string&) {
             update_system_file(kConfigLines, "c:\\config.sys");
             return true;
         }},
        {"a copy kept for a file written in place", "c/INS_KEEP.$$$/1",
         [](const std::string&) {
             dos_journal_start();
             DosFile* f = dos_fopen("C:\\OLD.TXT", "r+b");
             return f && dos_fclose(f) == 0;
         }},
        {"an archive's replaced files", "c/DIR/F2.TXT",
         [](const std::string&) {
             std::vector<std::pair<std::string, std::string>> moves;
             for (int i = 0; i < 4; ++i) {
                 std::string n = "C:\\DIR\\F" + std::to_string(i);
                 if (!dos_write((n + ".$$$").c_str(), "new")) return false;
                 moves.emplace_back(n + ".$$$", n + ".TXT");
             }
             std::size_t failed = 0;
             return dos_replace_all(moves, &failed) == 0;
         }},
    };
    for (const Case& c : cases) {
        make_file("site.ans", "old");
        make_file("c/CONFIG.SYS", "FILES=40\r\n");
        make_file("c/OLD.TXT", "old text");
        for (int i = 0; i < 4; ++i) make_file("c/DIR/F" + std::to_string(i) + ".TXT", "old");
        watch_flushes();
        ASSERT_TRUE(c.write(host("site.ans"))) << c.what << ": " << dos_errno;
        host_calls_restore();
        std::string target = fs::path(c.target).filename().string();
        bool seen = false;
        for (const auto& [to, was_flushed] : renames)
            if (to == target) {
                seen = true;
                EXPECT_TRUE(was_flushed) << c.what << ": " << to << " took its name unflushed";
            }
        EXPECT_TRUE(seen) << c.what << ": nothing took the name " << target;
        dos_journal_rollback();
    }
}

// A temporary name of a process that had this one's number (it was killed
// half-way) stands in the way: the next name is taken, and that file is
// left alone.
TEST_F(HostReplace, ATemporaryNameThatIsTakenIsPassedOver) {
    make_file("site.ans", "old");
    static std::string stale;
    static int taken;
    taken = 0;
    real = host_calls;
    host_calls.openat = [](int dir, const char* name, int flags, mode_t mode) {
        if ((flags & O_EXCL) && taken++ < 3) {
            stale = name;
            int fd = real.openat(dir, name, O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd >= 0) real.close(fd);
        }
        return real.openat(dir, name, flags, mode);
    };
    std::string error;
    EXPECT_EQ(host_write_file(host("site.ans"), "new", &error), 0) << error;
    host_calls_restore();
    EXPECT_EQ(read_host("site.ans"), "new");
    EXPECT_TRUE(host_replacement_temp_of(stale, "site.ans")) << stale;
    EXPECT_TRUE(host_exists(stale)) << "another process's file is not taken";
    EXPECT_EQ(host_names("").size(), 5u) << "three left by the other, site.ans and the drive";
}

// Between the writer's check of the target and the rename, a link leading
// out of the drive is put in the target's place: the rename is refused
// and the link, and what it leads to, stay as they are.
TEST_F(HostReplace, ALinkPutAtTheTargetMeanwhileIsRefused) {
    struct Case {
        const char* what;
        const char* target;  // host path below the tree
        std::function<bool(const std::string& site)> write;  // site: the saved answers' host path
    } cases[] = {
        {"the saved answers", "site.ans",
         [](const std::string& site) {
             std::string error;
             return host_write_file(site, "new", &error) == 0;
         }},
        {"a DOS file put over another", "c/OLD.TXT",
         [](const std::string&) { return dos_write("C:\\NEW.$$$", "new") && dos_replace("C:\\NEW.$$$", "C:\\OLD.TXT") == 0; }},
    };
    for (const Case& c : cases) {
        make_file("outside", "precious");
        make_file(c.target, "old");
        std::string target = host(c.target), outside = host("outside");
        at_first_flush = [target, outside] {
            fs::remove(target);
            fs::create_symlink(outside, target);
        };
        watch_flushes();
        EXPECT_FALSE(c.write(host("site.ans"))) << c.what;
        host_calls_restore();
        EXPECT_TRUE(fs::is_symlink(target)) << c.what;
        EXPECT_EQ(read_host("outside"), "precious") << c.what;
        fs::remove(target);
    }
    EXPECT_EQ(host_names("c"), std::vector<std::string>{"NEW.$$$"}) << "the new file stays for its writer to remove";
}

}  // namespace

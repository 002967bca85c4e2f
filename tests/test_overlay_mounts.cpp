// The dry run's overlays, in a child process that enters them: every kind
// of change read back from the upper layers (a file made, replaced,
// rewritten alike, given another mode or DOS attributes; a file and a
// whole directory removed; a directory removed and made again; a file
// where a directory was), a drive inside another drive's directory and a
// file system mounted below a drive each in an overlay of their own, free
// space as the drive itself would have it, and the host's directories
// untouched throughout.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "host/overlay_changes.h"
#include "host/overlay_mounts.h"
#include "tests/support/run_program.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

const char* kActions[] = {"made", "replaced", "attributes", "removed"};

std::string lines_of(const OverlayLayer& layer) {
    std::vector<OverlayChange> changes;
    if (overlay_changes(layer, &changes) != 0) return "unreadable\n";
    std::string out;
    for (const OverlayChange& c : changes) {
        out += std::string(kActions[c.action]) + (c.directory ? " d " : " f ") + (c.rel.empty() ? "." : c.rel);
        if (!c.directory && c.action != OverlayChange::REMOVED) out += " " + std::to_string(c.size);
        if (c.action == OverlayChange::ATTRIBUTES) {
            const unsigned type = c.directory ? S_IFDIR : S_IFREG;
            char modes[32];
            std::snprintf(modes, sizeof modes, " %o>%o %x>%x", c.old_mode, c.mode,
                          dos_attr_of_stored(c.old_attrib, c.old_mode | type), dos_attr_of_stored(c.attrib, c.mode | type));
            out += modes;
        }
        out += "\n";
    }
    return out;
}

class OverlayMounts : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root for the mount below a drive";
        root = make_temp_dir("overlay");
        ASSERT_FALSE(root.empty());
        c = fs::canonical(root).string() + "/c";
        for (const char* dir : {"DIR/SUB", "OPQ", "WAS", "NET", "MNT"}) fs::create_directories(c + "/" + dir);
        write_host_file(c + "/KEEP.TXT", "old text");
        write_host_file(c + "/SAME.TXT", "same");
        write_host_file(c + "/ATTR.TXT", "attributes");
        write_host_file(c + "/OLD.TXT", "goes");
        write_host_file(c + "/DIR/A.TXT", "a");
        write_host_file(c + "/DIR/SUB/B.TXT", "b");
        write_host_file(c + "/OPQ/X.TXT", "x");
        write_host_file(c + "/WAS/Y.TXT", "y");
        write_host_file(c + "/NET/N.TXT", "network");
        struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
        for (const auto& e : fs::recursive_directory_iterator(c)) utimensat(AT_FDCWD, e.path().c_str(), old, 0);
    }
    void TearDown() override {
        if (!root.empty()) remove_tree_host(root);
    }

    std::string root, c;
};

// The child enters the overlays and reports what it read, one section a
// layer, through a pipe; the parent sees the host as it is.
TEST_F(OverlayMounts, EveryChangeIsReadBackAndTheHostKeepsItsTrees) {
    TreeState before = tree_state(c);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(out[0]);
        std::string report;
        // A file system below the drive, as an administrator mounts one;
        // in a namespace of the child's own, the host never sees it.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", (c + "/MNT").c_str(), "tmpfs", 0, "size=4m") != 0)
            _exit(3);
        write_host_file(c + "/MNT/M.TXT", "mounted");
        std::string error;
        if (overlay_mounts_enter({c, c + "/NET"}, &error) != 0) {
            report = "enter: " + error + "\n";
        } else {
            int handle = open((c + "/MNT").c_str(), O_PATH | O_DIRECTORY);
            write_host_file(c + "/NEW.TXT", "new");
            write_host_file(c + "/MNT/BIG.TXT", std::string(1 << 20, 'b'));
            write_host_file(c + "/KEEP.TXT", "new text, longer");
            write_host_file(c + "/SAME.TXT", "same");
            struct timespec old[2] = {{946684800, 0}, {946684800, 0}};
            utimensat(AT_FDCWD, (c + "/SAME.TXT").c_str(), old, 0);
            chmod((c + "/ATTR.TXT").c_str(), 0444);
            setxattr((c + "/ATTR.TXT").c_str(), "user.DOSATTRIB", "0x02", 4, 0);
            unlink((c + "/OLD.TXT").c_str());
            fs::remove_all(c + "/DIR");
            fs::remove_all(c + "/OPQ");
            fs::create_directories(c + "/OPQ");
            write_host_file(c + "/OPQ/Z.TXT", "z");
            fs::remove_all(c + "/WAS");
            write_host_file(c + "/WAS", "a file now");
            write_host_file(c + "/NET/NEW.TXT", "through F:");
            write_host_file(c + "/MNT/M.TXT", "changed below");
            // What the overlay takes off the figures of the file system below
            // it: the tmpfs below the drive, which nothing else writes.
            long long grown = -1;
            for (const OverlayLayer& layer : overlay_layers()) {
                struct statvfs below {}, shown {};
                if (layer.dir != c + "/MNT" || fstatvfs(layer.lower, &below) != 0 || overlay_statvfs(handle, &shown) != 0)
                    continue;
                grown = (static_cast<long long>(below.f_bavail) - static_cast<long long>(shown.f_bavail)) *
                        static_cast<long long>(below.f_frsize);
            }
            report += "the tmpfs below grows by " + std::to_string(grown) + "\n";
            for (const OverlayLayer& layer : overlay_layers())
                report += "== " + layer.dir.substr(c.size()) + "\n" + lines_of(layer);
        }
        ssize_t n = write(out[1], report.data(), report.size());
        _exit(n == static_cast<ssize_t>(report.size()) ? 0 : 4);
    }
    close(out[1]);
    std::string report;
    char block[4096];
    for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) report.append(block, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << report;
    EXPECT_EQ(report,
              "the tmpfs below grows by 1048576\n"
              "== \n"
              "attributes f ATTR.TXT 10 644>444 0>3\n"
              "removed d DIR\n"
              "removed f DIR/A.TXT\n"
              "removed d DIR/SUB\n"
              "removed f DIR/SUB/B.TXT\n"
              "replaced f KEEP.TXT 16\n"
              "made f NEW.TXT 3\n"
              "removed f OLD.TXT\n"
              "removed f OPQ/X.TXT\n"
              "made f OPQ/Z.TXT 1\n"
              "removed d WAS\n"
              "removed f WAS/Y.TXT\n"
              "made f WAS 10\n"
              "== /MNT\n"
              "made f BIG.TXT 1048576\n"
              "replaced f M.TXT 13\n"
              "== /NET\n"
              "made f NEW.TXT 10\n");
    EXPECT_EQ(tree_differences(before, tree_state(c)), "");
}

}  // namespace

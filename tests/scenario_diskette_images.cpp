// Diskette images as the real installer reads them: a kit laid by mkkit
// onto two FAT images made with mformat and mcopy installs the tree of its
// folders; an image that is damaged or no FAT diskette is refused with
// status 2 and one line before anything is drawn; the images are never
// written, and the private folders they are read into are gone after
// every end, a signal's included.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/install_scenario.h"
#include "tests/support/run_program.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/tmux_pane.h"

namespace fs = std::filesystem;

namespace {

const char* kAnswers = "target = C:\\ZELVO\nnetwork = no\n";

class DisketteImages : public ::testing::Test {
protected:
    void SetUp() override {
        if (command_output("command -v mformat mcopy").empty()) GTEST_SKIP() << "mtools is not installed";
        ASSERT_TRUE(s.create("images"));
        std::string why;
        ASSERT_TRUE(s.build(sample_kit_manifest(), &why)) << why;
        // The installer runs from the build; diskette 1 needs only the name.
        write_host_file(s.kit.disk(1) + "/START.EXE", "the installer");
        tmp = s.kit.dir + "/tmp";
        fs::create_directories(tmp);
        // A root installer takes a $TMPDIR that the user it hands its
        // programs to can pass through.
        for (fs::path p = tmp; p.has_relative_path() && p != fs::temp_directory_path(); p = p.parent_path())
            ::chmod(p.c_str(), 0711);
        write_host_file(s.kit.dir + "/site.ans", kAnswers);
        for (int n : {1, 2}) image(n, "1440");
    }
    void TearDown() override {
        pane.kill_server();
        s.remove();
    }

    std::string img(int n) const { return s.kit.dir + "/disk" + std::to_string(n) + ".img"; }
    // Diskette n of the kit as an image of the format `kb`.
    void image(int n, const char* kb) {
        fs::remove(img(n));
        int status = 0;
        std::string out = command_output("mformat -C -f " + std::string(kb) + " -i " + shell_quote(img(n)) +
                                             " :: && mcopy -s -i " + shell_quote(img(n)) + " " +
                                             shell_quote(s.kit.disk(n)) + "/* :: 2>&1",
                                         &status);
        ASSERT_EQ(status, 0) << out;
    }
    // The installer with A: on `a`, C: and `more`, its temporary folder tmp/.
    ProgramResult run(const std::string& a, const std::vector<std::string>& more) {
        std::vector<std::string> args = {"TMPDIR=" + tmp, start_binary(), "--drive", "A=" + a,
                                         "--drive", "C=" + s.kit.drive_c(), "--clock", kScenarioClock};
        args.insert(args.end(), more.begin(), more.end());
        return run_program("/usr/bin/env", args, s.kit.dir);
    }
    bool tmp_is_empty() const { return fs::is_empty(tmp); }

    InstallScenario s;
    std::string tmp;
    TmuxPane pane;
};

TEST_F(DisketteImages, AKitOnTwoImagesInstallsTheTreeOfItsFolders) {
    ProgramResult folders = run(s.kit.disk(1) + ":" + s.kit.disk(2), {"--answers", s.kit.dir + "/site.ans"});
    ASSERT_EQ(folders.status, 0) << folders.err;
    HostTree installed = host_tree(s.kit.drive_c());
    ASSERT_GT(installed.size(), 20u);

    // Two formats of the range: the second diskette is a 720 KB one.
    image(2, "720");
    std::string before = read_host_file(img(1)) + read_host_file(img(2));
    s.clear_c();
    ProgramResult r = run(img(1) + ":" + img(2), {"--answers", s.kit.dir + "/site.ans"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("diskette ДИСК 2 put in drive A: for base.dat"), std::string::npos) << r.err;
    EXPECT_EQ(host_tree(s.kit.drive_c()), installed);
    EXPECT_EQ(read_host_file(img(1)) + read_host_file(img(2)), before) << "an image is never written";
    EXPECT_TRUE(tmp_is_empty());

    // A run a message box ends (too little room) removes them as well.
    s.clear_c();
    write_host_file(s.kit.dir + "/keys", "Enter Enter Enter");
    ProgramResult full = run(img(1) + ":" + img(2), {"--keys", s.kit.dir + "/keys", "--drive-free", "C=10"});
    EXPECT_EQ(full.status, 4) << full.err;
    EXPECT_TRUE(tmp_is_empty());
}

// The 1.44 MB image of one file, BIG.DAT of `bytes`, patched by `patch`
// (the image, the offset of BIG.DAT's root entry, its first cluster).
std::string crafted(const std::string& path, std::size_t bytes,
                    const std::function<void(std::string&, std::size_t, unsigned)>& patch) {
    std::string dir = path + ".d";
    fs::create_directories(dir);
    write_host_file(dir + "/BIG.DAT", std::string(bytes, 'b'));
    int status = 0;
    command_output("mformat -C -f 1440 -i " + shell_quote(path) + " :: && mcopy -i " + shell_quote(path) + " " +
                       shell_quote(dir + "/BIG.DAT") + " :: 2>&1",
                   &status);
    std::string image = read_host_file(path);
    std::size_t root = 19 * 512;  // after the boot sector and two FATs of 9 sectors
    std::size_t at = image.find("BIG     DAT", root);
    if (status != 0 || at == std::string::npos) return "";
    patch(image, at, static_cast<unsigned char>(image[at + 26]) | static_cast<unsigned char>(image[at + 27]) << 8);
    write_host_file(path, image);
    return path;
}

// Sets FAT12 entry `cluster` to `value` in both FATs.
void set_fat12(std::string& image, unsigned cluster, unsigned value) {
    for (std::size_t fat : {512u, 512u + 9 * 512}) {
        std::size_t off = fat + cluster * 3 / 2;
        unsigned v = static_cast<unsigned char>(image[off]) | static_cast<unsigned char>(image[off + 1]) << 8;
        v = cluster & 1 ? (v & 0x000F) | value << 4 : (v & 0xF000) | value;
        image[off] = static_cast<char>(v & 0xFF);
        image[off + 1] = static_cast<char>(v >> 8);
    }
}

TEST_F(DisketteImages, ADamagedOrNonFatImageIsRefusedBeforeAnythingIsDrawn) {
    // A FAT whose media byte is wrong: the boot sector fits, mtools refuses.
    std::string damaged = read_host_file(img(2));
    damaged[512] = '\x12';
    write_host_file(s.kit.dir + "/damaged.img", damaged);
    // A bomb: two hundred entries on one chain of 1.3 MB would unpack to
    // 260 MB (two thousand, in a folder, to gigabytes).
    std::string bomb = crafted(s.kit.dir + "/bomb.img", 1300000, [](std::string& image, std::size_t at, unsigned) {
        for (int i = 1; i < 200; ++i) {
            std::string entry = image.substr(at, 32);
            std::string name = "B" + std::to_string(1000 + i).substr(1) + "    DAT";
            entry.replace(0, 11, name);
            image.replace(19 * 512 + 32 * static_cast<std::size_t>(i), 32, entry);
        }
    });
    // A chain that comes back to its start, and a file that says it is
    // larger than the diskette.
    std::string loop = crafted(s.kit.dir + "/loop.img", 3000, [](std::string& image, std::size_t, unsigned first) {
        set_fat12(image, first + 5, first);
        set_fat12(image, first, first + 5);
    });
    std::string large = crafted(s.kit.dir + "/large.img", 3000, [](std::string& image, std::size_t at, unsigned) {
        image[at + 30] = '\x40';  // 4 MB and a little
    });
    ASSERT_FALSE(bomb.empty() || loop.empty() || large.empty()) << "mtools could not make the images";
    write_host_file(s.kit.dir + "/zero.img", std::string(1474560, '\0'));
    write_host_file(s.kit.dir + "/text.img", "not a diskette\n");
    struct Case {
        std::string image;
        const char* says;
    } cases[] = {
        {s.kit.dir + "/damaged.img", "mtools cannot read it"},
        {bomb, "not a usable diskette image: two entries share clusters (a cross-linked FAT)"},
        {loop, "not a usable diskette image: a cluster chain runs in a loop"},
        {large, "not a usable diskette image: its files say they hold 4197304 bytes, more than the image's own "
                "1474560"},
        {s.kit.dir + "/zero.img", "not a FAT diskette image"},
        {s.kit.dir + "/text.img", "not a diskette image: its size, 15 bytes, is none of the formats"},
    };
    write_host_file(s.kit.dir + "/keys", "Enter");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        ProgramResult r = run(img(1) + ":" + c.image,
                              {"--keys", s.kit.dir + "/keys", "--screen-dump", s.kit.dir + "/dump"});
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.image), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(read_host_file(s.kit.dir + "/dump"), "") << "nothing drawn";
        EXPECT_TRUE(fs::is_empty(s.kit.drive_c()));
        EXPECT_TRUE(tmp_is_empty());
    }
    // An image is a diskette: never a hard disk.
    ProgramResult c = run(img(1), {"--drive", "D=" + img(2), "--keys", s.kit.dir + "/keys"});
    EXPECT_EQ(c.status, 2);
    EXPECT_NE(c.err.find("is not a directory (a diskette image can only be drive A: or B:)"), std::string::npos)
        << c.err;
}

// A signal at a prompt ends the run in order: the folders go before the
// signal ends it, and the support log says so.
TEST_F(DisketteImages, ASignalEndRemovesTheImagesFolders) {
    if (!TmuxPane::available()) GTEST_SKIP() << "tmux is not installed";
    pane.dir = s.kit.dir;
    pane.socket = "zelimg" + std::to_string(getpid());
    std::string command = "echo $$ > " + shell_quote(s.kit.dir + "/pid") + "; exec env TMPDIR=" + shell_quote(tmp) +
                          " " + shell_quote(start_binary()) + " --drive A=" + shell_quote(img(1) + ":" + img(2)) +
                          " --drive C=" + shell_quote(s.kit.drive_c()) + " --log " +
                          shell_quote(s.kit.dir + "/support.log");
    std::string why;
    ASSERT_TRUE(pane.start("sh -c " + shell_quote(command), 80, 25, "tmux-256color", "", &why)) << why;
    ASSERT_TRUE(wait_until([&] { return pane.screen_text().find("Куда устанавливать") != std::string::npos; }))
        << pane.screen_text() << read_host_file(s.kit.dir + "/err");
    EXPECT_FALSE(tmp_is_empty()) << "the images are read into it while the run lasts";
    ASSERT_EQ(kill(std::stoi(read_host_file(s.kit.dir + "/pid")), SIGTERM), 0);
    EXPECT_EQ(pane.wait_end(), 128 + SIGTERM);
    EXPECT_TRUE(tmp_is_empty());
    // The support log names the images and the signal that ended the run.
    std::string log = read_host_file(s.kit.dir + "/support.log");
    EXPECT_NE(log.find("diskette 2 of 2: " + tmp), std::string::npos) << log;
    EXPECT_NE(log.find("(given as " + img(2) + ")"), std::string::npos) << log;
    EXPECT_NE(log.find("the run ended by signal SIGTERM (15, Terminated) after "), std::string::npos) << log;
}

}  // namespace

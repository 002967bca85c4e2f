// Signed kits where they are met: the system's folder of trusted keys
// (in a mount namespace of the test's own, over a copy of /etc, so the
// machine's /etc is never written), which only root may write; a signed
// kit on FAT diskette images; the dry run, which refuses as the real run
// does; and a machine without libcrypto, where a check that needs it
// fails with the reason and a run that needs none never loads it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/install_scenario.h"
#include "tests/support/json_value.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/signed_kits.h"
#include "tests/support/tmux_pane.h"

namespace fs = std::filesystem;

namespace {

// Answers both questions of the install, so that a run given this file needs no key script. The
// doubled backslash is C++ escaping: the file holds C:\ZELVO, which is why the tests look for
// ZELVO/ZELVO.EXE on drive C.
constexpr const char* kAnswers = "target = C:\\ZELVO\nnetwork = no\n";

class SignedKitPlaces : public ::testing::Test {
protected:
    // The key pair comes first because signing needs it. Building is left to each test, since the
    // tests differ in manifest and in whether the kit is signed.
    void SetUp() override {
        ASSERT_TRUE(s.create("signed-places"));
        std::string why;
        ASSERT_TRUE(minisign_key_pair(s.kit.dir, "publisher", &keys, &why)) << why;
        write_host_file(answers(), kAnswers);
    }
    void TearDown() override { s.remove(); }

    std::string answers() const { return s.kit.dir + "/site.ans"; }
    // Signing is a separate step on the finished kit, so the same build serves signed and unsigned
    // cases. A failed ASSERT in here leaves only this helper: the calling test is marked as failed
    // but goes on.
    void small_kit(bool sign) {
        s.payload("ZELVO.EXE", "program");
        std::string why;
        ASSERT_TRUE(s.build(kSmallKitManifest, &why)) << why;
        if (sign) {
            ASSERT_TRUE(sign_kit(s.kit.dir + "/kit", keys, &why)) << why;
        }
    }

    InstallScenario s;
    MinisignKeys keys;
};

// /etc/zelvo/trusted-keys of a private mount namespace: /etc under an
// overlay whose upper layer is the test's, the key and the modes put in
// there before the installer starts.
TEST_F(SignedKitPlaces, TheSystemsFolderOfKeysIsTrustedOnlyWhenRootAloneMayWriteIt) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can lay an overlay over /etc";
    // An overlay needs its upper and work folders on one filesystem, so both lie side by side in
    // the scenario's folder.
    std::string upper = s.kit.dir + "/etc-upper", work = s.kit.dir + "/etc-work";
    fs::create_directories(upper);
    fs::create_directories(work);
    // A trial of the mount the cases below depend on. It vanishes with the namespace when the
    // shell ends, and a host that refuses it skips the test instead of failing it. With sh -c the
    // first word after the script is $0, so $0 is the upper folder and $1 the work folder.
    if (run_program("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c",
                                         "mount -t overlay overlay -o lowerdir=/etc,upperdir=$0,workdir=$1 /etc",
                                         upper, work})
            .status != 0)
        GTEST_SKIP() << "no overlay over /etc can be made in a mount namespace here";
    small_kit(true);
    struct Case {
        const char* what;
        const char* folder_mode;
        const char* key_mode;
        bool sign;
        int status;
        const char* line;
    } cases[] = {
        {"the publisher's key, signed", "755", "644", true, 0, ""},
        {"the publisher's key, unsigned", "755", "644", false, 9, "the kit is refused: it is not signed"},
        {"a folder others may write", "777", "644", true, 2,
         "/etc/zelvo/trusted-keys: anyone but root can write it, so no key in it is trusted"},
        {"a key its group may write", "755", "664", true, 2,
         "/etc/zelvo/trusted-keys/publisher.pub: anyone but root can write it, so it is not trusted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts unsigned. Otherwise the second case would still carry the first one's
        // signature and could not end with 9.
        fs::remove(s.kit.disk(1) + "/SIGNED.LST");
        fs::remove(s.kit.disk(1) + "/SIGNED.SIG");
        std::string why;
        if (c.sign) {
            ASSERT_TRUE(sign_kit(s.kit.dir + "/kit", keys, &why)) << why;
        }
        // Without this, ZELVO.EXE from the first case would still be on C when a refused case
        // checks that nothing was installed.
        s.clear_c();
        // The installer's command line follows these words. $0 and $1 are the overlay's folders,
        // $2 the public key, $3 and $4 the modes, such as 777 and 644 in the third case. shift 4
        // drops $1 to $4 ($0 is not counted), leaving the installer and its options in "$@", and
        // exec makes its exit status the one the test sees.
        s.wrapper = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                     "mount -t overlay overlay -o lowerdir=/etc,upperdir=$0,workdir=$1 /etc && "
                     "mkdir -p /etc/zelvo/trusted-keys && cp \"$2\" /etc/zelvo/trusted-keys/publisher.pub && "
                     "chmod \"$3\" /etc/zelvo/trusted-keys && chmod \"$4\" /etc/zelvo/trusted-keys/publisher.pub && "
                     "shift 4 && exec \"$@\"",
                     upper, work, keys.pub, c.folder_mode, c.key_mode};
        // No --trusted-key is passed here, so the key has to come from the folder under /etc.
        ProgramResult r = s.run_unattended({"--answers", answers()});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_EQ(host_file_exists(s.c("ZELVO/ZELVO.EXE")), c.status == 0);
        // The upper layer outlives the namespace, so what the wrapper put in /etc/zelvo is still
        // here and must go before the next case.
        fs::remove_all(upper + "/zelvo");
    }
    EXPECT_FALSE(fs::exists("/etc/zelvo/trusted-keys/publisher.pub")) << "the machine's /etc is as it was";
}

TEST_F(SignedKitPlaces, ASignedKitOnFatImagesInstalls) {
    if (command_output("command -v mformat mcopy").empty()) GTEST_SKIP() << "mtools is not installed";
    // The installer runs from the build; diskette 1 carries a stand-in
    // small enough for the image.
    write_host_file(s.kit.dir + "/installer", "the installer");
    std::string why;
    // The kit is signed with the private half, keys.key; the run below is given only keys.pub.
    ASSERT_TRUE(s.kit.build(sample_kit_manifest(), &why, {"--sign", keys.key, "--installer", s.kit.dir + "/installer"}))
        << why;
    std::string drive_a;
    // Diskettes are numbered without gaps, so the first missing folder ends the loop. Two of them
    // would give drive A the value disk1.img:disk2.img, each with its full path.
    for (int n = 1; fs::is_directory(s.kit.disk(n)); ++n) {
        std::string img = s.kit.dir + "/disk" + std::to_string(n) + ".img";
        int status = 0;
        std::string out = command_output("mformat -C -f 1440 -i " + shell_quote(img) + " :: && mcopy -s -i " +
                                             shell_quote(img) + " " + shell_quote(s.kit.disk(n)) + "/* :: 2>&1",
                                         &status);
        ASSERT_EQ(status, 0) << out;
        drive_a += (drive_a.empty() ? "" : ":") + img;
    }
    fs::create_directories(s.kit.dir + "/tmp");
    // env sets TMPDIR for this process alone, so temporary files placed by it fall inside the
    // scenario's folder.
    ProgramResult r = run_program("/usr/bin/env",
                                  {"TMPDIR=" + s.kit.dir + "/tmp", start_binary(), "--drive", "A=" + drive_a, "--drive",
                                   "C=" + s.kit.drive_c(), "--clock", kScenarioClock, "--answers", answers(),
                                   "--trusted-key", keys.pub},
                                  s.kit.dir);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(host_file_exists(s.c("ZELVO/ZELVO.EXE")));
}

TEST_F(SignedKitPlaces, TheDryRunRefusesAsTheRunDoes) {
    small_kit(false);
    // Naming a key is what makes a signature required, so this unsigned kit must be refused.
    std::vector<std::string> options = {"--answers",     answers(), "--trusted-key", keys.pub, "--dry-run",
                                        "--plan-format", "json"};
    ProgramResult r = s.run_unattended(options);
    EXPECT_EQ(r.status, 9) << r.err;
    JsonValue plan;
    std::string why;
    ASSERT_TRUE(json_parse(r.out, &plan, &why)) << why << r.out;
    EXPECT_EQ(plan["result"].text, "signature-refused") << r.out;
    EXPECT_EQ(plan["status"].integer(), 9);
    EXPECT_NE(plan["line"].text.find("the kit is refused: it is not signed"), std::string::npos) << r.out;
    // A dry run leaves drive C wholly empty, without even a log.
    EXPECT_EQ(host_tree(s.kit.drive_c()), HostTree{});
}

TEST_F(SignedKitPlaces, WithoutLibcryptoACheckThatNeedsItSaysWhyAndARunThatNeedsNoneNeverLoadsIt) {
    small_kit(true);
    // Preloaded into the installer to play a machine that has no libcrypto.
    s.preload.push_back(std::string(TEST_BINARY_DIR) + "/libno_crypto_library.so");
    struct Case {
        std::vector<std::string> options;
        int status;
        const char* line;
    } cases[] = {
        {{"--trusted-key", keys.pub}, 9,
         "the kit is refused: its signature cannot be checked: libcrypto.so.3 cannot be loaded"},
        {{}, 4, "; host: the files cannot be checked against SIGNED.LST: libcrypto.so.3 cannot be loaded"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> options = {"--answers", answers()};
        options.insert(options.end(), c.options.begin(), c.options.end());
        ProgramResult r = s.run_unattended(options);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.line), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("install the Debian package libssl3"), std::string::npos) << r.err;
    }
    // With the preload still in place, finding no libcrypto below would prove nothing.
    s.preload.clear();

    // Unsigned, no key: nothing maps the library up to the first key wait.
    fs::remove(s.kit.disk(1) + "/SIGNED.LST");
    fs::remove(s.kit.disk(1) + "/SIGNED.SIG");
    // The loader logs its library searches to this name plus a dot and the process id, hence the
    // prefix "ld." in the loop below.
    s.environment = {"LD_DEBUG=libs", "LD_DEBUG_OUTPUT=" + s.kit.dir + "/ld"};
    ProgramResult r = s.run("");
    // Status 3 is the end of a used-up key script, so the run did get as far as waiting for a key.
    EXPECT_EQ(r.status, 3) << r.err;
    std::string loaded;
    for (const auto& e : fs::directory_iterator(s.kit.dir))
        if (e.path().filename().string().rfind("ld.", 0) == 0) loaded += read_host_file(e.path().string());
    // Guards the next check, which would also pass on a log that was never written.
    EXPECT_NE(loaded.find("libncursesw"), std::string::npos) << "the loader's log was written";
    EXPECT_EQ(loaded.find("libcrypto"), std::string::npos);
}

}  // namespace

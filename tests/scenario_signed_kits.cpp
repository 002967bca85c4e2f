// Signed kits, by the real installer on kits the minisign tool signed:
// with a trusted key only a kit that key signed installs, every fault
// refuses it with one line and status 9 and leaves the drives as they
// were (a later diskette's fault rolls the run back); without a key a kit
// with SIGNED.LST still has its files checked; a kit without one installs
// as ever.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/install_scenario.h"
#include "tests/support/signed_kits.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kAnswers = "target = C:\\ZELVO\nnetwork = no\n";

// The key id of a public key file's comment, in its 16 digits (minisign
// leaves out leading zeros there).
std::string key_id(const MinisignKeys& k) {
    std::string pub = read_host_file(k.pub);
    std::size_t at = pub.find("public key ") + 11;
    std::string id = pub.substr(at, pub.find('\n') - at);
    return std::string(16 - id.size(), '0') + id;
}

class SignedKits : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(s.create("signed-kits"));
        std::string why;
        ASSERT_TRUE(s.build_three_diskettes(&why)) << why;
        ASSERT_TRUE(minisign_key_pair(s.kit.dir, "publisher", &publisher, &why)) << why;
        ASSERT_TRUE(minisign_key_pair(s.kit.dir, "stranger", &stranger, &why)) << why;
        write_host_file(answers(), kAnswers);
    }
    void TearDown() override { s.remove(); }

    std::string answers() const { return s.kit.dir + "/zelvo.ans"; }
    std::string disk_file(int n, const std::string& name) const { return s.kit.disk(n) + "/" + name; }
    // An unattended run, with `options` after the usual ones.
    ProgramResult run(const std::vector<std::string>& options = {}) {
        std::vector<std::string> all = {"--answers", answers()};
        all.insert(all.end(), options.begin(), options.end());
        return s.run_unattended(all);
    }
    std::vector<std::string> trusting(const MinisignKeys& k) const { return {"--trusted-key", k.pub}; }

    InstallScenario s;
    MinisignKeys publisher, stranger;
};

TEST_F(SignedKits, AKitTheMinisignToolSignedInstallsWithItsKeyAndTheLogNamesTheKey) {
    std::string why;
    ASSERT_TRUE(sign_kit(s.kit.dir + "/kit", publisher, &why)) << why;
    std::string log_file = s.kit.dir + "/support.log";
    std::vector<std::string> options = trusting(publisher);
    options.insert(options.end(), {"--log", log_file});
    ProgramResult r = run(options);
    ASSERT_EQ(r.status, 0) << r.err;
    HostTree c = host_tree(s.kit.drive_c());
    EXPECT_EQ(c["ZELVO/ONE.BIN"], std::string(3000, '1'));
    EXPECT_EQ(c["ZELVO/THREE.BIN"], std::string(3000, '3'));

    std::string id = key_id(publisher);
    std::string log = read_host_file(log_file);
    EXPECT_NE(log.find("kit: signed by key " + id + " (" + publisher.pub + "), trusted comment: kit of the tests, "
                       "release 1"),
              std::string::npos)
        << log;
}

// Each refusal: its line on standard error, status 9, and the drives as
// they were (a later diskette's fault is found when it is read, after the
// run began, and rolled back: only the DOS log stays).
TEST_F(SignedKits, EveryFaultRefusesTheKitWithItsReasonAndLeavesTheDrivesAsTheyWere) {
    struct Case {
        const char* what;
        void (*spoil)(SignedKits* t);  // after the kit is signed
        bool sign = true;
        const char* reason;
        bool rolled_back = false;
        bool names_stranger = false;  // the line names the key that signed it
    } cases[] = {
        {"unsigned", [](SignedKits*) {}, false, "it is not signed: A:\\SIGNED.LST is missing"},
        {"a key that is not trusted",
         [](SignedKits* t) {
             std::string why;
             ASSERT_TRUE(sign_kit(t->s.kit.dir + "/kit", t->stranger, &why)) << why;
         },
         true, "it is signed by key ", false, true},
        {"a signature of another list",
         [](SignedKits* t) {
             std::string other = t->s.kit.dir + "/other";
             fs::create_directories(other + "/DISK1");
             std::string why;
             ASSERT_TRUE(sign_with_minisign(other, "", "ZELVO-SIGNED-LIST 1 other\n", t->publisher, "other", &why))
                 << why;
             fs::copy_file(other + "/DISK1/SIGNED.SIG", t->disk_file(1, "SIGNED.SIG"),
                           fs::copy_options::overwrite_existing);
         },
         true, "its signature does not verify: A:\\SIGNED.LST"},
        {"a changed SIGNED.LST",
         [](SignedKits* t) {
             std::string list = read_host_file(t->disk_file(1, "SIGNED.LST"));
             list.replace(list.find("3000"), 4, "3001");
             write_host_file(t->disk_file(1, "SIGNED.LST"), list);
         },
         true, "its signature does not verify: A:\\SIGNED.LST"},
        {"a file added to diskette 1",
         [](SignedKits* t) { write_host_file(t->disk_file(1, "EXTRA.TXT"), "more"); },
         true, "A:\\EXTRA.TXT is not named in SIGNED.LST"},
        {"a file missing from diskette 1",
         [](SignedKits* t) { fs::remove(t->disk_file(1, "ONE.BIN")); },
         true, "A:\\ONE.BIN is named in SIGNED.LST but missing"},
        {"the control file changed",
         [](SignedKits* t) {
             std::string control = read_host_file(t->disk_file(1, "D.###"));
             control[5] ^= 1;
             write_host_file(t->disk_file(1, "D.###"), control);
         },
         true, "A:\\D.### differs from SIGNED.LST"},
        {"one changed byte on diskette 2",
         [](SignedKits* t) {
             std::string two = read_host_file(t->disk_file(2, "TWO.BIN"));
             two[1500] = 'x';
             write_host_file(t->disk_file(2, "TWO.BIN"), two);
         },
         true, "A:\\TWO.BIN differs from SIGNED.LST", true},
        {"a file added to diskette 3",
         [](SignedKits* t) { write_host_file(t->disk_file(3, "EXTRA.TXT"), "more"); },
         true, "A:\\EXTRA.TXT is not named in SIGNED.LST", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string why;
        remove_tree_host(s.kit.dir + "/kit");
        ASSERT_TRUE(s.build_three_diskettes(&why)) << why;
        if (c.sign) {
            ASSERT_TRUE(sign_kit(s.kit.dir + "/kit", publisher, &why)) << why;
        }
        c.spoil(this);
        s.clear_c();
        s.put_c("AUTOEXEC.BAT", "@ECHO OFF\r\n");
        HostTree before = host_tree(s.kit.drive_c());
        ProgramResult r = run(trusting(publisher));
        EXPECT_EQ(r.status, 9) << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1 + (c.rolled_back ? count_of(r.err, "rolling back") : 0)) << r.err;
        EXPECT_NE(r.err.find("START.EXE: the kit is refused: " + std::string(c.reason)), std::string::npos) << r.err;
        if (c.names_stranger) {
            EXPECT_NE(r.err.find(key_id(stranger) + ", which is not trusted"), std::string::npos) << r.err;
        }
        HostTree after = host_tree(s.kit.drive_c());
        if (c.rolled_back) {
            ASSERT_EQ(after.count("INS_INFO.$$$"), 1u) << "the log of a run that did not install stays";
            after.erase("INS_INFO.$$$");
        }
        EXPECT_EQ(after, before);
    }
}

TEST_F(SignedKits, WithoutAKeyOnlyARequiredSignatureRefusesAndNoKeyIsKnown) {
    std::string why;
    ASSERT_TRUE(sign_kit(s.kit.dir + "/kit", publisher, &why)) << why;
    ProgramResult r = run({"--require-signature"});
    EXPECT_EQ(r.status, 9) << r.err;
    EXPECT_NE(r.err.find("a signed kit is required, and no key is trusted"), std::string::npos) << r.err;
    EXPECT_FALSE(host_file_exists(s.c("ZELVO")));
    ProgramResult with_key = run({"--require-signature", "--trusted-key", publisher.pub});
    EXPECT_EQ(with_key.status, 0) << with_key.err;
}

// Without any key the list still finds a damaged diskette, before any of
// its files is used: the DOS report of a file that cannot be copied, with
// the host's cause.
TEST_F(SignedKits, WithoutAKeyADamagedFileIsAFileThatCannotBeCopied) {
    std::string why;
    ASSERT_TRUE(sign_kit(s.kit.dir + "/kit", publisher, &why)) << why;
    std::string two = read_host_file(disk_file(2, "TWO.BIN"));
    two[0] = 'x';
    write_host_file(disk_file(2, "TWO.BIN"), two);
    ProgramResult r = run();
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("ended by message 0x00b: TWO.BIN: "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("; host: SHA-256 differs from SIGNED.LST"), std::string::npos) << r.err;
    EXPECT_FALSE(host_file_exists(s.c("ZELVO/ONE.BIN"))) << "rolled back";
    EXPECT_NE(s.log().find("TWO.BIN\nError! Type=   b"), std::string::npos) << s.log();

    // A file the list does not name is no damage: the kit installs.
    ASSERT_TRUE(sign_kit(s.kit.dir + "/kit", publisher, &why)) << why;
    write_host_file(disk_file(1, "README.TXT"), "not listed");
    s.clear_c();
    ProgramResult listed = run();
    EXPECT_EQ(listed.status, 0) << listed.err;
}

TEST_F(SignedKits, AKitWithoutTheListInstallsAsEver) {
    ProgramResult r = run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(host_tree(s.kit.drive_c())["ZELVO/TWO.BIN"], std::string(3000, '2'));
}

// Another host writes TWO.BIN on the share after the run checked diskette
// 2 and before it copies the file (the preload stands for it). The check
// kept what it read in a private copy, and that is what the copy takes:
// the drive gets the listed bytes and never the changed ones. Changed as
// the check reads it, the file is refused and the run rolled back.
TEST_F(SignedKits, AFileChangedOnTheShareIsNeverInstalled) {
    std::string why;
    ASSERT_TRUE(sign_kit(s.kit.dir + "/kit", publisher, &why)) << why;
    const std::string listed = read_host_file(disk_file(2, "TWO.BIN"));
    s.preload.push_back(std::string(TEST_BINARY_DIR) + "/libchange_on_reread.so");

    s.environment = {"ZEL_CHANGE_FILE=TWO.BIN", "ZEL_CHANGE_ON_SHARE=1"};
    ProgramResult after_check = run(trusting(publisher));
    ASSERT_EQ(after_check.status, 0) << after_check.err << s.log();
    EXPECT_NE(read_host_file(disk_file(2, "TWO.BIN")), listed) << "the share's file was changed after its check";
    EXPECT_EQ(read_host_file(s.c("ZELVO/TWO.BIN")), listed);

    write_host_file(disk_file(2, "TWO.BIN"), listed);
    s.clear_c();
    s.environment = {"ZEL_CHANGE_FILE=TWO.BIN", "ZEL_CHANGE_AT=0"};
    ProgramResult while_read = run(trusting(publisher));
    EXPECT_EQ(while_read.status, 9) << while_read.err;
    EXPECT_NE(while_read.err.find("the kit is refused: A:\\TWO.BIN differs from SIGNED.LST"), std::string::npos)
        << while_read.err << s.log();
    HostTree c = host_tree(s.kit.drive_c());
    c.erase("INS_INFO.$$$");
    EXPECT_EQ(c, HostTree{});
}

// The archive's copy on the target drive (a share too) is written by
// another host once the copy is made: the extractor reads what the check
// read, so the unpack is the listed archive's.
TEST_F(SignedKits, AnArchiveIsUnpackedFromWhatItsCheckReadNotFromItsCopyOnTheTarget) {
    remove_tree_host(s.kit.dir + "/kit");
    s.payload("base/NOTE.TXT", "the listed note");
    std::string why;
    ASSERT_TRUE(s.build(R"(distribution \
payload BASE.DAT folder payload/base
control A.###
    title    Архив
    kb-fresh 10
    kb-update 10
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     base.dat replace
)",
                        &why))
        << why;
    ASSERT_TRUE(sign_kit(s.kit.dir + "/kit", publisher, &why)) << why;
    s.preload.push_back(std::string(TEST_BINARY_DIR) + "/libchange_on_reread.so");
    // Every reading of the copy on C: would see it changed.
    s.environment = {"ZEL_CHANGE_FILE=BASE.EXE", "ZEL_CHANGE_AT=0"};
    ProgramResult r = run(trusting(publisher));
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    EXPECT_EQ(read_host_file(s.c("ZELVO/NOTE.TXT")), "the listed note");
    EXPECT_FALSE(host_file_exists(s.c("ZELVO/BASE.EXE")));
}

TEST_F(SignedKits, AMissingOrDamagedTrustedKeyIsAWrongOption) {
    write_host_file(s.kit.dir + "/bad.pub", "untrusted comment: a key\nnot base64\n");
    for (const std::string& key : {s.kit.dir + "/missing.pub", s.kit.dir + "/bad.pub"}) {
        ProgramResult r = run({"--trusted-key", key});
        EXPECT_EQ(r.status, 2) << key;
        EXPECT_NE(r.err.find("--trusted-key: "), std::string::npos) << r.err;
        EXPECT_EQ(count_of(r.err, "\n"), 1) << r.err;
        EXPECT_FALSE(host_file_exists(s.c("INS_INFO.$$$")));
    }
}

}  // namespace

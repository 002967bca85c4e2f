// mkkit --sign and kitdump's checks of a signed kit, by the real programs
// and the minisign tool: what mkkit signs, minisign verifies, with a key
// made without a password or under one; the signed files count on
// diskette 1 before the entry files, and a diskette 1 that cannot hold
// them is an error that leaves the output folder alone; kitdump --check names every file that
// differs from the list and checks the signature with --trusted-key.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/install_scenario.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/signed_kits.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kMinisign = "/usr/bin/minisign";

class SignedKitTools : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(s.create("signed-tools"));
        std::string why;
        ASSERT_TRUE(minisign_key_pair(s.kit.dir, "publisher", &keys, &why)) << why;
        manifest = sample_kit_manifest();
    }
    void TearDown() override { s.remove(); }

    std::string kit() const { return s.kit.dir + "/kit"; }
    ProgramResult verify_with_minisign(const MinisignKeys& k) const {
        return run_program(kMinisign, {"-V", "-p", k.pub, "-m", s.kit.disk(1) + "/SIGNED.LST", "-x",
                                       s.kit.disk(1) + "/SIGNED.SIG"});
    }
    ProgramResult check(const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {"--check", kit()};
        args.insert(args.end(), more.begin(), more.end());
        return run_program(kitdump_binary(), args);
    }

    InstallScenario s;
    MinisignKeys keys;
    std::string manifest;
};

TEST_F(SignedKitTools, MinisignVerifiesWhatMkkitSignedAndTheInstallerInstallsIt) {
    std::string why;
    ASSERT_TRUE(s.kit.build(manifest, &why, {"--sign", keys.key})) << why;
    ProgramResult v = verify_with_minisign(keys);
    ASSERT_EQ(v.status, 0) << v.err << v.out;
    EXPECT_NE(v.out.find("Trusted comment: product Зелво-Бухгалтерия 5.5: демонстрационный комплект "
                         "(stand55b.dbf), release 5.5 demo"),
              std::string::npos)
        << v.out;
    // The two files took diskette 1's room before the entry files came:
    // the last of its files moved on.
    EXPECT_TRUE(host_file_exists(s.kit.disk(1) + "/ZELVO.EXE"));
    EXPECT_FALSE(host_file_exists(s.kit.disk(1) + "/ZELVO.COM"));

    ProgramResult c = check({"--trusted-key", keys.pub});
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_NE(c.out.find("SIGNED.LST of release 5.5 demo"), std::string::npos) << c.out;

    write_host_file(s.kit.dir + "/site.ans", "target = C:\\ZELVO\nnetwork = no\n");
    ProgramResult r = s.run_unattended({"--answers", s.kit.dir + "/site.ans", "--trusted-key", keys.pub});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(host_file_exists(s.c("ZELVO/ZELVO.EXE")));

    ProgramResult listed = run_program(kitdump_binary(), {s.kit.disk(1) + "/SIGNED.LST"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.rfind("release 5.5 demo, ", 0), 0u) << listed.out;
    EXPECT_NE(listed.out.find("\nDISK1 \\START.EXE "), std::string::npos) << listed.out;
}

// minisign's own password keys: scrypt over 1 GiB, the password from a
// file; a wrong one builds nothing.
TEST_F(SignedKitTools, AKeyUnderAPasswordSignsWithItsPasswordOnly) {
    MinisignKeys locked{s.kit.dir + "/locked.pub", s.kit.dir + "/locked.key"};
    ProgramResult made = run_program(kMinisign, {"-G", "-p", locked.pub, "-s", locked.key}, "", "secret\nsecret\n");
    ASSERT_EQ(made.status, 0) << made.err;
    write_host_file(s.kit.dir + "/right", "secret\n");
    write_host_file(s.kit.dir + "/wrong", "secrets\n");
    std::string why;
    EXPECT_FALSE(s.kit.build(manifest, &why, {"--sign", locked.key, "--sign-password-file", s.kit.dir + "/wrong"}));
    EXPECT_NE(why.find("the password is wrong"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(kit()));
    ASSERT_TRUE(s.kit.build(manifest, &why, {"--sign", locked.key, "--sign-password-file", s.kit.dir + "/right"}))
        << why;
    ProgramResult v = verify_with_minisign(locked);
    EXPECT_EQ(v.status, 0) << v.err << v.out;
}

TEST_F(SignedKitTools, ASignedKitNeedsItsReleaseAndRoomOnDisketteOne) {
    std::string why;
    std::string no_release = manifest;
    no_release.erase(no_release.find("release"), no_release.find('\n', no_release.find("release")) -
                                                     no_release.find("release") + 1);
    EXPECT_FALSE(s.kit.build(no_release, &why, {"--sign", keys.key}));
    EXPECT_NE(why.find("needs a line 'release TEXT'"), std::string::npos) << why;

    // Room for the diskette-1 files, not for the two signed ones as well.
    s.payload("BIG.BIN", std::string(3000, 'b'));
    const std::string full_first = R"(distribution \
diskette 4K
release 1
payload BIG.BIN file payload/BIG.BIN
control F.###
    product  stand55b.dbf
    disk1    START.EXE
    disk1    BIG.BIN
    dir      \ZELVO\ id 1
)";
    EXPECT_TRUE(s.kit.build(full_first, &why)) << why;
    remove_tree_host(kit());
    EXPECT_FALSE(s.kit.build(full_first, &why, {"--sign", keys.key}));
    EXPECT_NE(why.find("diskette 1 cannot hold START.EXE, the control files and the disk-one files, SIGNED.LST and "
                       "SIGNED.SIG"),
              std::string::npos)
        << why;
    EXPECT_FALSE(fs::exists(kit())) << "nothing written";
}

TEST_F(SignedKitTools, KitdumpCheckNamesEveryFileThatDiffersAndChecksTheSignature) {
    std::string why;
    ASSERT_TRUE(s.kit.build(manifest, &why, {"--sign", keys.key})) << why;
    ASSERT_EQ(check().status, 0) << check().out;
    std::string base = read_host_file(s.kit.disk(2) + "/BASE.DAT");
    base[base.size() / 2] ^= 1;
    write_host_file(s.kit.disk(2) + "/BASE.DAT", base);
    write_host_file(s.kit.disk(1) + "/ZELVO.EXE", "changed");
    write_host_file(s.kit.disk(2) + "/EXTRA.TXT", "added");
    ProgramResult c = check();
    EXPECT_EQ(c.status, 1);
    for (const char* line : {"DISK2 \\BASE.DAT: differs from SIGNED.LST (its SHA-256 is ",
                             "DISK1 \\ZELVO.EXE: differs from SIGNED.LST (7 bytes, the list says ",
                             "DISK2 \\EXTRA.TXT: not named in SIGNED.LST"})
        EXPECT_NE(c.out.find(line), std::string::npos) << line << "\n" << c.out;

    MinisignKeys other;
    ASSERT_TRUE(minisign_key_pair(s.kit.dir, "other", &other, &why)) << why;
    ASSERT_TRUE(s.kit.build(manifest, &why, {"--sign", keys.key, "--force"})) << why;
    ProgramResult untrusted = check({"--trusted-key", other.pub});
    EXPECT_EQ(untrusted.status, 1);
    EXPECT_NE(untrusted.out.find("which is not trusted"), std::string::npos) << untrusted.out;
    ProgramResult trusted = check({"--trusted-key", other.pub, "--trusted-key", keys.pub});
    EXPECT_EQ(trusted.status, 0) << trusted.out;
    fs::remove(s.kit.disk(1) + "/SIGNED.SIG");
    ProgramResult no_signature = check({"--trusted-key", keys.pub});
    EXPECT_EQ(no_signature.status, 1);
    EXPECT_NE(no_signature.out.find("the kit is not signed"), std::string::npos) << no_signature.out;
}

}  // namespace

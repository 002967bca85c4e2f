// The example role with trusted keys, by Debian's ansible-core on a local
// file server, in a mount namespace of the test's own whose /etc lies
// under an overlay, so the machine's /etc is never written: the keys go
// into /etc/zelvo/trusted-keys as root's, mode 0644; check mode plans with
// them and writes nothing there; a kit the key signed installs, and with
// zelvo_require_signature a kit changed since fails the host with the
// installer's refusal before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/office_playbook.h"
#include "tests/support/run_program.h"
#include "tests/support/signed_kits.h"

namespace fs = std::filesystem;

namespace {

TEST(PlaybookKeys, TheTrustedKeysAreRootsInEtcAndOnlyASignedKitInstalls) {
    if (!fs::exists("/usr/bin/ansible-playbook")) GTEST_SKIP() << "ansible-core is not installed";
    if (geteuid() != 0) GTEST_SKIP() << "only root can lay an overlay over /etc";
    OfficePlaybook o;
    std::string why;
    ASSERT_TRUE(o.set_up({"server"}, &why)) << why;
    struct Removed {
        OfficePlaybook* o;
        ~Removed() { o->tear_down(); }
    } removed{&o};
    std::string upper = o.at("etc-upper"), work = o.at("etc-work");
    fs::create_directories(upper);
    fs::create_directories(work);
    const std::string overlay = "mount -t overlay overlay -o lowerdir=/etc,upperdir=$0,workdir=$1 /etc";
    if (run_program("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/sh", "-c", overlay, upper, work})
            .status != 0)
        GTEST_SKIP() << "no overlay over /etc can be made in a mount namespace here";
    o.wrapper = {"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                 overlay + " && shift && exec \"$@\"", upper, work};

    MinisignKeys keys;
    ASSERT_TRUE(minisign_key_pair(o.at(""), "publisher", &keys, &why)) << why;
    ASSERT_TRUE(sign_kit(o.kit, keys, &why)) << why;
    write_host_file(o.at("office.yml"),
                    o.inventory("    zelvo_server:\n      hosts:\n" +
                                o.host_line("server", "server",
                                            "zelvo_trusted_keys: [" + keys.pub + "], zelvo_require_signature: true")));

    ProgramResult check = o.playbook("office.yml", true);
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_EQ(recap_of(check.out, "server").failed, 0) << check.out;
    EXPECT_NE(check.out.find("\"installed, status 0\""), std::string::npos) << check.out;
    EXPECT_FALSE(fs::exists(upper + "/zelvo")) << "check mode wrote /etc";

    ProgramResult real = o.playbook("office.yml", false);
    ASSERT_EQ(real.status, 0) << real.out << real.err;
    EXPECT_TRUE(host_file_exists(o.at("share/ZELVO/ZELVO.EXE")));
    struct stat st {};
    ASSERT_EQ(stat((upper + "/zelvo/trusted-keys/publisher.pub").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(read_host_file(upper + "/zelvo/trusted-keys/publisher.pub"), read_host_file(keys.pub));
    EXPECT_FALSE(fs::exists("/etc/zelvo/trusted-keys/publisher.pub")) << "the machine's /etc is as it was";

    // The kit changed since it was signed (its installed program on
    // diskette 1): the plan refuses it, and the host fails with that line,
    // the drives as they were.
    TreeState before = o.everything();
    std::string program = o.kit + "/DISK1/ZELVO.EXE";
    ASSERT_TRUE(host_file_exists(program));
    std::string bytes = read_host_file(program);
    bytes[bytes.size() / 2] ^= 1;
    write_host_file(program, bytes);
    ProgramResult refused = o.playbook("office.yml", false);
    EXPECT_NE(refused.status, 0) << refused.out;
    EXPECT_EQ(recap_of(refused.out, "server").failed, 1) << refused.out;
    EXPECT_NE(refused.out.find("the kit is refused: A:\\\\ZELVO.EXE differs from SIGNED.LST"), std::string::npos)
        << refused.out;
    EXPECT_EQ(tree_differences(before, o.everything()), "");
}

}  // namespace

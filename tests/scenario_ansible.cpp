// The example playbook (examples/ansible) run by Debian's ansible-core on
// three local hosts: a file server sharing its folder as drive F:, and two
// workstations with their own C: that map the server's folder as F: (one
// of them copies the kit, the others read it where it lies). Check mode
// first (each host's plan shown, nothing written), then for real (the
// server first, then the workstations one after another; all installed,
// each with its state file and support log), then again (no host changes).
// A host whose installation would fail is failed with the installer's
// line before anything is written. Ansible's own files stay in the test's
// folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/install_scenario.h"
#include "tests/support/run_program.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/tree_state.h"

namespace fs = std::filesystem;

namespace {

const char* kPlaybook = "/examples/ansible/site.yml";

struct Recap {
    int ok = -1, changed = -1, failed = -1;
};

// The PLAY RECAP line of `host`.
Recap recap_of(const std::string& out, const std::string& host) {
    std::smatch m;
    std::regex line("\n" + host + R"( +: ok=(\d+) +changed=(\d+) +unreachable=\d+ +failed=(\d+))");
    Recap r;
    if (std::regex_search(out, m, line)) r = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
    return r;
}

class Playbook : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/ansible-playbook")) GTEST_SKIP() << "ansible-core is not installed";
        ASSERT_TRUE(s.create("ansible"));
        s.payload("top/TOP.TXT", "top");
        s.payload("top/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("top/PATHS.DBF", paths_table("2026", "12", "F:\\ZELVO"));
        s.payload("top/ZELVO.COM", "command");
        s.payload("data/DATA.TXT", "data");
        s.payload("buf/BUF.TXT", "buf");
        s.payload("SERVER.ID", "server");
        std::string why;
        ASSERT_TRUE(s.build(kNetworkKitManifest, &why)) << why;
        for (const char* dir : {"share", "server/c", "ws1/c", "ws2/c", "ws3/c", "ansible/home", "ansible/local",
                                "ansible/remote", "tmp"})
            fs::create_directories(at(dir));
        write_host_file(at("ansible/ansible.cfg"), "[defaults]\n"
                                                   "roles_path = " TEST_SOURCE_DIR "/examples/ansible/roles\n"
                                                   "retry_files_enabled = False\n"
                                                   "nocows = 1\n"
                                                   "[connection]\n"
                                                   "pipelining = True\n");
        write_host_file(at("office.yml"), office());
    }
    void TearDown() override { s.remove(); }

    std::string at(const std::string& rel) const { return s.kit.dir + "/" + rel; }

    std::string host_line(const std::string& name, const std::string& station, const std::string& more = "") const {
        return "        " + name + ": {zelvo_station: " + station + ", zelvo_drives: {C: " + at(name + "/c") +
               ", F: " + at("share") + "}, zelvo_state_dir: " + at(name + "/state") + more + "}\n";
    }
    std::string inventory(const std::string& groups) const {
        return "all:\n"
               "  vars:\n"
               "    ansible_connection: local\n"
               "    ansible_python_interpreter: /usr/bin/python3\n"
               "    zelvo_kit_dir: " + s.kit.dir + "/kit\n"
               "    zelvo_target: F:\\ZELVO\n"
               "    zelvo_options: [--clock, \"" + kScenarioClock + "\"]\n"
               "  children:\n" + groups;
    }
    std::string office() const {
        return inventory("    zelvo_server:\n      hosts:\n" + host_line("server", "server") +
                         "    zelvo_workstations:\n      hosts:\n" + host_line("ws1", "workstation") +
                         host_line("ws2", "workstation",
                                   ", zelvo_kit_copy: true, zelvo_kit_source: " + s.kit.dir + "/kit, zelvo_kit_dir: " +
                                       at("ws2/kit")));
    }

    ProgramResult playbook(const std::string& inventory_file, bool check) {
        std::vector<std::string> args = {"ANSIBLE_CONFIG=" + at("ansible/ansible.cfg"),
                                         "ANSIBLE_HOME=" + at("ansible/home"),
                                         "ANSIBLE_LOCAL_TEMP=" + at("ansible/local"),
                                         "ANSIBLE_REMOTE_TEMP=" + at("ansible/remote"),
                                         "ANSIBLE_NOCOLOR=1",
                                         "TMPDIR=" + at("tmp"),
                                         "/usr/bin/ansible-playbook",
                                         "-i",
                                         at(inventory_file),
                                         std::string(TEST_SOURCE_DIR) + kPlaybook};
        if (check) args.push_back("--check");
        return run_program("/usr/bin/env", args, s.kit.dir, "", 300);
    }

    // Every tree a run may change: the drives, the state folders, ws2's copy of the kit.
    TreeState everything() const {
        TreeState all;
        for (const char* dir : {"share", "server", "ws1", "ws2", "ws3"})
            for (const auto& [path, e] : tree_state(at(dir))) all[std::string(dir) + "/" + path] = e;
        return all;
    }

    InstallScenario s;
};

TEST_F(Playbook, CheckModeShowsThePlansThenTheOfficeIsInstalledOnceAndThenLeftAlone) {
    TreeState empty = everything();

    // Check mode: each host's plan, nothing written anywhere.
    ProgramResult check = playbook("office.yml", true);
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    for (const char* host : {"server", "ws1", "ws2"}) {
        Recap r = recap_of(check.out, host);
        EXPECT_EQ(r.failed, 0) << host << check.out;
        EXPECT_GT(r.changed, 0) << host << " would change" << check.out;
    }
    EXPECT_NE(check.out.find("\"installed, status 0\""), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\"create file F:\\\\ZELVO\\\\TOP.TXT (3 bytes)\""), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\"C:\\\\CONFIG.SYS: (added) -> FILES=120\""), std::string::npos) << check.out;
    EXPECT_EQ(tree_differences(empty, everything()), "") << "check mode wrote something";

    // For real: the server first, then one workstation after the other.
    ProgramResult real = playbook("office.yml", false);
    ASSERT_EQ(real.status, 0) << real.out << real.err;
    for (const char* host : {"server", "ws1", "ws2"}) {
        Recap r = recap_of(real.out, host);
        EXPECT_EQ(r.failed, 0) << host << real.out;
        EXPECT_GT(r.changed, 0) << host << real.out;
        EXPECT_NE(read_host_file(at(std::string(host) + "/state/state.json")).find("\"digest\": "), std::string::npos);
        std::string log = read_host_file(at(std::string(host) + "/state/install.log"));
        EXPECT_NE(log.find("the run ended with exit status 0 (installed)"), std::string::npos) << host << log;
        EXPECT_NE(read_host_file(at(std::string(host) + "/c/CONFIG.SYS")).find("FILES=120"), std::string::npos) << host;
    }
    std::size_t server_play = real.out.find("PLAY [The file server]");
    std::size_t workstations = real.out.find("PLAY [The workstations, one after another]");
    EXPECT_LT(server_play, workstations);
    EXPECT_LT(real.out.rfind("[ws1]"), real.out.find("[ws2]")) << "ws2 waits until ws1 is done";
    EXPECT_EQ(read_host_file(at("share/ZELVO/TOP.TXT")), "top");
    EXPECT_EQ(read_host_file(at("share/ZELVO/STAND55B.DBF")).substr(169, 3), "CRC");
    EXPECT_EQ(read_host_file(at("share/ZELVO/VERSION")), "65") << "the workstations updated it";
    EXPECT_TRUE(host_file_exists(at("ws2/kit/DISK1/START.EXE"))) << "ws2 copied the kit";
    EXPECT_TRUE(fs::is_empty(at("tmp"))) << "the role's work folders go";

    // Again: every digest matches, nothing changes.
    TreeState installed = everything();
    ProgramResult again = playbook("office.yml", false);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    for (const char* host : {"server", "ws1", "ws2"}) {
        Recap r = recap_of(again.out, host);
        EXPECT_EQ(r.changed, 0) << host << again.out;
        EXPECT_EQ(r.failed, 0) << host << again.out;
    }
    EXPECT_EQ(tree_differences(installed, everything()), "");

    // A workstation whose target drive is not mapped: its plan fails the
    // host with the installer's line, and nothing is written on it.
    write_host_file(at("bad.yml"),
                    inventory("    zelvo_workstations:\n      hosts:\n" +
                              host_line("ws3", "workstation", ", zelvo_target: G:\\ZELVO")));
    ProgramResult bad = playbook("bad.yml", false);
    EXPECT_NE(bad.status, 0) << bad.out;
    EXPECT_EQ(recap_of(bad.out, "ws3").failed, 1) << bad.out;
    EXPECT_NE(bad.out.find("fatal: [ws3]: FAILED!"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("target: 'G:\\\\ZELVO': НЕТ ТАКОГО ДИСКА"), std::string::npos) << bad.out;
    EXPECT_TRUE(fs::is_empty(at("ws3/c")));
    EXPECT_FALSE(fs::exists(at("ws3/state")));
}

}  // namespace

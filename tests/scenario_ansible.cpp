// The example playbook (examples/ansible) run by Debian's ansible-core on
// three local hosts with the network sample kit of examples/ as shipped: a
// file server sharing its folder as drive F:, and two workstations with
// their own C: that map the server's folder as F: (one of them copies the
// kit, from a copy whose diskette folders are in lower case). Check mode
// first (each host's plan shown, nothing written), then for real (the
// server first, then the workstations, whose real runs never overlap; all
// installed, each with its state file and support log), then again (no
// host changes), then with one workstation's C: emptied by hand (that one
// is installed again). A host whose installation would fail, or whose kit
// lacks a diskette, is failed with the reason before anything is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/office_playbook.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

class Playbook : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/ansible-playbook")) GTEST_SKIP() << "ansible-core is not installed";
        std::string why;
        ASSERT_TRUE(o.set_up({"server", "ws1", "ws2", "ws3"}, &why)) << why;
        // ws2's kit: a copy on the controller whose folders are disk1, disk2.
        fs::create_directories(o.at("lower"));
        for (const auto& e : fs::directory_iterator(o.kit)) {
            std::string name = e.path().filename().string();
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            fs::copy(e.path(), o.at("lower/" + name), fs::copy_options::recursive);
        }
        write_host_file(o.at("office.yml"),
                        o.inventory("    zelvo_server:\n      hosts:\n" + o.host_line("server", "server") +
                                    "    zelvo_workstations:\n      hosts:\n" + o.host_line("ws1", "workstation") +
                                    o.host_line("ws2", "workstation",
                                                "zelvo_kit_copy: true, zelvo_kit_source: " + o.at("lower") +
                                                    ", zelvo_kit_dir: " + o.at("ws2/kit"))));
    }
    void TearDown() override { o.tear_down(); }

    // The moments each host's support log says its real run started and
    // ended ("2026-12-21 10:30:03.652  ..." lines): one real run at a time.
    static std::pair<std::string, std::string> run_span(const std::string& log) {
        std::regex stamp(R"((\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) )");
        std::sregex_iterator it(log.begin(), log.end(), stamp), end;
        std::string first, last;
        for (; it != end; ++it) {
            if (first.empty()) first = (*it)[1];
            last = (*it)[1];
        }
        return {first, last};
    }

    OfficePlaybook o;
};

TEST_F(Playbook, CheckModeShowsThePlansThenTheOfficeIsInstalledOnceAndThenLeftAlone) {
    TreeState empty = o.everything();

    // Check mode: each host's plan, nothing written anywhere; a
    // workstation's plan says that it is made against F: as it is now.
    ProgramResult check = o.playbook("office.yml", true);
    ASSERT_EQ(check.status, 0) << check.out << check.err;
    for (const char* host : {"server", "ws1", "ws2"}) {
        Recap r = recap_of(check.out, host);
        EXPECT_EQ(r.failed, 0) << host << check.out;
        EXPECT_GT(r.changed, 0) << host << " would change" << check.out;
    }
    EXPECT_NE(check.out.find("\"installed, status 0\""), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\"create file F:\\\\ZELVO\\\\ZELVO.EXE (3211 bytes)\""), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("\"C:\\\\CONFIG.SYS: (added) -> FILES=120\""), std::string::npos) << check.out;
    EXPECT_EQ(count_of(check.out, "planned against the shared drive as it is now"), 2) << check.out;
    EXPECT_EQ(tree_differences(empty, o.everything()), "") << "check mode wrote something";

    // For real: the server first, then the workstations, one real run at a time.
    ProgramResult real = o.playbook("office.yml", false);
    ASSERT_EQ(real.status, 0) << real.out << real.err;
    std::vector<std::pair<std::string, std::string>> spans;
    for (const char* host : {"server", "ws1", "ws2"}) {
        Recap r = recap_of(real.out, host);
        EXPECT_EQ(r.failed, 0) << host << real.out;
        EXPECT_GT(r.changed, 0) << host << real.out;
        std::string state = read_host_file(o.at(std::string(host) + "/state/state.json"));
        EXPECT_NE(state.find("\"digest\": "), std::string::npos) << state;
        // Confirmed by the installation's receipt: the server's in its root,
        // a workstation's in its own C:.
        EXPECT_TRUE(host_file_exists(o.at(std::string(host) == "server" ? "share/ZELVO/INS_LIST.$$$"
                                                                         : std::string(host) + "/c/INS_LIST.$$$")))
            << host;
        std::string log = read_host_file(o.at(std::string(host) + "/state/install.log"));
        EXPECT_NE(log.find("the run ended with exit status 0 (installed)"), std::string::npos) << host << log;
        spans.push_back(run_span(log));
        EXPECT_NE(read_host_file(o.at(std::string(host) + "/c/CONFIG.SYS")).find("FILES=120"), std::string::npos)
            << host;
    }
    EXPECT_LT(real.out.find("PLAY [The file server]"), real.out.find("PLAY [The workstations]"));
    for (std::size_t i = 1; i < spans.size(); ++i)
        for (std::size_t k = 0; k < i; ++k)
            EXPECT_TRUE(spans[i].first > spans[k].second || spans[k].first > spans[i].second)
                << "two real runs at once: " << spans[i].first << "-" << spans[i].second << " and "
                << spans[k].first << "-" << spans[k].second;
    EXPECT_EQ(read_host_file(o.at("share/ZELVO/STAND55B.DBF")).substr(169, 3), "CRC");
    EXPECT_EQ(read_host_file(o.at("share/ZELVO/VERSION")), "65") << "the workstations updated it";
    EXPECT_TRUE(host_file_exists(o.at("ws2/kit/disk1/START.EXE"))) << "ws2 copied the kit";
    EXPECT_TRUE(fs::is_empty(o.at("tmp"))) << "the role's work folders go";

    // Again: every digest matches, nothing changes.
    TreeState installed = o.everything();
    ProgramResult again = o.playbook("office.yml", false);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    for (const char* host : {"server", "ws1", "ws2"}) {
        Recap r = recap_of(again.out, host);
        EXPECT_EQ(r.changed, 0) << host << again.out;
        EXPECT_EQ(r.failed, 0) << host << again.out;
    }
    EXPECT_EQ(tree_differences(installed, o.everything()), "");

    // ws1's C: emptied by hand: its state file no longer holds, and it is
    // installed again; the others are left alone.
    fs::remove_all(o.at("ws1/c"));
    fs::create_directories(o.at("ws1/c"));
    ProgramResult emptied = o.playbook("office.yml", false);
    ASSERT_EQ(emptied.status, 0) << emptied.out << emptied.err;
    EXPECT_GT(recap_of(emptied.out, "ws1").changed, 0) << emptied.out;
    EXPECT_EQ(recap_of(emptied.out, "server").changed, 0) << emptied.out;
    EXPECT_EQ(recap_of(emptied.out, "ws2").changed, 0) << emptied.out;
    EXPECT_NE(read_host_file(o.at("ws1/c/CONFIG.SYS")).find("FILES=120"), std::string::npos);
}

// A host that cannot install fails with the reason, and nothing is
// written on it: a target drive it does not map (the installer's line),
// a kit without its second diskette, a kit without the installer (the
// role's assert names what is missing). A server that fails so stops the
// workstations.
TEST_F(Playbook, AHostThatCannotInstallFailsWithTheReasonBeforeAnythingIsWritten) {
    for (const char* dir : {"one-disk", "no-start"}) fs::create_directories(o.at(dir));
    fs::copy(o.kit + "/DISK1", o.at("one-disk/DISK1"), fs::copy_options::recursive);
    fs::copy(o.kit + "/DISK2", o.at("one-disk/DISK3"), fs::copy_options::recursive);
    fs::copy(o.kit + "/DISK2", o.at("no-start/Disk2"), fs::copy_options::recursive);
    fs::create_directories(o.at("no-start/Disk1"));
    struct Case {
        std::string more;
        std::string reason;
    } cases[] = {
        {"zelvo_target: G:\\ZELVO", "target: 'G:\\\\ZELVO': НЕТ ТАКОГО ДИСКА"},
        {"zelvo_kit_dir: " + o.at("one-disk"), "lacks DISK2 (it has DISK1, DISK3)"},
        {"zelvo_kit_dir: " + o.at("no-start"), "no START.EXE in " + o.at("no-start/Disk1")},
    };
    for (const Case& c : cases) {
        write_host_file(o.at("bad.yml"), o.inventory("    zelvo_workstations:\n      hosts:\n" +
                                                     o.host_line("ws3", "workstation", c.more)));
        ProgramResult bad = o.playbook("bad.yml", false);
        EXPECT_NE(bad.status, 0) << bad.out;
        EXPECT_EQ(recap_of(bad.out, "ws3").failed, 1) << bad.out;
        EXPECT_NE(bad.out.find("fatal: [ws3]: FAILED!"), std::string::npos) << bad.out;
        EXPECT_NE(bad.out.find(c.reason), std::string::npos) << c.reason << "\n" << bad.out;
        EXPECT_TRUE(fs::is_empty(o.at("ws3/c"))) << c.more;
        EXPECT_FALSE(fs::exists(o.at("ws3/state"))) << c.more;
        EXPECT_TRUE(fs::is_empty(o.at("share"))) << c.more;
    }

    // A server that fails stops the playbook before any workstation.
    write_host_file(o.at("bad.yml"),
                    o.inventory("    zelvo_server:\n      hosts:\n" +
                                o.host_line("server", "server", "zelvo_target: G:\\ZELVO") +
                                "    zelvo_workstations:\n      hosts:\n" + o.host_line("ws3", "workstation")));
    ProgramResult bad = o.playbook("bad.yml", false);
    EXPECT_NE(bad.status, 0) << bad.out;
    EXPECT_EQ(recap_of(bad.out, "server").failed, 1) << bad.out;
    EXPECT_EQ(bad.out.find("[ws3]"), std::string::npos) << "no workstation task ran\n" << bad.out;
    EXPECT_TRUE(fs::is_empty(o.at("ws3/c")));
}

}  // namespace

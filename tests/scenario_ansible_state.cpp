// The example role's zelvo_state on three local hosts (a file server and
// two workstations sharing its folder as F:): present installs, absent
// uninstalls, each a single change per host, and a further present
// changes nothing; verified fails a host whose installation was damaged
// by hand, naming the file, and present then repairs that host alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/office_playbook.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

class PlaybookState : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/ansible-playbook")) GTEST_SKIP() << "ansible-core is not installed";
        std::string why;
        ASSERT_TRUE(o.set_up({"server", "ws1", "ws2"}, &why)) << why;
        write_host_file(o.at("office.yml"), o.office("server", {"ws1", "ws2"}));
    }
    void TearDown() override { o.tear_down(); }

    ProgramResult play(const char* state, bool check = false) {
        return o.playbook("office.yml", check, "", {"-e", std::string("zelvo_state=") + state});
    }
    void expect_changed(const ProgramResult& r, int server, int ws1, int ws2, const char* what) {
        for (const auto& [host, changed] : {std::pair<const char*, int>{"server", server}, {"ws1", ws1}, {"ws2", ws2}}) {
            Recap recap = recap_of(r.out, host);
            EXPECT_EQ(recap.failed, 0) << what << ": " << host << r.out;
            EXPECT_EQ(recap.changed, changed) << what << ": " << host << r.out;
        }
    }

    OfficePlaybook o;
};

TEST_F(PlaybookState, AbsentThenPresentIsOneChangeEachAndThenNone) {
    ProgramResult r = play("present");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = play("absent", true);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("uninstalled, status 0"), std::string::npos) << "check mode shows each plan" << r.out;
    EXPECT_TRUE(host_file_exists(o.at("ws1/c/INS_LIST.$$$"))) << "check mode removed nothing";

    r = play("absent");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_changed(r, 1, 1, 1, "absent");
    EXPECT_FALSE(host_file_exists(o.at("share/ZELVO/INS_LIST.$$$")));
    EXPECT_FALSE(host_file_exists(o.at("ws1/c/INS_LIST.$$$")));
    EXPECT_FALSE(host_file_exists(o.at("ws1/state/state.json")));
    EXPECT_EQ(read_host_file(o.at("ws1/c/CONFIG.SYS")).find("FILES=120"), std::string::npos) << "set back";

    r = play("present");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_changed(r, 1, 1, 1, "present after absent");
    r = play("present");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_changed(r, 0, 0, 0, "present again");
    r = play("absent");
    ASSERT_EQ(r.status, 0);
    r = play("absent");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_changed(r, 0, 0, 0, "absent again: nothing to uninstall");
}

TEST_F(PlaybookState, VerifiedFailsADamagedHostAndPresentRepairsIt) {
    ProgramResult r = play("present");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    r = play("verified");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_changed(r, 0, 0, 0, "verified");

    // A form that only the server installed (the workstations leave its
    // month directory to the server), removed by hand.
    const std::string form = o.at("share/ZELVO/M05/PLAT.FRM");
    const std::string content = read_host_file(form);
    ASSERT_FALSE(content.empty());
    fs::remove(form);
    r = play("verified");
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(recap_of(r.out, "server").failed, 1) << r.out;
    EXPECT_NE(r.out.find("missing F:\\\\ZELVO\\\\M05\\\\PLAT.FRM"), std::string::npos) << r.out;

    r = play("present", true);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("repaired, status 0"), std::string::npos) << "the repair's plan" << r.out;
    EXPECT_FALSE(host_file_exists(form)) << "check mode repaired nothing";
    r = play("present");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expect_changed(r, 1, 0, 0, "present repairs the server alone");
    EXPECT_EQ(read_host_file(form), content);
    r = play("verified");
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace

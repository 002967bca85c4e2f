// The example playbook on an office of 20 local hosts: a file server and
// 19 workstations over one shared F:, with ten forks, installing the
// network sample kit of examples/ as shipped. All are installed (and the
// time against the same playbook with "serial: 1" on the workstations,
// run in turn on a fresh office, is reported); a second run changes
// nothing; a workstation killed during its real run fails, and the next
// playbook run undoes what it left and installs it (and another that
// installs in that run waits for it, each host with a key of its own); a
// host whose C: is
// emptied by hand is installed again. Minutes of work: the sweep label.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/office_playbook.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

const char* kForks = "10";

class OfficeOfTwenty : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/ansible-playbook")) GTEST_SKIP() << "ansible-core is not installed";
        std::vector<std::string> hosts = {"server"};
        for (int i = 1; i <= 19; ++i) {
            char name[8];
            std::snprintf(name, sizeof name, "ws%02d", i);
            workstations.push_back(name);
            hosts.push_back(name);
        }
        std::string why;
        ASSERT_TRUE(o.set_up(hosts, &why)) << why;
        write_host_file(o.at("office.yml"), o.office("server", workstations));
        // The same playbook with the workstations one after another, whole.
        std::string site = read_host_file(TEST_SOURCE_DIR "/examples/ansible/site.yml");
        const std::string play = "  hosts: zelvo_workstations\n";
        std::size_t at = site.find(play);
        ASSERT_NE(at, std::string::npos);
        site.insert(at + play.size(), "  serial: 1\n");
        write_host_file(o.at("serial-site.yml"), site);
    }
    void TearDown() override { o.tear_down(); }

    // Every host's drive and state as before a first installation.
    void fresh_office() {
        for (const std::string& h : o.hosts) {
            fs::remove_all(o.at(h));
            fs::create_directories(o.at(h + "/c"));
        }
        fs::remove_all(o.at("share"));
        fs::create_directories(o.at("share"));
    }

    // The playbook, and how long it took (seconds).
    ProgramResult timed(const std::string& inventory, const std::string& site, double* seconds) {
        auto start = std::chrono::steady_clock::now();
        ProgramResult r = o.playbook(inventory, false, site, {"-f", kForks}, 900);
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return r;
    }

    void expect_all_installed(const ProgramResult& r, const std::string& what) {
        for (const std::string& h : o.hosts) {
            Recap recap = recap_of(r.out, h);
            EXPECT_EQ(recap.failed, 0) << what << " " << h;
            EXPECT_GT(recap.changed, 0) << what << " " << h;
            EXPECT_NE(read_host_file(o.at(h + "/c/CONFIG.SYS")).find("FILES=120"), std::string::npos) << what << h;
        }
    }

    OfficePlaybook o;
    std::vector<std::string> workstations;
};

TEST_F(OfficeOfTwenty, InstallsSideBySideLeavesAloneHealsAKilledWorkstationAndInstallsAnEmptiedOneAgain) {
    // "serial: 1" and the shipped playbook in turn, each on a fresh office.
    std::vector<double> serial, throttled;
    ProgramResult r;
    for (int round = 0; round < 2; ++round) {
        double t = 0;
        fresh_office();
        r = timed("office.yml", o.at("serial-site.yml"), &t);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        expect_all_installed(r, "serial: 1");
        serial.push_back(t);
        fresh_office();
        r = timed("office.yml", "", &t);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        expect_all_installed(r, "shipped");
        throttled.push_back(t);
    }
    std::string times = "20 hosts, -f " + std::string(kForks) + ": the shipped playbook " +
                        std::to_string(throttled[0]) + " s and " + std::to_string(throttled[1]) +
                        " s, with serial: 1 " + std::to_string(serial[0]) + " s and " + std::to_string(serial[1]) +
                        " s; the ratio " +
                        std::to_string((throttled[0] + throttled[1]) / (serial[0] + serial[1]));
    std::printf("%s\n", times.c_str());
    RecordProperty("times", times);
    EXPECT_EQ(read_host_file(o.at("share/ZELVO/VERSION")), "65");

    // Again: nothing changes.
    TreeState installed = o.everything();
    double again_s = 0;
    ProgramResult again = timed("office.yml", "", &again_s);
    ASSERT_EQ(again.status, 0) << again.out << again.err;
    for (const std::string& h : o.hosts) EXPECT_EQ(recap_of(again.out, h).changed, 0) << h << again.out;
    EXPECT_EQ(tree_differences(installed, o.everything()), "");
    std::printf("a second run: %f s\n", again_s);

    // ws07 installs another kit (one with a large file) and is killed
    // outright once its real run has opened its journal on F:.
    std::string slow = o.at("slow-kit");
    std::string manifest = read_host_file(TEST_SOURCE_DIR "/examples/zelvo/network.manifest");
    for (std::size_t at = 0; (at = manifest.find(" payload/", at)) != std::string::npos; at += 9)
        manifest.replace(at, 9, " " TEST_SOURCE_DIR "/examples/zelvo/payload/");
    manifest.replace(manifest.find("payload  BASE.DAT"), 0, "payload  BIG.BIN      file    " + o.at("BIG.BIN") + "\n");
    manifest.replace(manifest.find("    file         zelvo.com keep"), 0, "    file         big.bin keep\n");
    write_host_file(o.at("BIG.BIN"), "large later");
    write_host_file(o.at("slow.manifest"), manifest);
    ProgramResult built = run_program(mkkit_binary(), {o.at("slow.manifest"), slow});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    ASSERT_EQ(::truncate((slow + "/DISK1/BIG.BIN").c_str(), 256 << 20), 0);
    std::string office = read_host_file(o.at("office.yml"));
    std::string ws07 = o.host_line("ws07", "workstation");
    std::size_t line = office.find(ws07);
    ASSERT_NE(line, std::string::npos);
    office.replace(line, ws07.size(), o.host_line("ws07", "workstation", "zelvo_kit_dir: " + slow));
    write_host_file(o.at("slow.yml"), office);

    std::atomic<bool> watching{true}, killed{false};
    std::thread killer([&] {
        std::string journal = o.at("share/INS_JRNL.$$$");
        while (watching && !killed) {
            for (int pid : processes_with(slow + "/DISK1/START.EXE")) {
                std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
                std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                struct stat st {};
                if (cmdline.find("--answers") == std::string::npos || cmdline.find("--dry-run") != std::string::npos ||
                    cmdline.find("--recover") != std::string::npos || ::stat(journal.c_str(), &st) != 0)
                    continue;
                ::kill(pid, SIGKILL);
                killed = true;
            }
            usleep(500);
        }
    });
    // ws08, whose state file is lost, installs after ws07 in the same run:
    // it meets ws07's journal, which only ws07 can undo, and fails at once
    // with the line that names ws07, without waiting for it.
    fs::remove(o.at("ws08/state/state.json"));
    double t = 0;
    ProgramResult cut = timed("slow.yml", "", &t);
    watching = false;
    killer.join();
    ASSERT_TRUE(killed) << cut.out;
    EXPECT_NE(cut.status, 0);
    EXPECT_EQ(recap_of(cut.out, "ws07").failed, 1) << cut.out;
    EXPECT_EQ(recap_of(cut.out, "ws08").failed, 1) << cut.out;
    EXPECT_NE(cut.out.find("holds an unfinished change of host"), std::string::npos) << cut.out;
    EXPECT_EQ(cut.out.find("FAILED - RETRYING: [ws08]"), std::string::npos) << "not tried again\n" << cut.out;
    std::string ws08_log = read_host_file(o.at("ws08/state/install.log"));
    EXPECT_NE(ws08_log.find("holds an unfinished change of host"), std::string::npos) << ws08_log;
    EXPECT_EQ(ws08_log.find("waiting"), std::string::npos) << ws08_log;
    EXPECT_TRUE(host_file_exists(o.at("share/INS_JRNL.$$$"))) << "the killed run left its journal";

    // The next playbook run undoes what ws07's killed run left and installs
    // it. ws03, whose state file is lost, installs in the same run: its
    // recovery meets ws07's journal on F:, which only ws07 can undo, and
    // goes on once ws07 has.
    fs::remove(o.at("ws03/state/state.json"));
    ProgramResult healed = timed("slow.yml", "", &t);
    ASSERT_EQ(healed.status, 0) << healed.out << healed.err;
    for (const char* h : {"ws07", "ws03", "ws08"}) {
        EXPECT_EQ(recap_of(healed.out, h).failed, 0) << h << healed.out;
        EXPECT_GT(recap_of(healed.out, h).changed, 0) << h << healed.out;
    }
    EXPECT_NE(healed.out.find("held an installation that did not finish: it is undone"), std::string::npos)
        << healed.out;
    EXPECT_FALSE(host_file_exists(o.at("share/INS_JRNL.$$$")));
    for (const std::string& h : o.hosts) {
        if (h == "ws07" || h == "ws03" || h == "ws08") continue;
        EXPECT_EQ(recap_of(healed.out, h).changed, 0) << h << healed.out;
    }

    // ws11's C: emptied by hand: installed again, the others left alone.
    fs::remove_all(o.at("ws11/c"));
    fs::create_directories(o.at("ws11/c"));
    ProgramResult emptied = timed("slow.yml", "", &t);
    ASSERT_EQ(emptied.status, 0) << emptied.out << emptied.err;
    for (const std::string& h : o.hosts)
        EXPECT_EQ(recap_of(emptied.out, h).changed > 0, h == "ws11") << h << emptied.out;
    EXPECT_NE(read_host_file(o.at("ws11/c/CONFIG.SYS")).find("FILES=120"), std::string::npos);
}

}  // namespace

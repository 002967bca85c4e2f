// The office rollout of examples/ansible: the shipped playbook, whose
// workstations plan side by side and take their real runs one at a time,
// against the same playbook with "serial: 1" on the workstations, each on
// a fresh office of local hosts (a server and its workstations over one
// shared F:, the network sample kit of examples/), in turn A B A B, with
// the same forks. Then the shipped playbook again over the installed
// office, where nothing is left to do, against its first run.
//   bench_rollout [--rounds N] SOURCE-DIR [HOSTS [FORKS]]
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/paired_runs.h"
#include "tests/support/run_program.h"

namespace {

struct Office {
    std::string work, source, forks;
    std::vector<std::string> hosts;  // the server first

    std::string at(const std::string& rel) const { return work + "/" + rel; }

    std::string host_line(const std::string& name, const std::string& station) const {
        return "        " + name + ": {zelvo_station: " + station + ", zelvo_drives: {C: " + at(name + "/c") +
               ", F: " + at("share") + "}, zelvo_state_dir: " + at(name + "/state") + "}\n";
    }

    // The kit, the inventory, Ansible's settings and the serial playbook.
    bool make() {
        ProgramResult built = run_program(mkkit_binary(), {source + "/examples/zelvo/network.manifest", at("kit")});
        if (built.status != 0) {
            std::fprintf(stderr, "bench_rollout: mkkit: %s%s", built.out.c_str(), built.err.c_str());
            return false;
        }
        std::string inventory = "all:\n  vars:\n    ansible_connection: local\n"
                                "    ansible_python_interpreter: /usr/bin/python3\n"
                                "    zelvo_kit_dir: " + at("kit") + "\n    zelvo_target: F:\\ZELVO\n"
                                "  children:\n    zelvo_server:\n      hosts:\n" + host_line(hosts[0], "server") +
                                "    zelvo_workstations:\n      hosts:\n";
        for (std::size_t i = 1; i < hosts.size(); ++i) inventory += host_line(hosts[i], "workstation");
        write_host_file(at("office.yml"), inventory);
        write_host_file(at("ansible.cfg"), "[defaults]\nroles_path = " + source +
                                               "/examples/ansible/roles\nretry_files_enabled = False\n"
                                               "[connection]\npipelining = True\n");
        std::string site = read_host_file(source + "/examples/ansible/site.yml");
        const std::string play = "  hosts: zelvo_workstations\n";
        std::size_t place = site.find(play);
        if (place == std::string::npos) return false;
        site.insert(place + play.size(), "  serial: 1\n");
        write_host_file(at("serial-site.yml"), site);
        return true;
    }

    // Every host's drive and state, and the share, as before a first installation.
    void fresh() const {
        for (const std::string& h : hosts) {
            remove_tree_host(at(h));
            mkdir(at(h).c_str(), 0755);
            mkdir(at(h + "/c").c_str(), 0755);
        }
        remove_tree_host(at("share"));
        mkdir(at("share").c_str(), 0755);
        for (const char* dir : {"home", "tmp"}) mkdir(at(dir).c_str(), 0755);
    }

    Measured playbook(const std::string& site) const {
        return run_programs({{"/usr/bin/env", "ANSIBLE_CONFIG=" + at("ansible.cfg"), "ANSIBLE_HOME=" + at("home"),
                              "ANSIBLE_LOCAL_TEMP=" + at("home/local"), "ANSIBLE_REMOTE_TEMP=" + at("home/remote"),
                              "TMPDIR=" + at("tmp"), "/usr/bin/ansible-playbook", "-i", at("office.yml"), "-f", forks,
                              site}});
    }
};

}  // namespace

int main(int argc, char** argv) {
    PairOptions options = pair_options(&argc, argv, 3);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_rollout [--rounds N] SOURCE-DIR [HOSTS [FORKS]]\n");
        return 2;
    }
    if (access("/usr/bin/ansible-playbook", X_OK) != 0) {
        std::printf("the office rollout: skipped, ansible-core is not installed\n");
        return 0;
    }
    Office office;
    office.source = argv[1];
    int hosts = argc > 2 ? std::max(2, std::atoi(argv[2])) : 20;
    office.forks = argc > 3 ? argv[3] : "10";
    office.work = make_temp_dir("bench-rollout");
    office.hosts.push_back("server");
    for (int i = 1; i < hosts; ++i) office.hosts.push_back("ws" + std::to_string(i));
    if (!office.make()) return 1;

    std::string shipped = office.source + "/examples/ansible/site.yml";
    Side side_by_side{"shipped (throttled real runs)", [&] { office.fresh(); }, [&] { return office.playbook(shipped); }};
    Side serial{"serial: 1 on the workstations", [&] { office.fresh(); },
                [&] { return office.playbook(office.at("serial-site.yml")); }};
    PairOutcome o = run_pair(options.rounds, side_by_side, serial, office.work);
    if (!o.ok) {
        remove_tree_host(office.work);
        return 1;
    }
    report_pair("the office rollout, " + std::to_string(hosts) + " hosts, -f " + office.forks +
                    ", a fresh office each run (peak: the largest single process)",
                side_by_side, serial, o);

    // Over the installed office: every host left alone, against installing it.
    Side again{"shipped, over the installed office", nullptr, [&] { return office.playbook(shipped); }};
    Side first{"shipped, on a fresh office", [&] { office.fresh(); }, [&] { return office.playbook(shipped); }};
    PairOutcome o2 = run_pair(options.rounds, first, again, office.work);
    remove_tree_host(office.work);
    if (!o2.ok) return 1;
    report_pair("a second run of the playbook, where nothing is left to do", again, first,
                PairOutcome{o2.b, o2.a, true});
    return 0;
}

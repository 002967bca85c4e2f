// Test support: the example playbook on local hosts of an office.
#include "tests/support/office_playbook.h"

#include <filesystem>
#include <regex>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

// Builds the sample network kit, gives each host a folder of its own beside one shared folder,
// composes inventories that point at them, and runs ansible-playbook through env. set_up() has to
// succeed first: inventory() names the kit it built, and everything() walks the hosts it recorded.
// The inventory methods only return text; the caller saves it under the test's folder and passes
// that relative name to playbook(). Afterwards recap_of() takes a host's counts from the output,
// and everything() gives a snapshot to compare with an earlier one.
Recap recap_of(const std::string& out, const std::string& host) {
    std::smatch m;
    // The leading newline ties the name to the start of a line, so "ws1" is not found inside
    // "aws1". The unreachable count is matched but not kept: ok=5, changed=2, unreachable=0,
    // failed=1 gives {5, 2, 1}.
    std::regex line("\n" + host + R"( +: ok=(\d+) +changed=(\d+) +unreachable=\d+ +failed=(\d+))");
    Recap r;
    if (std::regex_search(out, m, line)) r = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
    return r;
}

bool OfficePlaybook::set_up(const std::vector<std::string>& names, std::string* why) {
    hosts = names;
    if (!s.create("ansible")) {
        *why = "no test folder";
        return false;
    }
    kit = at("kit");
    ProgramResult built = run_program(mkkit_binary(), {TEST_SOURCE_DIR "/examples/zelvo/network.manifest", kit});
    if (built.status != 0) {
        *why = "mkkit: " + built.out + built.err;
        return false;
    }
    // These folders all lie inside the test's folder, where playbook() points Ansible's home and
    // temporary files.
    for (const char* dir : {"share", "ansible/home", "ansible/local", "ansible/remote", "tmp"})
        fs::create_directories(at(dir));
    for (const std::string& h : hosts) fs::create_directories(at(h + "/c"));
    write_host_file(at("ansible/ansible.cfg"), "[defaults]\n"
                                               "roles_path = " TEST_SOURCE_DIR "/examples/ansible/roles\n"
                                               "retry_files_enabled = False\n"
                                               "nocows = 1\n"
                                               "[connection]\n"
                                               "pipelining = True\n");
    return true;
}

// The eight spaces place the line under a group's "hosts:" as office() writes it. `more` lands
// inside the same braces, so it takes bare "key: value" pairs, separated by commas, without braces
// of its own.
std::string OfficePlaybook::host_line(const std::string& name, const std::string& station,
                                      const std::string& more) const {
    return "        " + name + ": {zelvo_station: " + station + ", zelvo_drives: {C: " + at(name + "/c") +
           ", F: " + at("share") + "}, zelvo_state_dir: " + at(name + "/state") +
           ", zelvo_environment: {ZELVO_STATE_DIR: " + at("keys/" + name) + "}" +
           (more.empty() ? "" : ", " + more) + "}\n";
}

// `groups` is appended as it stands, so its group names must already be indented by four spaces to
// fall under "children:".
std::string OfficePlaybook::inventory(const std::string& groups) const {
    return "all:\n"
           "  vars:\n"
           "    ansible_connection: local\n"
           "    ansible_python_interpreter: /usr/bin/python3\n"
           "    zelvo_kit_dir: " + kit + "\n"
           "    zelvo_target: F:\\ZELVO\n"
           "    zelvo_options: [--clock, \"" + kScenarioClock + "\"]\n"
           "  children:\n" + groups;
}

std::string OfficePlaybook::office(const std::string& server, const std::vector<std::string>& workstations) const {
    std::string groups = "    zelvo_server:\n      hosts:\n" + host_line(server, "server") +
                         "    zelvo_workstations:\n      hosts:\n";
    for (const std::string& w : workstations) groups += host_line(w, "workstation");
    return inventory(groups);
}

ProgramResult OfficePlaybook::playbook(const std::string& inventory_file, bool check, const std::string& site,
                                       const std::vector<std::string>& more, int timeout_s) {
    // The assignments come before the program's path because env takes the first argument without
    // "=" as the command. `inventory_file` is put under the test's folder, while `site` is used
    // exactly as given.
    std::vector<std::string> args = {"ANSIBLE_CONFIG=" + at("ansible/ansible.cfg"),
                                     "ANSIBLE_HOME=" + at("ansible/home"),
                                     "ANSIBLE_LOCAL_TEMP=" + at("ansible/local"),
                                     "ANSIBLE_REMOTE_TEMP=" + at("ansible/remote"),
                                     "ANSIBLE_NOCOLOR=1",
                                     "TMPDIR=" + at("tmp"),
                                     "/usr/bin/ansible-playbook",
                                     "-i",
                                     at(inventory_file),
                                     site.empty() ? std::string(TEST_SOURCE_DIR) + "/examples/ansible/site.yml" : site};
    if (check) args.push_back("--check");
    args.insert(args.end(), more.begin(), more.end());
    if (wrapper.empty()) return run_program("/usr/bin/env", args, s.kit.dir, "", timeout_s);
    // As in InstallScenario::start(), the wrapper's first word is the program, and env with
    // everything after it becomes its last arguments.
    std::vector<std::string> wrapped(wrapper.begin() + 1, wrapper.end());
    wrapped.push_back("/usr/bin/env");
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return run_program(wrapper.front(), wrapped, s.kit.dir, "", timeout_s);
}

TreeState OfficePlaybook::everything() const {
    TreeState all;
    std::vector<std::string> dirs = hosts;
    dirs.push_back("share");
    // The folder's name goes before each path, so that the same file on two hosts keeps two
    // entries, such as "ws1/c/A.TXT" and "ws2/c/A.TXT". The installer's own state under keys/ is
    // outside these folders and not part of the snapshot.
    for (const std::string& dir : dirs)
        for (const auto& [path, e] : tree_state(at(dir))) all[dir + "/" + path] = e;
    return all;
}

// Test support: the example playbook (examples/ansible) run by Debian's
// ansible-core on local hosts of an office: a file server sharing its
// folder as drive F:, and workstations with their own C: that map the
// server's folder as F:, each with its own state folder and its own
// installer's state folder (keys/NAME: its key, its receipts' copies), as
// separate machines have, all installing
// the network sample kit of examples/ as shipped. Ansible's own files stay
// in the test's folder.
#pragma once

#include <string>
#include <vector>

#include "tests/support/install_scenario.h"
#include "tests/support/tree_state.h"

// The PLAY RECAP line of a host; -1 each when there is none.
struct Recap {
    int ok = -1, changed = -1, failed = -1;
};
Recap recap_of(const std::string& out, const std::string& host);

struct OfficePlaybook {
    InstallScenario s;  // s.kit.dir is the test's folder
    // The folder of the sample network kit's DISK1, DISK2..., built from
    // examples/zelvo/network.manifest.
    std::string kit;

    // The kit built, the folders of `hosts` (server first) made, Ansible
    // set up. False with *why.
    bool set_up(const std::vector<std::string>& hosts, std::string* why);
    void tear_down() { s.remove(); }

    std::string at(const std::string& rel) const { return s.kit.dir + "/" + rel; }
    // One host of an inventory group: its station, its drives (its C:, the
    // shared F:), its state folders, and `more` variables ("key: value, ...").
    std::string host_line(const std::string& name, const std::string& station, const std::string& more = "") const;
    // An inventory of the groups given (YAML under "children:").
    std::string inventory(const std::string& groups) const;
    // The server and the workstations, each with the default variables.
    std::string office(const std::string& server, const std::vector<std::string>& workstations) const;

    // ansible-playbook on `inventory_file` (relative to the test's folder),
    // with `site` (the example's site.yml unless given) and more arguments.
    ProgramResult playbook(const std::string& inventory_file, bool check, const std::string& site = "",
                           const std::vector<std::string>& more = {}, int timeout_s = 300);

    // Every tree a run may change: the shared drive, each host's folder.
    TreeState everything() const;

    std::vector<std::string> hosts;
    // A command ansible-playbook is started through (its arguments before
    // the playbook's), empty for none: a mount namespace of the test's own.
    std::vector<std::string> wrapper;
};

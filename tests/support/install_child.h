// The installer's own main routine run in a child of the test, so that the
// test can put faults into the child's host-call seam (a full disk, a
// failing call, a kill at a chosen step) before the run starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct InstallChild {
    bool killed = false;  // ended by a signal
    int status = -1;      // the exit status, or the signal
    std::string err;      // what it wrote on standard error
};

// Runs host_main with "start" and `args`, from the host directory `dir`;
// `prepare` runs in the child first. Standard output and error go to
// files in `scratch`.
InstallChild run_installer_in_child(const std::string& dir, const std::vector<std::string>& args,
                                    const std::function<void()>& prepare, const std::string& scratch);

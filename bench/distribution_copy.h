// The set-up the benchmarks of copy_distribution_file share: the drives
// and the run's record as an installation has them when it copies the
// kit's plain files. What is copied, and the peer, are each benchmark's.
#pragma once

#include <cstdio>
#include <string>

#include "dos/dos.h"
#include "run/install_state.h"

// The distribution in WORK/a\DIST on A:, the target WORK/c on C: (the
// current drive), and the installation's root `root` ("\ZELVO\").
inline void distribution_copy_prepare(const std::string& work, const char* root) {
    dos_map_drive(0, {work + "/a"});
    dos_map_drive(2, {work + "/c"});
    dos_set_drive(2);
    install_state_reset();
    install_state.source_letter = 'A';
    install_state.source_drive = 0;
    std::snprintf(install_state.source_dir, sizeof install_state.source_dir, "\\DIST");
    install_state.target_letter = 'C';
    install_state.target_drive = 2;
    std::snprintf(install_state.control.entries[0].name, sizeof install_state.control.entries[0].name, "%s", root);
}

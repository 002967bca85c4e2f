// Power cuts across whole installations: one run of a kit recorded through
// the crash-recording seam (crash_record.h) in a child of the test, every
// state a power cut could leave (crash_states.h) written back onto the
// drives, the next run's recovery done on it, and the drives then held to
// exactly the old tree or the new one; then the next real run, which must
// end as the kit ends there, over no empty file the kit holds full and
// with no user file lost. The families: an update and a fresh installation
// on C:, a server's fresh installation and update on F: with C:, and a
// kit program's run.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class CrashFamily { update, fresh, server_fresh, server_update, kit_program };

struct CrashCounts {
    std::size_t calls = 0;      // recorded changing calls
    std::size_t states = 0;     // states checked (each model)
    std::size_t old_tree = 0;   // recovered to the tree before the run
    std::size_t new_tree = 0;   // recovered to the installed tree
    std::size_t next_runs = 0;  // real runs started on a recovered state
    std::string skipped;        // why the family could not run here
};

// `samples`: how many states are checked, spread over the run (0: every
// one); a real next run is started on every `run_every`-th of them. Each
// failure is a test failure that names the state.
CrashCounts crash_check_family(CrashFamily family, std::size_t samples, std::size_t run_every);

const char* crash_family_name(CrashFamily family);

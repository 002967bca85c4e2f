// The installer's main routine and the order of the run; the host program
// around it is cli/host_main.h's.
#pragma once

// Fills the teardown steps of run/shutdown.h that belong to the screen and
// the run's order; installer_main does it first, the tests before each test.
void register_teardown();

// The installer's own main routine on its DOS command line (argument 0 is
// the program's DOS path). Returns the exit status of an early end; every
// other end leaves through fatal_exit or the normal end.
int installer_main(int argc, char** argv);

// After the target dialog has rewritten entry 0: every later entry whose
// name equals `default_root` (entry 0 as the control file gave it, ASCII
// case aside) becomes the new entry 0, up to the first empty name.
void follow_chosen_root(const char* default_root);

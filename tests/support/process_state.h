// One reset of everything the program keeps in process-wide state, run
// before every test by the listener that tests/support/test_main.cpp
// installs, so that no test sees what an earlier one left behind.
#pragma once

// The run state, the host options, the DOS layer (drives, files, standard
// output, environment, clock, memory, critical-error vector, pending
// signal, injected faults), the open table, the screen and its backend,
// the windows, the keyboard script and the idle hook, the speaker, the
// clock of the title screen and the completed message texts: all as at
// the start of a run.
void reset_process_state();

// The installer's entry point and the order of the run.
#pragma once

// The whole program: host options, platform set-up, then installer_main.
int host_main(int argc, char** argv);

// The installer's own main routine on its DOS command line (argument 0 is
// the program's DOS path). Returns the exit status of an early end; every
// other end leaves through fatal_exit or the normal end.
int installer_main(int argc, char** argv);

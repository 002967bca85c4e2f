// Start-up: the command line, the source directory and the order of the run.
#include "driver/startup.h"

int host_main(int argc, char** argv) { return installer_main(argc, argv); }

int installer_main(int, char**) { return 0; }

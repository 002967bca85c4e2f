// The host program "start": takes the host options off argv, lays out the
// DOS machine, and runs the installer on the DOS command line that is left.
#include "cli/host_main.h"

int main(int argc, char** argv) { return host_main(argc, argv); }

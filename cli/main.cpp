// The host program "start": takes the host options off argv, lays out the
// DOS machine, and runs the installer on the DOS command line that is left.
#include "cli/host_main.h"
#include "host/self_name.h"

int main(int argc, char** argv) {
    // Every line the program prints about itself starts with the name it
    // was started by: zelvo-start, START.EXE from a kit, start in a build.
    self_name_set(argc > 0 ? argv[0] : nullptr, "start");
    return host_main(argc, argv);
}

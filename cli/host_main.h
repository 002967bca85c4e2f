// The whole host program "start": host options, the DOS machine's set-up, then the
// installer on the DOS command line that is left (driver/startup.h).
#pragma once

// Returns the status of an early end; every other end leaves through the
// ends of run/shutdown.h.
int host_main(int argc, char** argv);

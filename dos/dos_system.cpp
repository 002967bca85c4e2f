// The critical-error vector. There is no real interrupt 24h on the host:
// a host I/O error simply fails the DOS call, so the vector is only
// recorded, to be read and given back. The signals that end a run are
// host/host_signals.cpp's.
#include "dos/dos_internal.h"

namespace {

// What DOS has in the vector before the run: its own handler, which
// would ask the user; here it fails the call like every handler.
int dos_default_critical_handler(unsigned) { return 3; }

DosCriticalHandler critical_handler = dos_default_critical_handler;

}  // namespace

DosCriticalHandler dos_get_critical_handler() { return critical_handler; }

void dos_set_critical_handler(DosCriticalHandler handler) { critical_handler = handler; }

// --uninstall ROOT: the installation removed as its receipt says, as
// Windows Installer and dpkg --remove remove a package, keeping the
// user's data. Under the journal, all or nothing: a failure or a kill
// leaves the drives as before. --dry-run plans it.
#pragma once

// What stays is listed on standard output (on standard error in a dry
// run, whose standard output is its plan) and in the support log, one
// "kept WHY PATH" line each. The status: 0 when uninstalled, 11 without
// a receipt, 4 for a refused receipt or a change that could not be made
// (rolled back), 12 for a drive another run holds.
int run_uninstall();

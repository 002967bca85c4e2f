// --repair ROOT: what the installation's receipt lists put back from the
// same kit, as msiexec /f repairs a product. The run is an update of the
// kit answered from the receipt, under the journal, logged to
// INS_INFO.$$$, with a dry run of its own; this file holds what makes it
// a repair: which receipt, which kit, and which files each entry of the
// kit writes. A file is written where it is missing, or where its digest
// differs and an update of this kit writes over it (a "replace" archive's
// entries, the component files written on every run); the data the
// package changes as it is used (a file copied only where it is missing,
// the dBASE tables and their indexes) is named and left.
#pragma once

#include <set>
#include <string>

struct ControlEntry;

// True in a run of --repair.
bool repair_running();

// After the drives are recovered: the receipt of the root as this host
// confirms it, whose answers become the run's (no to keeping the previous
// version and to the form questions). The run ends here with the line and
// status of a receipt that cannot be had.
void repair_begin();

// After the control file is loaded: it must be the one the installation
// was made from (its name and SHA-256), or the run ends, both named.
void repair_check_kit();

// The install loop's entry `entry` (an archive when `archive`), in its
// turn: true when it has files to put back, which it then writes alone
// (an archive with answer Y, only those files); false to leave it out, no
// diskette asked for. The files it leaves are named.
bool repair_takes(const ControlEntry& entry, bool archive);
// After the entry's unpack: every file may be written again.
void repair_taken();

// The completion: the component files to put back (full DOS paths), and
// whether the run put back the file `path` (the product table, which then
// gets its mark again).
const std::set<std::string>* repair_components();
bool repair_put_back(const std::string& path);

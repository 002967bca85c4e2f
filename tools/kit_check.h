// kitdump --check: whether a built distribution is complete and consistent,
// judged as the installer will walk it.
#pragma once

#include <string>
#include <vector>

#include "kit/minisign.h"

// Checks the kit in the host folder `dir`: diskette folders DISK1, DISK2...
// (or `dir` itself as the only diskette), each holding the distribution
// directory `distribution` ("" finds it on DISK1: the first folder, from the
// root down, that holds a "*.###" file). Appends one line per fault:
// a damaged control file or "scen.set" (a count over the capacities among
// them), START.EXE or a disk-one file missing from diskette 1, a parent id
// that names no directory entry (or parents in a loop, or a path longer
// than the installer holds), an entry's file on no diskette or on one out of
// table order (walked for a fresh installation and for an update, with the
// unpack policies), a diskette without the distribution directory, and a
// scenario variant naming a control file that is not there, and an
// archive an entry table unpacks that yields fewer entries than it
// declares (damaged). With `read_archives`, every such archive is read end
// to end instead (kit_archives.h), each fault named with its diskette,
// file and entry.
// A kit with SIGNED.LST has its files checked against it, and with
// `trusted` (not null) its signature too (kit_list_check.h).
// 0 when there is no fault, else -1. *summary gets a line about what was
// found.
int check_kit(const std::string& dir, const std::string& distribution, std::vector<std::string>* faults,
              std::string* summary, bool read_archives = false,
              const std::vector<MinisignPublicKey>* trusted = nullptr);

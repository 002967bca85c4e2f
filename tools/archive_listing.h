// kitdump FILE on an archive of a kit: its entries as the installer would
// unpack them, each under the DOS path it gets from the directory unpacked
// in, with the installer's own reader set-up and entry rules
// (shell/archive_rules.h). Reading an archive's data to its end for
// faults is kit_archives' (kitdump --check).
#pragma once

#include <string>

// Prints the entries of the archive at `path` on standard output, one
// line each: the size its header declares (or "-" for a directory or a
// size not declared), the DOS path, and the name as stored when that is
// not the DOS path read in upper case. -1 when the file holds no archive
// the installer reads (nothing is printed); 0 when every entry may be
// unpacked; 1 with *fault set to the reason the installer would refuse
// the archive or stop reading it, after the entries before it.
int archive_listing_print(const std::string& path, std::string* fault);

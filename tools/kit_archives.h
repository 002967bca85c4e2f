// kitdump --check's reading of a kit's archives: every file the installer
// unpacks is read end to end through libarchive, as the unpacking will read
// it, so that a bad CRC, a cut archive or an entry that would land outside
// its directory is named before anyone installs from the kit. The walk over
// diskettes and entry tables is kit_check's.
#pragma once

#include <string>

// True when the installer unpacks an entry of this name rather than
// copying it: "let" or "dat" in it (lower case, anywhere).
bool kit_entry_is_archive(const std::string& entry_name);

// Reads the archive at host path `path` to its end: every entry's header
// and data (a ZIP also through its central directory, so that a cut end is
// found). A self-extractor is read through its archive part. A file with no
// archive in it at all passes: a host program (ELF or "#!") or a DOS program
// ("MZ") is started, not unpacked, and anything else is nothing this check
// can read. "" when the
// file passes, else one line: the entry concerned (or the place of the
// fault) and libarchive's reason.
std::string check_archive_file(const std::string& path);

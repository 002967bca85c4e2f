// Whether an archive yielded what it declares. libarchive reads a ZIP
// whose central directory cannot be found as an archive of no entries, so
// an unpack of it would make nothing and pass; the end record of a ZIP
// still says how many entries it holds. Shared by the installer's
// extractor and the kit check, beside the entry rules (archive_rules.h).
#pragma once

#include <cstdint>
#include <string>

// The archive in the file `fd` was read to its end in the format
// `format` (libarchive's archive_format, 0 when none was found) and gave
// `read` entries. "" when that is what it declares, else the difference
// as one phrase: "the end record declares 2 entries, 0 were read", or for
// an archive of no entry that is no empty archive of its format (for a
// ZIP an end record alone, 22 bytes and its comment; for a tar only zero
// blocks) "it yields no entry, and is no empty archive". The descriptor's
// offset is left as it was.
std::string archive_yield_check(int fd, int format, uint64_t read);

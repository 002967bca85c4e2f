// The control file "*.###": the line reader shared with the scenario file,
// the split of an entry's flag word, the parser of a descrambled text into a
// ControlFile, and the reading of a scrambled kit text. Reporting what is
// wrong with a kit is the run's (driver/kit_load.h). The kit tools use the parser as the installer
// does, so that a kit mkkit writes is one the installer accepts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/control_file_types.h"

// The first line of every control file, compared exactly.
inline constexpr const char* CONTROL_SIGNATURE = "This file is file!";

// Control files of this size or more are damaged: the format sizes its
// buffer from the low 16 bits of the size plus 16.
enum : uint32_t { CONTROL_FILE_LIMIT = 65520 };

// Reads one line of a descrambled, NUL-terminated text at *cursor into dest,
// which holds `capacity` bytes with its terminator: the characters up to the
// next CR, or up to the NUL that ends the text. *cursor then moves past the
// CR and the one byte after it (the LF of CR LF; in a file of bare CRs, the
// first character of the next line), but never past the ending NUL, so that
// reading on at the end gives empty lines. Returns the number of characters
// consumed up to and including the CR (an empty line gives 1, the end of
// the text 0). A line of capacity characters or more leaves its first
// capacity-1 in dest and sets *overlong (when given); otherwise *overlong
// is cleared.
int read_token(const char** cursor, char* dest, std::size_t capacity, bool* overlong = nullptr);

// The number rules of the format, on one line: "%d" skips leading blanks,
// takes an optional sign and at least one digit and ignores the rest of the
// line; "%x" the same with hex digits (and an optional 0x, as scanf takes
// it). false for a line without a number. A value too large for any field
// comes out as some value above 0xFFFFFF, never wrapped.
bool scan_decimal_field(const char* line, long* value);
bool scan_hex_field(const char* line, long* value);

// The three parts of an entry's flag word.
EntryFlags decode_entry_flags(uint16_t flags);

// The row code of a version row as the run compares it: the first two
// characters of `text` (a missing one is a blank), then a blank, so always
// three characters ("17" and "17 " give "17 ", "2" gives "2  "). `out`
// holds CONTROL_ROW_SIZE bytes.
void normalise_version_row(const char* text, char* out);

// Why a kit text was rejected: the 1-based line and a short English reason,
// for the kit tools; the installer only needs to know that it was.
struct KitParseError {
    int line;
    char reason[96];
};

// Parses a descrambled control-file text (NUL-terminated) into *out, which it
// clears first. 0 when the file is accepted; -1 when it is rejected (wrong
// signature, a number field that does not parse or does not fit its field,
// a line longer than its slot, a count outside the capacities, fewer flag
// words than entries), with *why filled when given.
int parse_control_text(const char* text, ControlFile* out, KitParseError* why = nullptr);

// Loads a scrambled kit text (the control file, or "scen.set") from the
// current directory: opens `name`, takes a buffer for its `size` bytes (as
// the directory search reported them) and a terminating NUL, reads it,
// descrambles it. 0 with *text set, which the caller frees with std::free;
// otherwise the code the caller reports: 0x001 when the file cannot be
// opened or reads short, 0x101 when there is no memory for it, 0x107 when
// `size` is `limit` or more.
uint16_t load_kit_text(const char* name, uint32_t size, uint32_t limit, char** text);

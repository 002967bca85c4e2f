// Loading the kit's control file into the run's record, and reporting what
// keeps it from loading. The format itself is kit/control_file.h's.
#pragma once

#include <cstdint>

// Loads, descrambles and parses the control file `name`
// (in the current directory, `size` bytes as found) into
// install_state.control. Returns when the file is accepted; otherwise ends
// the run with a fatal report: 0x001 (cannot be opened or reads short),
// 0x101 (no memory for its text), 0x107 (damaged: rejected by the parser,
// or CONTROL_FILE_LIMIT bytes or more). The text is released before any
// report of the parse.
void load_control_file(const char* name, uint32_t size);

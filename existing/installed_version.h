// What is already installed: the version of an installed component, read
// from a settings table of the installation (plain or scrambled), and
// whether the installed package has been run at least once. The program
// name of message 0x10B is messages/program_name.cpp's.
#pragma once

#include <cstdint>

enum {
    VERSION_TABLE_MISSING = 63,  // read_installed_version: no such table
    VERSION_UNREADABLE = -1,     // no row, no version text, a bad table
    INSTALLATION_UNUSED = 0x10B, // check_installation_used: no index file
};

// The version of the row `row_code` (field 1, compared over the whole
// field) of `table` in the current directory: the digits of field 4
// ("9.6" or "10.1") without the point, 96 or 101, as a signed 8-bit value.
// 63 when the table does not exist, -1 when it cannot be read, has no such
// row or the text has neither form. Works on the scratch copy "vers.cdx"
// in the current directory, which is gone again when it returns.
int8_t read_installed_version(const char* table, const char* row_code);

// 0x10B when the installation root (a path without drive) on the target
// drive holds no "*.ntx" and no "*.cdx" file, else 0 (also when the root
// cannot be entered). Leaves the target drive current, in the root.
uint16_t check_installation_used(const char* root);

// Field access straight from a table file (dbf_lookup) and the settings of
// the installed package's "paths.dbf": the year and month of work, and the
// two network rows read and cleared through the table layer (dbf_table.h).
// All paths are relative to the current drive and directory.
#pragma once

#include <cstdint>

enum {
    SETTING_TEXT_SIZE = 120,   // value buffers of the settings rows
    SETTING_NUMBER_BUFFER = 280,
    LOOKUP_KEY_FIELD_MAX = 255,
};

// Opens `path` for reading only and finds the first record whose key field
// equals `key` over the whole field (trailing blanks included, case
// counts). Its value field's raw text and a NUL go into `out`, which holds
// out_size bytes. 0 found, -1 not found or the table cannot be read (no
// such file or field, a key field wider than 255, a value wider than out,
// a damaged table).
int16_t dbf_lookup(const char* path, char* out, uint32_t out_size, const char* key,
                   uint16_t key_field, uint16_t value_field);

// The decimal number at the start of the value of the row `key` of table
// `file`; never 0. A missing, empty, zero or non-numeric value is fatal:
// code 0x001 with the DOS report, "Испорчен файл ENTRY_DIR\FILE" above it.
int16_t read_setting_number(const char* file, const char* key, uint16_t key_field,
                            uint16_t value_field);

// Reads the rows "ДИСК СЕРВЕРА" and "ПУТЬ К ЗЕЛВО-КАДРАМ" into
// install_state.server_path and .personnel_path (a missing row leaves its text as it was). 1 when the
// server row exists and is not blank, else 0 (also when the table is
// missing or cannot be opened for update).
int16_t read_network_settings(const char* path);

// Fills the values of both network rows with blanks. A missing or
// unopenable table is left alone.
void clear_network_settings(const char* path);

// The installer's own small layer over dBASE III tables: one table open at a
// time, its header and field descriptors in memory, fields addressed by
// record and field number, values read and written as blank-padded text.
// Every access goes straight to the file through the DOS layer; there is no
// record cache. The settings lookups built on it are in dbf/settings.h.
//
// Every read and write is checked against the real size of the file and
// against the record length, so a table whose header or descriptors lie
// answers -1 instead of reaching past its records; positions stay below
// 2 GB, as they do on DOS.
//
// File layout (little-endian; header and descriptors decoded by
// dbf_format.h): a 32-byte header (version byte, date of the last update as
// year-1900, month, day, record count, header length, record length), then
// 32-byte field descriptors from offset 32, then the records from the
// header length on, each a deletion flag and the fields without gaps, and
// the end marker 0x1A after the last record. This layer's descriptor list
// ends at a slot whose byte 0 is 0x0D or whose byte 1 is NUL, blank or '*'.
//
// Results: 0 or -1 (a search: a record number or 0), the reason kept in
// dbf_table.last_error. Nothing here reports to the user.
#pragma once

#include <cstdint>

#include "dbf/dbf_format.h"
#include "dos/dos.h"

enum {
    DBF_VERSION_MEMO = 0x83,  // a table with a memo file: refused
    DBF_END_MARKER = 0x1A,
    DBF_PATH_SIZE = 80,
};

// Reasons kept in last_error.
enum DbfError : uint16_t {
    DBF_OK = 0,
    DBF_E_OPEN = 1,        // the file cannot be opened for read and update
    DBF_E_MEMO = 2,        // the version byte is 0x83
    DBF_E_MEMORY = 3,      // out of memory
    DBF_E_IO = 4,          // read, write or positioning failed; no or a damaged descriptor
    DBF_E_FIELD = 7,       // field number above the field count (or 0)
    DBF_E_BUSY = 8,        // dbf_open while a table is open
    DBF_E_CLOSED = 9,      // no table open
    DBF_E_RECORD = 10,     // record number above the record count (or 0)
    DBF_E_TOO_WIDE = 11,   // the field is wider than the caller's buffer
};

// One field descriptor as the layer keeps it.
struct DbfField {
    char name[12];     // up to 11 bytes of the descriptor, NUL-terminated
    char type;         // dBASE type letter; only 'N' is treated specially
    uint16_t length;   // 'N': the length byte alone; others: the 16-bit word
    uint8_t decimals;  // 'N' only, else 0
    uint32_t offset;   // in the record; 1 for the first field (32 bits, so a
                       // damaged list cannot wrap it)
};

// The one table of the layer.
struct DbfTable {
    uint16_t state;                 // 0 closed, 1 open
    DosFile* stream;                // opened for binary read and update
    char path[DBF_PATH_SIZE];       // copy of the path given to dbf_open
    unsigned char header[DBF_HEADER_SIZE];  // the file's header, in its layout
    uint16_t field_count;
    DbfField* field_table;          // field_count entries
    uint16_t search_field;          // field of the last search
    char* search_key;               // heap copy of the last search key
    uint16_t last_error;            // DbfError of the last failure, 0 after success
};

extern DbfTable dbf_table;

// The header's numbers, read from the header copy.
uint32_t dbf_record_count();
uint16_t dbf_header_length();
uint16_t dbf_record_length();

// Opens a table for binary read and update (so the file must be writable,
// even for a caller that only reads) and loads its descriptors. 0, or -1.
int16_t dbf_open(const char* path);
// Writes the end marker after the last record and closes. Does nothing
// when no table is open.
void dbf_close();

// 0 when the record and field exist in the open table, else -1 with
// last_error 9, 10 or 7.
int16_t dbf_check_position(uint32_t record, uint16_t field);

// The first record whose field begins with `key` (the key's bytes compared
// exactly; what follows in the field does not matter), or 0 when there is
// none or on failure.
uint32_t dbf_find_text(uint16_t field, const char* key);

// The raw field text, trailing blanks included, and a NUL into `out`, which
// holds out_size bytes (field length + 1 are needed; a narrower buffer
// fails with last_error 11). 0, or -1.
int16_t dbf_read_text(uint32_t record, uint16_t field, char* out, uint32_t out_size);

// Writes `text` blank-padded into the field, cut at the field length. A
// record above the record count first extends the table. 0, or -1.
int16_t dbf_write_text(uint32_t record, uint16_t field, const char* text);

// Appends blank records up to record n (nothing when n is not above the
// record count), rewrites the count and the date in the header. n, or -1.
int32_t dbf_extend(uint32_t n);

// Puts today's date (the DOS clock) into the header and writes it. 0, or -1.
int16_t dbf_touch_header();

// The deletion flag of a record (' ' present, '*' deleted), for the kit
// tools' dump. 0, or -1.
int16_t dbf_read_flag(uint32_t record, char* flag);

// The reason of a last_error value in words, for the kit tools.
const char* dbf_error_text(uint16_t last_error);

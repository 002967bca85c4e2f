// The dbf_* table layer: the one DbfTable, its open and close, the checks
// of record and field numbers, and the find, read, write and extend of
// fields. The lookups that open their own file are in dbf/settings.cpp.
#include "dbf/dbf_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

DbfTable dbf_table;

namespace {

// DOS file positions are signed 32-bit.
constexpr uint64_t dbf_position_limit = 0x7FFFFFFF;

void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

int16_t fail(uint16_t reason) {
    dbf_table.last_error = reason;
    return -1;
}

// End of the last record, where the end marker stands.
uint64_t records_end() {
    return dbf_header_length() + static_cast<uint64_t>(dbf_record_count()) * dbf_record_length();
}

uint64_t file_size() {
    long size = dos_filelength(dbf_table.stream);
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}

// Reads exactly `length` bytes at `position`; only bytes that the file
// really holds are read.
bool read_at(uint64_t position, void* buf, uint32_t length) {
    if (position + length > file_size() || position + length > dbf_position_limit) return false;
    if (dos_fseek(dbf_table.stream, static_cast<long>(position), SEEK_SET) != 0) return false;
    return dos_fread(buf, 1, length, dbf_table.stream) == length;
}

// Writes `length` bytes at `position`, which may be the end of the file
// but never beyond it: the file grows only where it already ends.
bool write_at(uint64_t position, const void* buf, uint32_t length) {
    if (position > file_size() || position + length > dbf_position_limit) return false;
    if (dos_fseek(dbf_table.stream, static_cast<long>(position), SEEK_SET) != 0) return false;
    return dos_fwrite(buf, 1, length, dbf_table.stream) == length;
}

// A descriptor slot ends the list: the header terminator in byte 0, or a
// name whose second byte is NUL, blank or '*'.
bool ends_descriptor_list(const unsigned char* slot) {
    return slot[0] == DBF_HEADER_TERMINATOR || slot[1] == 0x00 || slot[1] == 0x20 || slot[1] == 0x2A;
}

// Fills a field entry from its descriptor; false when the descriptor
// cannot describe a field.
bool decode_descriptor(const unsigned char* slot, DbfField* field) {
    DbfDescriptor d;
    if (!dbf_decode_descriptor(slot, &d)) return false;
    static_assert(sizeof field->name == sizeof d.name);
    std::memcpy(field->name, d.name, sizeof d.name);
    field->type = d.type;
    field->length = d.length;
    field->decimals = d.decimals;
    return true;
}

const DbfField& field_of(uint16_t field) { return dbf_table.field_table[field - 1]; }

// A field must lie inside its record: one that reaches past the record
// length would read or overwrite the next record.
bool field_fits_record(uint16_t field) {
    const DbfField& f = field_of(field);
    return static_cast<uint64_t>(f.offset) + f.length <= dbf_record_length();
}

uint64_t field_position(uint32_t record, uint16_t field) {
    return dbf_header_length() + static_cast<uint64_t>(record - 1) * dbf_record_length() +
           field_of(field).offset;
}

void release_table() {
    std::free(dbf_table.field_table);
    dbf_table.field_table = nullptr;
    std::free(dbf_table.search_key);
    dbf_table.search_key = nullptr;
    dbf_table.field_count = 0;
    dbf_table.search_field = 0;
    dbf_table.state = 0;
}

// Ends a failed open: the file is closed without writing anything.
int16_t abandon_open(uint16_t reason) {
    dos_fclose(dbf_table.stream);
    dbf_table.stream = nullptr;
    release_table();
    return fail(reason);
}

}  // namespace

uint32_t dbf_record_count() { return dbf_decode_header(dbf_table.header).record_count; }
uint16_t dbf_header_length() { return dbf_decode_header(dbf_table.header).header_length; }
uint16_t dbf_record_length() { return dbf_decode_header(dbf_table.header).record_length; }

int16_t dbf_open(const char* path) {
    if (dbf_table.state != 0) return fail(DBF_E_BUSY);
    std::snprintf(dbf_table.path, sizeof dbf_table.path, "%s", path);
    dbf_table.stream = dos_fopen(path, "r+b");
    if (dbf_table.stream == nullptr) return fail(DBF_E_OPEN);
    if (dos_fread(dbf_table.header, 1, DBF_HEADER_SIZE, dbf_table.stream) != DBF_HEADER_SIZE)
        return abandon_open(DBF_E_IO);
    if (dbf_table.header[0] == DBF_VERSION_MEMO) return abandon_open(DBF_E_MEMO);

    // The list ends at its end slot or where the file ends; the count is
    // 16-bit, so a longer list is taken as its first 65535 fields.
    unsigned char slot[DBF_DESCRIPTOR_SIZE];
    uint32_t count = 0;
    while (count < 0xFFFF && dos_fread(slot, 1, sizeof slot, dbf_table.stream) == sizeof slot &&
           !ends_descriptor_list(slot))
        ++count;
    if (dos_fseek(dbf_table.stream, DBF_HEADER_SIZE, SEEK_SET) != 0) return abandon_open(DBF_E_IO);
    if (count == 0) return abandon_open(DBF_E_IO);

    dbf_table.field_table = static_cast<DbfField*>(std::calloc(count, sizeof(DbfField)));
    if (dbf_table.field_table == nullptr) return abandon_open(DBF_E_MEMORY);
    dbf_table.state = 1;
    uint32_t offset = 1;
    for (uint32_t i = 0; i < count; ++i) {
        DbfField* field = &dbf_table.field_table[i];
        if (dos_fread(slot, 1, sizeof slot, dbf_table.stream) != sizeof slot ||
            !decode_descriptor(slot, field))
            return abandon_open(DBF_E_IO);
        field->offset = offset;
        offset += field->length;
    }
    dbf_table.field_count = static_cast<uint16_t>(count);
    dbf_table.search_key = nullptr;
    dbf_table.search_field = 0;
    dbf_table.last_error = DBF_OK;
    return 0;
}

void dbf_close() {
    if (dbf_table.state == 0) return;
    // The marker goes after the last record on every close. A table whose
    // count says more records than the file holds is not grown by it.
    uint64_t end = records_end();
    if (end <= file_size() && end < dbf_position_limit) {
        const unsigned char marker = DBF_END_MARKER;
        write_at(end, &marker, 1);
    }
    dos_fclose(dbf_table.stream);
    dbf_table.stream = nullptr;
    release_table();
    dbf_table.last_error = DBF_OK;
}

int16_t dbf_check_position(uint32_t record, uint16_t field) {
    if (dbf_table.state == 0) return fail(DBF_E_CLOSED);
    if (record == 0 || record > dbf_record_count()) return fail(DBF_E_RECORD);
    if (field == 0 || field > dbf_table.field_count) return fail(DBF_E_FIELD);
    return 0;
}

int16_t dbf_read_text(uint32_t record, uint16_t field, char* out, uint32_t out_size) {
    if (dbf_check_position(record, field) != 0) return -1;
    if (!field_fits_record(field)) return fail(DBF_E_IO);
    uint32_t length = field_of(field).length;
    if (out_size < length + 1) return fail(DBF_E_TOO_WIDE);
    char* scratch = static_cast<char*>(std::malloc(length + 1));
    if (scratch == nullptr) return fail(DBF_E_MEMORY);
    // A field the file does not wholly hold (a cut table, a count that
    // lies) is not read at all.
    if (length == 0 || !read_at(field_position(record, field), scratch, length)) {
        std::free(scratch);
        return fail(DBF_E_IO);
    }
    std::memcpy(out, scratch, length);
    out[length] = '\0';
    std::free(scratch);
    dbf_table.last_error = DBF_OK;
    return 0;
}

uint32_t dbf_find_text(uint16_t field, const char* key) {
    if (dbf_check_position(1, field) != 0) return 0;
    std::free(dbf_table.search_key);
    dbf_table.search_field = field;
    dbf_table.search_key = static_cast<char*>(std::malloc(std::strlen(key) + 1));
    if (dbf_table.search_key == nullptr) {
        fail(DBF_E_MEMORY);
        return 0;
    }
    std::strcpy(dbf_table.search_key, key);

    uint32_t length = field_of(field).length;
    std::size_t key_length = std::strlen(key);
    char* text = static_cast<char*>(std::malloc(length + 1));
    if (text == nullptr) {
        fail(DBF_E_MEMORY);
        return 0;
    }
    // Every read either fails or takes bytes of a further record inside
    // the file, so the walk ends at the file's end whatever the count says.
    uint32_t found = 0;
    for (uint32_t r = 1; r != 0; ++r) {
        if (dbf_read_text(r, field, text, length + 1) != 0) break;
        if (key_length <= length && std::memcmp(text, dbf_table.search_key, key_length) == 0) {
            found = r;
            break;
        }
    }
    std::free(text);
    return found;
}

int16_t dbf_write_text(uint32_t record, uint16_t field, const char* text) {
    if (dbf_check_position(record, field) != 0) {
        if (dbf_table.last_error != DBF_E_RECORD || record == 0) return -1;
        // The field is checked before the table grows for it.
        if (field == 0 || field > dbf_table.field_count) return fail(DBF_E_FIELD);
        if (!field_fits_record(field)) return fail(DBF_E_IO);
        if (dbf_extend(record) < 0) return -1;
    }
    if (!field_fits_record(field)) return fail(DBF_E_IO);
    uint32_t length = field_of(field).length;
    char* image = static_cast<char*>(std::malloc(length + 1));
    if (image == nullptr) return fail(DBF_E_MEMORY);
    std::size_t text_length = strnlen(text, length);
    std::memcpy(image, text, text_length);
    std::memset(image + text_length, ' ', length - text_length);
    uint64_t position = field_position(record, field);
    // A field that the file does not hold yet is not written: only
    // dbf_extend grows the file.
    bool written = position + length <= file_size() && write_at(position, image, length);
    std::free(image);
    if (!written) return fail(DBF_E_IO);
    dbf_table.last_error = DBF_OK;
    return 0;
}

int32_t dbf_extend(uint32_t n) {
    if (dbf_table.state == 0) return fail(DBF_E_CLOSED);
    uint32_t count = dbf_record_count();
    if (n <= count) return static_cast<int32_t>(n);
    uint32_t length = dbf_record_length();
    uint64_t end = records_end();
    uint64_t new_end = end + static_cast<uint64_t>(n - count) * length;
    // The new records go where the last one ends; a table that claims more
    // records than the file holds is not extended.
    if (n > 0x7FFFFFFF || end > file_size() || new_end >= dbf_position_limit) return fail(DBF_E_IO);
    long remembered = dos_ftell(dbf_table.stream);

    char* blanks = static_cast<char*>(std::malloc(length + 1));
    if (blanks == nullptr) return fail(DBF_E_MEMORY);
    std::memset(blanks, ' ', length);
    bool written = true;
    for (uint64_t at = end; written && at < new_end; at += length) written = write_at(at, blanks, length);
    std::free(blanks);
    if (!written) return fail(DBF_E_IO);

    put32(dbf_table.header + 4, n);
    if (dbf_touch_header() != 0) return fail(DBF_E_IO);
    if (remembered >= 0) dos_fseek(dbf_table.stream, remembered, SEEK_SET);
    return static_cast<int32_t>(n);
}

int16_t dbf_touch_header() {
    if (dbf_table.state == 0) return fail(DBF_E_CLOSED);
    DosDate today;
    dos_get_date(&today);
    dbf_table.header[1] = static_cast<unsigned char>(today.year - 1900);
    dbf_table.header[2] = static_cast<unsigned char>(today.month);
    dbf_table.header[3] = static_cast<unsigned char>(today.day);
    long remembered = dos_ftell(dbf_table.stream);
    if (!write_at(0, dbf_table.header, DBF_HEADER_SIZE)) return fail(DBF_E_IO);
    if (remembered >= 0) dos_fseek(dbf_table.stream, remembered, SEEK_SET);
    dbf_table.last_error = DBF_OK;
    return 0;
}

int16_t dbf_read_flag(uint32_t record, char* flag) {
    if (dbf_table.state == 0) return fail(DBF_E_CLOSED);
    if (record == 0 || record > dbf_record_count()) return fail(DBF_E_RECORD);
    uint64_t position = dbf_header_length() + static_cast<uint64_t>(record - 1) * dbf_record_length();
    if (dbf_record_length() == 0 || !read_at(position, flag, 1)) return fail(DBF_E_IO);
    dbf_table.last_error = DBF_OK;
    return 0;
}

const char* dbf_error_text(uint16_t last_error) {
    switch (last_error) {
    case DBF_OK: return "no failure";
    case DBF_E_OPEN: return "the file cannot be opened for read and update";
    case DBF_E_MEMO: return "version byte 0x83: a table with a memo file";
    case DBF_E_MEMORY: return "out of memory";
    case DBF_E_IO: return "damaged table: no field descriptors, a bad descriptor, or data the file does not hold";
    case DBF_E_FIELD: return "no such field";
    case DBF_E_BUSY: return "a table is already open";
    case DBF_E_CLOSED: return "no table open";
    case DBF_E_RECORD: return "no such record";
    case DBF_E_TOO_WIDE: return "the field is wider than the buffer";
    }
    return "unknown reason";
}

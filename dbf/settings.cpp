// dbf_lookup, which reads one field of a table file on its own, and the
// settings rows of "paths.dbf" built on it and on the table layer. The
// layer itself (open, find, read, write) is dbf/dbf_table.cpp's.
#include "dbf/settings.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dbf/dbf_format.h"
#include "dbf/dbf_table.h"
#include "dos/dos.h"
#include "messages/report_error.h"
#include "run/install_state.h"
#include "text/cp866.h"

namespace {

constexpr uint64_t position_limit = 0x7FFFFFFF;

// A table file opened for reading only, with its size for the bounds of
// every read.
struct LookupFile {
    DosFile* stream;
    uint64_t size;
};

bool read_exactly(LookupFile* file, uint64_t position, void* buf, uint32_t length) {
    if (position + length > file->size || position + length > position_limit) return false;
    if (dos_fseek(file->stream, static_cast<long>(position), SEEK_SET) != 0) return false;
    return dos_fread(buf, 1, length, file->stream) == length;
}

// Position in the record and length of field k (from 1): the lengths of
// the k - 1 descriptors before it added to 1, the deletion flag. Any name
// is a name here, a one-letter one too: the descriptors end only where the
// header does (its length, or the terminator 0x0D in place of a
// descriptor). False when field k is not among them or a descriptor
// cannot be read.
bool locate_field(LookupFile* file, const DbfHeaderNumbers& header, uint16_t k, uint32_t* position,
                  uint32_t* length) {
    if (k == 0) return false;
    uint32_t at = 1;
    for (uint32_t i = 0; i < k; ++i) {
        uint64_t slot_at = DBF_HEADER_SIZE + static_cast<uint64_t>(i) * DBF_DESCRIPTOR_SIZE;
        if (slot_at + DBF_DESCRIPTOR_SIZE > header.header_length) return false;
        unsigned char slot[DBF_DESCRIPTOR_SIZE];
        if (!read_exactly(file, slot_at, slot, sizeof slot)) return false;
        if (slot[0] == DBF_HEADER_TERMINATOR) return false;
        DbfDescriptor descriptor;
        if (!dbf_decode_descriptor(slot, &descriptor)) return false;
        if (i + 1 == k) {
            *position = at;
            *length = descriptor.length;
            return true;
        }
        at += descriptor.length;
    }
    return false;
}

int16_t lookup_in(LookupFile* file, char* out, uint32_t out_size, const char* key, uint16_t key_field,
                  uint16_t value_field) {
    unsigned char header_bytes[DBF_HEADER_SIZE];
    if (!read_exactly(file, 0, header_bytes, sizeof header_bytes)) return -1;
    const DbfHeaderNumbers header = dbf_decode_header(header_bytes);
    const uint32_t record_length = header.record_length;

    uint32_t value_position, value_length, key_position, key_length;
    if (!locate_field(file, header, value_field, &value_position, &value_length)) return -1;
    if (!locate_field(file, header, key_field, &key_position, &key_length)) return -1;
    // Both fields must lie inside the record, or a record would be read
    // into its neighbour.
    if (key_length > LOOKUP_KEY_FIELD_MAX || value_length + 1 > out_size) return -1;
    if (key_position + key_length > record_length || value_position + value_length > record_length)
        return -1;
    // The whole field is compared, so only a key of its width can match.
    if (std::strlen(key) != key_length) return -1;

    char text[LOOKUP_KEY_FIELD_MAX + 1];
    for (uint32_t i = 0; i < header.record_count; ++i) {
        uint64_t record = header.header_length + static_cast<uint64_t>(i) * record_length;
        // Records past the end of the file are not there, whatever the
        // count says.
        if (!read_exactly(file, record + key_position, text, key_length)) return -1;
        if (std::memcmp(text, key, key_length) != 0) continue;
        if (!read_exactly(file, record + value_position, out, value_length)) return -1;
        out[value_length] = '\0';
        return 0;
    }
    return -1;
}

// The decimal number at the start of a text, as the C library's atoi
// reads it, kept as 16 bits.
int16_t leading_number(const char* text) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint16_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) value = static_cast<uint16_t>(value * 10 + (*text - '0'));
    if (negative) value = static_cast<uint16_t>(0u - value);
    return static_cast<int16_t>(value);
}

bool file_present(const char* path) {
    DosFind find;
    return dos_findfirst(path, &find, DOS_A_NORMAL) == 0;
}

const char* network_keys[2] = {"ДИСК СЕРВЕРА"_866, "ПУТЬ К ЗЕЛВО-КАДРАМ"_866};
char* const network_texts[2] = {install_state.server_path, install_state.personnel_path};
static_assert(sizeof install_state.server_path == SETTING_TEXT_SIZE &&
              sizeof install_state.personnel_path == SETTING_TEXT_SIZE);

}  // namespace

int16_t dbf_lookup(const char* path, char* out, uint32_t out_size, const char* key, uint16_t key_field,
                   uint16_t value_field) {
    LookupFile file;
    file.stream = dos_fopen(path, "rb");
    if (file.stream == nullptr) return -1;
    long size = dos_filelength(file.stream);
    file.size = size < 0 ? 0 : static_cast<uint64_t>(size);
    int16_t result = lookup_in(&file, out, out_size, key, key_field, value_field);
    dos_fclose(file.stream);
    return result;
}

int16_t read_setting_number(const char* file, const char* key, uint16_t key_field, uint16_t value_field) {
    // A path too long for the detail line is cut there.
    std::string detail = "Испорчен файл "_866;
    detail = detail + install_state.entry_dir + "\\" + file;
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s", detail.c_str());
    char value[SETTING_NUMBER_BUFFER];
    int16_t number = 0;
    if (dbf_lookup(file, value, sizeof value, key, key_field, value_field) == 0) number = leading_number(value);
    if (number == 0) report_fatal(0x001, with_dos_report);
    return number;
}

int16_t read_network_settings(const char* path) {
    if (!file_present(path)) return 0;
    if (dbf_open(path) != 0) return 0;
    bool server_set = false;
    for (int k = 0; k < 2; ++k) {
        uint32_t record = dbf_find_text(1, network_keys[k]);
        if (record == 0) continue;
        // The whole value is read, however wide the field; the setting
        // text keeps what fits.
        uint32_t width = dbf_table.field_count >= 2 ? dbf_table.field_table[1].length : 0;
        std::vector<char> value(width + 2, '\0');
        dbf_read_text(record, 2, value.data(), width + 1);  // a failed read leaves it empty
        bool set = false;
        for (const char* c = value.data(); *c != '\0'; ++c)
            if (*c != ' ') set = true;
        if (k == 0) server_set = set;
        // Up to the first blank, or a backslash that a blank follows.
        char* text = network_texts[k];
        std::size_t n = 0;
        while (n + 1 < SETTING_TEXT_SIZE && value[n] != '\0' && value[n] != ' ' &&
               !(value[n] == '\\' && value[n + 1] == ' ')) {
            text[n] = value[n];
            ++n;
        }
        text[n] = '\0';
    }
    dbf_close();
    return server_set ? 1 : 0;
}

void clear_network_settings(const char* path) {
    if (!file_present(path)) return;
    if (dbf_open(path) != 0) return;
    for (int k = 0; k < 2; ++k) {
        uint32_t record = dbf_find_text(1, network_keys[k]);
        if (record != 0) dbf_write_text(record, 2, "");
    }
    dbf_close();
}

// The dBASE III file layout as the installer reads it: the 32-byte header
// and the 32-byte field descriptors after it, decoded by one rule for the
// table layer (dbf_table.cpp) and for the lookup that reads a table file on
// its own (settings.cpp). Where the descriptor list ends is each reader's
// own rule and stays with it.
#pragma once

#include <cstdint>
#include <cstring>

enum {
    DBF_HEADER_SIZE = 32,
    DBF_DESCRIPTOR_SIZE = 32,
    DBF_HEADER_TERMINATOR = 0x0D,  // byte 0 of the slot after the last descriptor
};

// Little-endian numbers of the layout.
inline uint16_t dbf_get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t dbf_get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The numbers of a header: record count at 4, header length (the offset of
// the first record) at 8, record length (deletion flag included) at 10.
struct DbfHeaderNumbers {
    uint32_t record_count;
    uint16_t header_length;
    uint16_t record_length;
};

inline DbfHeaderNumbers dbf_decode_header(const unsigned char* header) {
    return {dbf_get32(header + 4), dbf_get16(header + 8), dbf_get16(header + 10)};
}

// One descriptor: the name (up to 11 bytes, NUL-padded), the type letter
// at 11, and the length: for type 'N' the byte at 16 alone, taken as a
// signed number, with the decimals at 17; for every other type the 16-bit
// word at 16-17, so character fields may be longer than 255 bytes.
struct DbfDescriptor {
    char name[12];     // NUL-terminated
    char type;
    uint16_t length;
    uint8_t decimals;  // 'N' only, else 0
};

// false when the slot cannot describe a field: a numeric length byte
// above 127 is negative.
inline bool dbf_decode_descriptor(const unsigned char* slot, DbfDescriptor* out) {
    std::memcpy(out->name, slot, 11);
    out->name[11] = '\0';
    out->type = static_cast<char>(slot[11]);
    if (out->type == 'N') {
        int length = static_cast<signed char>(slot[16]);
        if (length < 0) return false;
        out->length = static_cast<uint16_t>(length);
        out->decimals = slot[17];
    } else {
        out->length = dbf_get16(slot + 16);
        out->decimals = 0;
    }
    return true;
}

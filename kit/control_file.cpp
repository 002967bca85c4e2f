// The control file: its line reader, the flag-word split, the parser that
// turns a descrambled text into a ControlFile, and the reading of a
// scrambled kit text from the distribution directory. Which control file is loaded is the start-up's
// and the scenario menu's business; what the fields mean to the run belongs
// to the steps that read them.
//
// A line that does not fit its slot, a count beyond the table's room and a
// number beyond its field make the file damaged (code 0x107), exactly as a
// wrong signature does: the format has no way to say more, and nothing is
// ever written past a slot.
#include "kit/control_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "dos/dos_digests.h"
#include "kit/scramble.h"
#include "text/ascii_text.h"
#include "text/text_format.h"

int read_token(const char** cursor, char* dest, std::size_t capacity, bool* overlong) {
    const char* p = *cursor;
    std::size_t n = 0;
    bool cut = false;
    while (p[n] != '\r' && p[n] != '\0') {
        if (n + 1 < capacity)
            dest[n] = p[n];
        else
            cut = true;
        ++n;
    }
    if (capacity > 0) dest[n + 1 < capacity ? n : capacity - 1] = '\0';
    if (overlong != nullptr) *overlong = cut;

    std::size_t consumed = n;
    p += n;
    if (*p == '\r') {
        ++consumed;
        ++p;
        if (*p != '\0') ++p;  // the LF after the CR, or whatever stands there
    }
    *cursor = p;
    return static_cast<int>(consumed);
}

void normalise_version_row(const char* text, char* out) {
    out[0] = text[0] != '\0' ? text[0] : ' ';
    out[1] = text[0] != '\0' && text[1] != '\0' ? text[1] : ' ';
    out[2] = ' ';
    out[3] = '\0';
}

EntryFlags decode_entry_flags(uint16_t flags) {
    EntryFlags out;
    out.entry_kind = (flags & 0xF000) >> 12;
    out.parent_id = (flags & 0x0FC0) >> 6;
    out.dir_id = flags & 0x3F;
    return out;
}

namespace {

// The blanks that scanf skips.
bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Past this the value only says "too large"; it never wraps.
constexpr long kSaturated = 0x1000000;

}  // namespace

bool scan_decimal_field(const char* line, long* value) {
    const char* s = line;
    while (is_blank(*s)) ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (*s < '0' || *s > '9') return false;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v < kSaturated) v = v * 10 + (*s - '0');
    *value = negative ? -v : v;
    return true;
}

bool scan_hex_field(const char* line, long* value) {
    const char* s = line;
    while (is_blank(*s)) ++s;
    bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && hex_digit(s[2]) >= 0) s += 2;
    if (hex_digit(*s) < 0) return false;
    long v = 0;
    for (; hex_digit(*s) >= 0; ++s)
        if (v < kSaturated) v = v * 16 + hex_digit(*s);
    *value = negative ? -v : v;
    return true;
}

namespace {

// One walk over the text, line by line, remembering where it is for the
// reason of a rejection.
struct ControlParser {
    const char* cursor;
    int line;  // number of the line read last
    KitParseError* why;
};

bool reject(ControlParser& p, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool reject(ControlParser& p, const char* format, ...) {
    if (p.why != nullptr) {
        p.why->line = p.line;
        std::string text;
        va_list args;
        va_start(args, format);
        text_vformat(&text, format, args);
        va_end(args);
        std::snprintf(p.why->reason, sizeof p.why->reason, "%s", text.c_str());
    }
    return false;
}

// A whole-line field: the line as it stands, blanks included.
bool read_whole_line(ControlParser& p, char* dest, std::size_t capacity, const char* field) {
    bool overlong = false;
    read_token(&p.cursor, dest, capacity, &overlong);
    ++p.line;
    if (overlong) return reject(p, "%s longer than %zu characters", field, capacity - 1);
    return true;
}

// A line read into the work buffer of the signature and the number fields.
bool read_work_line(ControlParser& p, char* work, const char* field) {
    return read_whole_line(p, work, CONTROL_WORK_BUFFER, field);
}

// A "%d" field within [low, high].
bool read_decimal(ControlParser& p, const char* field, long low, long high, long* value) {
    char work[CONTROL_WORK_BUFFER];
    if (!read_work_line(p, work, field)) return false;
    if (!scan_decimal_field(work, value)) return reject(p, "%s is not a number", field);
    if (*value < low || *value > high)
        return reject(p, "%s %ld is outside %ld to %ld", field, *value, low, high);
    return true;
}

bool parse_fields(ControlParser& p, ControlFile* out) {
    char work[CONTROL_WORK_BUFFER];
    long value = 0;

    if (!read_work_line(p, work, "signature")) return false;
    if (std::strcmp(work, CONTROL_SIGNATURE) != 0) return reject(p, "signature is not \"%s\"", CONTROL_SIGNATURE);

    if (!read_whole_line(p, out->title, sizeof out->title, "title")) return false;
    if (!read_decimal(p, "kb_fresh", -32768, 32767, &value)) return false;
    out->kb_fresh = static_cast<int16_t>(value);
    if (!read_decimal(p, "kb_update", -32768, 32767, &value)) return false;
    out->kb_update = static_cast<int16_t>(value);

    if (!read_work_line(p, work, "control_flags")) return false;
    if (!scan_hex_field(work, &value)) return reject(p, "control_flags is not a hex number");
    if (value < -0xFFFF || value > 0xFFFF) return reject(p, "control_flags is wider than 16 bits");
    out->control_flags = static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));

    // "%s": the first blank-delimited word.
    if (!read_work_line(p, work, "product_table")) return false;
    const char* word = work;
    while (is_blank(*word)) ++word;
    std::size_t length = 0;
    while (word[length] != '\0' && !is_blank(word[length])) ++length;
    if (length == 0) return reject(p, "product_table is empty");
    if (length >= sizeof out->product_table)
        return reject(p, "product_table longer than %zu characters", sizeof out->product_table - 1);
    std::memcpy(out->product_table, word, length);
    out->product_table[length] = '\0';

    if (!read_decimal(p, "number of disk-one files", 0, CONTROL_DISK1_SLOTS - 1, &value)) return false;
    int disk1_count = static_cast<int>(value);
    for (int i = 0; i < disk1_count; ++i)
        if (!read_whole_line(p, out->disk1_files[i], sizeof out->disk1_files[i], "disk-one file name")) return false;

    if (!read_decimal(p, "number of entries", 0, CONTROL_MAX_ENTRIES, &value)) return false;
    out->entry_count = static_cast<int>(value);
    for (int i = 0; i < out->entry_count; ++i)
        if (!read_whole_line(p, out->entries[i].name, sizeof out->entries[i].name, "entry name")) return false;
    for (int i = 0; i < out->entry_count; ++i) {
        // Flag words are 16 bits; a tool may write one as a signed or an
        // unsigned decimal.
        if (!read_decimal(p, "entry flag word", -32768, 65535, &value)) return false;
        out->entries[i].flags = static_cast<uint16_t>(value & 0xFFFF);
    }

    if (!read_decimal(p, "number of clean-up files", 0, CONTROL_CLEANUP_SLOTS - 1, &value)) return false;
    int cleanup_count = static_cast<int>(value);
    for (int i = 0; i < cleanup_count; ++i)
        if (!read_whole_line(p, out->cleanup_files[i], sizeof out->cleanup_files[i], "clean-up file name"))
            return false;

    if (!read_whole_line(p, out->reserved_word, sizeof out->reserved_word, "reserved word")) return false;
    if (!read_whole_line(p, out->server_file, sizeof out->server_file, "server file")) return false;
    if (!read_whole_line(p, out->version_keyword, sizeof out->version_keyword, "version keyword")) return false;

    char row[CONTROL_ROW_SIZE] = "";
    if (ascii_equal_nocase(out->version_keyword, "version"))
        if (!read_whole_line(p, row, sizeof row, "version row")) return false;
    normalise_version_row(row, out->version_row);
    return true;
}

}  // namespace

int parse_control_text(const char* text, ControlFile* out, KitParseError* why) {
    std::memset(out, 0, sizeof *out);
    ControlParser p{text, 0, why};
    return parse_fields(p, out) ? 0 : -1;
}

uint16_t load_kit_text(const char* name, uint32_t size, uint32_t limit, char** out) {
    *out = nullptr;
    if (size >= limit) return 0x107;
    // A text of a drive held to a kit's digests is read once and checked
    // as a whole, before any of it is used.
    std::string full;
    if (dos_full_path(name, &full) == 0 && dos_digests_active(full[0] - 'A')) {
        std::string checked;
        if (dos_read_checked(name, limit, &checked) != 0) return dos_errno == DOS_EINVDAT ? 0x00B : 0x001;
        if (checked.size() < size) return 0x001;
        std::size_t room = static_cast<std::size_t>(size) + 16;
        char* text = room <= dos_largest_free_block() ? static_cast<char*>(std::calloc(room, 1)) : nullptr;
        if (text == nullptr) return 0x101;
        std::memcpy(text, checked.data(), size);
        scramble_bytes(text, size);
        *out = text;
        return 0;
    }
    DosFile* file = dos_fopen(name, "rb");
    if (file == nullptr) return 0x001;
    std::size_t room = static_cast<std::size_t>(size) + 16;
    char* text = nullptr;
    if (room <= dos_largest_free_block()) text = static_cast<char*>(std::calloc(room, 1));
    if (text == nullptr) {
        dos_fclose(file);
        return 0x101;
    }
    std::size_t got = dos_fread(text, 1, size, file);
    dos_fclose(file);
    if (got < size) {
        std::free(text);
        return 0x001;
    }
    scramble_bytes(text, size);
    text[size] = '\0';
    *out = text;
    return 0;
}

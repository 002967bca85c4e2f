// update_system_files and its pieces: the lines the package needs in
// C:\AUTOEXEC.BAT and C:\CONFIG.SYS. A file is read whole, edited in
// memory (missing lines go first, in table order, then the old text with
// too small numbers raised) and written as a new file beside the old one,
// which then takes its place in one rename: a full disk or a failed rename
// leaves the old file whole.
#include "files/config_lines.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "messages/report_error.h"
#include "platform/ascii_text.h"
#include "platform/dos.h"

namespace {

const char* const autoexec_lines[] = {"SET CLIPPER=F120", "SHARE.EXE /L:120 /F:4096", nullptr};
const char* const config_lines[] = {"FILES=120", "BUFFERS=30", nullptr};

// The held text is at most this long; a larger file is left alone.
constexpr std::size_t kMaxText = 65535;
constexpr std::size_t kSlack = 100;
// The number of a line is built from at most this many digits.
constexpr int kMaxDigits = 9;

[[noreturn]] void out_of_memory() { report_fatal(0x101, plain); }

// The text before the first ':' or '=', or the whole line.
std::string tag_of(const char* line) { return std::string(line, std::strcspn(line, ":=")); }

// All ASCII digits of a text, read together as one number (the first
// nine), kept as a signed 16-bit value.
int16_t number_of(const char* text, std::size_t length) {
    long value = 0;
    int digits = 0;
    for (std::size_t i = 0; i < length && digits < kMaxDigits; ++i) {
        if (text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + (text[i] - '0');
            ++digits;
        }
    }
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

// The name of the new file beside `path`: its extension replaced by "$$$".
std::string beside(const char* path) {
    std::string p = path;
    std::size_t cut = p.find_last_of("\\:");
    std::size_t dot = p.find('.', cut == std::string::npos ? 0 : cut + 1);
    return (dot == std::string::npos ? p : p.substr(0, dot)) + ".$$$";
}

// Writes `added` and then `text` into a new file beside `path` and puts it in the old
// one's place. False when any of it fails (the old file is as it was).
bool replace_file(const char* path, const std::string& added, const char* text, std::size_t length) {
    std::string fresh = beside(path);
    DosFile* out = dos_fopen(fresh.c_str(), "wb");
    if (!out) return false;
    bool ok = (added.empty() || dos_fwrite(added.data(), 1, added.size(), out) == added.size()) &&
              (length == 0 || dos_fwrite(text, 1, length, out) == length);
    if (dos_fclose(out) != 0) ok = false;
    if (ok && dos_replace(fresh.c_str(), path) == 0) return true;
    dos_remove(fresh.c_str());
    return false;
}

}  // namespace

void update_setting_line(HeldText* text, std::size_t place, const char* line) {
    const char* start = text->data + place;
    // The old part ends at its CR, or at a lone LF of a file edited on the
    // host: past it, the lines after it would be counted and replaced too.
    std::size_t old_length = 0;
    while (place + old_length < text->length && start[old_length] != '\r' && start[old_length] != '\n') ++old_length;
    if (number_of(start, old_length) >= number_of(line, std::strlen(line))) return;

    std::size_t new_length = std::strlen(line);
    std::size_t total = text->length - old_length + new_length;
    if (total > text->capacity) {
        char* grown = static_cast<char*>(std::realloc(text->data, total + kSlack));
        if (!grown) out_of_memory();
        text->data = grown;
        text->capacity = total + kSlack;
    }
    char* at = text->data + place;
    std::memmove(at + new_length, at + old_length, text->length - place - old_length);
    std::memcpy(at, line, new_length);
    text->length = total;
}

void update_system_file(const char* const* lines, const char* path) {
    DosFind find;
    if (dos_findfirst(path, &find, DOS_A_NORMAL) != 0) {
        if (dos_findfirst(path, &find, DOS_A_HIDDEN | DOS_A_SYSTEM) != 0) {
            std::string added;
            for (const char* const* l = lines; *l; ++l) added += std::string(*l) + "\r\n";
            replace_file(path, added, nullptr, 0);
            return;
        }
        dos_set_attr(path, DOS_A_NORMAL);
    }

    DosFile* in = dos_fopen(path, "r+b");
    if (!in) return;  // read-only: left as it is
    long size = dos_filelength(in);
    if (size < 0 || static_cast<std::size_t>(size) > kMaxText) {
        dos_fclose(in);
        return;
    }
    HeldText text{static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + kSlack)), 0,
                  static_cast<std::size_t>(size) + kSlack};
    if (!text.data) {
        dos_fclose(in);
        out_of_memory();
    }
    text.length = dos_fread(text.data, 1, static_cast<std::size_t>(size), in);
    bool whole = text.length == static_cast<std::size_t>(size);
    dos_fclose(in);
    if (!whole) {  // a file that cannot be read whole is not rewritten
        std::free(text.data);
        return;
    }

    std::string added;
    for (const char* const* l = lines; *l; ++l) {
        std::string tag = tag_of(*l);
        const char* found = find_text(text.data, tag.c_str(), text.length);
        if (found)
            update_setting_line(&text, static_cast<std::size_t>(found - text.data), *l);
        else
            added += std::string(*l) + "\r\n";
    }
    replace_file(path, added, text.data, text.length);
    std::free(text.data);
}

void update_system_files() {
    update_system_file(autoexec_lines, "c:\\autoexec.bat");
    update_system_file(config_lines, "c:\\config.sys");
}

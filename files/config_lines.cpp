// update_system_files and its pieces: the lines the package needs in
// C:\AUTOEXEC.BAT and C:\CONFIG.SYS. A file is read whole, edited in
// memory (missing lines go first, in table order, then the old text with
// too small numbers raised) and written as a new file beside the old one,
// which then takes its place in one rename: a full disk or a failed rename
// leaves the old file whole. A setting is found only where it is one: its
// tag starting a word, followed by its own separator, on a line that is
// no remark. The rename itself, with the host mode and owner kept, is
// the DOS layer's dos_replace.
#include "files/config_lines.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "dos/dos.h"
#include "messages/report_error.h"
#include "run/install_state.h"
#include "run/run_notes.h"
#include "run/support_log.h"
#include "text/ascii_text.h"

namespace {

const char* const autoexec_lines[] = {"SET CLIPPER=F120", "SHARE.EXE /L:120 /F:4096", nullptr};
const char* const config_lines[] = {"FILES=120", "BUFFERS=30", nullptr};

// The held text is at most this long; a larger file is left alone.
constexpr std::size_t kMaxText = 65535;
constexpr std::size_t kSlack = 100;
// The number of a line is built from at most this many digits.
constexpr int kMaxDigits = 9;

[[noreturn]] void out_of_memory() { report_fatal(0x101, plain); }

// A file whose new text does not fit the disk ends the run as a plain copy
// that fails does: 0x00B, the file named (C:\CONFIG.SYS), and the
// installation rolled back. The old installer went on and ended as
// installed. Any other failure leaves the file as it is, as it did.
void unless_disk_full(const char* path) {
    if (dos_errno != DOS_ENOSPC) return;
    std::snprintf(install_state.detail_line, sizeof install_state.detail_line, "%s", path);
    ascii_upper_in_place(install_state.detail_line);
    report_fatal(0x00B, plain);
}

// The text before the first ':' or '=', or the whole line; *separator
// gets that character ('\0' for a whole line).
std::string tag_of(const char* line, char* separator) {
    std::size_t n = std::strcspn(line, ":=");
    *separator = line[n];
    return std::string(line, n);
}

bool blank(char c) { return c == ' ' || c == '\t'; }
bool line_end(char c) { return c == '\r' || c == '\n'; }

// The UTF-8 byte-order mark a file edited on the host may start with: it
// stays first, and the first line starts after it.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::size_t kMarkLength = 3;

std::size_t mark_length(const char* text, std::size_t length) {
    return length >= kMarkLength && std::memcmp(text, kByteOrderMark, kMarkLength) == 0 ? kMarkLength : 0;
}

// True when the line that starts at `start` is a remark: its first word
// REM (also as @REM in a batch file), or in CONFIG.SYS a ';' first. Such
// a line is neither a setting nor edited.
bool remark_line(const char* text, std::size_t length, std::size_t start, bool semicolon_remarks) {
    std::size_t i = start;
    while (i < length && blank(text[i])) ++i;
    if (i < length && text[i] == ';' && semicolon_remarks) return true;
    if (i < length && text[i] == '@') ++i;
    if (length - i < 3 || !ascii_prefix_nocase(text + i, "REM")) return false;
    return i + 3 == length || blank(text[i + 3]) || line_end(text[i + 3]);
}

// The first place in text[from..length) where `tag` stands as a setting:
// at the start of a word (the line's first, or after a blank, a path's
// '\\' or a ':'), followed after any blanks by `separator` (for a whole
// line: by the end of the word), on a line that is no remark. Null when
// there is none.
const char* find_setting(const char* text, std::size_t length, std::size_t from, const std::string& tag,
                         char separator, bool semicolon_remarks) {
    while (from < length) {
        const char* found = find_text(text + from, tag.c_str(), length - from);
        if (!found) return nullptr;
        std::size_t at = static_cast<std::size_t>(found - text);
        from = at + 1;
        char before = at > 0 ? text[at - 1] : '\n';
        bool word_start = at == mark_length(text, length) || line_end(before) || blank(before) ||
                          before == '\\' || before == ':';
        if (!word_start) continue;
        std::size_t after = at + tag.size();
        while (after < length && blank(text[after])) ++after;
        bool separated = separator ? after < length && text[after] == separator
                                   : after == length || line_end(text[after]) || after > at + tag.size();
        if (!separated) continue;
        std::size_t start = at;
        while (start > 0 && !line_end(text[start - 1])) --start;
        if (remark_line(text, length, std::max(start, mark_length(text, length)), semicolon_remarks)) continue;
        return found;
    }
    return nullptr;
}

// CONFIG.SYS (any .SYS file) takes ';' as a remark as well as REM.
bool takes_semicolon_remarks(const char* path) {
    std::size_t n = std::strlen(path);
    return n >= 4 && ascii_equal_nocase(path + n - 4, ".SYS");
}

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

// The new file beside `path`: its extension replaced by "$$$", or when a
// file of that name is there, by "$00" to "$99", created anew so that no
// file of the user's is ever taken. Null when none can be had.
constexpr int kFreshNames = 100;

DosFile* open_fresh(const char* path, std::string* fresh) {
    std::string p = path;
    std::size_t cut = p.find_last_of("\\:");
    std::size_t dot = p.find('.', cut == std::string::npos ? 0 : cut + 1);
    std::string stem = dot == std::string::npos ? p : p.substr(0, dot);
    for (int n = -1; n < kFreshNames; ++n) {
        char ext[8];
        std::snprintf(ext, sizeof ext, n < 0 ? ".$$$" : ".$%02d", n);
        *fresh = stem + ext;
        DosFile* out = dos_fopen(fresh->c_str(), "wxb");
        if (out) return out;
        if (dos_errno != DOS_EEXIST && dos_errno != DOS_EACCES) return nullptr;
    }
    return nullptr;
}

bool write_part(DosFile* out, const char* data, std::size_t length) {
    return length == 0 || dos_fwrite(data, 1, length, out) == length;
}

// The whole line of a held text that `place` lies in, without its end
// (and without a byte-order mark before the first).
std::string whole_line_at(const HeldText& text, std::size_t place) {
    std::size_t start = place;
    while (start > 0 && text.data[start - 1] != '\r' && text.data[start - 1] != '\n') --start;
    start = std::max(start, mark_length(text.data, text.length));
    std::size_t end = place;
    while (end < text.length && text.data[end] != '\r' && text.data[end] != '\n') ++end;
    return std::string(text.data + start, end - start);
}

// The lines changed, for the receipt, once the file is written.
void note_lines(const char* path, const std::vector<ConfigLineNote>& lines, bool made) {
    std::string full;
    if (dos_full_path(path, &full) != 0) return;
    if (made) run_notes.config_made.push_back(full);
    for (ConfigLineNote line : lines) {
        line.file = full;
        run_notes.config_lines.push_back(line);
    }
}

// The line of a held text that starts at `place`, without its end.
std::string line_at(const HeldText& text, std::size_t place) {
    std::size_t end = place;
    while (end < text.length && text.data[end] != '\r' && text.data[end] != '\n') ++end;
    return std::string(text.data + place, end - place);
}

// Writes `head`, `added` and then `text` into a new file beside `path` and
// puts it in the old one's place. False when any of it fails (the old file
// is as it was).
bool replace_file(const char* path, const char* head, std::size_t head_length, const std::string& added,
                  const char* text, std::size_t length) {
    std::string fresh;
    DosFile* out = open_fresh(path, &fresh);
    if (!out) return false;
    bool ok = write_part(out, head, head_length) && write_part(out, added.data(), added.size()) &&
              write_part(out, text, length);
    if (dos_fclose(out) != 0) ok = false;
    if (ok && dos_replace(fresh.c_str(), path) == 0) return true;
    int why = dos_errno;
    dos_remove(fresh.c_str());
    dos_errno = why;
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
            std::vector<ConfigLineNote> notes;
            for (const char* const* l = lines; *l; ++l) {
                added += std::string(*l) + "\r\n";
                notes.push_back({"", "", *l});
            }
            if (replace_file(path, nullptr, 0, added, nullptr, 0)) {
                for (const char* const* l = lines; *l; ++l) support_log_config_line(path, "", *l);
                note_lines(path, notes, true);
            } else {
                unless_disk_full(path);
            }
            return;
        }
        dos_set_attr(path, DOS_A_NORMAL);
    }

    DosFile* in = dos_fopen(path, "r+b");
    if (!in) {  // read-only: left as it is
        unless_disk_full(path);  // no room for the journal's copy of it
        return;
    }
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

    std::size_t mark = mark_length(text.data, text.length);
    bool semicolon_remarks = takes_semicolon_remarks(path);
    std::string added;
    std::vector<std::pair<std::string, std::string>> changed;  // old and new, for the support log
    std::vector<ConfigLineNote> notes;                           // the whole lines, for the receipt
    for (const char* const* l = lines; *l; ++l) {
        char separator;
        std::string tag = tag_of(*l, &separator);
        const char* found = find_setting(text.data, text.length, mark, tag, separator, semicolon_remarks);
        if (found) {
            std::size_t place = static_cast<std::size_t>(found - text.data);
            std::string before = line_at(text, place), whole_before = whole_line_at(text, place);
            update_setting_line(&text, place, *l);
            std::string after = line_at(text, place);
            if (after != before) {
                changed.emplace_back(before, after);
                notes.push_back({"", whole_before, whole_line_at(text, place)});
            }
        } else {
            added += std::string(*l) + "\r\n";
            changed.emplace_back("", *l);
            notes.push_back({"", "", *l});
        }
    }
    bool replaced = replace_file(path, text.data, mark, added, text.data + mark, text.length - mark);
    std::free(text.data);
    if (!replaced) return unless_disk_full(path);
    for (const auto& [before, after] : changed) support_log_config_line(path, before, after);
    note_lines(path, notes, false);
}

int restore_system_file(const char* path, const std::vector<std::pair<std::string, std::string>>& lines, bool made,
                        std::vector<bool>* back) {
    back->assign(lines.size(), false);
    unsigned attr = 0;
    if (dos_get_attr(path, &attr) == 0 && (attr & DOS_A_RDONLY)) return 0;  // read-only: left as it is
    DosFile* in = dos_fopen(path, "rb");
    if (!in) return dos_errno == DOS_ENOFILE || dos_errno == DOS_ENOPATH ? 0 : -1;
    long size = dos_filelength(in);
    std::string text(size > 0 && static_cast<std::size_t>(size) <= kMaxText ? static_cast<std::size_t>(size) : 0, '\0');
    bool whole = size >= 0 && static_cast<std::size_t>(size) <= kMaxText &&
                 dos_fread(text.data(), 1, text.size(), in) == text.size();
    dos_fclose(in);
    if (size > static_cast<long>(kMaxText)) return 0;  // too large to have been edited: left as it is
    if (!whole) {
        if (dos_errno == DOS_EZERO) dos_errno = DOS_EINVDAT;
        return -1;
    }
    std::size_t mark = mark_length(text.data(), text.size());
    // The file as lines with their own ends, so that each is kept as it stands.
    std::vector<std::string> parts;
    for (std::size_t at = mark; at < text.size();) {
        std::size_t end = text.find('\n', at);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        parts.push_back(text.substr(at, next - at));
        at = next;
    }
    auto body = [](const std::string& part) {
        std::size_t n = part.size();
        while (n > 0 && (part[n - 1] == '\n' || part[n - 1] == '\r')) --n;
        return part.substr(0, n);
    };
    bool changed = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (body(parts[k]) != lines[i].second) continue;
            if (lines[i].first.empty())
                parts.erase(parts.begin() + static_cast<long>(k));
            else
                parts[k] = lines[i].first + parts[k].substr(body(parts[k]).size());
            (*back)[i] = changed = true;
            break;
        }
    }
    if (!changed) return 0;
    std::string rest;
    for (const std::string& part : parts) rest += part;
    // A file the installation made and that holds nothing else goes.
    if (made && rest.find_first_not_of("\r\n") == std::string::npos) return dos_remove(path);
    return replace_file(path, text.data(), mark, "", rest.data(), rest.size()) ? 0 : -1;
}

void update_system_files() {
    update_system_file(autoexec_lines, "c:\\autoexec.bat");
    update_system_file(config_lines, "c:\\config.sys");
}

// Printing a kit's files back as manifest blocks, as kitdump does: each
// value bare where it reads back the same, else quoted with escapes. The
// syntax is manifest_lex.h's; the reader manifest.cpp.
#include <cstdio>

#include "text/cp866.h"
#include "tools/manifest.h"
#include "tools/manifest_lex.h"

namespace {

// A CP866 value as the manifest writes it: bare when it reads back the same,
// else quoted with escapes.
std::string manifest_text(const std::string& cp866, bool one_word) {
    bool quote = cp866.empty() || cp866.front() == ' ' || cp866.back() == ' ' || cp866.front() == '"';
    for (unsigned char b : cp866)
        if (b < 0x20 || b == 0x7F || b == 0xFF || (one_word && b == ' ')) quote = true;
    if (!quote) return cp866_to_utf8(cp866);
    std::string out = "\"";
    for (unsigned char b : cp866) {
        if (b == '"' || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b < 0x20 || b == 0x7F || b == 0xFF) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += cp866_to_utf8(std::string(1, static_cast<char>(b)));
        }
    }
    return out + "\"";
}

std::string word(const std::string& cp866) { return manifest_text(cp866, true); }
std::string rest(const std::string& cp866) { return manifest_text(cp866, false); }

void put(std::string& out, const char* keyword, const std::string& value) {
    char pad[32];
    std::snprintf(pad, sizeof pad, "    %-12s ", keyword);
    out += pad;
    out += value;
    out += "\n";
}

std::string entry_line(const ManifestEntry& e, const char** keyword) {
    uint16_t f = e.flags;
    EntryFlags d = decode_entry_flags(f);
    std::string text = word(e.name);
    if ((f & 0x4000) != 0) {
        if ((f & 0x8FFF) == 0) {
            *keyword = "file";
            return text + " " + kPolicyWords[d.entry_kind & 3];
        }
        *keyword = "entry";
        return text + " flags " + std::to_string(f);
    }
    *keyword = d.entry_kind == 2 ? "month" : d.entry_kind == 3 ? "year" : "dir";
    if (d.entry_kind != 0 && d.entry_kind != 2 && d.entry_kind != 3) text += " kind " + std::to_string(d.entry_kind);
    text += " id " + std::to_string(d.dir_id);
    if (d.parent_id != 0) text += " parent " + std::to_string(d.parent_id);
    return text;
}

std::string control_flags_words(unsigned flags) {
    std::string out;
    unsigned rest_bits = flags;
    for (const FlagWord& f : kControlFlagWords)
        if (flags & f.bit) {
            out += out.empty() ? "" : " ";
            out += f.word;
            rest_bits &= ~f.bit;
        }
    if (rest_bits != 0) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%X", rest_bits);
        out += out.empty() ? "" : " ";
        out += hex;
    }
    return out.empty() ? "none" : out;
}

}  // namespace

std::string format_control(const ManifestControl& c) {
    std::string out = "control " + word(c.file_name) + "\n";
    if (c.signature != CONTROL_SIGNATURE) put(out, "signature", rest(c.signature));
    put(out, "title", rest(c.title));
    put(out, "kb-fresh", std::to_string(c.kb_fresh));
    put(out, "kb-update", std::to_string(c.kb_update));
    put(out, "flags", control_flags_words(c.control_flags));
    put(out, "product", word(c.product));
    for (const std::string& name : c.disk1) put(out, "disk1", word(name));
    for (const ManifestEntry& e : c.entries) {
        const char* keyword = "";
        std::string text = entry_line(e, &keyword);
        put(out, keyword, text);
    }
    for (const std::string& name : c.cleanup) put(out, "cleanup", rest(name));
    if (!c.reserved.empty()) put(out, "reserved", rest(c.reserved));
    if (!c.server_file.empty()) put(out, "server-file", word(c.server_file));
    bool keyword_is_plain = c.has_row && c.version_keyword == "version";
    if (!c.version_keyword.empty() && !keyword_is_plain) put(out, "version-keyword", rest(c.version_keyword));
    if (c.has_row) put(out, "version", word(c.version_row));
    return out;
}

std::string format_scenario(const ManifestScenario& s) {
    std::string out = "scenario\n";
    if (s.tag != SCENARIO_TAG) put(out, "tag", rest(s.tag));
    if (s.count >= 0 && s.count != static_cast<long>(s.variants.size())) put(out, "count", std::to_string(s.count));
    for (const ManifestScenario::Variant& v : s.variants)
        put(out, "variant", word(v.control_name) + (v.title.empty() ? "" : " " + rest(v.title)));
    return out;
}


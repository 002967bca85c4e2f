// The manifest: its line syntax, parsing into a KitManifest, printing the
// blocks back, and the control-file and scenario texts each block stands for.
// The installer's own parser (kit/control_file.cpp) judges the texts; this
// file only writes them.
#include "tools/manifest.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "text/ascii_text.h"
#include "text/cp866.h"

namespace {

// ---- Lexing a line -----------------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t'; }

struct Line {
    const std::string& text;
    std::size_t pos;
    int number;
    std::string* error;

    bool fail(const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    }
    void skip_blanks() {
        while (pos < text.size() && is_space(text[pos])) ++pos;
    }
    bool at_end() {
        skip_blanks();
        return pos >= text.size();
    }
};

// The installer reads its files line by line up to CR (and a text up to
// NUL): a value holding one of them would end its line early and shift
// every line after it.
bool line_breaking(char c) { return c == '\0' || c == '\r' || c == '\n'; }

bool refuse_line_break(Line& line) {
    return line.fail("a value cannot hold NUL, CR or LF: the installer's line would end there");
}

// UTF-8 text to CP866, or a failure naming the text.
bool to_cp866(Line& line, const std::string& utf8, std::string* out) {
    for (char c : utf8)
        if (line_breaking(c)) return refuse_line_break(line);
    bool ok = true;
    std::string converted = utf8_to_cp866(utf8, &ok);
    if (!ok) return line.fail("\"" + utf8 + "\" has characters outside code page 866");
    *out += converted;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted string at line.pos (on the opening quote): \\ \" and \xNN are the
// escapes; anything else after a backslash is an error, so that a DOS path
// written inside quotes without doubled backslashes is caught.
bool quoted(Line& line, std::string* out) {
    const std::string& s = line.text;
    std::size_t i = line.pos + 1;
    std::string chunk;  // UTF-8 since the last escape
    out->clear();
    for (;;) {
        if (i >= s.size()) return line.fail("quoted text without its closing quote");
        char c = s[i];
        if (c == '"') break;
        if (c != '\\') {
            chunk += c;
            ++i;
            continue;
        }
        if (!to_cp866(line, chunk, out)) return false;
        chunk.clear();
        char e = i + 1 < s.size() ? s[i + 1] : '\0';
        if (e == '\\' || e == '"') {
            *out += e;
            i += 2;
        } else if (e == 'x' && i + 3 < s.size() && hex_value(s[i + 2]) >= 0 && hex_value(s[i + 3]) >= 0) {
            char byte = static_cast<char>(hex_value(s[i + 2]) * 16 + hex_value(s[i + 3]));
            if (line_breaking(byte)) return refuse_line_break(line);
            *out += byte;
            i += 4;
        } else {
            return line.fail("unknown escape in quoted text (inside quotes write \\\\ for a backslash)");
        }
    }
    if (!to_cp866(line, chunk, out)) return false;
    line.pos = i + 1;
    return true;
}

// One word: quoted, or a run of non-blanks taken as it stands.
bool token(Line& line, std::string* out, const char* what) {
    line.skip_blanks();
    if (line.pos >= line.text.size()) return line.fail(std::string("missing ") + what);
    if (line.text[line.pos] == '"') {
        if (!quoted(line, out)) return false;
        if (line.pos < line.text.size() && !is_space(line.text[line.pos]))
            return line.fail("text right after a closing quote");
        return true;
    }
    std::size_t start = line.pos;
    while (line.pos < line.text.size() && !is_space(line.text[line.pos])) ++line.pos;
    out->clear();
    return to_cp866(line, line.text.substr(start, line.pos - start), out);
}

// The rest of the line: quoted, or as it stands without the blanks around it.
bool rest_of_line(Line& line, std::string* out, bool may_be_empty, const char* what) {
    line.skip_blanks();
    out->clear();
    if (line.pos >= line.text.size()) {
        if (may_be_empty) return true;
        return line.fail(std::string("missing ") + what);
    }
    if (line.text[line.pos] == '"') {
        if (!quoted(line, out)) return false;
        if (!line.at_end()) return line.fail("text after the closing quote");
        return true;
    }
    std::size_t end = line.text.size();
    while (end > line.pos && is_space(line.text[end - 1])) --end;
    std::string value = line.text.substr(line.pos, end - line.pos);
    line.pos = line.text.size();
    return to_cp866(line, value, out);
}

bool number(Line& line, long* out, const char* what) {
    std::string word;
    if (!token(line, &word, what)) return false;
    char* end = nullptr;
    long value = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0') return line.fail(std::string(what) + " is not a number: " + word);
    *out = value;
    return true;
}

bool no_more(Line& line) {
    if (!line.at_end()) return line.fail("unexpected text: " + line.text.substr(line.pos));
    return true;
}

// ---- Words of the manifest -----------------------------------------------------

struct FlagWord {
    const char* word;
    unsigned bit;
};
const FlagWord kControlFlagWords[] = {
    {"update-only", 0x02},
    {"may-overlay", 0x04},
    {"needs-accounting", 0x08},
    {"needs-payroll", 0x40},
};

// Unpack policies 0 to 3, the low two bits of a file's entry kind.
const char* const kPolicyWords[4] = {"keep", "fresh-only", "replace", "update-only"};

bool equal_nocase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && ascii_equal_nocase(a.c_str(), b);
}

// dir, month, year: the directory kinds 0, 2 and 3 (other kinds with "kind").
bool parse_directory(Line& line, int kind, ManifestEntry* entry) {
    if (!token(line, &entry->name, "directory name")) return false;
    long id = 0, parent = 0;
    while (!line.at_end()) {
        std::string attr;
        if (!token(line, &attr, "attribute")) return false;
        long value = 0;
        if (attr == "id" || attr == "parent" || (attr == "kind" && kind == 0)) {
            if (!number(line, &value, attr.c_str())) return false;
        } else {
            return line.fail("unknown directory attribute \"" + attr + "\" (id, parent" +
                             (kind == 0 ? ", kind)" : ")"));
        }
        if ((attr == "id" || attr == "parent") && (value < 0 || value > 63))
            return line.fail(attr + " must be 0 to 63");
        if (attr == "id") id = value;
        if (attr == "parent") parent = value;
        if (attr == "kind") {
            if (value < 0 || value > 15 || (value & 4) != 0)
                return line.fail("a directory's kind is 0 to 3 or 8 to 11 (bit 2 makes a file)");
            kind = static_cast<int>(value);
        }
    }
    entry->flags = static_cast<uint16_t>(kind << 12 | parent << 6 | id);
    return true;
}

bool parse_file(Line& line, ManifestEntry* entry) {
    if (!token(line, &entry->name, "file name")) return false;
    int policy = 0;
    if (!line.at_end()) {
        std::string word;
        if (!token(line, &word, "policy")) return false;
        policy = -1;
        for (int i = 0; i < 4; ++i)
            if (word == kPolicyWords[i]) policy = i;
        if (policy < 0) return line.fail("unknown policy \"" + word + "\" (keep, fresh-only, replace, update-only)");
    }
    entry->flags = static_cast<uint16_t>(0x4000 | policy << 12);
    return no_more(line);
}

bool parse_raw_entry(Line& line, ManifestEntry* entry) {
    if (!token(line, &entry->name, "entry name")) return false;
    std::string word;
    long flags = 0;
    if (!token(line, &word, "flags") || word != "flags") return line.fail("entry NAME flags NUMBER");
    if (!number(line, &flags, "flag word")) return false;
    if (flags < 0 || flags > 0xFFFF) return line.fail("a flag word is 0 to 65535");
    entry->flags = static_cast<uint16_t>(flags);
    return no_more(line);
}

bool parse_control_flags(Line& line, unsigned* flags) {
    *flags = 0;
    if (line.at_end()) return line.fail("missing flags (words, 0xNN, or none)");
    while (!line.at_end()) {
        std::string word;
        if (!token(line, &word, "flag")) return false;
        if (word == "none" || word == "0") continue;
        bool known = false;
        for (const FlagWord& f : kControlFlagWords)
            if (word == f.word) {
                *flags |= f.bit;
                known = true;
            }
        if (known) continue;
        if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
            char* end = nullptr;
            unsigned long value = std::strtoul(word.c_str() + 2, &end, 16);
            if (*end == '\0' && value <= 0xFFFF) {
                *flags |= static_cast<unsigned>(value);
                continue;
            }
        }
        return line.fail("unknown flag \"" + word +
                         "\" (update-only, may-overlay, needs-accounting, needs-payroll, 0xNN, none)");
    }
    return true;
}

// ---- One manifest line -----------------------------------------------------------

enum Block { BLOCK_NONE, BLOCK_CONTROL, BLOCK_SCENARIO };

struct ManifestParser {
    KitManifest* kit;
    Block block = BLOCK_NONE;
    std::set<std::string> payload_names;
    std::set<std::string> control_names;
};

// A line that a block must have and lacks is named at the block's own
// line, by the keyword to write.
bool missing_line(std::string* error, int block_line, const std::string& block, const std::string& what) {
    *error = "line " + std::to_string(block_line) + ": " + block + " has no " + what;
    return false;
}

}  // namespace

// The installer refuses a control file without a product table, and
// installs into its first entry.
const char* control_missing_line(const ManifestControl& c) {
    if (c.product.empty()) return "product line (product WORD: the product table, such as stand55b.dbf)";
    const ManifestEntry* root = c.entries.empty() ? nullptr : &c.entries.front();
    if (root == nullptr || (root->flags & ENTRY_IS_FILE) != 0 || root->name.empty() || root->name.back() != '\\')
        return "installation root: its first entry must be a dir line of a path ending in a backslash "
               "(dir \\ZELVO\\ id 1)";
    return nullptr;
}

namespace {

bool finish_control(Line& line, const ManifestControl& c) {
    bool keyword = equal_nocase(c.version_keyword, "version");
    if (c.has_row && !keyword)
        return line.fail("control " + c.file_name + ": a version row needs the keyword \"version\"");
    if (keyword && !c.has_row)
        return line.fail("control " + c.file_name + ": the keyword \"version\" needs its row (version ROW)");
    if (const char* missing = control_missing_line(c))
        return missing_line(line.error, c.line, "control " + c.file_name, missing);
    return true;
}

bool finish_scenario(Line& line, const ManifestScenario& s) {
    // A count given by hand makes a damaged menu on purpose.
    if (s.variants.empty() && s.count < 0)
        return missing_line(line.error, s.line, "the scenario block", "variant line (variant NAME TEXT)");
    return true;
}

// The end of the block being read: at the next block and at the end.
bool finish_block(Line& line, const ManifestParser& p) {
    if (p.block == BLOCK_CONTROL) return finish_control(line, p.kit->controls.back());
    if (p.block == BLOCK_SCENARIO) return finish_scenario(line, p.kit->scenario);
    return true;
}

bool parse_global(ManifestParser& p, Line& line, const std::string& keyword, bool* handled) {
    *handled = true;
    KitManifest& kit = *p.kit;
    if (keyword == "distribution") {
        if (!rest_of_line(line, &kit.distribution, false, "directory")) return false;
        if (kit.distribution.empty() || kit.distribution[0] != '\\')
            return line.fail("the distribution directory is a path from the root, such as \\ or \\DISTR");
        // The installer keeps it (without the last backslash) in a field of
        // its run state, and refuses a program path that does not fit.
        std::size_t length = kit.distribution.size();
        while (length > 1 && kit.distribution[length - 1] == '\\') --length;
        if (length > DISTRIBUTION_MAX)
            return line.fail("the distribution directory is " + std::to_string(length) +
                             " characters long; the installer takes at most " + std::to_string(DISTRIBUTION_MAX));
        return true;
    }
    if (keyword == "diskette") {
        std::string size;
        if (!token(line, &size, "size") || !no_more(line)) return false;
        kit.diskette_bytes = parse_diskette_size(size);
        if (kit.diskette_bytes == 0) return line.fail("diskette size: 1.44M, 1.2M, 720K, 360K or a number of bytes");
        return true;
    }
    if (keyword == "payload") {
        ManifestPayload payload;
        payload.line = line.number;
        std::string kind;
        if (!token(line, &payload.name, "payload name") || !token(line, &kind, "folder or file")) return false;
        if (kind != "folder" && kind != "file") return line.fail("payload NAME folder PATH, or payload NAME file PATH");
        payload.folder = kind == "folder";
        // The host path stays UTF-8: it names a file of this machine.
        line.skip_blanks();
        std::size_t end = line.text.size();
        while (end > line.pos && is_space(line.text[end - 1])) --end;
        payload.source = line.text.substr(line.pos, end - line.pos);
        if (payload.source.empty()) return line.fail("missing payload path");
        if (!is_dos_name(payload.name)) return line.fail("payload name \"" + payload.name + "\" is not a DOS 8.3 name");
        if (!p.payload_names.insert(kit_upper(payload.name)).second)
            return line.fail("payload " + payload.name + " given twice");
        kit.payloads.push_back(payload);
        return true;
    }
    *handled = false;
    return true;
}

bool parse_control_line(Line& line, const std::string& keyword, ManifestControl& c) {
    ManifestEntry entry;
    std::string value;
    if (keyword == "signature") return rest_of_line(line, &c.signature, true, "signature");
    if (keyword == "title") return rest_of_line(line, &c.title, true, "title");
    if (keyword == "kb-fresh") return number(line, &c.kb_fresh, "kb-fresh") && no_more(line);
    if (keyword == "kb-update") return number(line, &c.kb_update, "kb-update") && no_more(line);
    if (keyword == "flags") return parse_control_flags(line, &c.control_flags);
    if (keyword == "product") {
        if (!token(line, &c.product, "product table") || !no_more(line)) return false;
        // The installer takes the first word of its line and no more.
        if (c.product.find_first_of(" \t\v\f") != std::string::npos)
            return line.fail("the product table is one word: the installer reads its line up to the first blank");
        return true;
    }
    if (keyword == "disk1") {
        if (!token(line, &value, "file name") || !no_more(line)) return false;
        c.disk1.push_back(value);
        return true;
    }
    if (keyword == "cleanup") {
        if (!rest_of_line(line, &value, false, "file name")) return false;
        c.cleanup.push_back(value);
        return true;
    }
    if (keyword == "reserved") return rest_of_line(line, &c.reserved, true, "word");
    if (keyword == "server-file") return token(line, &c.server_file, "file name") && no_more(line);
    if (keyword == "version-keyword") return rest_of_line(line, &c.version_keyword, true, "keyword");
    if (keyword == "version") {
        if (!token(line, &c.version_row, "row code") || !no_more(line)) return false;
        c.has_row = true;
        if (c.version_keyword.empty()) c.version_keyword = "version";
        return true;
    }
    bool ok = false;
    if (keyword == "dir")
        ok = parse_directory(line, 0, &entry);
    else if (keyword == "month")
        ok = parse_directory(line, 2, &entry);
    else if (keyword == "year")
        ok = parse_directory(line, 3, &entry);
    else if (keyword == "file")
        ok = parse_file(line, &entry);
    else if (keyword == "entry")
        ok = parse_raw_entry(line, &entry);
    else
        return line.fail("unknown keyword \"" + keyword + "\" in a control block");
    if (ok) c.entries.push_back(entry);
    return ok;
}

bool parse_scenario_line(Line& line, const std::string& keyword, ManifestScenario& s) {
    if (keyword == "tag") return rest_of_line(line, &s.tag, true, "tag");
    if (keyword == "count") return number(line, &s.count, "count") && no_more(line);
    if (keyword == "variant") {
        ManifestScenario::Variant v;
        if (!token(line, &v.control_name, "control file name")) return false;
        if (!rest_of_line(line, &v.title, true, "title")) return false;
        s.variants.push_back(v);
        return true;
    }
    return line.fail("unknown keyword \"" + keyword + "\" in the scenario block");
}

bool parse_line(ManifestParser& p, Line& line) {
    line.skip_blanks();
    if (line.pos >= line.text.size() || line.text[line.pos] == '#') return true;
    std::size_t start = line.pos;
    while (line.pos < line.text.size() && !is_space(line.text[line.pos])) ++line.pos;
    std::string keyword = line.text.substr(start, line.pos - start);
    KitManifest& kit = *p.kit;

    if (keyword == "control" || keyword == "scenario") {
        if (!finish_block(line, p)) return false;
        if (keyword == "scenario") {
            if (kit.scenario.present) return line.fail("a second scenario block");
            kit.scenario.present = true;
            kit.scenario.line = line.number;
            p.block = BLOCK_SCENARIO;
            return no_more(line);
        }
        ManifestControl c;
        c.line = line.number;
        if (!token(line, &c.file_name, "control file name") || !no_more(line)) return false;
        if (!is_dos_name(c.file_name)) return line.fail("control file name \"" + c.file_name + "\" is not a DOS 8.3 name");
        if (!p.control_names.insert(kit_upper(c.file_name)).second)
            return line.fail("control file " + c.file_name + " given twice");
        kit.controls.push_back(c);
        p.block = BLOCK_CONTROL;
        return true;
    }
    bool handled = false;
    if (!parse_global(p, line, keyword, &handled)) return false;
    if (handled) return true;
    if (p.block == BLOCK_CONTROL) return parse_control_line(line, keyword, kit.controls.back());
    if (p.block == BLOCK_SCENARIO) return parse_scenario_line(line, keyword, kit.scenario);
    return line.fail("\"" + keyword + "\" before any control or scenario block");
}

// ---- Printing ------------------------------------------------------------------------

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

void add_line(std::string& text, const std::string& line) {
    text += line;
    text += "\r\n";
}

}  // namespace

int parse_manifest(const std::string& utf8, KitManifest* out, std::string* error) {
    *out = KitManifest();
    ManifestParser p{out, BLOCK_NONE, {}, {}};
    std::size_t start = 0;
    int number = 0;
    while (start < utf8.size()) {
        std::size_t end = utf8.find('\n', start);
        if (end == std::string::npos) end = utf8.size();
        std::string text = utf8.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        ++number;
        Line line{text, 0, number, error};
        if (!parse_line(p, line)) return -1;
        start = end + 1;
    }
    Line last{"", 0, number, error};
    if (!finish_block(last, p)) return -1;
    if (out->controls.empty()) {
        *error = "the manifest has no control block";
        return -1;
    }
    return 0;
}

uint64_t parse_diskette_size(const std::string& text) {
    struct {
        const char* name;
        uint64_t bytes;
    } formats[] = {{"1.44M", 1457664}, {"1.2M", 1213952}, {"720K", 730112}, {"360K", 362496}};
    for (auto& f : formats)
        if (equal_nocase(text, f.name)) return f.bytes;
    if (text.empty()) return 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    if (digits == 0 || digits > 12) return 0;
    uint64_t value = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    std::string suffix = text.substr(digits);
    if (suffix == "K" || suffix == "k") return value * 1024;
    return suffix.empty() ? value : 0;
}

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

std::string control_text(const ManifestControl& c) {
    std::string text;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", c.control_flags);
    add_line(text, c.signature);
    add_line(text, c.title);
    add_line(text, std::to_string(c.kb_fresh));
    add_line(text, std::to_string(c.kb_update));
    add_line(text, hex);
    add_line(text, c.product);
    add_line(text, std::to_string(c.disk1.size()));
    for (const std::string& name : c.disk1) add_line(text, name);
    add_line(text, std::to_string(c.entries.size()));
    for (const ManifestEntry& e : c.entries) add_line(text, e.name);
    for (const ManifestEntry& e : c.entries) add_line(text, std::to_string(e.flags));
    add_line(text, std::to_string(c.cleanup.size()));
    for (const std::string& name : c.cleanup) add_line(text, name);
    add_line(text, c.reserved);
    add_line(text, c.server_file);
    add_line(text, c.version_keyword);
    if (c.has_row) add_line(text, c.version_row);
    return text;
}

std::string scenario_text(const ManifestScenario& s) {
    std::string text;
    add_line(text, s.tag);
    add_line(text, std::to_string(s.count >= 0 ? s.count : static_cast<long>(s.variants.size())));
    for (const ManifestScenario::Variant& v : s.variants) {
        add_line(text, v.title);
        add_line(text, v.control_name);
    }
    return text;
}

ManifestControl control_from_parsed(const ControlFile& p, const std::string& file_name) {
    ManifestControl c;
    c.file_name = file_name;
    c.title = p.title;
    c.kb_fresh = p.kb_fresh;
    c.kb_update = p.kb_update;
    c.control_flags = static_cast<uint16_t>(p.control_flags);
    c.product = p.product_table;
    for (int i = 0; i < CONTROL_DISK1_SLOTS && p.disk1_files[i][0] != '\0'; ++i) c.disk1.push_back(p.disk1_files[i]);
    for (int i = 0; i < p.entry_count; ++i) c.entries.push_back({p.entries[i].name, p.entries[i].flags});
    for (int i = 0; i < CONTROL_CLEANUP_SLOTS && p.cleanup_files[i][0] != '\0'; ++i)
        c.cleanup.push_back(p.cleanup_files[i]);
    c.reserved = p.reserved_word;
    c.server_file = p.server_file;
    c.version_keyword = p.version_keyword;
    c.has_row = equal_nocase(c.version_keyword, "version");
    if (c.has_row) {
        // Only the first two characters of the row line count.
        std::string row(p.version_row, 2);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        c.version_row = row;
    }
    return c;
}

ManifestScenario scenario_from_parsed(const ScenarioFile& p) {
    ManifestScenario s;
    s.present = true;
    s.count = p.announced;
    for (int i = 0; i < p.count; ++i) s.variants.push_back({p.variants[i].control_name, p.variants[i].title});
    return s;
}

bool is_dos_name(const std::string& name) {
    static const char* const kSpecial = "!#$%&'()-@^_`{}~";
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (const std::string* part : {&base, &ext})
        for (char c : *part) {
            bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      (c != '\0' && std::strchr(kSpecial, c) != nullptr);
            if (!ok) return false;
        }
    return true;
}

std::string kit_upper(const std::string& name) {
    std::string out = name;
    for (char& c : out) c = ascii_upper(c);
    return out;
}

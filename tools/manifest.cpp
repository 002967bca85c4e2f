// The manifest's reader: its keywords and blocks into a KitManifest, with
// the lines a block cannot go without. Taking a line apart into words is
// manifest_lex.cpp's, printing blocks back manifest_format.cpp's, and the
// installer's texts a block stands for manifest_texts.cpp's. The
// installer's own parser (kit/control_file.cpp) judges those texts.
#include "tools/manifest.h"

#include <cstdlib>
#include <set>

#include "text/utf8.h"
#include "tools/manifest_lex.h"

namespace {

// ---- Words of the manifest -----------------------------------------------------

// dir, month, year: the directory kinds 0, 2 and 3 (other kinds with "kind").
bool parse_directory(ManifestLine& line, int kind, ManifestEntry* entry) {
    // The flag word is built from three fields: the kind from bit 12, the parent from bit 6, the
    // id in the low six bits. "month NAME id 3 parent 1" gives 2 << 12 | 1 << 6 | 3 = 0x2043. An
    // attribute left out counts as 0, and of a repeated id or parent the last one stays.
    if (!manifest_token(line, &entry->name, "directory name")) return false;
    long id = 0, parent = 0;
    while (!line.at_end()) {
        std::string attr;
        if (!manifest_token(line, &attr, "attribute")) return false;
        long value = 0;
        // "kind" is taken only while the kind is still 0, so month and year lines refuse it, and
        // so does a dir line that has already set another kind.
        if (attr == "id" || attr == "parent" || (attr == "kind" && kind == 0)) {
            if (!manifest_number(line, &value, attr.c_str())) return false;
        } else {
            return line.fail("unknown directory attribute \"" + attr + "\" (id, parent" +
                             (kind == 0 ? ", kind)" : ")"));
        }
        // Id and parent have six bits each; 64 would spill into the field above.
        if ((attr == "id" || attr == "parent") && (value < 0 || value > 63))
            return line.fail(attr + " must be 0 to 63");
        if (attr == "id") id = value;
        if (attr == "parent") parent = value;
        if (attr == "kind") {
            // Bit 2 of the kind lands on 0x4000 of the flag word, the bit that parse_file sets for
            // files. This leaves 0 to 3 and 8 to 11; kind 8 becomes 0x8000.
            if (value < 0 || value > 15 || (value & 4) != 0)
                return line.fail("a directory's kind is 0 to 3 or 8 to 11 (bit 2 makes a file)");
            kind = static_cast<int>(value);
        }
    }
    entry->flags = static_cast<uint16_t>(kind << 12 | parent << 6 | id);
    return true;
}

// The policy is optional and is 0 when left out. Otherwise its number is the position of the word
// in kPolicyWords, so the order of that table is part of the format.
bool parse_file(ManifestLine& line, ManifestEntry* entry) {
    if (!manifest_token(line, &entry->name, "file name")) return false;
    int policy = 0;
    if (!line.at_end()) {
        std::string word;
        if (!manifest_token(line, &word, "policy")) return false;
        // -1 marks a word not found; 0 could not, being a policy itself.
        policy = -1;
        for (int i = 0; i < 4; ++i)
            if (word == kPolicyWords[i]) policy = i;
        if (policy < 0) return line.fail("unknown policy \"" + word + "\" (keep, fresh-only, replace, update-only)");
    }
    // The policy takes bits 12 and 13, just below the file bit: policy 2 gives 0x4000 | 0x2000 =
    // 0x6000.
    entry->flags = static_cast<uint16_t>(0x4000 | policy << 12);
    return manifest_no_more(line);
}

// Takes the flag word as a number, so it can also express words that the dir and file lines
// refuse, such as a directory kind out of their range.
bool parse_raw_entry(ManifestLine& line, ManifestEntry* entry) {
    if (!manifest_token(line, &entry->name, "entry name")) return false;
    std::string word;
    long flags = 0;
    if (!manifest_token(line, &word, "flags") || word != "flags") return line.fail("entry NAME flags NUMBER");
    if (!manifest_number(line, &flags, "flag word")) return false;
    // The range is tested before the cast, which would silently turn 65536 into 0.
    if (flags < 0 || flags > 0xFFFF) return line.fail("a flag word is 0 to 65535");
    entry->flags = static_cast<uint16_t>(flags);
    return manifest_no_more(line);
}

// The words of one line are combined by OR, names and hexadecimal numbers mixed as one likes.
// Because the result starts from 0, a second flags line in a block replaces the first and adds
// nothing to it.
bool parse_control_flags(ManifestLine& line, unsigned* flags) {
    *flags = 0;
    if (line.at_end()) return line.fail("missing flags (words, 0xNN, or none)");
    while (!line.at_end()) {
        std::string word;
        if (!manifest_token(line, &word, "flag")) return false;
        // These add no bit and do not clear those already set. They exist because an empty line is
        // refused, so that no flags at all has to be written out.
        if (word == "none" || word == "0") continue;
        bool known = false;
        for (const FlagWord& f : kControlFlagWords)
            if (word == f.word) {
                *flags |= f.bit;
                known = true;
            }
        if (known) continue;
        // The number must have something after "0x", be hexadecimal to its end and fit 16 bits:
        // "0x12" is taken, while "0x", "0x1G" and "0x10000" are reported as unknown flags.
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

// BLOCK_NONE holds only until the first block opens; a block ends when another one begins or the
// text does.
enum Block { BLOCK_NONE, BLOCK_CONTROL, BLOCK_SCENARIO };

// What is carried from line to line. `kit` belongs to the caller and is filled directly; an open
// control block is the last element of its controls. The two sets hold names in upper case, so
// that "a.zip" and "A.ZIP" count as the same DOS file.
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
    // The result is a literal, so nobody frees it, and null means that nothing is missing. Only
    // the first lack is named, the product before the root.
    if (c.product.empty()) return "product line (product WORD: the product table, such as stand55b.dbf)";
    const ManifestEntry* root = c.entries.empty() ? nullptr : &c.entries.front();
    // The order of the tests matters: a null root must not be read, and back() on an empty name is
    // undefined. "\ZELVO\" passes and "\ZELVO" does not.
    if (root == nullptr || (root->flags & ENTRY_IS_FILE) != 0 || root->name.empty() || root->name.back() != '\\')
        return "installation root: its first entry must be a dir line of a path ending in a backslash "
               "(dir \\ZELVO\\ id 1)";
    return nullptr;
}

namespace {

// Runs when the block ends, because its lines may come in any order. The row and the keyword
// "version" need each other; another keyword is allowed as long as there is no row. `line` is then
// the line that ended the block, so the messages name the control file.
bool finish_control(ManifestLine& line, const ManifestControl& c) {
    bool keyword = manifest_equal_nocase(c.version_keyword, "version");
    if (c.has_row && !keyword)
        return line.fail("control " + c.file_name + ": a version row needs the keyword \"version\"");
    if (keyword && !c.has_row)
        return line.fail("control " + c.file_name + ": the keyword \"version\" needs its row (version ROW)");
    if (const char* missing = control_missing_line(c))
        return missing_line(line.error, c.line, "control " + c.file_name, missing);
    return true;
}

// A menu without variants passes only if a count was written, and a count is not compared with the
// variants here.
bool finish_scenario(ManifestLine& line, const ManifestScenario& s) {
    // A count given by hand makes a damaged menu on purpose.
    if (s.variants.empty() && s.count < 0)
        return missing_line(line.error, s.line, "the scenario block", "variant line (variant NAME TEXT)");
    return true;
}

// The end of the block being read: at the next block and at the end.
bool finish_block(ManifestLine& line, const ManifestParser& p) {
    // The block being ended is still the last control, since parse_line calls this before it
    // appends the next one.
    if (p.block == BLOCK_CONTROL) return finish_control(line, p.kit->controls.back());
    if (p.block == BLOCK_SCENARIO) return finish_scenario(line, p.kit->scenario);
    return true;
}

// Two results are told apart: a false return is a fault already reported, while true with *handled
// false means that the keyword is not one of these and the open block may try it. p.block is left
// alone, so a kit-wide line may stand inside a block without ending it.
bool parse_global(ManifestParser& p, ManifestLine& line, const std::string& keyword, bool* handled) {
    *handled = true;
    KitManifest& kit = *p.kit;
    if (keyword == "distribution") {
        if (!manifest_rest(line, &kit.distribution, false, "directory")) return false;
        if (kit.distribution.empty() || kit.distribution[0] != '\\')
            return line.fail("the distribution directory is a path from the root, such as \\ or \\DISTR");
        // The installer keeps it (without the last backslash) in a field of
        // its run state, and refuses a program path that does not fit.
        std::size_t length = kit.distribution.size();
        while (length > 1 && kit.distribution[length - 1] == '\\') --length;
        // Backslashes at the end do not count, though they stay in the stored value: "\DISTR\"
        // counts as 6 characters, and "\" alone as 1.
        if (length > DISTRIBUTION_MAX)
            return line.fail("the distribution directory is " + std::to_string(length) +
                             " characters long; the installer takes at most " + std::to_string(DISTRIBUTION_MAX));
        return true;
    }
    if (keyword == "diskette") {
        std::string size;
        if (!manifest_token(line, &size, "size") || !manifest_no_more(line)) return false;
        kit.diskette_bytes = parse_diskette_size(size);
        // 0 is what the parser returns for text it does not understand, so a size of 0 is refused
        // as well.
        if (kit.diskette_bytes == 0) return line.fail("diskette size: 1.44M, 1.2M, 720K, 360K or a number of bytes");
        return true;
    }
    if (keyword == "release") {
        if (!manifest_rest(line, &kit.release, false, "release")) return false;
        kit.release_line = line.number;
        return true;
    }
    if (keyword == "payload") {
        ManifestPayload payload;
        payload.line = line.number;
        std::string kind;
        if (!manifest_token(line, &payload.name, "payload name") || !manifest_token(line, &kind, "folder or file")) return false;
        if (kind != "folder" && kind != "file") return line.fail("payload NAME folder PATH, or payload NAME file PATH");
        payload.folder = kind == "folder";
        // The host path stays UTF-8: it names a file of this machine.
        line.skip_blanks();
        std::size_t end = line.text.size();
        while (end > line.pos && manifest_blank(line.text[end - 1])) --end;
        // The path is the rest of the line without the blanks around it; those inside stay, so
        // "payload A.ZIP folder My Files" means the folder "My Files".
        payload.source = line.text.substr(line.pos, end - line.pos);
        if (payload.source.empty()) return line.fail("missing payload path");
        if (!is_dos_name(payload.name)) return line.fail("payload name \"" + payload.name + "\" is not a DOS 8.3 name");
        // insert() tells whether the name was new, so one call both tests and records it.
        if (!p.payload_names.insert(kit_upper(payload.name)).second)
            return line.fail("payload " + payload.name + " given twice");
        kit.payloads.push_back(payload);
        return true;
    }
    *handled = false;
    return true;
}

// Most keywords set one value, and a repeated line replaces it. disk1, cleanup and the entry lines
// append instead, in the order written; for entries the order has a meaning, as the first one is
// the installation root.
bool parse_control_line(ManifestLine& line, const std::string& keyword, ManifestControl& c) {
    ManifestEntry entry;
    std::string value;
    if (keyword == "signature") return manifest_rest(line, &c.signature, true, "signature");
    if (keyword == "title") return manifest_rest(line, &c.title, true, "title");
    if (keyword == "kb-fresh") return manifest_number(line, &c.kb_fresh, "kb-fresh") && manifest_no_more(line);
    if (keyword == "kb-update") return manifest_number(line, &c.kb_update, "kb-update") && manifest_no_more(line);
    if (keyword == "flags") return parse_control_flags(line, &c.control_flags);
    if (keyword == "product") {
        if (!manifest_token(line, &c.product, "product table") || !manifest_no_more(line)) return false;
        // The installer takes the first word of its line and no more.
        if (c.product.find_first_of(" \t\v\f") != std::string::npos)
            return line.fail("the product table is one word: the installer reads its line up to the first blank");
        return true;
    }
    if (keyword == "disk1") {
        if (!manifest_token(line, &value, "file name") || !manifest_no_more(line)) return false;
        c.disk1.push_back(value);
        return true;
    }
    if (keyword == "cleanup") {
        if (!manifest_rest(line, &value, false, "file name")) return false;
        c.cleanup.push_back(value);
        return true;
    }
    if (keyword == "reserved") return manifest_rest(line, &c.reserved, true, "word");
    if (keyword == "server-file") return manifest_token(line, &c.server_file, "file name") && manifest_no_more(line);
    if (keyword == "version-keyword") return manifest_rest(line, &c.version_keyword, true, "keyword");
    if (keyword == "version") {
        if (!manifest_token(line, &c.version_row, "row code") || !manifest_no_more(line)) return false;
        c.has_row = true;
        // The usual keyword is filled in only if none was given, so a version-keyword line keeps
        // its word whether it stands before or after this one. finish_control then judges the
        // pair.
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
    // An entry joins the list only after its whole line has been accepted.
    if (ok) c.entries.push_back(entry);
    return ok;
}

// Variants are kept in the order of their lines, and one is added only after both its name and its
// title have been read.
bool parse_scenario_line(ManifestLine& line, const std::string& keyword, ManifestScenario& s) {
    if (keyword == "tag") return manifest_rest(line, &s.tag, true, "tag");
    if (keyword == "count") return manifest_number(line, &s.count, "count") && manifest_no_more(line);
    if (keyword == "variant") {
        ManifestScenario::Variant v;
        if (!manifest_token(line, &v.control_name, "control file name")) return false;
        if (!manifest_rest(line, &v.title, true, "title")) return false;
        s.variants.push_back(v);
        return true;
    }
    return line.fail("unknown keyword \"" + keyword + "\" in the scenario block");
}

bool parse_line(ManifestParser& p, ManifestLine& line) {
    line.skip_blanks();
    // Blank lines and comments end here, before any keyword is looked for. "#" is tested as the
    // first character that is not blank.
    if (line.pos >= line.text.size() || line.text[line.pos] == '#') return true;
    std::size_t start = line.pos;
    while (line.pos < line.text.size() && !manifest_blank(line.text[line.pos])) ++line.pos;
    // Keywords are compared as written, so "Control" is not "control".
    std::string keyword = line.text.substr(start, line.pos - start);
    KitManifest& kit = *p.kit;

    if (keyword == "control" || keyword == "scenario") {
        // The block before is judged first; once p.block changes or a control is appended,
        // finish_block would look at the new block instead.
        if (!finish_block(line, p)) return false;
        if (keyword == "scenario") {
            // There is one scenario for the kit, so a second heading is refused, even after
            // control blocks in between.
            if (kit.scenario.present) return line.fail("a second scenario block");
            kit.scenario.present = true;
            kit.scenario.line = line.number;
            p.block = BLOCK_SCENARIO;
            return manifest_no_more(line);
        }
        ManifestControl c;
        c.line = line.number;
        if (!manifest_token(line, &c.file_name, "control file name") || !manifest_no_more(line)) return false;
        if (!is_dos_name(c.file_name)) return line.fail("control file name \"" + c.file_name + "\" is not a DOS 8.3 name");
        if (!p.control_names.insert(kit_upper(c.file_name)).second)
            return line.fail("control file " + c.file_name + " given twice");
        // The control is appended before p.block says so, because from the next line on
        // controls.back() is taken to be the open block.
        kit.controls.push_back(c);
        p.block = BLOCK_CONTROL;
        return true;
    }
    bool handled = false;
    // Kit-wide keywords are tried before those of the block, so one written in a block still
    // applies to the whole kit.
    if (!parse_global(p, line, keyword, &handled)) return false;
    if (handled) return true;
    if (p.block == BLOCK_CONTROL) return parse_control_line(line, keyword, kit.controls.back());
    if (p.block == BLOCK_SCENARIO) return parse_scenario_line(line, keyword, kit.scenario);
    return line.fail("\"" + keyword + "\" before any control or scenario block");
}

}  // namespace

// Reads line by line and stops at the first fault; *out may then hold the part read so far and
// should be used only after a return of 0.
int parse_manifest(const std::string& utf8, KitManifest* out, std::string* error) {
    *out = KitManifest();
    ManifestParser p{out, BLOCK_NONE, {}, {}};
    std::size_t start = 0;
    int number = 0;
    while (start < utf8.size()) {
        std::size_t end = utf8.find('\n', start);
        // The last line need not end in a newline. If it does, no empty line is counted after it,
        // since start then equals the size.
        if (end == std::string::npos) end = utf8.size();
        std::string text = utf8.substr(start, end - start);
        // Manifests with CR LF line ends are read like those with LF.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        ++number;
        ManifestLine line{text, 0, number, error};
        // Strictly UTF-8, comments and host paths too: an overlong form
        // such as C0 80 would otherwise pass for a character (a NUL).
        if (!utf8_valid(text)) {
            line.fail("not UTF-8: \"" + utf8_escaped(text) +
                      "\" (an overlong form, a surrogate, a cut sequence or a byte that UTF-8 has not)");
            return -1;
        }
        if (!parse_line(p, line)) return -1;
        start = end + 1;
    }
    // The end of the text closes the last block. An empty line with the last number stands in for
    // the heading that would otherwise have done it.
    ManifestLine last{"", 0, number, error};
    if (!finish_block(last, p)) return -1;
    // A scenario block alone makes no kit, so this is tested on the controls and not on whether
    // there was any block.
    if (out->controls.empty()) {
        *error = "the manifest has no control block";
        return -1;
    }
    return 0;
}

// Returns the bytes of a diskette, or 0 for text that is no size; callers must take 0 as a fault.
uint64_t parse_diskette_size(const std::string& text) {
    struct {
        const char* name;
        uint64_t bytes;
    } formats[] = {{"1.44M", 1457664}, {"1.2M", 1213952}, {"720K", 730112}, {"360K", 362496}};
    // The names are tried before the arithmetic below, and the results differ: "720K" is 730112
    // from the table, not 720 * 1024 = 737280. A size not in the table is computed, so "400K" is
    // 409600.
    for (auto& f : formats)
        if (manifest_equal_nocase(text, f.name)) return f.bytes;
    if (text.empty()) return 0;
    std::size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Twelve digits at most keep both the number and its product with 1024 well inside 64 bits.
    if (digits == 0 || digits > 12) return 0;
    uint64_t value = std::strtoull(text.substr(0, digits).c_str(), nullptr, 10);
    std::string suffix = text.substr(digits);
    if (suffix == "K" || suffix == "k") return value * 1024;
    // Any other ending makes the text invalid: in "1.5M" the digits stop at the point, and the
    // ".5M" left over gives 0.
    return suffix.empty() ? value : 0;
}


// Taking a manifest line apart: its words, bare or quoted, as CP866. The
// manifest is UTF-8; a text that code page 866 cannot hold, or that holds a
// byte that would end the installer's line, is refused here.
#include "tools/manifest_lex.h"

#include <cstdlib>
#include <cstring>

#include "text/ascii_text.h"
#include "text/cp866.h"

bool manifest_blank(char c) { return c == ' ' || c == '\t'; }

bool manifest_equal_nocase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && ascii_equal_nocase(a.c_str(), b);
}

namespace {

// The installer reads its files line by line up to CR (and a text up to
// NUL): a value holding one of them would end its line early and shift
// every line after it.
bool line_breaking(char c) { return c == '\0' || c == '\r' || c == '\n'; }

bool refuse_line_break(ManifestLine& line) {
    return line.fail("a value cannot hold NUL, CR or LF: the installer's line would end there");
}

// UTF-8 text to CP866, or a failure naming the text.
bool to_cp866(ManifestLine& line, const std::string& utf8, std::string* out) {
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
bool quoted(ManifestLine& line, std::string* out) {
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

}  // namespace

// One word: quoted, or a run of non-blanks taken as it stands.
bool manifest_token(ManifestLine& line, std::string* out, const char* what) {
    line.skip_blanks();
    if (line.pos >= line.text.size()) return line.fail(std::string("missing ") + what);
    if (line.text[line.pos] == '"') {
        if (!quoted(line, out)) return false;
        if (line.pos < line.text.size() && !manifest_blank(line.text[line.pos]))
            return line.fail("text right after a closing quote");
        return true;
    }
    std::size_t start = line.pos;
    while (line.pos < line.text.size() && !manifest_blank(line.text[line.pos])) ++line.pos;
    out->clear();
    return to_cp866(line, line.text.substr(start, line.pos - start), out);
}

// The rest of the line: quoted, or as it stands without the blanks around it.
bool manifest_rest(ManifestLine& line, std::string* out, bool may_be_empty, const char* what) {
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
    while (end > line.pos && manifest_blank(line.text[end - 1])) --end;
    std::string value = line.text.substr(line.pos, end - line.pos);
    line.pos = line.text.size();
    return to_cp866(line, value, out);
}

bool manifest_number(ManifestLine& line, long* out, const char* what) {
    std::string word;
    if (!manifest_token(line, &word, what)) return false;
    char* end = nullptr;
    long value = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || *end != '\0') return line.fail(std::string(what) + " is not a number: " + word);
    *out = value;
    return true;
}

bool manifest_no_more(ManifestLine& line) {
    if (!line.at_end()) return line.fail("unexpected text: " + line.text.substr(line.pos));
    return true;
}

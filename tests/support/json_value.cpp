// Test support: a JSON reader by recursive descent, strict about the
// grammar (RFC 8259), so that a plan that is not JSON fails its test.
#include "tests/support/json_value.h"

#include <cstdlib>

namespace {

// Reads the text in one pass with a single cursor, at, and one method per grammar rule, each
// leaving the cursor just past what it took. value() picks the rule from the first byte and calls
// itself for members and items, filling the tree in place. The first false is passed straight up
// through the callers, so a failed parse can leave a half-filled tree. json_parse() starts with an
// empty value and accepts the result when only blanks follow it.
struct Reader {
    const std::string& s;
    std::size_t at = 0;
    std::string why;

    bool fail(const std::string& what) {
        // The first reason is kept: when hex4() has failed inside a surrogate pair, the caller's
        // second fail() does not cover it.
        if (why.empty()) why = what + " at byte " + std::to_string(at);
        return false;
    }
    void blanks() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
    }
    bool literal(const char* word) {
        std::string w = word;
        // A text that ends early compares unequal, so "tru" fails here without a length check.
        if (s.compare(at, w.size(), w) != 0) return fail("a bad literal");
        at += w.size();
        return true;
    }
    // Cuts the code point into groups of six bits below a lead byte that tells the length: 0x20AC
    // gives E2 82 AC.
    static void put_utf8(std::string* out, unsigned c) {
        if (c < 0x80) {
            *out += static_cast<char>(c);
        } else if (c < 0x800) {
            *out += static_cast<char>(0xC0 | (c >> 6));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out += static_cast<char>(0xE0 | (c >> 12));
            *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *out += static_cast<char>(0xF0 | (c >> 18));
            *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    bool hex4(unsigned* out) {
        // Checked once for all four digits, so the loop can read without looking for the end.
        if (at + 4 > s.size()) return fail("a short \\u escape");
        *out = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s[at++];
            // 99 lies outside the digit values 0 to 15 and marks a bad character. The digits 00e9
            // add up to 14 * 16 + 9 = 233.
            unsigned d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : 99;
            if (d == 99) return fail("a bad \\u escape");
            *out = *out * 16 + d;
        }
        return true;
    }
    bool string(std::string* out) {
        if (at >= s.size() || s[at] != '"') return fail("no string");
        ++at;
        while (at < s.size() && s[at] != '"') {
            // Unsigned, or bytes from 0x80 up could count as negative and be refused as control
            // bytes. They are copied as they stand, with no check of the UTF-8.
            unsigned char c = static_cast<unsigned char>(s[at]);
            if (c < 0x20) return fail("a control byte in a string");
            if (c != '\\') {
                *out += static_cast<char>(c);
                ++at;
                continue;
            }
            if (++at >= s.size()) return fail("a cut escape");
            char e = s[at++];
            switch (e) {
            case '"': *out += '"'; break;
            case '\\': *out += '\\'; break;
            case '/': *out += '/'; break;
            case 'b': *out += '\b'; break;
            case 'f': *out += '\f'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'u': {
                unsigned c1;
                if (!hex4(&c1)) return false;
                // Code points above 0xFFFF come as two escapes, ten bits in each: D83D and DE00
                // give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                if (c1 >= 0xD800 && c1 < 0xDC00) {
                    unsigned c2;
                    if (s.compare(at, 2, "\\u") != 0) return fail("a lone surrogate");
                    at += 2;
                    if (!hex4(&c2) || c2 < 0xDC00 || c2 > 0xDFFF) return fail("a bad surrogate pair");
                    c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                }
                put_utf8(out, c1);
                break;
            }
            default: return fail("a bad escape");
            }
        }
        if (at >= s.size()) return fail("an unended string");
        ++at;
        return true;
    }
    // The grammar is checked by hand and strtod gets just the accepted span, because strtod alone
    // would also take forms such as "inf", "0x1F" or "+1".
    bool number(double* out) {
        std::size_t start = at;
        if (at < s.size() && s[at] == '-') ++at;
        if (at >= s.size() || s[at] < '0' || s[at] > '9') return fail("a bad number");
        // A leading zero stands alone: in "012" the number ends after the 0, and the caller then
        // stumbles over the 1.
        if (s[at] == '0') ++at;
        else
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        if (at < s.size() && s[at] == '.') {
            ++at;
            if (at >= s.size() || s[at] < '0' || s[at] > '9') return fail("a bad fraction");
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        }
        if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
            ++at;
            if (at < s.size() && (s[at] == '+' || s[at] == '-')) ++at;
            if (at >= s.size() || s[at] < '0' || s[at] > '9') return fail("a bad exponent");
            while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
        }
        *out = std::strtod(s.substr(start, at - start).c_str(), nullptr);
        return true;
    }
    bool value(JsonValue* v, int depth) {
        // Bounds the recursion, and so the stack. The outermost value has depth 0, so 65 nested
        // arrays pass and a 66th fails.
        if (depth > 64) return fail("too deep");
        blanks();
        if (at >= s.size()) return fail("no value");
        char c = s[at];
        if (c == '{') {
            v->kind = JsonValue::OBJECT;
            ++at;
            blanks();
            // An empty object ends here. The loop below demands a key after each comma, so
            // "{"a":1,}" fails.
            if (at < s.size() && s[at] == '}') return ++at, true;
            for (;;) {
                blanks();
                std::string key;
                if (!string(&key)) return false;
                // Must come before fields[key] below, which creates the entry; a repeated key
                // would otherwise be parsed into the value already there.
                if (v->fields.count(key)) return fail("a key given twice");
                blanks();
                if (at >= s.size() || s[at] != ':') return fail("no colon");
                ++at;
                if (!value(&v->fields[key], depth + 1)) return false;
                blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == '}') return ++at, true;
                return fail("no comma or brace");
            }
        }
        if (c == '[') {
            v->kind = JsonValue::ARRAY;
            ++at;
            blanks();
            if (at < s.size() && s[at] == ']') return ++at, true;
            for (;;) {
                // The item is added first and parsed in place. The reference stays good during the
                // call, which adds to the item's own lists and not to this one.
                v->items.emplace_back();
                if (!value(&v->items.back(), depth + 1)) return false;
                blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == ']') return ++at, true;
                return fail("no comma or bracket");
            }
        }
        if (c == '"') {
            v->kind = JsonValue::STRING;
            return string(&v->text);
        }
        if (c == 't' || c == 'f') {
            v->kind = JsonValue::BOOL;
            v->boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        // The kind needs no setting: the value handed in is fresh and starts as NUL.
        if (c == 'n') return literal("null");
        // Any other first byte lands here, so a stray word is reported as a bad number.
        v->kind = JsonValue::NUMBER;
        return number(&v->number);
    }
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
    // One shared null value for absent keys, so a chain such as plan["a"]["b"] yields null when
    // "a" is missing. Values that are not objects have no fields and answer the same way.
    static const JsonValue none;
    auto it = fields.find(key);
    return it == fields.end() ? none : it->second;
}

bool json_parse(const std::string& text, JsonValue* out, std::string* why) {
    Reader r{text, 0, ""};
    *out = JsonValue{};
    bool ok = r.value(out, 0);
    if (ok) {
        // Blanks may follow the value, such as a final line feed; another byte is a fault.
        r.blanks();
        if (r.at != text.size()) ok = r.fail("something after the value");
    }
    if (!ok && why) *why = r.why;
    return ok;
}

// The run-time half of the one UTF-8 reader (the decoder itself is in the
// header, for the compile-time literals too) and its writer.
#include "text/utf8.h"

#include <cstdio>

// Zero stands for malformed bytes and for control characters, including 0x7F to 0x9F; utf8_escaped
// takes it as the sign to escape one byte.
std::size_t utf8_printable_length(std::string_view s, std::size_t i) {
    Utf8Char ch = utf8_decode(s, i);
    char32_t cp = ch.code_point;
    if (ch.length == 0 || cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) return 0;
    return ch.length;
}

void utf8_append(std::string& out, char32_t cp) {
    // Surrogates and values past the Unicode range have no valid UTF-8 form, so the replacement
    // character is written instead.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // The lead byte carries the high bits, each following byte six more: 0x0416 becomes D0 96.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The result can be longer than the input, since each malformed byte turns into the three bytes of
// U+FFFD.
std::string utf8_repaired(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_decode(s, i).length;
        if (n == 0) {
            utf8_append(out, 0xFFFD);
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// With backslash_too a backslash is doubled, so that it can't be confused with the start of an
// escape; otherwise it passes through as printable.
std::string utf8_escaped(std::string_view s, bool backslash_too) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_printable_length(s, i);
        if (backslash_too && s[i] == '\\') {
            out += "\\\\";
            ++i;
        } else if (n == 0) {
            char hex[8];
            // Only one byte is escaped per turn. The two-byte control U+0085 therefore comes out
            // as \xC2\x85, its second byte being malformed on its own.
            std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(s[i]));
            out += hex;
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

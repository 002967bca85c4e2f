// UTF-8 at the program's edge: the one reader of UTF-8 that the manifests,
// answer files, archive names, host names, the screen's glyphs, the plan
// and the logs all go through, and the one writer. The reader is strict:
// an overlong form, a surrogate, a code point past U+10FFFF, a byte that
// never occurs in UTF-8 and a cut sequence are no characters. Inside the
// program every text is CP866 (cp866.h); this is only the edge.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One character read: its code point and the bytes it took.
struct Utf8Char {
    char32_t code_point;  // U+FFFD when length is 0
    std::size_t length;   // 1 to 4; 0: s[i] starts no valid sequence
};

// The character at s[i] (i < s.size()). Constant-evaluated too, so that
// the CP866 literals of the source are read by the same rules.
constexpr Utf8Char utf8_decode(std::string_view s, std::size_t i) {
    constexpr Utf8Char bad{0xFFFD, 0};
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) return {c, 1};
    // C0 and C1 would start only overlong forms, F5 and up only code
    // points past U+10FFFF; 80 to BF continue a sequence.
    std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || s.size() - i < n) return bad;
    char32_t cp = c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return bad;
        cp = cp << 6 | (d & 0x3F);
    }
    bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return bad;
    return {cp, n};
}

// True when all of s is UTF-8 by those rules.
constexpr bool utf8_valid(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_decode(s, i).length;
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The length of the character at s[i] when it is valid and printable; 0
// for any other byte: a control character (C0, DEL, C1) or no UTF-8.
std::size_t utf8_printable_length(std::string_view s, std::size_t i);

// Appends the UTF-8 form of a code point (a surrogate or one past
// U+10FFFF as U+FFFD).
void utf8_append(std::string& out, char32_t code_point);

// s with every byte that is no part of a valid character as U+FFFD: for a
// host text (a file name) handed on where UTF-8 is promised.
std::string utf8_repaired(std::string_view s);

// s for a line of text: valid printable characters as they are, every
// other byte as \xNN, so that the text reads as one line of UTF-8. With
// backslash_too a backslash is written \\, so that the escapes read back
// unambiguously (a host name in a record).
std::string utf8_escaped(std::string_view s, bool backslash_too = false);

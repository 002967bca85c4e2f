// Letter case of ASCII letters only, as the installer compares names and
// keywords "without regard to ASCII case" and finds them in a text:
// Cyrillic letters always count as different in upper and lower case here. (DOS names, where Cyrillic
// folds too, go through the DOS layer's own rules.)
#pragma once

#include <cstddef>
#include <cstring>

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// True when both texts are equal but for the case of ASCII letters.
constexpr bool ascii_equal_nocase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
    return *a == *b;
}

// True when `text` begins with `prefix`, ASCII case ignored.
constexpr bool ascii_prefix_nocase(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (ascii_upper(*text) != ascii_upper(*prefix)) return false;
    return true;
}

inline void ascii_upper_in_place(char* s) {
    for (; *s != '\0'; ++s) *s = ascii_upper(*s);
}

// The first place in text[0..length) from which `tag` follows, compared
// without regard to ASCII case; null when there is none. `text` need not
// end in a NUL (a file's text being edited).
inline const char* find_text(const char* text, const char* tag, std::size_t length) {
    std::size_t n = std::strlen(tag);
    if (n == 0 || n > length) return nullptr;
    for (std::size_t i = 0; i + n <= length; ++i) {
        std::size_t k = 0;
        while (k < n && ascii_upper(text[i + k]) == ascii_upper(tag[k])) ++k;
        if (k == n) return text + i;
    }
    return nullptr;
}

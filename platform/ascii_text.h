// Letter case of ASCII letters only, as the installer compares names and
// keywords "without regard to ASCII case": Cyrillic letters always count
// as different in upper and lower case here. (DOS names, where Cyrillic
// folds too, go through the DOS layer's own rules.)
#pragma once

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

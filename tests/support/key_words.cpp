// Test support: in-process key scripts.
#include "tests/support/key_words.h"

#include "term/keyboard.h"

// Builds key scripts as vectors: typed() makes one key word per byte, not per UTF-8 letter, and
// operator+ appends b to its own copy of a.
std::vector<uint16_t> typed(const std::string& text) {
    std::vector<uint16_t> keys;
    for (unsigned char c : text) keys.push_back(kbd_word_for_char(c));
    return keys;
}

std::vector<uint16_t> repeat(uint16_t key, int n) { return std::vector<uint16_t>(n, key); }

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

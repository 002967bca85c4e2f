// The key script of a headless run (--keys FILE): whitespace-separated
// tokens, each a key name, a "quoted text" typed character by character, or
// a key word written in hexadecimal. Parsing only; keyboard.cpp hands the
// keys out.
#include <cctype>
#include <cstring>
#include <strings.h>
#include <string_view>

#include "platform/cp866.h"
#include "platform/keyboard.h"

namespace {

// Turns script text into a flat list of 16-bit key words in a single left-to-right pass. The scan
// index rests on blank space, an opening quote or the start of a bare token, and each case moves
// it past what it consumed. Bare tokens are looked up in the name table first and then tried as
// hexadecimal. The first bad token stops the pass with its line number in the message.
struct KeyName {
    const char* name;
    uint16_t word;
};

constexpr KeyName key_names[] = {
    {"Enter", KEY_ENTER}, {"Esc", KEY_ESC},     {"F10", KEY_F10},
    {"Tab", KEY_TAB},     {"Up", KEY_UP},       {"Down", KEY_DOWN},
    {"Left", KEY_LEFT},   {"Right", KEY_RIGHT}, {"Home", KEY_HOME},
    {"End", KEY_END},     {"PgUp", KEY_PGUP},   {"PgDn", KEY_PGDN},
    {"Del", KEY_DEL},     {"Backspace", KEY_BACKSPACE},
    {"Space", KEY_SPACE}, {"F4", KEY_F4},
};
static_assert(sizeof(key_names) / sizeof(key_names[0]) == 16, "one row per key name of the script");

// Bytes of a UTF-8 character are all 0x80 or above, so none of them can be taken for a blank and
// split a token.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The key word of a "0x...." token; false when it is not one (or is 0,
// which a key wait returns only for a pending signal).
bool parse_key_word(std::string_view token, uint16_t* word) {
    // One to four digits after the prefix, so the value always fits the 16-bit word: 0xFFFF at
    // most.
    if (token.size() < 3 || token.size() > 6 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X'))
        return false;
    unsigned value = 0;
    for (char c : token.substr(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        // For "0x1C" the value goes 1, then 1 * 16 + 12 = 28.
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    if (value == 0) return false;
    *word = static_cast<uint16_t>(value);
    return true;
}

std::string at_line(int line) { return "line " + std::to_string(line) + ": "; }

}  // namespace

int kbd_parse_script(const std::string& text, std::vector<uint16_t>* keys, std::string* error) {
    // Keys parsed before an error stay in the list, so it is complete only when 0 is returned.
    keys->clear();
    int line = 1;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        if (is_space(text[i])) {
            if (text[i] == '\n') ++line;
            ++i;
            continue;
        }
        if (text[i] == '"') {
            std::size_t close = text.find('"', i + 1);
            std::size_t newline = text.find('\n', i + 1);
            // With no newline left, find gives npos, which is never below close. Quoted text
            // therefore stays on one line, and the line count needs no update in this branch.
            if (close == std::string::npos || newline < close) {
                *error = at_line(line) + "quoted text without its closing quote";
                return -1;
            }
            // "ab"Enter is refused; a closing quote must be followed by a blank or the end of the
            // text.
            if (close + 1 < n && !is_space(text[close + 1])) {
                *error = at_line(line) + "no space after the closing quote";
                return -1;
            }
            bool ok = true;
            std::string typed = utf8_to_cp866(std::string_view(text).substr(i + 1, close - i - 1), &ok);
            if (!ok) {
                *error = at_line(line) + "quoted text holds a character outside code page 866";
                return -1;
            }
            for (unsigned char c : typed) keys->push_back(kbd_word_for_char(c));
            i = close + 1;
            continue;
        }
        std::size_t end = i;
        while (end < n && !is_space(text[end])) ++end;
        std::string_view token = std::string_view(text).substr(i, end - i);
        uint16_t word = 0;
        bool found = false;
        for (const KeyName& k : key_names) {
            // The token is not null-terminated, so the equal lengths bound the comparison and also
            // keep "Ent" from matching Enter. Case is ignored.
            if (token.size() == std::strlen(k.name) && strncasecmp(token.data(), k.name, token.size()) == 0) {
                word = k.word;
                found = true;
                break;
            }
        }
        if (!found && !parse_key_word(token, &word)) {
            std::string shown(token.substr(0, 40));
            *error = at_line(line) + "unknown key '" + shown + "'";
            return -1;
        }
        keys->push_back(word);
        i = end;
    }
    // An empty or all-blank script also ends here, with no keys.
    return 0;
}

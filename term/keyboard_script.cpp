// The key script of a headless run (--keys FILE): whitespace-separated
// tokens, each a key name, a "quoted text" typed character by character, or
// a key word written in hexadecimal. Parsing only; keyboard.cpp hands the
// keys out.
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <strings.h>
#include <string_view>

#include "host/host_calls.h"
#include "term/keyboard.h"
#include "text/cp866.h"

namespace {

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
static_assert(std::size(key_names) == NAMED_KEYS, "one row for each named key");

// No name, and no key word, given twice.
constexpr bool key_names_distinct() {
    for (std::size_t i = 0; i < std::size(key_names); ++i)
        for (std::size_t j = i + 1; j < std::size(key_names); ++j)
            if (key_names[i].word == key_names[j].word || std::string_view(key_names[i].name) == key_names[j].name)
                return false;
    return true;
}
static_assert(key_names_distinct(), "each key once, each name once");

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The key word of a "0x...." token; false when it is not one (or is 0,
// which a key wait returns only for a pending signal).
bool parse_key_word(std::string_view token, uint16_t* word) {
    if (token.size() < 3 || token.size() > 6 || token[0] != '0' || (token[1] != 'x' && token[1] != 'X'))
        return false;
    unsigned value = 0;
    for (char c : token.substr(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
    }
    if (value == 0) return false;
    *word = static_cast<uint16_t>(value);
    return true;
}

std::string at_line(int line) { return "line " + std::to_string(line) + ": "; }

// A bad token as a message shows it: a few characters, printable ASCII
// only, so that a file of binary junk neither floods the line nor sends
// escape sequences to the terminal.
std::string shown_token(std::string_view token) {
    constexpr std::size_t most = 16;
    std::string out;
    for (std::size_t i = 0; i < token.size() && i < most; ++i) {
        unsigned char c = static_cast<unsigned char>(token[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (token.size() > most) out += "...";
    return out;
}

// The largest key script taken: far more keys than any installation asks.
constexpr off_t SCRIPT_LIMIT = 1 << 20;

}  // namespace

int kbd_parse_script(const std::string& text, std::vector<uint16_t>* keys, std::string* error) {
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
            if (close == std::string::npos || newline < close) {
                *error = at_line(line) + "quoted text without its closing quote";
                return -1;
            }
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
            for (unsigned char c : typed) {
                uint16_t word = kbd_word_for_char(c);
                // Word 0 is what a wait returns for a signal: no key types it.
                if (word == 0) {
                    *error = at_line(line) + "quoted text holds a character that no key types";
                    return -1;
                }
                keys->push_back(word);
            }
            i = close + 1;
            continue;
        }
        std::size_t end = i;
        while (end < n && !is_space(text[end])) ++end;
        std::string_view token = std::string_view(text).substr(i, end - i);
        uint16_t word = 0;
        bool found = false;
        for (const KeyName& k : key_names) {
            if (token.size() == std::strlen(k.name) && strncasecmp(token.data(), k.name, token.size()) == 0) {
                word = k.word;
                found = true;
                break;
            }
        }
        if (!found && !parse_key_word(token, &word)) {
            *error = at_line(line) + "unknown key '" + shown_token(token) + "'";
            return -1;
        }
        keys->push_back(word);
        i = end;
    }
    return 0;
}

int kbd_read_script(const std::string& path, std::vector<uint16_t>* keys, std::string* error) {
    int fd = host_calls.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        *error = std::string("cannot read it: ") + std::strerror(errno);
        return -1;
    }
    struct stat st;
    std::string text;
    const char* why = nullptr;
    if (host_calls.fstat(fd, &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISREG(st.st_mode))
        why = "not a regular file";
    else if (st.st_size > SCRIPT_LIMIT)
        why = "larger than 1 MB";
    for (char buf[8192]; !why;) {
        ssize_t n = host_calls.read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::strerror(errno);
        } else {
            text.append(buf, static_cast<std::size_t>(n));
            if (static_cast<off_t>(text.size()) > SCRIPT_LIMIT) why = "larger than 1 MB";
        }
    }
    host_calls.close(fd);
    if (why) {
        *error = std::string("cannot read it: ") + why;
        return -1;
    }
    return kbd_parse_script(text, keys, error);
}

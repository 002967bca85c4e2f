// The kit key: the default, the value in force from --kit-key, and the
// parse of --kit-key. Nothing else in the programs knows the key.
#include "kit/kit_key.h"

namespace {

int key_in_force = -1;  // kit_key_set's value; -1: the default

}  // namespace

uint8_t kit_key() {
    int key = key_in_force;
    return key >= 0 && key <= 0xFF ? static_cast<uint8_t>(key) : static_cast<uint8_t>(KIT_KEY_DEFAULT);
}

void kit_key_set(int key) { key_in_force = key >= 0 && key <= 0xFF ? key : -1; }

int parse_kit_key(const char* text) {
    if (text == nullptr) return -1;
    int base = 10;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (*text == '\0') return -1;
    int value = 0;
    for (; *text != '\0'; ++text) {
        char c = *text;
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : 99;
        if (digit >= base) return -1;
        value = value * base + digit;
        if (value > 0xFF) return -1;
    }
    return value;
}

std::string kit_key_error(const std::string& value) {
    return "--kit-key: expected one byte such as 0x5A (0 to 255), got '" + value + "'";
}

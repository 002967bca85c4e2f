// The kit's scrambling key and the exclusive-or over a buffer. The key comes
// from the host options when given; nothing else in the program knows it.
#include "driver/scramble.h"

#include "platform/host_options.h"

uint8_t kit_key() {
    int key = host_options.kit_key;
    return key >= 0 && key <= 0xFF ? static_cast<uint8_t>(key) : static_cast<uint8_t>(KIT_KEY_DEFAULT);
}

void scramble_bytes(void* buf, std::size_t n) {
    uint8_t key = kit_key();
    auto* p = static_cast<uint8_t*>(buf);
    for (std::size_t i = 0; i < n; ++i) p[i] ^= key;
}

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

// The kit's scrambling key and the exclusive-or over a buffer. The key comes
// from the host options when given; nothing else in the program knows it.
#include "kit/scramble.h"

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

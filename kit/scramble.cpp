// The exclusive-or over a buffer with the kit key in force.
#include "kit/scramble.h"

#include <cstdint>

void scramble_bytes(void* buf, std::size_t n) {
    uint8_t key = kit_key();
    auto* p = static_cast<uint8_t*>(buf);
    for (std::size_t i = 0; i < n; ++i) p[i] ^= key;
}

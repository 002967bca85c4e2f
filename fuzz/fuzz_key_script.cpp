// libFuzzer harness of the key script reader of start --keys: any text is
// either keys (none of them 0, the word a wait returns for a signal) or one
// short printable line saying why not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "term/keyboard.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<uint16_t> keys;
    std::string error;
    if (kbd_parse_script(text, &keys, &error) == 0) {
        for (uint16_t k : keys) check(k != 0);
        return 0;
    }
    check(!error.empty() && error.size() < 120);
    for (unsigned char c : error) check(c >= 0x20 && c < 0x7F);
    return 0;
}

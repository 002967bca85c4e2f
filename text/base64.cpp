// base64_encode and base64_decode.
#include "text/base64.h"

#include <utility>

namespace {

// The position of a character is its six-bit value. value_of is the inverse of this table, so the
// two must agree.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value_of(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

}  // namespace

// Each group of up to three bytes is packed into the 24 bits of n and read out six bits at a time.
// The two bytes "Ma" give n = 0x4D6100, values 19, 22 and 4, then one pad: "TWE=".
std::string base64_encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Without the unsigned char step, a byte from 0x80 up could be sign-extended over its
        // neighbours' bits.
        unsigned n = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

// Decodes into a local string, so a failure halfway leaves *out as it was. Empty text succeeds
// with an empty result.
bool base64_decode(const std::string& text, std::string* out) {
    if (text.size() % 4 != 0) return false;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int pad = 0;
        // Padding is recognised in the last group only; any other '=' reaches value_of, which
        // refuses it.
        if (i + 4 == text.size() && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        unsigned n = 0;
        for (int k = 0; k < 4; ++k) {
            // Pad places count as zero, which keeps n at 24 bits. "TWF=" gives 0x4D6140 and is
            // refused for its low byte 0x40.
            int v = k >= 4 - pad ? 0 : value_of(text[i + static_cast<std::size_t>(k)]);
            if (v < 0) return false;
            n = n << 6 | static_cast<unsigned>(v);
        }
        // The bits a padded group leaves unused must be zero.
        if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF))) return false;
        bytes += static_cast<char>(n >> 16);
        if (pad < 2) bytes += static_cast<char>((n >> 8) & 0xFF);
        if (pad < 1) bytes += static_cast<char>(n & 0xFF);
    }
    *out = std::move(bytes);
    return true;
}

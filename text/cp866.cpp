// Run-time conversions between CP866 and UTF-8. The compile-time literal
// conversion lives in the header; the glyph table of the control bytes is
// the PC character set's, used when the screen shows a byte below 0x20.
#include "text/cp866.h"

namespace {

constexpr char32_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Glyph texts of all 256 bytes, built once.
struct GlyphTable {
    char text[256][4];
    GlyphTable() {
        for (int b = 0; b < 256; ++b) {
            char32_t cp = b < 0x20 ? low_glyphs[b] : b == 0x7F ? 0x2302 : b < 0x80 ? b : cp866_high[b - 0x80];
            std::string s;
            utf8_append(s, cp);
            for (size_t i = 0; i < 4; ++i) text[b][i] = i < s.size() ? s[i] : '\0';
        }
    }
};

const GlyphTable& glyphs() {
    static const GlyphTable table;
    return table;
}

}  // namespace

std::string cp866_to_utf8(std::string_view cp866) {
    std::string out;
    out.reserve(cp866.size() * 2);
    for (unsigned char c : cp866) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else
            utf8_append(out, cp866_high[c - 0x80]);
    }
    return out;
}

const char* cp866_glyph_utf8(unsigned char byte) { return glyphs().text[byte]; }

std::string utf8_to_cp866(std::string_view utf8, bool* ok) {
    std::string out;
    out.reserve(utf8.size());
    bool good = true;
    for (std::size_t i = 0; i < utf8.size();) {
        Utf8Char ch = utf8_decode(utf8, i);
        int b = ch.length == 0 ? -1 : cp866_from_code_point(ch.code_point);
        if (b < 0) {
            out += '?';
            good = false;
        } else {
            out += static_cast<char>(b);
        }
        i += ch.length == 0 ? 1 : ch.length;
    }
    if (ok) *ok = good;
    return out;
}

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

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Glyph texts of all 256 bytes, built once.
struct GlyphTable {
    char text[256][4];
    GlyphTable() {
        for (int b = 0; b < 256; ++b) {
            char32_t cp = b < 0x20 ? low_glyphs[b] : b == 0x7F ? 0x2302 : b < 0x80 ? b : cp866_high[b - 0x80];
            std::string s;
            append_utf8(s, cp);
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
            append_utf8(out, cp866_high[c - 0x80]);
    }
    return out;
}

const char* cp866_glyph_utf8(unsigned char byte) { return glyphs().text[byte]; }

std::string utf8_to_cp866(std::string_view utf8, bool* ok) {
    std::string out;
    out.reserve(utf8.size());
    bool good = true;
    std::size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t cp = 0;
        bool valid = extra >= 0 && i + extra < utf8.size();
        if (valid) {
            cp = extra == 0 ? c : c & (0x3F >> extra);
            for (int k = 1; k <= extra; ++k) {
                unsigned char d = static_cast<unsigned char>(utf8[i + k]);
                if ((d & 0xC0) != 0x80) { valid = false; break; }
                cp = (cp << 6) | (d & 0x3F);
            }
        }
        if (!valid) {
            out += '?';
            good = false;
            ++i;
            continue;
        }
        int b = cp866_from_code_point(cp);
        if (b < 0) {
            out += '?';
            good = false;
        } else {
            out += static_cast<char>(b);
        }
        i += extra + 1;
    }
    if (ok) *ok = good;
    return out;
}

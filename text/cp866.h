// Code page 866: the one encoding of every text inside the program, in its
// files and in its log. Literals are written in UTF-8 and turned into CP866
// bytes at compile time with the suffix _866:
//
//     report_line("Директория %s\n"_866);
//
// A character that CP866 cannot hold is a compile error. The run-time
// conversions serve the terminal (CP866 glyphs shown as UTF-8) and the kit
// tools (manifests are UTF-8).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "text/utf8.h"

// Unicode code point of each CP866 byte from 0x80 up.
inline constexpr char32_t cp866_high[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};

// CP866 byte of a code point, or -1 when the code page has none.
constexpr int cp866_from_code_point(char32_t cp) {
    if (cp < 0x80) return static_cast<int>(cp);
    for (int i = 0; i < 128; ++i)
        if (cp866_high[i] == cp) return 0x80 + i;
    return -1;
}

namespace cp866_detail {

// Reads one UTF-8 character at s[i] by the one reader's rules; advances
// i. Malformed input is a compile error when evaluated at compile time
// (throw in a constant context).
constexpr char32_t next_code_point(const char* s, std::size_t n, std::size_t& i) {
    Utf8Char ch = utf8_decode(std::string_view(s, n), i);
    if (ch.length == 0) throw "malformed UTF-8 in a CP866 literal";
    i += ch.length;
    return ch.code_point;
}

template <std::size_t N>
struct Utf8Literal {
    char text[N];
    consteval Utf8Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
    // Length in CP866 bytes, without the terminator.
    consteval std::size_t converted_length() const {
        std::size_t i = 0, count = 0;
        while (i < N - 1) {
            next_code_point(text, N - 1, i);
            ++count;
        }
        return count;
    }
};

template <Utf8Literal S>
struct Converted {
    static constexpr std::size_t length = S.converted_length();
    static constexpr std::array<char, length + 1> bytes = [] {
        std::array<char, length + 1> out{};
        std::size_t i = 0, o = 0;
        while (i < sizeof(S.text) - 1) {
            int b = cp866_from_code_point(next_code_point(S.text, sizeof(S.text) - 1, i));
            if (b < 0) throw "character outside code page 866";
            out[o++] = static_cast<char>(b);
        }
        out[o] = '\0';
        return out;
    }();
};

}  // namespace cp866_detail

// "текст"_866: a pointer to the CP866 bytes of the literal, NUL-terminated,
// in static storage.
template <cp866_detail::Utf8Literal S>
consteval const char* operator""_866() {
    return cp866_detail::Converted<S>::bytes.data();
}

// UTF-8 form of CP866 bytes, for the terminal and the console. Control
// bytes below 0x20 pass through unchanged.
std::string cp866_to_utf8(std::string_view cp866);

// The UTF-8 text of one CP866 byte as shown on screen: the control bytes
// get the glyphs of the PC character set (0x01 ☺ ... 0x1F ▼), 0 a blank.
const char* cp866_glyph_utf8(unsigned char byte);

// CP866 form of UTF-8 text. Characters outside the code page, and each
// byte that is no UTF-8 (utf8.h), become '?' and make *ok false when ok
// is given.
std::string utf8_to_cp866(std::string_view utf8, bool* ok = nullptr);

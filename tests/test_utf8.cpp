// The one UTF-8 reader and its writer: what is a character, and what the
// texts handed on from it become.
#include <gtest/gtest.h>

#include <string>

#include "text/cp866.h"
#include "text/utf8.h"

TEST(Utf8, EachFormAtItsLimitsIsReadOrRefused) {
    struct {
        const char* bytes;
        char32_t code_point;  // 0 with length 0: refused
        std::size_t length;
    } cases[] = {
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xED\x9F\xBF", 0xD7FF, 3},
        {"\xEE\x80\x80", 0xE000, 3},
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        // Overlong forms: NUL, '/', the last two- and three-byte ones.
        {"\xC0\x80", 0, 0},
        {"\xC0\xAF", 0, 0},
        {"\xC1\xBF", 0, 0},
        {"\xE0\x80\x80", 0, 0},
        {"\xE0\x9F\xBF", 0, 0},
        {"\xF0\x80\x80\x80", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},
        // Surrogates, and past U+10FFFF.
        {"\xED\xA0\x80", 0, 0},
        {"\xED\xBF\xBF", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
        // A continuation byte alone, and cut sequences.
        {"\x80", 0, 0},
        {"\xD0", 0, 0},
        {"\xE0\xA0", 0, 0},
        {"\xF0\x90\x80", 0, 0},
        {"\xD0\x41", 0, 0},
    };
    for (const auto& c : cases) {
        std::string s = c.bytes;
        Utf8Char ch = utf8_decode(s, 0);
        EXPECT_EQ(ch.length, c.length) << testing::PrintToString(s);
        EXPECT_EQ(ch.code_point, c.length ? c.code_point : 0xFFFD) << testing::PrintToString(s);
        EXPECT_EQ(utf8_valid(s), c.length != 0) << testing::PrintToString(s);
    }
}

// The literals of the source are read by the same rules at compile time.
static_assert(utf8_valid("Ёж \u00A0 \U0010FFFF"));
static_assert(!utf8_valid("\xC0\x80"));

// An overlong NUL once became a NUL byte inside a CP866 text, which cut
// the text there; it is no character, so it becomes '?' and says so.
TEST(Utf8, ToCp866TakesNoOverlongFormOrSurrogate) {
    struct {
        const char* utf8;
        const char* cp866;
    } cases[] = {
        {"A\xC0\x80" "B", "A??B"},
        {"\xC0\xAF..", "??.."},
        {"\xED\xA0\x80" "x", "???x"},
        {"Ж\xD0", "\x86?"},
    };
    for (const auto& c : cases) {
        bool ok = true;
        EXPECT_EQ(utf8_to_cp866(c.utf8, &ok), c.cp866) << c.utf8;
        EXPECT_FALSE(ok) << c.utf8;
    }
}

TEST(Utf8, HandedOnTextsAreUtf8WhateverTheyWere) {
    struct {
        std::string bytes;
        std::string repaired;
        std::string escaped;
    } cases[] = {
        {"путь/файл", "путь/файл", "путь/файл"},
        {"a\xFF" "b", "a\uFFFD" "b", "a\\xFF" "b"},
        {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD", "\\xED\\xA0\\x80"},
        {"\xC0\x80", "\uFFFD\uFFFD", "\\xC0\\x80"},
        {"line\nforged\x1B[1m", "line\nforged\x1B[1m", "line\\x0Aforged\\x1B[1m"},
        {"\xC2\x85next", "\xC2\x85next", "\\xC2\\x85next"},  // C1 NEL is no printable character
        {"\U0001F600", "\U0001F600", "\U0001F600"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8_repaired(c.bytes), c.repaired) << testing::PrintToString(c.bytes);
        EXPECT_EQ(utf8_escaped(c.bytes), c.escaped) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(utf8_valid(utf8_repaired(c.bytes)));
    }
}

TEST(Utf8, WriterMakesWhatTheReaderReadsBack) {
    for (char32_t cp : {0x0u, 0x41u, 0x80u, 0x7FFu, 0x800u, 0xD7FFu, 0xE000u, 0xFFFDu, 0x10000u, 0x10FFFFu}) {
        std::string s;
        utf8_append(s, cp);
        Utf8Char ch = utf8_decode(s, 0);
        EXPECT_EQ(ch.code_point, cp);
        EXPECT_EQ(ch.length, s.size());
    }
    for (char32_t cp : {0xD800u, 0xDFFFu, 0x110000u}) {
        std::string s;
        utf8_append(s, cp);
        EXPECT_EQ(s, "\uFFFD") << static_cast<unsigned>(cp);
    }
}

// CP866 literals and the conversions to and from UTF-8.
#include <gtest/gtest.h>

#include "text/cp866.h"

// Checks the _866 literal, the conversions between CP866 and UTF-8 and the glyph look-up against
// fixed bytes, with the ok flag telling a full conversion from one that put question marks in.
TEST(Cp866, LiteralBecomesCp866Bytes) {
    const char* s = "Директория %s\n"_866;
    EXPECT_EQ(std::string(s), std::string("\x84\xA8\xE0\xA5\xAA\xE2\xAE\xE0\xA8\xEF %s\n"));
    EXPECT_EQ(std::string("╔═╗║█"_866), std::string("\xC9\xCD\xBB\xBA\xDB"));
    EXPECT_EQ(std::string("Ёё№"_866), std::string("\xF0\xF1\xFC"));
}

TEST(Cp866, RoundTripThroughUtf8) {
    for (int b = 0x20; b < 0x100; ++b) {
        if (b == 0x7F) continue;
        std::string one(1, static_cast<char>(b));
        // Starts false, so the check after the conversion proves that the call itself set it.
        bool ok = false;
        EXPECT_EQ(utf8_to_cp866(cp866_to_utf8(one), &ok), one) << b;
        EXPECT_TRUE(ok);
    }
}

TEST(Cp866, UnknownCharacterBecomesQuestionMark) {
    // Starts true, so the first failing conversion has to clear it.
    bool ok = true;
    EXPECT_EQ(utf8_to_cp866("a€b", &ok), "a?b");
    EXPECT_FALSE(ok);
    EXPECT_EQ(utf8_to_cp866("\xFF", &ok), "?");
    EXPECT_FALSE(ok);
}

TEST(Cp866, ControlBytesHaveGlyphs) {
    EXPECT_STREQ(cp866_glyph_utf8(0x01), "☺");
    EXPECT_STREQ(cp866_glyph_utf8(0xC9), "╔");
    EXPECT_STREQ(cp866_glyph_utf8('A'), "A");
}

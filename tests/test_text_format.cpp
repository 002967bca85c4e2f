// printf-style text of any length, as the DOS printf family, log lines
// and progress lines take it.
#include <gtest/gtest.h>

#include <string>

#include "text/text_format.h"

// Around the fixed buffers the formatting once had (512 bytes).
TEST(TextFormat, AnyLengthComesOutWhole) {
    for (std::size_t length : {0u, 1u, 511u, 512u, 513u, 5000u}) {
        std::string name(length, 'n');
        std::string text = text_format("copying %s: %u%%", name.c_str(), 42u);
        EXPECT_EQ(text, "copying " + name + ": 42%") << length;
    }
}

TEST(TextFormat, NulInsideAnArgumentEndsItAsPrintfDoes) {
    const char with_nul[] = "ab\0cd";
    EXPECT_EQ(text_format("[%s]", with_nul), "[ab]");
}

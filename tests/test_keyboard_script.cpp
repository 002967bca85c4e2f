// Key scripts of headless runs: the key names, quoted text, key words, and
// the mistakes a script writer makes.
#include <gtest/gtest.h>

#include "term/keyboard.h"
#include "text/cp866.h"

namespace {

std::vector<uint16_t> parse_ok(const std::string& text) {
    std::vector<uint16_t> keys;
    std::string error;
    EXPECT_EQ(kbd_parse_script(text, &keys, &error), 0) << text << ": " << error;
    return keys;
}

TEST(KeyScript, EveryKeyNameGivesItsBiosWord) {
    struct Case {
        const char* token;
        uint16_t word;
    } cases[] = {
        {"Enter", 0x1C0D}, {"Esc", 0x011B},  {"F10", 0x4400},  {"Tab", 0x0F09},
        {"Up", 0x4800},    {"Down", 0x5000}, {"Left", 0x4B00}, {"Right", 0x4D00},
        {"Home", 0x4700},  {"End", 0x4F00},  {"PgUp", 0x4900}, {"PgDn", 0x5100},
        {"Del", 0x5300},   {"Backspace", 0x0E08}, {"Space", 0x3920}, {"F4", 0x3E00},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_ok(c.token), std::vector<uint16_t>{c.word}) << c.token;
}

TEST(KeyScript, TokensAreSeparatedByAnyWhitespace) {
    EXPECT_EQ(parse_ok("  Enter\tEsc\r\n\nF10  \n"), (std::vector<uint16_t>{0x1C0D, 0x011B, 0x4400}));
    EXPECT_EQ(parse_ok(""), std::vector<uint16_t>{});
    EXPECT_EQ(parse_ok(" \n\t "), std::vector<uint16_t>{});
}

TEST(KeyScript, QuotedTextIsTypedAsThePcKeyboardGivesIt) {
    // Letters and digits carry the scan codes of their keys; a space inside
    // the quotes is the space bar; a backslash is just a backslash.
    EXPECT_EQ(parse_ok("\"aZ1 \\\""), (std::vector<uint16_t>{0x1E61, 0x2C5A, 0x0231, 0x3920, 0x2B5C}));
    // Russian letters are typed on the keys of the ЙЦУКЕН layout, as CP866.
    EXPECT_EQ(parse_ok("\"йЯё\""), (std::vector<uint16_t>{0x10A9, 0x2C9F, 0x29F1}));
    EXPECT_EQ(parse_ok("\"C:\\ZELVO\\\" Enter"),
              (std::vector<uint16_t>{0x2E43, 0x273A, 0x2B5C, 0x2C5A, 0x1245, 0x264C, 0x2F56, 0x184F,
                                     0x2B5C, 0x1C0D}));
    EXPECT_EQ(parse_ok("\"\""), std::vector<uint16_t>{});
}

TEST(KeyScript, KeyWordsInHex) {
    EXPECT_EQ(parse_ok("0x1C0D 0x3e00 0X4400 0x20"), (std::vector<uint16_t>{0x1C0D, 0x3E00, 0x4400, 0x0020}));
    // A quote is typed by its key word.
    EXPECT_EQ(parse_ok("0x2822"), std::vector<uint16_t>{0x2822});
}

TEST(KeyScript, KeyNamesIgnoreCase) {
    EXPECT_EQ(parse_ok("enter ESC pgdn"), (std::vector<uint16_t>{0x1C0D, 0x011B, 0x5100}));
}

TEST(KeyScript, BadTokensAreRefusedWithTheirLine) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"Enter\nEntr", "line 2: unknown key 'Entr'"},
        {"F11", "line 1: unknown key 'F11'"},
        {"0x", "line 1: unknown key '0x'"},
        {"0x12345", "line 1: unknown key '0x12345'"},
        {"0x1G0D", "line 1: unknown key '0x1G0D'"},
        {"0x0000", "line 1: unknown key '0x0000'"},  // 0 is what a wait returns for a signal
        {"Enter\n\n\"abc", "line 3: quoted text without its closing quote"},
        {"\"ab\ncd\"", "line 1: quoted text without its closing quote"},
        {"\"ab\"Enter", "line 1: no space after the closing quote"},
        {"\"€\"", "line 1: quoted text holds a character outside code page 866"},
        {std::string("\"a\0b\"", 5), "line 1: quoted text holds a character that no key types"},
        {"Enter,Esc", "line 1: unknown key 'Enter,Esc'"},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> keys{1, 2};
        std::string error;
        EXPECT_EQ(kbd_parse_script(c.text, &keys, &error), -1) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// A bad token shows a few printable characters: a binary file given as a
// script neither floods the message nor sends escapes to the terminal.
TEST(KeyScript, ABadTokenIsShownShortAndPrintable) {
    struct Case {
        std::string text;
        std::string shown;
    } cases[] = {
        {std::string(100000, 'x'), std::string(16, 'x') + "..."},
        {"\x1b[2J\x07\x80", "?[2J??"},
        {std::string("A\0B", 3), "A?B"},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> keys;
        std::string error;
        ASSERT_EQ(kbd_parse_script(c.text, &keys, &error), -1);
        EXPECT_EQ(error, "line 1: unknown key '" + c.shown + "'");
    }
}

TEST(KeyLayout, CharactersGetTheScanCodesOfTheirKeys) {
    struct Case {
        unsigned char ch;
        uint16_t word;
    } cases[] = {
        {'q', 0x1071}, {'Q', 0x1051}, {'m', 0x326D}, {'0', 0x0B30}, {'9', 0x0A39},
        {'!', 0x0221}, {'"', 0x2822}, {'~', 0x297E}, {'/', 0x352F}, {'?', 0x353F},
        {'\r', 0x1C0D}, {'\t', 0x0F09}, {0x1B, 0x011B}, {0x08, 0x0E08}, {0x03, 0x2E03},
        {0x80, 0x2180},  // А on the F key
        {0xA0, 0x21A0},  // а
        {0x9F, 0x2C9F},  // Я on the Z key
        {0xEF, 0x2CEF},  // я
        {0xE0, 0x23E0},  // р on the H key
        {0xFC, 0x04FC},  // № on Shift+3
        {0xC9, 0x00C9},  // ╔ has no key
    };
    for (const Case& c : cases) EXPECT_EQ(kbd_word_for_char(c.ch), c.word) << int(c.ch);
}

}  // namespace

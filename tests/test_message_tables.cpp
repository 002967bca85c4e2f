// The message catalogue: row counts, the shape of every text, and the
// characters most easily lost when a text is retyped.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages/message_tables.h"
#include "text/cp866.h"

namespace {

// Checks the message catalogue as plain data: three tables of rows, some of them without a text.
// Tests that name a code find its row through text_of and cut the text at its line breaks with
// split_lines; others walk the whole tables. The texts are CP866, one byte for a character, so
// byte counts are also widths on the screen.
struct Table {
    const char* name;
    const char* const* rows;
    int count;
    unsigned base;
};

// The order matters: text_of uses the high byte of a code as the index here.
const Table tables[] = {
    {"messages_0", messages_0, MESSAGES_0_ROWS, 0x000},
    {"messages_1", messages_1, MESSAGES_1_ROWS, 0x100},
    {"messages_2", messages_2, MESSAGES_2_ROWS, 0x200},
};

// Starts with one line, so an empty text counts as one, and a closing line break adds an empty
// last line: "a\nb\n" gives three.
std::vector<std::string> split_lines(const char* text) {
    std::vector<std::string> lines(1);
    for (const char* p = text; *p; ++p) {
        if (*p == '\n')
            lines.emplace_back();
        else
            lines.back() += *p;
    }
    return lines;
}

// 0x10D is row 13 of messages_1. The code must lie inside a table; a row without a text gives
// null, so test for that before splitting.
const char* text_of(unsigned code) {
    const Table& t = tables[code >> 8];
    return t.rows[code & 0xFF];
}

}  // namespace

TEST(MessageTables, EveryLineFitsTheBox) {
    for (const Table& t : tables)
        for (int i = 0; i < t.count; ++i) {
            if (!t.rows[i]) continue;
            for (const std::string& line : split_lines(t.rows[i]))
                EXPECT_LE(line.size(), std::size_t(MESSAGE_LINE_WIDTH))
                    << t.name << " row " << i << ": " << cp866_to_utf8(line);
        }
}

TEST(MessageTables, RaisedCodesHaveTextsWithTheirLineCounts) {
    // Code and the number of lines of its text, final empty line included.
    const struct {
        unsigned code;
        int lines;
    } cases[] = {
        {0x000, 3}, {0x001, 2}, {0x002, 2}, {0x003, 3}, {0x004, 2}, {0x005, 2},
        {0x007, 2}, {0x008, 4}, {0x00B, 2}, {0x100, 2}, {0x101, 3}, {0x103, 5},
        {0x104, 5}, {0x106, 4}, {0x107, 3}, {0x108, 5}, {0x109, 6}, {0x10B, 5},
        {0x10C, 6}, {0x10D, 4}, {0x10E, 4}, {0x10F, 4}, {0x110, 4}, {0x111, 6},
        {0x112, 6}, {0x113, 5}, {0x114, 5}, {0x203, 4}, {0x20F, 3}, {0x210, 1},
        {0x211, 2}, {0x212, 1}, {0x213, 2}, {0x214, 2},
    };
    int listed = 0;
    for (const auto& c : cases) {
        const char* text = text_of(c.code);
        // Has to stop the test here, because split_lines reads through the pointer.
        ASSERT_NE(text, nullptr) << std::hex << c.code;
        EXPECT_EQ(int(split_lines(text).size()), c.lines) << std::hex << c.code;
        ++listed;
    }
    int present = 0;
    for (const Table& t : tables)
        for (int i = 0; i < t.count; ++i) present += t.rows[i] != nullptr;
    // Each listed code was found to have a text and none is listed twice, so equal counts mean
    // that no other row has one.
    EXPECT_EQ(present, listed) << "a row the catalogue does not list has a text";
}

TEST(MessageTables, TextsEndingInLineBreakShowAnEmptyLastLine) {
    for (unsigned code : {0x10Du, 0x10Eu, 0x10Fu, 0x110u, 0x10Bu}) {
        std::vector<std::string> lines = split_lines(text_of(code));
        EXPECT_EQ(lines.back(), "") << std::hex << code;
    }
}

TEST(MessageTables, LatinLettersInsideCyrillicWordsAreKept) {
    // "бу" 'x' "галтерией": CP866 у = 0xE3, г = 0xA3.
    const std::string latin_x("\xE3x\xA3", 3);
    EXPECT_NE(std::string(text_of(0x10D)).find(latin_x), std::string::npos);
    EXPECT_NE(std::string(text_of(0x10E)).find(latin_x), std::string::npos);
    // The third line of these two has the Cyrillic х (0xE5) in "бухгалтерии".
    EXPECT_NE(std::string(text_of(0x10D)).find("\xE3\xE5\xA3"), std::string::npos);
    // 'H' and the Cyrillic е (0xA5).
    EXPECT_EQ(std::string(text_of(0x20F)).substr(10, 2), "H\xA5");
}

TEST(MessageTables, RunsOfBlanksAreKept) {
    EXPECT_NE(std::string(text_of(0x100)).find("   *.###\n"), std::string::npos);
    // Index 2 is the third line, blanks only. Comparing whole lines also catches blanks lost at
    // either end.
    EXPECT_EQ(split_lines(text_of(0x10B))[2], std::string(46, ' '));
    EXPECT_EQ(split_lines(text_of(0x213))[1], "          в paths.dbf  !!!          "_866);
    EXPECT_EQ(split_lines(text_of(0x20F))[2], "     начните  установку снова"_866);
    EXPECT_EQ(split_lines(text_of(0x109))[5], " диск !"_866);
    EXPECT_EQ(split_lines(text_of(0x211))[1], "  Проверьте путь к кадрам ! "_866);
    EXPECT_STREQ(text_of(0x002), "Невозможно создать данный файл.\nОбратитесь  в  компанию  ЗЕЛВО!"_866);
}

TEST(MessageTables, Code203HasFourShortLines) {
    std::vector<std::string> lines = split_lines(text_of(0x203));
    ASSERT_EQ(lines.size(), 4u);
    // This line has exactly 36 characters, the limit checked below.
    EXPECT_EQ(lines[0], "ВНИМАНИЕ!  Программа не установлена!"_866);
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 36u) << cp866_to_utf8(line);
        EXPECT_FALSE(line.empty());
    }
}

TEST(MessageTables, UnknownCodeTextEndsInFourFullBlocks) {
    std::string text(unknown_code_text);
    // The size constant counts the closing zero: 22 characters and four blocks make 26, so it is
    // 27.
    EXPECT_EQ(text.size() + 1, unknown_code_text_size);
    EXPECT_EQ(text, std::string("Неизвестная ошибка: 0x"_866) + "\xDB\xDB\xDB\xDB");
}

TEST(MessageTables, DosErrorTextsAndPrompts) {
    EXPECT_STREQ(dos_error_texts[0], "Error 0");
    // Rows are sampled at a distance, so a row lost or added between them shows as a shifted text.
    EXPECT_STREQ(dos_error_texts[2], "No such file or directory");
    EXPECT_STREQ(dos_error_texts[DOS_UNKNOWN_ERROR_ROW], "Unknown error");
    EXPECT_STREQ(dos_error_texts[22], "Cross-device link");
    EXPECT_STREQ(prompt_texts[0], "Нажмите любую клавишу для продолжения"_866);
    EXPECT_STREQ(prompt_texts[1], "Любая клавиша - выход из программы"_866);
}

TEST(MessageTables, ChoiceLineHasF10AtColumn71) {
    std::string line(choice_line);
    // 16 characters, 55 blanks and the 9 of the F10 text make 80; columns count from 0.
    ASSERT_EQ(line.size(), 80u);
    EXPECT_EQ(line.substr(0, 16), "Enter.Продолжить"_866);
    EXPECT_EQ(line.substr(16, 55), std::string(55, ' '));
    EXPECT_EQ(line.substr(71), "F10.Выход"_866);
}

// The control file: the line reader, the flag-word split, every parse rule
// of the format, the scenario file's parser, and the loading with its fatal
// ends (death tests: a fatal report ends the program inside the call).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "driver/kit_load.h"
#include "kit/control_file.h"
#include "kit/scenario_file.h"
#include "kit/scramble.h"
#include "run/install_state.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/scrambled.h"
#include "text/cp866.h"

namespace {

// ---- read_token ------------------------------------------------------------

struct TokenCase {
    const char* label;
    const char* text;
    // Room in dest with the closing NUL counted in: with 4, "abc" fits exactly, while "abcd" is
    // cut to "abc".
    std::size_t capacity;
    const char* line;      // what dest holds
    // Counts the characters of the line plus its CR, but not the character skipped after it:
    // "abc\r\n" gives 4 and an empty line gives 1. Thus 0 comes back only at the end of the text,
    // which is how a caller can tell the two apart. A line that is cut still counts in full, so
    // "abcd\r\n" gives 5 at capacity 4.
    int consumed;          // the result
    // One more than consumed when some character follows the CR, whatever it is: "a\rbc" moves the
    // cursor by 3. When the NUL follows, the cursor stops on it, so "a\r" moves it by 2 and the
    // end of the text is not passed.
    std::size_t advance;   // where the cursor stands afterwards
    // Set when the line did not fit. The rest of such a line is still passed over, so the next
    // read starts on the next line and not in the middle of this one.
    bool overlong;
};

// Every row reads one line from the start of its text. The last three rows stand on both sides of
// the capacity: the longest line that fits, one character more, and a line far beyond it.
const TokenCase kTokenCases[] = {
    {"line and CR LF", "abc\r\ndef", 10, "abc", 4, 5, false},
    {"empty line", "\r\nx", 10, "", 1, 2, false},
    {"blanks kept", "  a b  \r\n", 10, "  a b  ", 8, 9, false},
    {"last line without CR", "abc", 10, "abc", 3, 3, false},
    {"end of text", "", 10, "", 0, 0, false},
    {"bare CR skips the next character", "a\rbc", 10, "a", 2, 3, false},
    {"CR at the end stays before the NUL", "a\r", 10, "a", 2, 2, false},
    {"LF is an ordinary character", "a\nb\r\n", 10, "a\nb", 4, 5, false},
    {"exactly fits", "abc\r\n", 4, "abc", 4, 5, false},
    {"one too many", "abcd\r\nz", 4, "abc", 5, 6, true},
    {"far too long", "abcdefghij\r\n", 2, "a", 11, 12, true},
};

TEST(ReadToken, Table) {
    for (const TokenCase& c : kTokenCases) {
        char dest[16];
        // The filler makes a stray write visible. The largest capacity in the table is 10, so at
        // least six bytes of the 16 stay as guards in each row.
        std::memset(dest, '#', sizeof dest);
        const char* cursor = c.text;
        // Starts as the opposite of the expected answer, so a read_token that left the flag alone,
        // on either outcome, would fail the row.
        bool overlong = !c.overlong;
        int consumed = read_token(&cursor, dest, c.capacity, &overlong);
        EXPECT_STREQ(dest, c.line) << c.label;
        EXPECT_EQ(consumed, c.consumed) << c.label;
        EXPECT_EQ(static_cast<std::size_t>(cursor - c.text), c.advance) << c.label;
        EXPECT_EQ(overlong, c.overlong) << c.label;
        // Nothing past the capacity is touched.
        for (std::size_t i = c.capacity; i < sizeof dest; ++i) EXPECT_EQ(dest[i], '#') << c.label << " byte " << i;
    }
}

TEST(ReadToken, ReadingOnAtTheEndGivesEmptyLines) {
    const char* text = "a\r\n";
    const char* cursor = text;
    char dest[8];
    // Takes "a", the CR and the LF, which leaves the cursor on the closing NUL at text + 3. Each
    // read after that must return 0 and stay there, since one step more would leave the array. The
    // overlong argument can be left out, as here.
    read_token(&cursor, dest, sizeof dest);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(read_token(&cursor, dest, sizeof dest), 0);
        EXPECT_STREQ(dest, "");
        EXPECT_EQ(cursor, text + 3);
    }
}

// ---- decode_entry_flags ------------------------------------------------------

TEST(DecodeEntryFlags, SplitsTheThreeFields) {
    // The top four bits are the kind, the next six the parent and the low six the directory's own
    // number. 0x30C5 shows it: the 3 in front is the kind, and the remaining 0x0C5 is 197 = 3 * 64
    // + 5, so parent 3 and id 5. The rows 0x0FC0 and 0x003F fill one six-bit field each, to show
    // that neither spills into its neighbour.
    struct {
        uint16_t flags;
        int kind, parent, id;
    } cases[] = {
        {0x4000, 4, 0, 0},  {0x5000, 5, 0, 0},   {0x6000, 6, 0, 0},    {0x7000, 7, 0, 0},
        {0x0001, 0, 0, 1},  {0x2083, 2, 2, 3},   {0x30C5, 3, 3, 5},    {0xFFFF, 15, 63, 63},
        {0x0FC0, 0, 63, 0}, {0x003F, 0, 0, 63},
    };
    for (auto& c : cases) {
        EntryFlags f = decode_entry_flags(c.flags);
        EXPECT_EQ(f.entry_kind, c.kind) << std::hex << c.flags;
        EXPECT_EQ(f.parent_id, c.parent) << std::hex << c.flags;
        EXPECT_EQ(f.dir_id, c.id) << std::hex << c.flags;
    }
}

// ---- parse_control_text ------------------------------------------------------

// Line numbers (0-based) of the fixture below.
enum FixtureLine {
    L_SIGNATURE, L_TITLE, L_KB_FRESH, L_KB_UPDATE, L_FLAGS, L_PRODUCT,
    L_N1, L_DISK1_A, L_DISK1_B,
    // The names of all entries come first and their flag words after them, so entry i is made of
    // the lines L_NAME0 + i and L_FLAG0 + i.
    L_M, L_NAME0, L_NAME1, L_NAME2, L_FLAG0, L_FLAG1, L_FLAG2,
    L_N2, L_CLEANUP0,
    L_RESERVED, L_SERVER, L_KEYWORD, L_ROW,
};

// A small valid control file, line by line (CP866).
std::vector<std::string> fixture() {
    // The counts "2", "3" and "1" must agree with the number of lines that follow them, or every
    // later line is read as a different field. Each call builds a new vector, so a test may change
    // its copy freely.
    return {
        "This file is file!",
        "Зелво: бухгалтерия"_866,
        "2000",
        "1500",
        "4c",
        "stand55b.dbf",
        "2",
        "start.exe",
        "zelvo.###",
        "3",
        "\\ZELVO\\",
        "DATA\\",
        "data1.let",
        "1",      // dir_id 1
        "65",     // parent 1, dir_id 1
        "24576",  // 0x6000
        "1",
        "\\ZELVO\\old.tmp",
        "reserved",
        "srv.id",
        "version",
        "37",
    };
}

// The last line gets its ending too, so the text ends in eol. Passing "\n" or "\r" gives the same
// lines with only half of the usual ending.
std::string join(const std::vector<std::string>& lines, const std::string& eol = "\r\n") {
    std::string text;
    for (const std::string& l : lines) text += l + eol;
    return text;
}

// Hands over a C string, so the parser sees the text only up to its first NUL, whatever the length
// of the std::string.
int parse(const std::string& text, ControlFile* out, KitParseError* why = nullptr) {
    return parse_control_text(text.c_str(), out, why);
}

TEST(ParseControlText, FixtureFillsEveryField) {
    ControlFile c;
    KitParseError why{};
    // An ASSERT, because the field checks below say nothing about a file that was rejected. The
    // message gives the line and the reason the parser named.
    ASSERT_EQ(parse(join(fixture()), &c, &why), 0) << why.line << ": " << why.reason;
    EXPECT_STREQ(c.title, "Зелво: бухгалтерия"_866);
    EXPECT_EQ(c.kb_fresh, 2000);
    EXPECT_EQ(c.kb_update, 1500);
    // The flags line is hexadecimal even without a prefix: "4c" is 0x4c, which is 76.
    EXPECT_EQ(c.control_flags, 0x4c);
    EXPECT_STREQ(c.product_table, "stand55b.dbf");
    EXPECT_STREQ(c.disk1_files[0], "start.exe");
    EXPECT_STREQ(c.disk1_files[1], "zelvo.###");
    // The slot after the last name is an empty string, which marks the end of the list. No count
    // is checked for this list, unlike the entries with their entry_count.
    EXPECT_STREQ(c.disk1_files[2], "");
    ASSERT_EQ(c.entry_count, 3);
    EXPECT_STREQ(c.entries[0].name, "\\ZELVO\\");
    EXPECT_STREQ(c.entries[1].name, "DATA\\");
    EXPECT_STREQ(c.entries[2].name, "data1.let");
    EXPECT_EQ(c.entries[0].flags, 1);
    EXPECT_EQ(c.entries[1].flags, 65);
    EXPECT_EQ(c.entries[2].flags, 0x6000);
    for (int i = 3; i < CONTROL_ENTRY_SLOTS; ++i) EXPECT_STREQ(c.entries[i].name, "") << i;
    EXPECT_STREQ(c.cleanup_files[0], "\\ZELVO\\old.tmp");
    EXPECT_STREQ(c.cleanup_files[1], "");
    EXPECT_STREQ(c.reserved_word, "reserved");
    EXPECT_STREQ(c.server_file, "srv.id");
    EXPECT_STREQ(c.version_keyword, "version");
    // The row code is held as three characters: at most two from the line, then blanks. "37"
    // becomes "37 ", "1" becomes "1" and two blanks, and an empty line becomes three blanks.
    EXPECT_STREQ(c.version_row, "37 ");
}

// One change to the fixture and what it must give.
struct ParseCase {
    const char* label;
    // Works on a fresh copy of the fixture, and may add or drop lines as well as replace one.
    std::function<void(std::vector<std::string>&)> change;
    bool accepted;
    // Run only after a parse that returned 0, to look at the field the change was meant to reach.
    std::function<void(const ControlFile&)> check;  // when accepted
    // The line the parser must name, which is the FixtureLine value plus one. Accepted rows carry
    // a 0 that is not looked at.
    int reject_line;                                 // 1-based, when rejected
};

void set(std::vector<std::string>& v, int line, const std::string& text) { v[line] = text; }
// The line and the text are captured by value: the returned function is kept in a static table and
// called long after this call has ended, when references to the parameters would be dangling.
auto replace_line(int line, std::string text) {
    return [=](std::vector<std::string>& v) { set(v, line, text); };
}
// Does nothing, but still has to be there: an accepted row calls its check without asking whether
// there is one, and calling an empty std::function throws.
auto no_check = [](const ControlFile&) {};

// Limits are tried from both sides where it matters, such as a title of 63 characters that fits
// and one of 64 that does not. Plain numbers stop at 32767, while flag words take the signed and
// the unsigned reading of 16 bits, so "65535" and "-1" both give 0xFFFF. The huge number
// 4294967297 is 2^32 + 1: cut to 32 bits it would pass as 1, so the range has to be checked before
// the value is narrowed.
const std::vector<ParseCase>& parse_cases() {
    static const std::vector<ParseCase> cases = {
        // Signature: exact, case matters.
        {"signature in other case", replace_line(L_SIGNATURE, "this file is file!"), false, no_check, 1},
        {"signature with a trailing blank", replace_line(L_SIGNATURE, "This file is file! "), false, no_check, 1},
        {"signature over the work buffer", replace_line(L_SIGNATURE, "This file is file!" + std::string(240, ' ')), false, no_check, 1},
        // Whole-line fields keep blanks and never fail, but must fit.
        {"title with blanks kept", replace_line(L_TITLE, "  T i t l e  "), true,
         [](const ControlFile& c) { EXPECT_STREQ(c.title, "  T i t l e  "); }, 0},
        {"empty title", replace_line(L_TITLE, ""), true, [](const ControlFile& c) { EXPECT_STREQ(c.title, ""); }, 0},
        {"title of 63 characters", replace_line(L_TITLE, std::string(63, 'T')), true,
         [](const ControlFile& c) { EXPECT_EQ(std::strlen(c.title), 63u); }, 0},
        {"title of 64 characters", replace_line(L_TITLE, std::string(64, 'T')), false, no_check, 2},
        // "%d": blanks, sign, digits, the rest ignored.
        {"number with text after it", replace_line(L_KB_FRESH, "  300 KB"), true,
         [](const ControlFile& c) { EXPECT_EQ(c.kb_fresh, 300); }, 0},
        {"number with a plus", replace_line(L_KB_FRESH, "+7"), true, [](const ControlFile& c) { EXPECT_EQ(c.kb_fresh, 7); }, 0},
        {"negative number", replace_line(L_KB_UPDATE, "-12"), true, [](const ControlFile& c) { EXPECT_EQ(c.kb_update, -12); }, 0},
        {"number with a tab before it", replace_line(L_KB_FRESH, "\t5"), true, [](const ControlFile& c) { EXPECT_EQ(c.kb_fresh, 5); }, 0},
        {"largest 16-bit number", replace_line(L_KB_FRESH, "32767"), true, [](const ControlFile& c) { EXPECT_EQ(c.kb_fresh, 32767); }, 0},
        {"number beyond 16 bits", replace_line(L_KB_FRESH, "40000"), false, no_check, 3},
        {"huge number does not wrap", replace_line(L_KB_UPDATE, "4294967297"), false, no_check, 4},
        {"empty number line", replace_line(L_KB_FRESH, ""), false, no_check, 3},
        {"blank number line", replace_line(L_KB_UPDATE, "    "), false, no_check, 4},
        {"word for a number", replace_line(L_KB_FRESH, "many"), false, no_check, 3},
        {"sign without digits", replace_line(L_KB_FRESH, "- 5"), false, no_check, 3},
        {"number line over the work buffer", replace_line(L_KB_FRESH, "5" + std::string(260, ' ')), false, no_check, 3},
        // "%x".
        {"hex in capitals", replace_line(L_FLAGS, "FF"), true, [](const ControlFile& c) { EXPECT_EQ(c.control_flags, 0xFF); }, 0},
        {"hex with 0x", replace_line(L_FLAGS, "0x44"), true, [](const ControlFile& c) { EXPECT_EQ(c.control_flags, 0x44); }, 0},
        {"hex with text after it", replace_line(L_FLAGS, "4 may overlay"), true,
         [](const ControlFile& c) { EXPECT_EQ(c.control_flags, 4); }, 0},
        {"hex of all 16 bits", replace_line(L_FLAGS, "ffff"), true,
         [](const ControlFile& c) { EXPECT_EQ(static_cast<uint16_t>(c.control_flags), 0xFFFF); }, 0},
        {"hex beyond 16 bits", replace_line(L_FLAGS, "10000"), false, no_check, 5},
        {"not hex", replace_line(L_FLAGS, "xyz"), false, no_check, 5},
        {"empty hex line", replace_line(L_FLAGS, ""), false, no_check, 5},
        // "%s": the first word.
        {"word with blanks around and after", replace_line(L_PRODUCT, "  convert  and more"), true,
         [](const ControlFile& c) { EXPECT_STREQ(c.product_table, "convert"); }, 0},
        {"word of 13 characters", replace_line(L_PRODUCT, "stand55b.dbfx"), true,
         [](const ControlFile& c) { EXPECT_STREQ(c.product_table, "stand55b.dbfx"); }, 0},
        {"word of 14 characters", replace_line(L_PRODUCT, "stand55b.dbfxy"), false, no_check, 6},
        {"empty word line", replace_line(L_PRODUCT, ""), false, no_check, 6},
        {"blank word line", replace_line(L_PRODUCT, "   "), false, no_check, 6},
        // Disk-one names.
        {"disk-one name of 13 characters", replace_line(L_DISK1_A, "abcdefgh.exe1"), true,
         [](const ControlFile& c) { EXPECT_STREQ(c.disk1_files[0], "abcdefgh.exe1"); }, 0},
        {"disk-one name of 14 characters", replace_line(L_DISK1_A, "abcdefgh.exe12"), false, no_check, 8},
        // Entries.
        {"entry name of 59 characters", replace_line(L_NAME1, std::string(59, 'N')), true,
         [](const ControlFile& c) { EXPECT_EQ(std::strlen(c.entries[1].name), 59u); }, 0},
        {"entry name of 60 characters", replace_line(L_NAME1, std::string(60, 'N')), false, no_check, 12},
        {"flag word followed by a word", replace_line(L_FLAG2, "16384 archive"), true,
         [](const ControlFile& c) { EXPECT_EQ(c.entries[2].flags, 0x4000); }, 0},
        {"flag word as unsigned 16 bits", replace_line(L_FLAG2, "65535"), true,
         [](const ControlFile& c) { EXPECT_EQ(c.entries[2].flags, 0xFFFF); }, 0},
        {"flag word as signed 16 bits", replace_line(L_FLAG2, "-1"), true,
         [](const ControlFile& c) { EXPECT_EQ(c.entries[2].flags, 0xFFFF); }, 0},
        {"flag word beyond 16 bits", replace_line(L_FLAG2, "65536"), false, no_check, 16},
        {"flag word that does not parse", replace_line(L_FLAG1, "sixty-five"), false, no_check, 15},
        // Lines after the keyword (or the row) are not read.
        {"lines after the row are ignored",
         [](std::vector<std::string>& v) {
             v.push_back("anything");
             // Far longer than the lines that are refused elsewhere in this table for overrunning
             // the work buffer, so acceptance shows that the parser stopped reading after the row.
             v.push_back(std::string(400, 'x'));
         },
         true, no_check, 0},
        // The version keyword and the row code.
        {"VERSION counts as the keyword", replace_line(L_KEYWORD, "VERSION"), true,
         [](const ControlFile& c) { EXPECT_STREQ(c.version_row, "37 "); }, 0},
        {"version with a trailing blank is not the keyword", replace_line(L_KEYWORD, "version "), true,
         [](const ControlFile& c) {
             // The whole line is compared, blanks included, though case does not matter. The line
             // is stored as it stands, but since it is not the keyword, the "37" below it is not
             // taken as the row code.
             EXPECT_STREQ(c.version_keyword, "version ");
             EXPECT_STREQ(c.version_row, "   ");
         },
         0},
        {"row code of one character", replace_line(L_ROW, "1"), true,
         [](const ControlFile& c) { EXPECT_STREQ(c.version_row, "1  "); }, 0},
        {"row code of four characters keeps two", replace_line(L_ROW, "1234"), true,
         [](const ControlFile& c) { EXPECT_STREQ(c.version_row, "12 "); }, 0},
        {"row code of five characters", replace_line(L_ROW, "12345"), false, no_check, 22},
        {"empty row code is three blanks", replace_line(L_ROW, ""), true,
         [](const ControlFile& c) { EXPECT_STREQ(c.version_row, "   "); }, 0},
        {"row code missing at the end", [](std::vector<std::string>& v) { v.pop_back(); }, true,
         [](const ControlFile& c) { EXPECT_STREQ(c.version_row, "   "); }, 0},
        {"no keyword: three blanks and the row line unread",
         [](std::vector<std::string>& v) {
             v[L_KEYWORD] = "none";
             // A row line of five characters is already refused when it is read, so 300 characters
             // can pass only if the parser leaves this line unread.
             v[L_ROW] = std::string(300, 'r');
         },
         true, [](const ControlFile& c) { EXPECT_STREQ(c.version_row, "   "); }, 0},
        {"keyword of 20 characters", replace_line(L_KEYWORD, std::string(20, 'k')), false, no_check, 21},
        {"server file of 14 characters", replace_line(L_SERVER, std::string(14, 's')), false, no_check, 20},
        {"reserved word of 14 characters", replace_line(L_RESERVED, std::string(14, 'r')), false, no_check, 19},
        {"clean-up name of 80 characters", replace_line(L_CLEANUP0, std::string(80, 'c')), false, no_check, 18},
        {"file ending after the server file",
         [](std::vector<std::string>& v) { v.resize(L_SERVER + 1); }, true,
         [](const ControlFile& c) {
             EXPECT_STREQ(c.version_keyword, "");
             EXPECT_STREQ(c.version_row, "   ");
         },
         0},
        {"file ending in the flag words", [](std::vector<std::string>& v) { v.resize(L_FLAG1); }, false, no_check, 15},
    };
    return cases;
}

TEST(ParseControlText, RulesTable) {
    for (const ParseCase& c : parse_cases()) {
        // Built anew for every row, so that one row's change does not carry over into the next.
        std::vector<std::string> lines = fixture();
        c.change(lines);
        ControlFile out;
        KitParseError why{};
        int result = parse(join(lines), &out, &why);
        if (c.accepted) {
            EXPECT_EQ(result, 0) << c.label << ": rejected at " << why.line << ": " << why.reason;
            // The EXPECT above does not stop the test, so a wrongly rejected file is kept away
            // from a check of fields that may not have been filled.
            if (result == 0) c.check(out);
        } else {
            EXPECT_EQ(result, -1) << c.label;
            // The line matters as much as the result: it shows that the file was refused for the
            // changed line and not for an earlier one.
            EXPECT_EQ(why.line, c.reject_line) << c.label << ": " << why.reason;
        }
    }
}

TEST(ParseControlText, LfOnlyFileIsRejectedAtTheSignature) {
    ControlFile c;
    KitParseError why{};
    // An LF is an ordinary character to read_token and there is no CR at all, so the whole text is
    // one single line and cannot equal the signature.
    EXPECT_EQ(parse(join(fixture(), "\n"), &c, &why), -1);
    EXPECT_EQ(why.line, 1);
}

TEST(ParseControlText, CrOnlyFileLosesTheFirstCharacterOfLaterLines) {
    // Every line after the first carries one sacrificial character: read with
    // bare CRs, the file means what the fixture means.
    std::vector<std::string> lines = fixture();
    // Starts at 1 because no CR stands before the signature. After each CR the reader skips one
    // character, normally the LF; here it skips the "#" and the line behind it arrives whole.
    for (std::size_t i = 1; i < lines.size(); ++i) lines[i] = "#" + lines[i];
    ControlFile cr_only, reference;
    ASSERT_EQ(parse(join(lines, "\r"), &cr_only), 0);
    ASSERT_EQ(parse(join(fixture()), &reference), 0);
    // Compares the structs byte for byte, so the unused slots and the bytes behind each NUL have
    // to agree too, not just the strings and numbers.
    EXPECT_EQ(std::memcmp(&cr_only, &reference, sizeof reference), 0);

    // Without them the title and the numbers lose their first character,
    // until the count "2" becomes an empty line.
    KitParseError why{};
    ASSERT_EQ(parse(join(fixture(), "\r"), &cr_only, &why), -1);
    EXPECT_EQ(why.line, L_N1 + 1);
    // cr_only still held the complete fixture from the first parse, so these values come from the
    // failed one. A rejected file therefore leaves its earlier fields written: after -1 the struct
    // is neither untouched nor complete.
    EXPECT_STREQ(cr_only.title, "елво: бухгалтерия"_866);
    EXPECT_EQ(cr_only.kb_fresh, 0);    // "000"
    EXPECT_EQ(cr_only.kb_update, 500);  // "500"
    EXPECT_EQ(cr_only.control_flags, 0xc);
    EXPECT_STREQ(cr_only.product_table, "tand55b.dbf");
}

// Counts: 0 is valid, the capacities are the most, beyond them the file is
// damaged.
std::vector<std::string> with_counts(int disk1, int entries, int cleanup) {
    // Keeps the six lines before the first count and builds everything after them.
    std::vector<std::string> v = fixture();
    v.resize(L_N1);
    v.push_back(std::to_string(disk1));
    // A negative count adds no lines, so "-1" stands directly before the next count and the parser
    // meets the bad number itself.
    for (int i = 0; i < disk1; ++i) v.push_back("f" + std::to_string(i));
    v.push_back(std::to_string(entries));
    for (int i = 0; i < entries; ++i) v.push_back("E" + std::to_string(i) + "\\");
    // The flag words count from 1, so entry 39, the last that fits, carries 40. That lets the test
    // tell a flag word from the index of its entry.
    for (int i = 0; i < entries; ++i) v.push_back(std::to_string(i + 1));
    v.push_back(std::to_string(cleanup));
    for (int i = 0; i < cleanup; ++i) v.push_back("c" + std::to_string(i));
    // The two empty lines are the reserved word and the server file, both of which may be empty.
    v.insert(v.end(), {"", "", "version", "1"});
    return v;
}

TEST(ParseControlText, CountsAgainstCapacities) {
    struct {
        // 79, 40 and 4 are the most that is accepted, all tried in one file. The rows after it go
        // over one limit at a time, by one, and the last has a count below zero.
        int disk1, entries, cleanup;
        bool accepted;
    } cases[] = {
        {0, 0, 0, true},   {79, 40, 4, true}, {80, 1, 0, false},
        {0, 41, 0, false}, {0, 1, 5, false},  {-1, 1, 0, false},
    };
    for (auto& c : cases) {
        ControlFile out;
        KitParseError why{};
        int result = parse(join(with_counts(c.disk1, c.entries, c.cleanup)), &out, &why);
        EXPECT_EQ(result == 0, c.accepted) << c.disk1 << "/" << c.entries << "/" << c.cleanup << ": " << why.reason;
        if (result != 0) continue;
        // With 79 names this is slot 79, and likewise slot 40 of the entries and slot 4 of the
        // clean-up files. Each array therefore needs one slot more than its capacity, for the
        // empty name that ends the list.
        EXPECT_STREQ(out.disk1_files[c.disk1], "");
        EXPECT_EQ(out.entry_count, c.entries);
        EXPECT_STREQ(out.entries[c.entries].name, "");
        EXPECT_STREQ(out.cleanup_files[c.cleanup], "");
        // The row is the last line of the text, so finding it in its place shows that every list
        // before it took exactly as many lines as its count said.
        EXPECT_STREQ(out.version_row, "1  ");
        if (c.entries == 40) {
            EXPECT_STREQ(out.entries[39].name, "E39\\");
            EXPECT_EQ(out.entries[39].flags, 40);
        }
    }
    // A negative entry count is as damaged as one too many.
    std::vector<std::string> v = fixture();
    v[L_M] = "-1";
    ControlFile out;
    EXPECT_EQ(parse(join(v), &out), -1);
}

TEST(ParseControlText, EmbeddedNulEndsTheText) {
    std::string text = join(fixture());
    std::size_t at = text.find("stand55b");
    // Overwrites the first letter of the product name. The five lines before it stay whole, and
    // the sixth has nothing left in it, which a word field does not accept.
    text[at] = '\0';
    ControlFile out;
    KitParseError why{};
    // The string ends at the NUL: the product line is empty.
    EXPECT_EQ(parse_control_text(text.c_str(), &out, &why), -1);
    EXPECT_EQ(why.line, 6);
}

// ---- parse_scenario_text -----------------------------------------------------

std::string scenario(const std::vector<std::string>& lines) { return join(lines); }

TEST(ParseScenarioText, ReadsUpToFourVariants) {
    ScenarioFile s;
    ASSERT_EQ(parse_scenario_text(scenario({"maksa-maksa-pabibaksa", "2", "Полная"_866, "FULL.###", "Сеть"_866, "NET.###"}).c_str(), &s), 0);
    // announced is the number written in the file and count the number of variants kept. They
    // differ only when the file offers more than four, as the second text here does.
    EXPECT_EQ(s.announced, 2);
    ASSERT_EQ(s.count, 2);
    EXPECT_STREQ(s.variants[0].title, "Полная"_866);
    EXPECT_STREQ(s.variants[0].control_name, "FULL.###");
    EXPECT_STREQ(s.variants[1].title, "Сеть"_866);
    EXPECT_STREQ(s.variants[1].control_name, "NET.###");

    // Six pairs of title and control name: the first four are kept in order, and the two beyond
    // them are dropped without making the file a damaged one.
    std::vector<std::string> six = {"maksa-maksa-pabibaksa", "6"};
    for (int i = 1; i <= 6; ++i) {
        six.push_back("T" + std::to_string(i));
        six.push_back("V" + std::to_string(i) + ".###");
    }
    // Parses into the same struct as before, so the new counts and names must replace those of the
    // two-variant file.
    ASSERT_EQ(parse_scenario_text(scenario(six).c_str(), &s), 0);
    EXPECT_EQ(s.announced, 6);
    EXPECT_EQ(s.count, 4);
    EXPECT_STREQ(s.variants[3].control_name, "V4.###");
}

TEST(ParseScenarioText, DamagedFiles) {
    struct {
        const char* label;
        std::vector<std::string> lines;
        int line;
    } cases[] = {
        {"tag with an extra character", {"maksa-maksa-pabibaksa!", "1", "T", "A.###"}, 1},
        {"tag lacking a character", {"maksa-maksa-pabibaks", "1", "T", "A.###"}, 1},
        {"count not a number", {"maksa-maksa-pabibaksa", "two", "T", "A.###"}, 2},
        {"count zero", {"maksa-maksa-pabibaksa", "0"}, 2},
        {"fewer lines than the count", {"maksa-maksa-pabibaksa", "2", "T", "A.###", "U"}, 6},
        {"line of 80 characters", {"maksa-maksa-pabibaksa", "1", std::string(80, 't'), "A.###"}, 3},
    };
    for (auto& c : cases) {
        ScenarioFile s;
        KitParseError why{};
        EXPECT_EQ(parse_scenario_text(scenario(c.lines).c_str(), &s, &why), -1) << c.label;
        EXPECT_EQ(why.line, c.line) << c.label;
    }
    ScenarioFile s;
    // The other side of the limit above: 79 characters and the NUL fit, 80 characters do not.
    EXPECT_EQ(parse_scenario_text(scenario({"maksa-maksa-pabibaksa", "1", std::string(79, 't'), "A.###"}).c_str(), &s), 0);
}

// ---- Scrambling ----------------------------------------------------------------

TEST(Scramble, KeyIsTheOptionOrTheDefault) {
    // A negative value stands for no key given, and kit_key() then answers with the default.
    kit_key_set(-1);
    EXPECT_EQ(kit_key(), KIT_KEY_DEFAULT);
    kit_key_set(0x3C);
    EXPECT_EQ(kit_key(), 0x3C);
    // Each byte is XORed with the key. 0x00 turns into the key itself, a byte equal to the key
    // turns into 0x00, and 0xFF ^ 0x3C is 0xC3. Scrambled data may thus contain NULs, so its
    // length has to be carried separately, as the count here is.
    unsigned char bytes[3] = {0x00, 0x3C, 0xFF};
    scramble_bytes(bytes, 3);
    EXPECT_EQ(bytes[0], 0x3C);
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0xC3);
    // XOR with the same key undoes itself, so this one function both scrambles and restores,
    // provided the key has not changed in between.
    scramble_bytes(bytes, 3);
    EXPECT_EQ(bytes[1], 0x3C);
}

// ---- load_control_file --------------------------------------------------------

// A distribution directory on drive A; the log, which the reports write, on
// drive C. The fatal ends run in a child (death tests).
class LoadControlFile : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        map('C', "c");
        map('A', "a");
    }
    // Reads the log through the host's file system. That is how the parent process can see what a
    // child wrote to drive C before it ended.
    std::string log() const {
        dos_stdout_flush();
        return read_host("c/INS_INFO.$$$");
    }
};

// Loads in a child with the log open and a key for the box; the child ends
// with 0 through fatal_exit, or with 7 when the load returned.
void load_in_child(const char* name, uint32_t size, uint32_t memory) {
    // 0 leaves the memory as it is; other values limit it, so that the load cannot get its buffer.
    if (memory != 0) dos_set_memory(memory);
    // The code 90 keeps a failed set-up apart from both outcomes under test. "wt+" empties the
    // file, so the log holds the lines of this child alone.
    if (dos_reopen_stdout("C:\\INS_INFO.$$$", "wt+") != 0) std::_Exit(90);
    install_state.log_open = true;
    // Drive 0 is A, where the control files lie, and they are opened by bare name. The log is not
    // affected, as its path names drive C.
    dos_set_drive(0);
    // Must be in place before the load: the report's box waits for a key, and without the script
    // the child would have nobody to press one.
    kbd_use_script({KEY_SPACE});
    load_control_file(name, size);
    // Reached only if the load came back. The tests expect exit code 4, so 7 shows up as a
    // failure.
    std::exit(7);
}

TEST_F(LoadControlFile, AcceptedFileFillsTheRunState) {
    std::string text = join(fixture());
    make_file("a/ZELVO.###", scrambled(text));
    // Runs in the test's own process, as no fatal end is expected. The load returns nothing to
    // check here; its result is the global install_state.control.
    load_control_file("ZELVO.###", static_cast<uint32_t>(text.size()));
    EXPECT_STREQ(install_state.control.title, "Зелво: бухгалтерия"_866);
    EXPECT_EQ(install_state.control.entry_count, 3);
    EXPECT_STREQ(install_state.control.version_row, "37 ");
}

TEST_F(LoadControlFile, FatalEnds) {
    std::string good = join(fixture());
    std::string damaged = good;
    // One letter in the wrong case is enough, because the signature is compared exactly. It is
    // changed before scrambling, so the loader meets it only after it has unscrambled the text.
    damaged[0] = 't';
    make_file("a/GOOD.###", scrambled(good));
    make_file("a/BAD.###", scrambled(damaged));
    struct {
        const char* label;
        const char* name;
        // The size the caller claims, which need not be that of the file: one byte more than the
        // file holds makes the read come up short.
        uint32_t size;
        // Passed to load_in_child, where 0 sets no limit. With 64 bytes there is no room for the
        // fixture's text.
        uint32_t memory;
        // All these ends share one exit code, so only this log entry tells them apart. The number
        // is set right in four columns, hence three blanks before the 1 and one before 101.
        const char* entry;
    } cases[] = {
        {"missing file", "NONE.###", 100, 0, "Error! Type=   1"},
        {"short read", "GOOD.###", static_cast<uint32_t>(good.size() + 1), 0, "Error! Type=   1"},
        {"no memory for the text", "GOOD.###", static_cast<uint32_t>(good.size()), 64, "Error! Type= 101"},
        {"wrong signature", "BAD.###", static_cast<uint32_t>(damaged.size()), 0, "Error! Type= 107"},
        {"65520 bytes or more", "GOOD.###", CONTROL_FILE_LIMIT, 0, "Error! Type= 107"},
    };
    for (auto& c : cases) {
        // The load runs in a child process, so its drive, memory limit, key script and open log do
        // not reach the next row. Only the files on the mapped drives remain.
        EXPECT_EXIT(load_in_child(c.name, c.size, c.memory), ::testing::ExitedWithCode(4), "") << c.label;
        EXPECT_NE(log().find(c.entry), std::string::npos) << c.label << ": " << log();
    }
    // Just under the limit the size is no fault in itself: the file reads short.
    EXPECT_EXIT(load_in_child("GOOD.###", CONTROL_FILE_LIMIT - 1, 0), ::testing::ExitedWithCode(4), "");
    // Type 1 and not 107 shows that the size check let this one through: the limit itself is
    // already refused, one byte less is not.
    EXPECT_NE(log().find("Error! Type=   1"), std::string::npos) << log();
}

}  // namespace

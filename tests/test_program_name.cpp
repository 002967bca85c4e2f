// fill_program_name: which name the message of code 0x10B gets, how the
// "version" file's first line is trimmed, and that a long name stays in
// its line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "dos/dos.h"
#include "messages/message_tables.h"
#include "messages/program_name.h"
#include "run/install_state.h"
#include "tests/support/dos_fixture.h"
#include "text/cp866.h"

namespace {

// `closing` opens with the break that ends the name's line, so a message before and after filling
// differs only in what stands between `opening` and `closing`.
const std::string closing = "\nПосле ее запуска повторите установку.\n"_866;
const std::string opening =
    "ВНИМАНИЕ ! Для корректной установки необходимо\nхотя бы раз запустить программу\n"_866;

// Expected when the root has no ZEL.EXE and the version file is absent or leaves nothing after
// trimming, as "9.6" does.
const std::string general_phrase = "на которую проводится наложение."_866;

// Drive A: is the distribution, drive C: the installation root (current).
class ProgramName : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        map('A', "a");
        map('C', "c");
        install_state.source_letter = 'A';
        install_state.source_drive = 0;
    }
};

// The name takes the place of the whole run of blanks, and no padding is left after a short one.
std::string filled(const std::string& name) { return opening + name + closing; }

}  // namespace

TEST_F(ProgramName, WhichNameTheMessageGets) {
    const std::string blank_line(46, ' ');
    const struct {
        const char* what;
        bool zel_exe;             // "ZEL.EXE" in the root of C:
        const char* source_dir;   // of the distribution on A:
        std::string version;      // the "VERSION" file there (CP866); "" for none
        std::string message;      // the text to complete
        std::string expected;
    } cases[] = {
        {"the accounting program wins over the version file", true, "\\", "Зарплата 9.6\r\n"_866,
         opening + blank_line + closing, filled("Бухгалтерия"_866)},
        {"version file in the root given as \\", false, "\\", "Зарплата 9.6\r\nвторая строка\r\n"_866,
         opening + blank_line + closing, filled("Зарплата "_866)},
        {"version file in the root given as nothing", false, "", "Кадры 10.1\r\n"_866,
         opening + blank_line + closing, filled("Кадры "_866)},
        {"version file in a subdirectory", false, "\\KIT", "Торговый зал 9.7\r\n"_866,
         opening + blank_line + closing, filled("Торговый зал "_866)},
        {"no version file", false, "\\NOWHERE", "", opening + blank_line + closing, filled(general_phrase)},
        {"a version line of only a number", false, "\\", "9.6\r\n", opening + blank_line + closing,
         filled(general_phrase)},
        {"a long name is cut to its line", false, "\\", std::string(90, 'X') + " 1.0\r\n",
         opening + blank_line + closing, filled(std::string(46, 'X'))},
        {"a message without a run of blanks stays", true, "\\", "", "only  a few   blanks here\n",
         "only  a few   blanks here\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one tree, so both files are cleared first: the first case's ZEL.EXE
        // would otherwise win in the second one too.
        std::remove(host("c/ZEL.EXE").c_str());
        if (c.zel_exe) make_file("c/ZEL.EXE", "MZ");
        // Both "\\" and "" stand for the root and give "a"; "\\KIT" loses its backslash and gives
        // "a/KIT".
        std::string dir = std::strlen(c.source_dir) > 1 ? std::string("a/") + (c.source_dir + 1) : "a";
        std::remove(host(dir + "/VERSION").c_str());
        if (!c.version.empty()) make_file(dir + "/VERSION", c.version);
        std::snprintf(install_state.source_dir, sizeof install_state.source_dir, "%s", c.source_dir);
        // CP866 takes one byte a character, so the longest text here is 79 + 46 + 39 = 164 bytes
        // and snprintf cuts nothing.
        char message[256];
        std::snprintf(message, sizeof message, "%s", c.message.c_str());
        fill_program_name(message, sizeof message);
        EXPECT_EQ(std::string(message), c.expected);
    }
}

// The catalogue's own text is completed in place, not a copy. The 120 letters must shrink to the
// 46 columns of its blanks, or the text would outgrow its buffer.
TEST_F(ProgramName, FilledTextFitsTheCatalogueBuffer) {
    make_file("a/VERSION", std::string(120, 'Y') + "\r\n");
    fill_program_name(message_10b_text, message_10b_text_size);
    EXPECT_EQ(std::string(message_10b_text), filled(std::string(46, 'Y')));
}

// The last character goes first, then trailing blanks, then digits and punctuation back to a
// letter or a blank. So "Бухгалтерия 2.1   \n" loses its break, three blanks and "2.1", but keeps
// the blank before the number, while "Кадры  \n" loses both of its blanks.
TEST(ProgramNameTrim, VersionNumbersGoLettersStay) {
    const struct {
        const char* line;
        const char* name;
    } cases[] = {
        {"Зарплата 9.6\n", "Зарплата "},
        {"Бухгалтерия 2.1   \n", "Бухгалтерия "},
        {"Торговый зал\n", "Торговый зал"},
        {"Склад-10.1)\n", "Склад"},
        {"Kadry v2\n", "Kadry v"},
        {"Кадры  \n", "Кадры"},
        {"12.7\n", ""},
        {"\n", ""},
        {"", ""},
        // The last character goes whatever it is: a line without its break
        // loses a letter, as the old installer did.
        {"Склад", "Скла"},
    };
    for (const auto& c : cases) {
        // Trimming works on CP866 bytes, so the UTF-8 table is converted before the call, and the
        // result is converted back to be readable in a failure.
        std::string line = utf8_to_cp866(c.line);
        char buf[100];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        trim_program_name(buf);
        EXPECT_EQ(cp866_to_utf8(buf), c.name) << c.line;
    }
}

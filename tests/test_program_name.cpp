// fill_program_name: which name the message of code 0x10B gets, how the
// "version" file's first line is trimmed, and that a long name stays in
// its line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "driver/install_state.h"
#include "existing/program_name.h"
#include "messages/message_tables.h"
#include "platform/cp866.h"
#include "platform/dos.h"
#include "support/run_program.h"

namespace {

const std::string closing = "\nПосле ее запуска повторите установку.\n"_866;
const std::string opening =
    "ВНИМАНИЕ ! Для корректной установки необходимо\nхотя бы раз запустить программу\n"_866;

// Drive A: is the distribution, drive C: the installation root (current).
class ProgramName : public ::testing::Test {
protected:
    std::string a_dir, c_dir;
    char message[256];

    void SetUp() override {
        a_dir = make_temp_dir("progname_a");
        c_dir = make_temp_dir("progname_c");
        dos_reset_drives();
        ASSERT_EQ(dos_map_drive(0, {a_dir}), 0);
        ASSERT_EQ(dos_map_drive(2, {c_dir}), 0);
        ASSERT_EQ(dos_set_drive(2), 0);
        ASSERT_EQ(dos_chdir("\\"), 0);
        install_state_reset();
        install_state.source_letter = 'A';
        install_state.source_drive = 0;
        std::snprintf(message, sizeof message, "%s", message_template().c_str());
    }
    void TearDown() override {
        dos_reset_drives();
        remove_tree_host(a_dir);
        remove_tree_host(c_dir);
    }

    static std::string message_template() {
        return opening + std::string(46, ' ') + closing;
    }
    std::string filled(const std::string& name) const { return opening + name + closing; }
};

}  // namespace

TEST_F(ProgramName, AccountingProgramInTheRootWinsOverTheVersionFile) {
    write_host_file(c_dir + "/ZEL.EXE", "MZ");
    write_host_file(a_dir + "/VERSION", "Зарплата 9.6\r\n"_866);
    fill_program_name(message, sizeof message);
    EXPECT_EQ(std::string(message), filled("Бухгалтерия"_866));
}

TEST_F(ProgramName, VersionFileNamesTheProgramWithoutItsNumber) {
    // Source directory forms: the root as "\", the root as "", a subdirectory.
    const struct {
        const char* source_dir;
        const char* host_subdir;
        const char* line;
        const char* name;
    } cases[] = {
        {"\\", "", "Зарплата 9.6\r\nвторая строка\r\n", "Зарплата "},
        {"", "", "Кадры 10.1\r\n", "Кадры "},
        {"\\KIT", "/KIT", "Торговый зал 9.7\r\n", "Торговый зал "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source_dir);
        if (*c.host_subdir) {
            ASSERT_EQ(dos_mkdir("A:\\KIT"), 0);
        }
        write_host_file(a_dir + c.host_subdir + "/VERSION", utf8_to_cp866(c.line));
        std::snprintf(install_state.source_dir, sizeof install_state.source_dir, "%s", c.source_dir);
        std::snprintf(message, sizeof message, "%s", message_template().c_str());
        fill_program_name(message, sizeof message);
        EXPECT_EQ(std::string(message), filled(utf8_to_cp866(c.name)));
    }
}

TEST_F(ProgramName, NoVersionFileGivesTheGeneralPhrase) {
    std::snprintf(install_state.source_dir, sizeof install_state.source_dir, "\\NOWHERE");
    fill_program_name(message, sizeof message);
    EXPECT_EQ(std::string(message), filled("на которую проводится наложение."_866));
}

TEST_F(ProgramName, VersionLineOfOnlyANumberGivesTheGeneralPhrase) {
    write_host_file(a_dir + "/VERSION", "9.6\r\n");
    fill_program_name(message, sizeof message);
    EXPECT_EQ(std::string(message), filled("на которую проводится наложение."_866));
}

TEST_F(ProgramName, LongNameIsCutToItsLine) {
    std::string long_name(90, 'X');
    write_host_file(a_dir + "/VERSION", long_name + " 1.0\r\n");
    fill_program_name(message, sizeof message);
    EXPECT_EQ(std::string(message), filled(std::string(46, 'X')));
}

TEST_F(ProgramName, FilledTextFitsTheCatalogueBuffer) {
    write_host_file(a_dir + "/VERSION", std::string(120, 'Y') + "\r\n");
    std::string saved(message_10b_text);
    fill_program_name(message_10b_text, message_10b_text_size);
    EXPECT_EQ(std::string(message_10b_text), filled(std::string(46, 'Y')));
    std::snprintf(message_10b_text, message_10b_text_size, "%s", saved.c_str());
}

TEST_F(ProgramName, MessageWithoutBlankRunStaysAsItWas) {
    write_host_file(c_dir + "/ZEL.EXE", "MZ");
    std::snprintf(message, sizeof message, "only  a few   blanks here\n");
    fill_program_name(message, sizeof message);
    EXPECT_STREQ(message, "only  a few   blanks here\n");
}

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
        std::string line = utf8_to_cp866(c.line);
        char buf[100];
        std::snprintf(buf, sizeof buf, "%s", line.c_str());
        trim_program_name(buf);
        EXPECT_EQ(cp866_to_utf8(buf), c.name) << c.line;
    }
}

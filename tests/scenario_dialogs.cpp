// The dialogs of the start of a run in the real installer, headless with
// screen dumps: the scenario menu over a kit with several control files,
// and the target dialog with its path step, network question and server
// line, going back with Esc and ending the run from the first step.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "messages/message_tables.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/scrambled.h"
#include "tests/support/screen_waits.h"
#include "text/cp866.h"

namespace {

// A control file block: `title`, the root \ZELVO\ with one file, and
// `more` entries after it.
std::string control_block(const std::string& name, const std::string& title, const std::string& more = "") {
    return "control " + name + "\n    title        " + title +
           "\n    kb-fresh     10\n    kb-update    10\n    flags        may-overlay\n"
           "    product      stand55b.dbf\n    disk1        START.EXE\n    dir          \\ZELVO\\ id 1\n"
           "    file         zelvo.exe keep\n" + more + "    version      1\n";
}

// The text of code 0x107 as the box shows it, on the second of its lines.
const char* const damaged_kit_line = "На дискете испорчен файл *.### или возникла";

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit.create("dialogs"));
        std::filesystem::create_directories(kit.dir + "/payload");
        write_host_file(kit.dir + "/payload/ZELVO.EXE", "program");
    }
    void TearDown() override { kit.remove(); }

    void build(const std::string& blocks) {
        std::string why;
        ASSERT_TRUE(kit.build("distribution \\\npayload ZELVO.EXE file payload/ZELVO.EXE\n" + blocks, &why)) << why;
    }

    // Runs the kit's installer headless with `keys` as its key script.
    ProgramResult run(const std::string& keys) {
        kit.write_keys(keys);
        ProgramResult r = kit.run_start(kit.headless_options(kit.dir + "/dump"));
        read_waits();
        return r;
    }
    void read_waits() {
        waits = parse_screen_dump(host_file_exists(kit.dir + "/dump") ? read_host_file(kit.dir + "/dump") : "");
    }

    bool c_is_empty() { return std::filesystem::is_empty(kit.drive_c()); }
    std::string log() {
        std::string path = kit.drive_c() + "/INS_INFO.$$$";
        return host_file_exists(path) ? read_host_file(path) : "";
    }

    KitFixture kit;
    std::vector<ScreenWait> waits;
};

// ---- The scenario menu ----------------------------------------------------------------

std::string six_variants() {
    std::string blocks;
    const char* names[] = {"A.###", "B.###", "C.###", "D.###", "E.###", "F.###"};
    for (int i = 0; i < 6; ++i) blocks += control_block(names[i], "Комплект " + std::to_string(i + 1));
    blocks += "scenario\n";
    for (int i = 0; i < 6; ++i) blocks += "    variant " + std::string(names[i]) + " Вариант " + std::to_string(i + 1) + "\n";
    return blocks;
}

TEST_F(Dialogs, TwoControlFilesWithoutScenarioFileUseTheFirstWithoutAMenu) {
    build(control_block("B.###", "Второй комплект") + control_block("A.###", "Первый комплект"));
    ProgramResult r = run("Esc");
    EXPECT_EQ(r.status, 6) << r.err;
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_TRUE(waits[0].shows("Первый комплект"));
    EXPECT_TRUE(waits[0].shows("Куда устанавливать"));
}

TEST_F(Dialogs, SixVariantsOfferTheFirstFourAndTheChosenOneIsLoaded) {
    build(six_variants());
    ProgramResult r = run("End Enter Esc");
    EXPECT_EQ(r.status, 6) << r.err;
    ASSERT_EQ(waits.size(), 3u);
    const ScreenWait& menu = waits[0];
    EXPECT_TRUE(menu.shows("У С Т А Н О В К А      П Р О Г Р А М М Ы"));
    EXPECT_EQ(menu.at(15, 9, 35), "Выберите нужный вариант установки :");
    EXPECT_EQ(menu.attr(15, 9, 35), attr_run("3e", 35));
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(menu.shows("Вариант " + std::to_string(i))) << i;
    EXPECT_FALSE(menu.shows("Вариант 5"));
    EXPECT_FALSE(menu.shows("Вариант 6"));
    // The bottom row names F10 only; the first variant is highlighted.
    EXPECT_EQ(menu.at(24, 71, 9), "F10.Выход");
    EXPECT_EQ(menu.attr(24, 71, 4), "4e4e4e4f");
    EXPECT_EQ(menu.at(24, 0, 11), std::string(11, ' '));
    std::size_t first = menu.text[17].find("Вариант 1");
    ASSERT_NE(first, std::string::npos);
    EXPECT_TRUE(waits[2].shows("Комплект 4"));
    EXPECT_TRUE(waits[2].shows("Куда устанавливать"));
}

TEST_F(Dialogs, TabInTheMenuShowsItAgain) {
    build(six_variants());
    ProgramResult r = run("Tab Right Enter Esc");
    EXPECT_EQ(r.status, 6) << r.err;
    ASSERT_EQ(waits.size(), 4u);
    EXPECT_TRUE(waits[1].shows("Выберите нужный вариант установки"));
    EXPECT_TRUE(waits[3].shows("Комплект 2"));
}

TEST_F(Dialogs, EscInTheMenuEndsTheRunWithNothingWritten) {
    build(six_variants());
    for (const char* key : {"Esc", "F10"}) {
        ProgramResult r = run(key);
        EXPECT_EQ(r.status, 6) << key << r.err;
        EXPECT_EQ(waits.size(), 1u) << key;
        EXPECT_EQ(r.out, "") << key;
        EXPECT_TRUE(c_is_empty()) << key;
    }
}

TEST_F(Dialogs, AChosenVariantWhoseFileIsMissingIsADamagedKitAfterTheChoice) {
    build(six_variants());
    std::filesystem::remove(kit.disk(1) + "/B.###");
    ProgramResult r = run("Right Enter Enter");
    EXPECT_EQ(r.status, 4) << r.err;
    ASSERT_EQ(waits.size(), 3u);
    EXPECT_TRUE(waits[1].shows("Вариант 2"));
    EXPECT_FALSE(waits[1].shows(damaged_kit_line));
    EXPECT_TRUE(waits[2].shows(damaged_kit_line));
    EXPECT_EQ(r.out.rfind("Error! Type= 107, Errno=", 0), 0u) << r.out;
    EXPECT_TRUE(c_is_empty());
}

TEST_F(Dialogs, DamagedScenarioFilesAreCode107BeforeAnyMenu) {
    build(six_variants());
    const std::string good = "maksa-maksa-pabibaksa\r\n2\r\nОдин\r\nA.###\r\nДва\r\nB.###\r\n";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"a tag with a character more", "maksa-maksa-pabibaksaa" + good.substr(21)},
        {"a tag with a character less", "maksa-maksa-pabibaks" + good.substr(21)},
        {"a count of 0", "maksa-maksa-pabibaksa\r\n0\r\nОдин\r\nA.###\r\n"},
        {"a count that is not a number", "maksa-maksa-pabibaksa\r\nдва\r\nОдин\r\nA.###\r\n"},
        {"fewer lines than the count", "maksa-maksa-pabibaksa\r\n3\r\nОдин\r\nA.###\r\nДва\r\n"},
        {"a title of 80 characters", "maksa-maksa-pabibaksa\r\n1\r\n" + std::string(80, 'T') + "\r\nA.###\r\n"},
        {"a title wider than the list", "maksa-maksa-pabibaksa\r\n1\r\n" + std::string(41, 'T') + "\r\nA.###\r\n"},
        {"a file of 32 KiB", good + std::string(32768 - utf8_to_cp866(good).size(), ' ')},
    };
    for (const Case& c : cases) {
        std::string text = utf8_to_cp866(c.text);
        write_scrambled_file(kit.disk(1) + "/SCEN.SET", text);
        ProgramResult r = run("Enter");
        EXPECT_EQ(r.status, 4) << c.what << r.err;
        ASSERT_EQ(waits.size(), 1u) << c.what << waits.back().text[15];
        EXPECT_FALSE(waits[0].shows("Выберите нужный вариант")) << c.what;
        EXPECT_TRUE(waits[0].shows(damaged_kit_line)) << c.what;
        EXPECT_EQ(r.out.rfind("Error! Type= 107, Errno=", 0), 0u) << c.what << ": " << r.out;
    }
    // Just under the limit the file is read.
    write_scrambled_file(kit.disk(1) + "/SCEN.SET", utf8_to_cp866(good) + std::string(32767 - utf8_to_cp866(good).size(), ' '));
    run("Esc");
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_TRUE(waits[0].shows("Выберите нужный вариант"));
}

// ---- The target dialog -----------------------------------------------------------------

class TargetDialog : public Dialogs {
protected:
    void SetUp() override {
        Dialogs::SetUp();
        build(control_block("ZELVO.###", "Проверка диалога", "    dir          \\ZELVO\\ id 2 parent 1\n"));
    }
};

TEST_F(TargetDialog, ItsTextsStandAtTheirPlaces) {
    run("Esc");
    ASSERT_EQ(waits.size(), 1u);
    const ScreenWait& w = waits[0];
    EXPECT_EQ(w.at(15, 8, 21), "Куда устанавливать : ");
    EXPECT_EQ(w.attr(15, 8, 21), attr_run("3e", 21));
    EXPECT_EQ(w.at(15, 29, 15), "C:\\ZELVO\\      ");
    EXPECT_EQ(w.attr(15, 29, 15), attr_run("70", 15));
    EXPECT_EQ(w.at(17, 8, 17), "Сетевая версия ? ");
    EXPECT_EQ(w.at(17, 29, 12), " Да     Нет ");
    EXPECT_EQ(w.attr(17, 29, 12), attr_run("31", 4) + attr_run("37", 3) + attr_run("31", 5));
    EXPECT_EQ(w.at(24, 0, 11), "Enter.Выбор");
    EXPECT_EQ(w.attr(24, 0, 6), "4e4e4e4e4e4f");
    EXPECT_EQ(w.cursor, "cursor 15 29 shown");
}

TEST_F(TargetDialog, EscInThePathStepEndsTheRun) {
    ProgramResult r = run("\"D\" Esc");
    EXPECT_EQ(r.status, 6) << r.err;
    EXPECT_EQ(waits.size(), 2u);
    EXPECT_TRUE(c_is_empty());
}

TEST_F(TargetDialog, EscInTheNetworkQuestionGoesBackToThePath) {
    // The last two keys answer the success window and the reminder screen.
    ProgramResult r = run("Right Right Right \"X\" Enter Esc Enter Enter Enter Enter");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(waits.size(), 10u);
    // The path was accepted: the field red on cyan, the question's list up.
    EXPECT_EQ(waits[5].attr(15, 29, 15), attr_run("34", 15));
    EXPECT_EQ(waits[5].attr(17, 36, 5), attr_run("70", 5));
    // Back in the path: the same text, edited from its first character.
    EXPECT_EQ(waits[6].at(15, 29, 15), "C:\\XELVO\\      ");
    EXPECT_EQ(waits[6].attr(15, 29, 15), attr_run("70", 15));
    EXPECT_EQ(waits[6].cursor, "cursor 15 29 shown");
}

TEST_F(TargetDialog, TheServerLineMarksItsChoice) {
    // " Да ", Right to the server, Esc back to the question, " Нет "; the
    // run then stops at the report that diskette 1 lacks START.EXE.
    std::filesystem::remove(kit.disk(1) + "/START.EXE");
    std::filesystem::copy_file(start_binary(), kit.dir + "/start");
    kit.write_keys("Enter Left Enter Right Esc Right Enter Enter");
    ProgramResult r = run_program(kit.dir + "/start", kit.headless_options(kit.dir + "/dump"), kit.disk(1));
    EXPECT_EQ(r.status, 4) << r.err;
    read_waits();
    ASSERT_EQ(waits.size(), 8u);
    EXPECT_EQ(waits[3].at(19, 8, 14), "Установка на: ");
    EXPECT_EQ(waits[3].attr(19, 8, 14), attr_run("3e", 14));
    EXPECT_EQ(waits[3].at(19, 25, 11), "Раб.станция");
    EXPECT_EQ(waits[3].attr(19, 25, 11), attr_run("70", 11));
    EXPECT_EQ(waits[4].attr(19, 39, 6), attr_run("70", 6));
    EXPECT_EQ(waits[4].attr(19, 25, 11), attr_run("31", 11));
    // Esc left both choices unmarked; " Да " is where the list starts.
    EXPECT_EQ(waits[5].attr(19, 39, 6), attr_run("31", 6));
    EXPECT_EQ(waits[5].attr(17, 29, 4), attr_run("70", 4));
    EXPECT_NE(log().find("Error! Type=   0"), std::string::npos);
}

TEST_F(TargetDialog, TabInTheQuestionShowsItAgainAndTheSpaceBarMovesTheHighlight) {
    ProgramResult r = run("Enter Tab Space Enter Enter Enter Enter");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_GE(waits.size(), 4u);
    EXPECT_EQ(waits[1].attr(17, 36, 5), attr_run("70", 5));  // " Нет " first: network is 0
    EXPECT_EQ(waits[2].attr(17, 36, 5), attr_run("70", 5));  // shown again after Tab
    EXPECT_EQ(waits[3].attr(17, 29, 4), attr_run("70", 4));  // the space bar went to " Да "
    EXPECT_EQ(waits[3].attr(17, 36, 5), attr_run("31", 5));
    // " Да " chosen: the server line came; then the success window and the
    // reminder screen.
    ASSERT_EQ(waits.size(), 7u);
    EXPECT_EQ(waits[4].at(19, 8, 14), "Установка на: ");
}

TEST_F(TargetDialog, TheRunGoesOnToTheLogOnTheChosenDrive) {
    std::filesystem::create_directories(kit.dir + "/d");
    kit.write_keys("\"D\" Enter Enter");
    std::vector<std::string> args = kit.headless_options();
    args.insert(args.end(), {"--drive", "D=" + kit.dir + "/d"});
    // START.EXE missing from diskette 1: the run stops at a fatal report
    // after the log has been opened, so the log stays where it was made.
    std::filesystem::remove(kit.disk(1) + "/START.EXE");
    std::filesystem::copy_file(start_binary(), kit.dir + "/start");
    ProgramResult r = run_program(kit.dir + "/start", args, kit.disk(1));
    EXPECT_EQ(r.status, 3) << r.err;  // the script ends at the report
    EXPECT_TRUE(host_file_exists(kit.dir + "/d/INS_INFO.$$$"));
    EXPECT_FALSE(host_file_exists(kit.drive_c() + "/INS_INFO.$$$"));
}

}  // namespace

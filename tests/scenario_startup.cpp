// The start-up of the real installer, headless: the wrong calls answered on
// the console, a kit made by mkkit found and loaded, the damaged control
// files refused with their log entry, the log left behind by a fatal end
// and removed by a normal one, and the host options refused with status 2.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "messages/message_tables.h"
#include "tests/support/kit_fixture.h"
#include "tests/support/run_program.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/scrambled.h"
#include "text/cp866.h"

namespace {

const char* kNoControlFileText = "Запуск инсталяции производится .BAT файлом \nНапример : START_B.BAT     \n";
const char* kWrongPathText = "\nУказан неправильный путь !\nВызов : START.EXE <Путь>\n";

class Startup : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit.create("startup"));
        std::filesystem::create_directories(kit.dir + "/payload");
        write_host_file(kit.dir + "/payload/ZELVO.EXE", "program");
        // The target dialog's two answers, the success window, the reminder.
        kit.write_keys("Enter Enter Enter Enter");
    }
    void TearDown() override { kit.remove(); }

    void build(const std::string& manifest = kSmallKitManifest) {
        std::string why;
        ASSERT_TRUE(kit.build(manifest, &why)) << why;
    }

    // Runs a program with the kit's drives, headless, from host folder `cwd`;
    // with `dump`, the screens of its key waits go into dump().
    ProgramResult run(const std::string& program, const std::string& cwd,
                      const std::vector<std::string>& dos_args = {}, bool dump = false) {
        std::vector<std::string> args = kit.headless_options(dump ? kit.dir + "/dump" : "");
        args.insert(args.end(), dos_args.begin(), dos_args.end());
        return run_program(program, args, cwd);
    }

    std::string dump() { return host_file_exists(kit.dir + "/dump") ? read_host_file(kit.dir + "/dump") : ""; }
    std::string log_path() { return kit.drive_c() + "/INS_INFO.$$$"; }

    KitFixture kit;
};

TEST_F(Startup, WrongCallsAreAnsweredOnTheConsoleBeforeAnythingIsDrawn) {
    std::filesystem::create_directories(kit.dir + "/a");
    const std::string a = kit.dir + "/a";
    const std::string hint = "; start it in the kit's diskette 1, give the kit's directory on drive A: as its "
                             "argument, or map the diskettes with --drive A=DISK1:DISK2 (see start --help)\n";
    struct Case {
        std::vector<std::string> dos_args;
        const char* text;
        std::string line;  // on standard error, in the host's terms
    } cases[] = {
        {{}, kNoControlFileText,
         "start: no control file (*.###) in A:\\ (" + a + "), the directory the installer starts in" + hint},
        {{"NOPE"}, kWrongPathText, "start: the distribution directory NOPE cannot be entered from A:\\ (" + a + ")" + hint},
        {{std::string(90, 'X')}, kWrongPathText,
         "start: the distribution directory " + std::string(90, 'X') + " is too long for DOS (at most 78 characters)" +
             hint},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--drive", "A=" + kit.dir + "/a", "--drive", "C=" + kit.drive_c(),
                                         "--keys", kit.keys_file(), "--screen-dump", kit.dir + "/dump"};
        args.insert(args.end(), c.dos_args.begin(), c.dos_args.end());
        ProgramResult r = run_program(start_binary(), args, kit.dir + "/a");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.text);
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(dump().find("=== wait"), std::string::npos);
        EXPECT_FALSE(host_file_exists(log_path()));
    }
}

TEST_F(Startup, AKitMadeByMkkitInstallsAndTheNormalEndRemovesItsLog) {
    build();
    ProgramResult r = run(kit.disk(1) + "/START.EXE", kit.disk(1));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(host_file_exists(log_path()));
}

TEST_F(Startup, ADistributionDirectoryNamedAsArgumentIsUsed) {
    std::string manifest = kSmallKitManifest;
    manifest.replace(0, std::string("distribution \\").size(), "distribution \\KIT");
    build(manifest);
    // The program lies in the root of the diskette, the kit in \KIT.
    std::filesystem::copy_file(kit.disk(1) + "/KIT/START.EXE", kit.disk(1) + "/START.EXE");
    ProgramResult r = run(kit.disk(1) + "/START.EXE", kit.disk(1), {"KIT"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(host_file_exists(log_path()));
}

TEST_F(Startup, MissingStartExeEndsTheRunAndLeavesTheLogBehind) {
    build();
    std::filesystem::remove(kit.disk(1) + "/START.EXE");
    ProgramResult r = run(start_binary(), kit.disk(1), {}, true);
    EXPECT_EQ(r.status, 4) << r.err;
    ASSERT_TRUE(host_file_exists(log_path()));
    // Detail line, type and error number, the text with no line end after it.
    EXPECT_EQ(read_host_file(log_path()),
              crlf(std::string("Не найден файл A:\\start.exe\nError! Type=   0, Errno=2\n"_866) + messages_0[0]));

    // The box stood over the title screen of the control file.
    std::string screen = dump();
    ASSERT_NE(screen.find("=== wait 1 ==="), std::string::npos) << screen;
    EXPECT_NE(screen.find("Проверочный комплект"), std::string::npos);
    EXPECT_NE(screen.find("Z E L V O"), std::string::npos);
    EXPECT_NE(screen.find("Не найден файл A:\\start.exe"), std::string::npos);
    EXPECT_NE(screen.find("Любая клавиша - выход из программы"), std::string::npos);
}

TEST_F(Startup, DamagedControlFilesAreRefusedWithCode107) {
    const std::string good =
        "This file is file!\r\nT\r\n100\r\n100\r\n4\r\nstand55b.dbf\r\n0\r\n1\r\n\\ZELVO\\\r\n1\r\n0\r\n"
        "x\r\ny\r\nversion\r\n1\r\n";
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"lines ending in LF only", "This file is file!\nT\n100\n100\n4\nstand55b.dbf\n0\n1\n\\ZELVO\\\n1\n0\nx\ny\nno\n"},
        {"a wrong signature", "This file is file\r\n" + good.substr(good.find("\r\n") + 2)},
        {"a size that is not a number", good.substr(0, good.find("100")) + "many" + good.substr(good.find("100") + 3)},
        {"fewer flag words than entries", good.substr(0, good.find("\r\n1\r\n0\r\n")) + "\r\n2\r\nA\r\nB\r\n1\r\n0\r\n"},
        {"a title longer than its slot", good.substr(0, good.find("T\r\n")) + std::string(64, 'T') +
                                            good.substr(good.find("T\r\n") + 1)},
        {"more entries than the table holds", "This file is file!\r\nT\r\n1\r\n1\r\n0\r\nx\r\n0\r\n41\r\n"},
    };
    std::filesystem::create_directories(kit.dir + "/a");
    for (const Case& c : cases) {
        write_scrambled_file(kit.dir + "/a/KIT.###", c.text);
        std::vector<std::string> args = {"--drive", "A=" + kit.dir + "/a", "--drive", "C=" + kit.drive_c(),
                                         "--keys", kit.keys_file()};
        ProgramResult r = run_program(start_binary(), args, kit.dir + "/a");
        EXPECT_EQ(r.status, 4) << c.what;
        // The log is not open yet: the entry goes to standard output.
        EXPECT_EQ(r.out.rfind("Error! Type= 107, Errno=", 0), 0u) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(cp866_to_utf8(messages_1[7])), std::string::npos) << c.what << ": " << r.out;
        EXPECT_FALSE(host_file_exists(log_path())) << c.what;
    }
}

TEST_F(Startup, HostOptionErrorsEndWithStatus2AndOneLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--drive", "A=" + kit.dir + "/nowhere"},
        {"--drive", "1=" + kit.dir},
        {"--clock", "yesterday"},
    };
    for (const auto& args : cases) {
        ProgramResult r = run_program(start_binary(), args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.out, "") << args[0];
        ASSERT_FALSE(r.err.empty()) << args[0];
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    }
}

}  // namespace

// DOS programs started by the command processor: a genuine DOS
// self-extractor (tests/tools/dos_sfx.asm) run in DOSBox inside the
// sandbox, its standard input the answer file, its output in the log and
// DOSBox's own nowhere, its exit code the command's result, the answer
// letter deciding about the files that are there, and a program that
// never ends stopped after the time limit. Skipped where DOSBox, the
// sandbox or the assembled program is missing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "host/host_calls.h"
#include "shell/command.h"
#include "tests/support/dos_fixture.h"
#include "tests/support/dos_sfx.h"
#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

// Drive C with \ZELVO\BASE current, the log in its root, as an unpack
// leaves them.
class DosPrograms : public DosTree {
protected:
    void SetUp() override {
        DosTree::SetUp();
        if (!dos_sfx_built()) GTEST_SKIP() << "the DOS self-extractor was not assembled (no nasm)";
        if (!fs::exists("/usr/bin/dosbox") && !fs::exists("/usr/games/dosbox"))
            GTEST_SKIP() << "dosbox is not installed (scripts/setup.sh installs it)";
        SKIP_WITHOUT_SANDBOX();
        map('C', "c");
        make_dir("c/ZELVO/BASE");
        ASSERT_EQ(dos_reopen_stdout("C:\\INS_INFO.$$$", "wt"), 0);
        ASSERT_EQ(dos_chdir("\\ZELVO\\BASE"), 0);
    }
    void TearDown() override {
        dos_reset_stdout();
        if (HasFailure()) std::fprintf(stderr, "%s\n", log().c_str());
        DosTree::TearDown();
    }
    std::string log() const {
        dos_stdout_flush();
        return read_host("c/INS_INFO.$$$");
    }
    // DATA1.EXE with `records`, run with every question answered `answer`.
    int unpack(const std::vector<SfxRecord>& records, char answer) {
        make_file("c/ZELVO/BASE/DATA1.EXE", dos_sfx(records));
        std::string answers;
        for (int i = 0; i < 300; ++i) answers += std::string(1, answer) + "\r\n";
        make_file("c/ZELVO/BASE/ECHO.ECH", answers);
        int result = run_command("DATA1.EXE<< ECHO.ECH");
        fs::remove(host("c/ZELVO/BASE/DATA1.EXE"));
        fs::remove(host("c/ZELVO/BASE/ECHO.ECH"));
        return result;
    }
    std::vector<std::string> base_names() const { return host_names("c/ZELVO/BASE"); }
};

TEST_F(DosPrograms, ASelfExtractorWritesItsFilesAndTheAnswerLetterDecidesAboutOldOnes) {
    // The program meets its own second copy of ONE.TXT and asks about it,
    // reading the answer file; the installer then meets the installed
    // TWO.TXT and SUB\THREE.DBF and answers for them.
    std::vector<SfxRecord> records = {sfx_file("ONE.TXT", "first one"), sfx_directory("SUB"),
                                      sfx_file("SUB\\THREE.DBF", std::string(70000, 't')),
                                      sfx_file("ONE.TXT", "second one"), sfx_file("TWO.TXT", "new two")};
    EXPECT_EQ(unpack(records, 'N'), 0) << log();
    EXPECT_EQ(base_names(), (std::vector<std::string>{"ONE.TXT", "SUB", "TWO.TXT"}));
    EXPECT_EQ(read_host("c/ZELVO/BASE/ONE.TXT"), "first one") << "the program's own question, answered N";
    EXPECT_EQ(read_host("c/ZELVO/BASE/SUB/THREE.DBF"), std::string(70000, 't'));
    // Its output is in the log; DOSBox's own messages are not.
    EXPECT_NE(log().find("extracting: SUB\\THREE.DBF\r\n"), std::string::npos) << log();
    EXPECT_NE(log().find("replace? ONE.TXT\r\nkept: ONE.TXT\r\n"), std::string::npos) << log();
    EXPECT_EQ(log().find("DOSBox"), std::string::npos) << log();
    EXPECT_EQ(log().find("CONFIG"), std::string::npos) << log();

    fs::remove(host("c/ZELVO/BASE/ONE.TXT"));
    make_file("c/ZELVO/BASE/TWO.TXT", "old two");
    make_file("c/ZELVO/BASE/SUB/THREE.DBF", "old three");
    EXPECT_EQ(unpack(records, 'N'), 0) << log();
    EXPECT_EQ(read_host("c/ZELVO/BASE/TWO.TXT"), "old two") << "N keeps an installed file";
    EXPECT_EQ(read_host("c/ZELVO/BASE/SUB/THREE.DBF"), "old three");
    EXPECT_EQ(unpack(records, 'Y'), 0) << log();
    EXPECT_EQ(read_host("c/ZELVO/BASE/ONE.TXT"), "second one") << "the program's own question, answered Y";
    EXPECT_EQ(read_host("c/ZELVO/BASE/TWO.TXT"), "new two") << "Y replaces it";
    EXPECT_EQ(read_host("c/ZELVO/BASE/SUB/THREE.DBF"), std::string(70000, 't'));
    EXPECT_EQ(scratch_folders_left(), std::vector<std::string>{});
}

TEST_F(DosPrograms, TheProgramsExitCodeIsTheResult) {
    // A code, and a program cut short: what it wrote before is not taken in.
    EXPECT_EQ(unpack({sfx_file("HALF.TXT", "half"), {SfxRecord::exit_code, "", "\x07"}}, 'Y'), 7) << log();
    EXPECT_EQ(base_names(), std::vector<std::string>{});
    std::string cut = dos_sfx({sfx_file("BIG.DAT", std::string(5000, 'b'))});
    cut.resize(cut.size() - 100);
    make_file("c/ZELVO/BASE/CUT.EXE", cut);
    make_file("c/ZELVO/BASE/ECHO.ECH", "Y\r\n");
    EXPECT_EQ(run_command("CUT.EXE<< ECHO.ECH"), 5) << log();
    EXPECT_FALSE(host_exists("c/ZELVO/BASE/BIG.DAT"));
}

TEST_F(DosPrograms, AKitTheUserTrustsRunsItsDosProgramsWithoutTheSandboxAlike) {
    CommandSetup setup;
    setup.unconfined_programs = true;
    command_setup(setup);
    make_file("c/ZELVO/BASE/OLD.TXT", "old");
    EXPECT_EQ(unpack({sfx_file("OLD.TXT", "new"), sfx_directory("SUB"), sfx_file("SUB\\ONE.TXT", "one")}, 'N'), 0)
        << log();
    EXPECT_EQ(read_host("c/ZELVO/BASE/OLD.TXT"), "old");
    EXPECT_EQ(read_host("c/ZELVO/BASE/SUB/ONE.TXT"), "one");
    EXPECT_EQ(log().find("DOSBox"), std::string::npos) << log();
    EXPECT_EQ(scratch_folders_left(), std::vector<std::string>{});
}

TEST_F(DosPrograms, AProgramThatNeverEndsIsStoppedAfterTheTimeLimit) {
    CommandSetup setup;
    setup.program_time_limit = 3;
    command_setup(setup);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(unpack({sfx_file("EARLY.TXT", "early"), {SfxRecord::hang, "", ""}}, 'Y'), 128 + 9);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(log().find("DATA1.EXE stopped: still running after 3 seconds"), std::string::npos) << log();
    EXPECT_EQ(base_names(), std::vector<std::string>{});
    EXPECT_EQ(scratch_folders_left(), std::vector<std::string>{});
}

TEST_F(DosPrograms, AnMzFileIsADosProgramOnlyWhenNoArchiveIsInIt) {
    // A ZIP behind an MZ stub is extracted in-process, a damaged one
    // fails there: neither is handed to the emulator. An end record alone
    // behind a stub yields nothing and is no empty ZIP: damaged.
    make_file("c/ZELVO/BASE/ECHO.ECH", "Y\r\n");
    make_file("c/ZELVO/BASE/STUB.EXE", "MZ" + std::string(600, '\x90') + "PK\x05\x06" + std::string(18, '\0'));
    EXPECT_NE(run_command("STUB.EXE<< ECHO.ECH"), 0) << log();
    EXPECT_NE(log().find("STUB.EXE: damaged archive: it yields no entry"), std::string::npos) << log();
    EXPECT_EQ(log().find("DOS emulator"), std::string::npos) << log();
}

TEST_F(DosPrograms, WithoutDosboxADosProgramIsRefused) {
    host_calls.stat = [](const char* path, struct stat* st) {
        if (std::string(path).find("dosbox") != std::string::npos) {
            errno = ENOENT;
            return -1;
        }
        return ::stat(path, st);
    };
    EXPECT_NE(unpack({sfx_file("ONE.TXT", "one")}, 'Y'), 0);
    host_calls_restore();
    EXPECT_EQ(command_refusal(), COMMAND_NO_EMULATOR);
    EXPECT_NE(log().find("DATA1.EXE not started: it is a DOS program, and DOSBox (dosbox) is not installed"),
              std::string::npos)
        << log();
    EXPECT_EQ(base_names(), std::vector<std::string>{});
}

}  // namespace

// Unattended runs of the real installer from an answer file: the sample
// kit gives the tree of the interactive run, also from the file that
// --save-answers wrote; each fault of the file refuses the run with one
// line and status 5 before anything is written; a message box ends the run
// with status 4 and its code and text on standard error; a changer gets
// the right diskette without a prompt; eight installations from one
// read-only kit run at once; and an interactive run has the same
// statuses, which --dos-status turns back into the 0 of DOS.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "messages/message_tables.h"
#include "tests/support/dbf_tables.h"
#include "tests/support/install_scenario.h"
#include "tests/support/run_program.h"
#include "tests/support/scenario_kits.h"
#include "text/cp866.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

// The one line of `err`, or a note that there is not exactly one.
std::string only_line(const std::string& err) {
    if (err.empty() || err.find('\n') != err.size() - 1) return "not one line: [" + err + "]";
    return err.substr(0, err.size() - 1);
}

bool starts_with(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

const char* kSampleAnswers =
    "# The sample kit on a single machine.\n"
    "target  = C:\\ZELVO\n"
    "network = no\n";

// A kit of two variants: document forms (asked about on an update) and
// payroll (which keeps the previous version on an update).
const char* kTwoVariants = R"(distribution \
payload EAT_DY.LET folder payload/forms
payload ZARP.DAT folder payload/upd
control E.###
    title    Формы
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55e.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     eat_dy.let keep
    version  1
control Z.###
    title    Зарплата
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55z.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     zarp.dat replace
    version  2
scenario
    variant E.### Формы
    variant Z.### Зарплата
)";

class Unattended : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.create("unattended")); }
    void TearDown() override { s.remove(); }

    void build(const std::string& manifest) {
        std::string why;
        ASSERT_TRUE(s.build(manifest, &why)) << why;
    }
    std::string answers_path() const { return s.kit.dir + "/site.ans"; }

    // START.EXE of diskette 1 with the kit's drives (drive_a replaces the
    // changer of A: when given), a frozen clock, --answers and `options`.
    ProgramResult unattended(const std::string& answers, const std::vector<std::string>& options = {},
                             const std::string& drive_a = "", const std::string& drive_c = "") {
        write_host_file(answers_path(), answers);
        return unattended_from(answers_path(), options, drive_a, drive_c);
    }
    ProgramResult unattended_from(const std::string& file, const std::vector<std::string>& options = {},
                                  const std::string& drive_a = "", const std::string& drive_c = "") {
        std::vector<std::string> args = s.kit.answers_options(file);
        if (!drive_a.empty()) args[1] = "A=" + drive_a;
        if (!drive_c.empty()) args[3] = "C=" + drive_c;
        args.insert(args.end(), options.begin(), options.end());
        return s.kit.run_start(args);
    }
    // The same run from a key script, as a person at the keyboard.
    ProgramResult keyed(const std::string& keys, const std::vector<std::string>& options = {}) {
        s.kit.write_keys(keys);
        std::vector<std::string> args = s.kit.headless_options();
        args.insert(args.end(), options.begin(), options.end());
        return s.kit.run_start(args);
    }
    std::string log_path() const { return s.c("INS_INFO.$$$"); }

    InstallScenario s;
};

// The acceptance of the whole feature: the same tree, byte for byte, from
// the key script, from a hand-written answer file and from the file the
// interactive run saved.
TEST_F(Unattended, TheSampleKitGivesTheTreeOfTheInteractiveRun) {
    build(sample_kit_manifest());
    std::string keys = read_host_file(std::string(TEST_SOURCE_DIR) + "/examples/zelvo/demo.keys");
    std::string saved = s.kit.dir + "/saved.ans";
    ProgramResult interactive = keyed(keys, {"--save-answers", saved});
    ASSERT_EQ(interactive.status, 0) << interactive.err;
    EXPECT_EQ(interactive.err, "") << "an interactive run prints no progress";
    HostTree installed = host_tree(s.kit.drive_c());
    ASSERT_GT(installed.size(), 20u);
    EXPECT_EQ(read_host_file(saved),
              "# Answers of an installation, for start --answers FILE.\n"
              "target = C:\\ZELVO\\\n"
              "network = no\n");

    s.clear_c();
    ProgramResult r = unattended(kSampleAnswers);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(host_tree(s.kit.drive_c()), installed);
    // One progress line per step, each archive with its place in the kit.
    for (const char* step : {"START.EXE: directory C:\\ZELVO\\\n",
                             "START.EXE: copied zelvo.exe to C:\\ZELVO\\zelvo.exe\n",
                             "START.EXE: diskette ДИСК 2 put in drive A: for base.dat\n",
                             "START.EXE: unpacked base.dat (diskette 2, entry 3 of 14) in C:\\ZELVO\\\n",
                             "START.EXE: directory C:\\ZELVO\\M05\n", "START.EXE: installed in C:\\ZELVO\\\n"})
        EXPECT_NE(r.err.find(step), std::string::npos) << step << r.err;

    s.clear_c();
    ProgramResult again = unattended_from(saved, {"--quiet"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.err, "") << "--quiet: no progress lines";
    EXPECT_EQ(host_tree(s.kit.drive_c()), installed);
}

// Each fault: one line naming file, line and key, status 5, and neither
// the target drive nor the kit touched (no log left either).
TEST_F(Unattended, EachAnswerFileFaultRefusesTheRunBeforeAnythingIsWritten) {
    build(sample_kit_manifest());
    struct Case {
        std::string answers;
        std::string line;  // what follows "START.EXE: FILE"
    } cases[] = {
        {"target = C:\\ZELVO\nnetwork = no\ncolour = blue\n",
         ":3: unknown key 'colour' (the keys are variant, target, network, station, keep-previous, keep-in, "
         "update-forms, update-inventory)"},
        {"target = C:\\ZELVO\n", ": network: missing: every run asks whether the network version is wanted"},
        {"target = C:\\ZELVO\nnetwork = perhaps\n", ":2: network: expected yes or no, got 'perhaps'"},
        {"network = no\ntarget = C:\\ZELVO\ntarget = D:\\ZELVO\n", ":3: target: given twice (first on line 2)"},
        {"target = C:\\ZELVO\nnetwork = yes\n",
         ": station: missing: network = yes (line 2) asks whether this is the server or a workstation"},
        // The path dialog's own checks, its messages as the reason.
        {"network = no\ntarget = C:ZELVO\n",
         ":2: target: 'C:ZELVO': НЕПРАВИЛЬНО ЗАДАН ПУТЬ ДЛЯ УСТАНОВКИ. ПРИМЕР: C:\\ZELVO"},
        {"target = 1:\\ZELVO\nnetwork = no\n", ":1: target: '1:\\ZELVO': НЕПРАВИЛЬНО ЗАДАНО ИМЯ ДИСКА. ПОВТОРИТЕ ВВОД."},
        {"target = C:\\\nnetwork = no\n", ":1: target: 'C:\\': НЕ ЗАДАН ПУТЬ ДЛЯ УСТАНОВКИ. ПОВТОРИТЕ ВВОД."},
        {"target = Q:\\ZELVO\nnetwork = no\n", ":1: target: 'Q:\\ZELVO': НЕТ ТАКОГО ДИСКА. ПОВТОРИТЕ ВВОД."},
        {"target = C:\\VERYLONGNAME\nnetwork = no\n",
         ":1: target: 'C:\\VERYLONGNAME': НЕПРАВИЛЬНО ЗАДАН КАТАЛОГ ДЛЯ УСТАНОВКИ. ПОВТОРИТЕ ВВОД."},
        // What a fault quotes from the file is escaped and cut, a NUL included.
        {"target = C:\\ZELVO\nnetwork = n\x01\xFF\x1B[2J\0o\n"s,
         ":2: network: expected yes or no, got 'n\\x01\\xFF\\x1B[2J\\x00o'"},
        {"target = C:\\ZELVO\nnetwork = " + std::string(300, 'y') + "\n",
         ":2: network: expected yes or no, got '" + std::string(60, 'y') + "...'"},
        {"target = C:\\ZELVO\n" + std::string(200000, 'x') + "\nnetwork = no\n",
         ":2: a line of 200000 bytes, longer than the 1000 an answer file may have"},
        // This kit has no variants; naming another one is a mistake.
        {"variant = PAYROLL.###\ntarget = C:\\ZELVO\nnetwork = no\n",
         ":1: variant: 'PAYROLL.###' is no variant of this kit: it offers none, and installs "
         "'Зелво-Бухгалтерия 5.5: демонстрационный комплект' (ZELVO.###)"},
    };
    HostTree kit_before = host_tree(s.kit.dir + "/kit");
    for (const Case& c : cases) {
        ProgramResult r = unattended(c.answers);
        EXPECT_EQ(r.status, 5) << c.answers << r.err;
        EXPECT_EQ(only_line(r.err), "START.EXE: " + answers_path() + c.line);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(host_tree(s.kit.drive_c()).empty()) << c.answers;
        EXPECT_EQ(host_tree(s.kit.dir + "/kit"), kit_before) << c.answers;
    }
    // A file larger than an answer file may be is refused unread.
    std::string big = s.kit.dir + "/big.ans";
    write_host_file(big, kSampleAnswers);
    ASSERT_EQ(::truncate(big.c_str(), 4LL << 30), 0);
    ProgramResult refused = unattended_from(big);
    EXPECT_EQ(refused.status, 5) << refused.err;
    EXPECT_EQ(only_line(refused.err), "START.EXE: --answers: " + big + ": larger than the 1048576 bytes it may have");
    EXPECT_TRUE(host_tree(s.kit.drive_c()).empty());
    fs::remove(big);
    // The kit's own control file or title is no mistake.
    for (const char* variant : {"zelvo.###", "Зелво-Бухгалтерия 5.5: демонстрационный комплект"}) {
        s.clear_c();
        ProgramResult r = unattended(std::string("variant = ") + variant + "\n" + kSampleAnswers, {"--quiet"});
        EXPECT_EQ(r.status, 0) << variant << r.err;
    }
}

// Every fault of the file on standard error, one line each, so that one
// edit mends it: the run once named only the first.
TEST_F(Unattended, AnAnswerFileWithManyFaultsNamesThemAll) {
    build(sample_kit_manifest());
    std::string text = "network = perhaps\nstation = server\ncolour = blue\n";
    for (int i = 0; i < 20; ++i) text += "# more\nnoise " + std::to_string(i) + "\n";
    ProgramResult r = unattended(text);
    EXPECT_EQ(r.status, 5) << r.err;
    std::string f = "START.EXE: " + answers_path();
    std::string expected = f + ":1: network: expected yes or no, got 'perhaps'\n" + f +
                           ":3: unknown key 'colour' (the keys are variant, target, network, station, "
                           "keep-previous, keep-in, update-forms, update-inventory)\n";
    for (int i = 0; i < 18; ++i)
        expected += f + ":" + std::to_string(5 + 2 * i) + ": expected key = value, got 'noise " + std::to_string(i) +
                    "'\n";
    expected += f + ": and 3 more\n";
    EXPECT_EQ(r.err, expected);
    EXPECT_TRUE(host_tree(s.kit.drive_c()).empty());
}

// Questions that only an update asks: a file that lacks their answer is
// found out when the run comes to them, still before anything is written,
// and the log the run had opened goes again.
TEST_F(Unattended, AnAnswerOnlyAnUpdateNeedsIsFoundMissingBeforeAnythingIsWritten) {
    s.payload("forms/EAT.FRM", "new forms");
    s.payload("upd/NEW.TXT", "new");
    build(kTwoVariants);
    const std::vector<std::pair<std::string, std::string>> payroll = {
        {"ZELVO/STAND55Z.DBF", product_table({{"2", "9.5"}})},
        {"ZELVO/ZARP.NTX", "index"},
        {"ZELVO/PATHS.DBF", paths_table("2026", "12")}};
    struct Case {
        const char* answers;  // besides target and network
        std::vector<std::pair<std::string, std::string>> installed;  // on C:
        std::string line;     // the fault; "" for a run that installs
        const char* made;     // what a run that installs makes on C:
    } cases[] = {
        {"variant = Формы\n",
         {{"ZELVO/STAND55E.DBF", product_table({{"1", "9.6"}})}, {"ZELVO/STAND0E.DBF", product_table({{"1", "1.0"}})}},
         ": update-forms: missing: this run asks whether to update the document forms", ""},
        {"variant = z.###\n", payroll, ": keep-previous: missing: this run asks whether to keep the previous version",
         ""},
        {"variant = z.###\nkeep-previous = yes\nkeep-in = C:ZARP\n", payroll,
         ":3: keep-in: 'C:ZARP': НЕПРАВИЛЬНО ЗАДАН ПУТЬ ДЛЯ УСТАНОВКИ. ПРИМЕР: C:\\ZELVO", ""},
        {"variant = Кадры\n", {},
         ":1: variant: 'Кадры' is no variant of this kit; it offers 'Формы' (E.###), 'Зарплата' (Z.###)", ""},
        // Blanks around a title do not count; the version is kept where told.
        {"variant =  Зарплата  \nkeep-previous = yes\nkeep-in = C:\\OLD\n", payroll, "", "OLD/STAND55Z.DBF"},
        {"variant = Зарплата\nkeep-previous = no\n", payroll, "", "ZELVO/NEW.TXT"},
    };
    for (const Case& c : cases) {
        s.clear_c();
        for (const auto& [rel, bytes] : c.installed) s.put_c(rel, bytes);
        HostTree before = host_tree(s.kit.drive_c());
        ProgramResult r = unattended(std::string(c.answers) + kSampleAnswers);
        if (c.line.empty()) {
            EXPECT_EQ(r.status, 0) << c.answers << r.err;
            EXPECT_TRUE(host_file_exists(s.c(c.made))) << c.answers;
            continue;
        }
        EXPECT_EQ(r.status, 5) << c.answers << r.err;
        EXPECT_EQ(only_line(r.err), "START.EXE: " + answers_path() + c.line) << c.answers;
        EXPECT_EQ(host_tree(s.kit.drive_c()), before) << c.answers;
    }
}

// The variant chosen in the menu is saved with the other answers, and an
// unattended run from them installs the same; leaving the menu is status 6.
TEST_F(Unattended, TheVariantIsSavedAndLeavingTheMenuIsStatus6) {
    s.payload("forms/EAT.FRM", "new forms");
    s.payload("upd/NEW.TXT", "new");
    build(kTwoVariants);
    std::string saved = s.kit.dir + "/saved.ans";
    // The second variant (short titles stand side by side), the target
    // dialog, the success window, the reminder.
    ProgramResult by_keys = keyed("Right Enter Enter Enter Enter Enter", {"--save-answers", saved});
    ASSERT_EQ(by_keys.status, 0) << by_keys.err;
    EXPECT_EQ(read_host_file(saved),
              "# Answers of an installation, for start --answers FILE.\n"
              "variant = Z.###\n"
              "target = C:\\ZELVO\\\n"
              "network = no\n");
    HostTree installed = host_tree(s.kit.drive_c());
    EXPECT_EQ(installed["ZELVO/NEW.TXT"], "new");

    s.clear_c();
    ProgramResult r = unattended_from(saved, {"--quiet"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(host_tree(s.kit.drive_c()), installed);

    fs::remove(saved);
    ProgramResult left = keyed("Esc", {"--save-answers", saved});
    EXPECT_EQ(left.status, 6);
    EXPECT_EQ(only_line(left.err), "START.EXE: left by the user; --save-answers saved nothing in " + saved +
                                       " (only a run that installed saves its answers)");
    EXPECT_FALSE(host_file_exists(saved)) << "nothing installed, nothing saved";
    EXPECT_EQ(keyed("Esc", {"--dos-status"}).status, 0);
}

// The answers of an update reach its questions: " ДА " to the forms, and
// the previous version kept where the file says.
TEST_F(Unattended, AnUpdateTakesItsAnswersAndSavesThemForTheNextRun) {
    std::string why;
    ASSERT_TRUE(s.build_forms_kit(&why)) << why;
    s.put_forms_installation("9.6");
    std::string saved = s.kit.dir + "/saved.ans";
    ProgramResult r = unattended(std::string(kSampleAnswers) + "update-forms = yes\n", {"--save-answers", saved});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_host_file(s.c("ZELVO/VERSION")), "96Y");
    EXPECT_EQ(read_host_file(s.c("ZELVO/EAT.FRM")), "new forms");
    HostTree unattended_tree = host_tree(s.kit.drive_c());
    EXPECT_NE(read_host_file(saved).find("update-forms = yes\n"), std::string::npos) << read_host_file(saved);

    // The same update by keys: the target dialog, " ДА " to the question.
    s.put_forms_installation("9.6");
    ProgramResult by_keys = keyed("Enter Enter Space Enter Enter Enter");
    ASSERT_EQ(by_keys.status, 0) << by_keys.err;
    EXPECT_EQ(host_tree(s.kit.drive_c()), unattended_tree);
}

TEST_F(Unattended, ARefusedUpdateEndsWithStatus4ItsCodeOnStandardErrorAndTheLogKept) {
    build(sample_kit_manifest());
    // A budget installation where the commercial kit would go.
    s.put_c("ZELVO/STAND55W.DBF", product_table({{"1", "9.6"}}));
    ProgramResult r = unattended(kSampleAnswers);
    EXPECT_EQ(r.status, 4) << r.err;
    std::string line = only_line(r.err);
    EXPECT_TRUE(starts_with(line, "START.EXE: ended by message 0x10e: ")) << line;
    // The catalogue's text, its lines joined by single blanks.
    std::string joined;
    for (char ch : cp866_to_utf8(messages_1[0x0E])) {
        bool blank = ch == '\n' || ch == ' ';
        if (blank && (joined.empty() || joined.back() == ' ')) continue;
        joined += blank ? ' ' : ch;
    }
    while (!joined.empty() && joined.back() == ' ') joined.pop_back();
    EXPECT_EQ(line, "START.EXE: ended by message 0x10e: " + joined);
    ASSERT_TRUE(host_file_exists(log_path()));
    EXPECT_NE(log_text(read_host_file(log_path())).find("Error! Type= 10e, Errno="), std::string::npos);
}

// Three diskettes on a changer: each is put in when its file is asked
// for; without the second one the prompt's code ends the run.
TEST_F(Unattended, AChangerGetsTheDisketteAskedForAndAMissingOneEndsTheRun) {
    std::string why;
    ASSERT_TRUE(s.build_three_diskettes(&why)) << why;
    ASSERT_TRUE(host_file_exists(s.kit.disk(3) + "/THREE.BIN"));
    ProgramResult r = unattended(kSampleAnswers, {"--screen-dump", s.kit.dir + "/dump"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_host_file(s.c("ZELVO/THREE.BIN")), std::string(3000, '3'));
    EXPECT_NE(r.err.find("START.EXE: diskette ДИСК 2 put in drive A: for two.bin\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("START.EXE: diskette ДИСК 3 put in drive A: for three.bin\n"), std::string::npos) << r.err;
    EXPECT_EQ(read_host_file(s.kit.dir + "/dump").find("=== wait"), std::string::npos) << "no key wait, no prompt";

    s.clear_c();
    r = unattended(kSampleAnswers, {}, s.kit.disk(1) + ":" + s.kit.disk(3));
    EXPECT_EQ(r.status, 4) << r.err;
    // The host's cause follows the DOS text: what was looked for, and where.
    std::string changer = s.kit.disk(1) + ", " + s.kit.disk(3);
    EXPECT_EQ(r.err.substr(r.err.rfind("START.EXE: ended")),
              "START.EXE: ended by message 0x004: ДИСК 2: Вставьте в дисковод дискету с данной маркировкой.; host: "
              "A:\\two.bin is on none of the 2 diskettes of drive A: (" +
                  changer + "); give the folder or image that holds it with --drive A=" + s.kit.disk(1) + ":" +
                  s.kit.disk(3) + ":DIR\n");
    // The run is undone: C: holds its log and nothing else.
    EXPECT_FALSE(host_file_exists(s.c("ZELVO")));
    EXPECT_NE(log_text(read_host_file(log_path())).find("ДИСК 2\nError! Type=   4, Errno="), std::string::npos);
}

// Eight installations at once from one kit whose folders are read-only:
// all succeed with the same tree, and the kit is as it was.
TEST_F(Unattended, EightInstallationsAtOnceFromOneReadOnlyKit) {
    build(sample_kit_manifest());
    write_host_file(answers_path(), kSampleAnswers);
    HostTree kit_before = host_tree(s.kit.dir + "/kit");
    for (auto it = fs::recursive_directory_iterator(s.kit.dir + "/kit"); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_directory()) fs::permissions(it->path(), fs::perms::owner_write | fs::perms::group_write |
                                                                fs::perms::others_write,
                                                fs::perm_options::remove);
    fs::permissions(s.kit.dir + "/kit", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    constexpr int kRuns = 8;
    std::vector<ProgramResult> results(kRuns);
    std::vector<std::thread> runs;
    for (int i = 0; i < kRuns; ++i) {
        std::string c = s.kit.dir + "/c" + std::to_string(i);
        fs::create_directories(c);
        runs.emplace_back([&, i, c] { results[i] = unattended_from(answers_path(), {"--quiet"}, "", c); });
    }
    for (std::thread& t : runs) t.join();

    HostTree first = host_tree(s.kit.dir + "/c0");
    EXPECT_GT(first.size(), 20u);
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(results[i].status, 0) << i << results[i].err;
        EXPECT_EQ(host_tree(s.kit.dir + "/c" + std::to_string(i)), first) << i;
    }
    EXPECT_EQ(host_tree(s.kit.dir + "/kit"), kit_before);
}

TEST_F(Unattended, AnInteractiveRunHasTheSameStatusesAndDosStatusGivesBackZero) {
    build(sample_kit_manifest());
    fs::remove(s.kit.disk(1) + "/START.EXE");
    // The program runs from a copy beside the kit: "start.exe" is missing.
    std::string program = s.kit.dir + "/START.EXE";
    fs::copy_file(start_binary(), program);
    std::vector<std::string> args = s.kit.headless_options();
    auto run = [&](const std::string& keys, const std::vector<std::string>& more) {
        s.kit.write_keys(keys);
        std::vector<std::string> all = args;
        all.insert(all.end(), more.begin(), more.end());
        return run_program(program, all, s.kit.disk(1));
    };
    const std::string missing = "START.EXE: ended by message 0x000: Не найден файл A:\\start.exe: Данный файл на "
                                "дискете отсутствует. Возможно Вы используете НЕ ТУ дискету! Пожалуйста, "
                                "вставьте нужную дискету.";
    // The target dialog's path and network question, then the message.
    ProgramResult plain = run("Enter Enter Enter", {});
    EXPECT_EQ(plain.status, 4);
    EXPECT_EQ(only_line(plain.err), missing);
    ProgramResult told = run("Enter Enter Enter", {"--exit-status"});
    EXPECT_EQ(told.status, 4) << "--exit-status asks for what every run does";
    EXPECT_EQ(only_line(told.err), missing);
    ProgramResult as_dos = run("Enter Enter Enter", {"--dos-status"});
    EXPECT_EQ(as_dos.status, 0);
    EXPECT_EQ(only_line(as_dos.err), missing) << "the line still says why";
    // Unattended: the same message, the same status, the log kept.
    write_host_file(answers_path(), kSampleAnswers);
    std::vector<std::string> unattended_args = s.kit.drive_options();
    unattended_args.insert(unattended_args.end(), {"--answers", answers_path()});
    ProgramResult u = run_program(program, unattended_args, s.kit.disk(1));
    EXPECT_EQ(u.status, 4);
    EXPECT_EQ(only_line(u.err), missing);
    EXPECT_TRUE(host_file_exists(log_path()));

    // Leaving the target dialog: status 6, 0 with --dos-status.
    ProgramResult left = run("Esc", {});
    EXPECT_EQ(left.status, 6);
    EXPECT_EQ(only_line(left.err), "START.EXE: left by the user");
    ProgramResult left_as_dos = run("Esc", {"--dos-status"});
    EXPECT_EQ(left_as_dos.status, 0);
    EXPECT_EQ(only_line(left_as_dos.err), "START.EXE: left by the user");
}

}  // namespace

// Whole installations by the real installer, headless, on kits that mkkit
// lays out: the typical first installation from start to exit, an update
// over it, the forms question both ways, the network variants, keeping the
// previous payroll version, and diskettes on a changer.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/dbf_tables.h"
#include "tests/support/install_scenario.h"
#include "tests/support/scenario_kits.h"
#include "tests/support/screen_waits.h"
#include "text/cp866.h"

namespace {

// The typical kit: the root \ZELVO\ with a month, a year and nested
// directories, archives of each policy whose NOTE.TXT shows which answer
// letter they got, a plain .l00 file, component files, a clean-up name,
// and a file on diskette 2.
const char* kTypicalManifest = R"(distribution \
diskette 6K
payload ZELVO.EXE file payload/ZELVO.EXE
payload README.L00 file payload/README.L00
payload BASE.DAT folder payload/base
payload KEEP.LET folder payload/keep
payload FRESH.DAT folder payload/fresh
payload UPD.DAT folder payload/upd
payload FORMS.LET folder payload/forms
payload YEAR.LET folder payload/year
payload SPR.DAT folder payload/spr
control ZELVO.###
    title        Проверочный комплект
    kb-fresh     100
    kb-update    80
    flags        may-overlay
    product      stand55b.dbf
    disk1        START.EXE
    disk1        ZELVO.###
    dir          \ZELVO\ id 1
    file         zelvo.exe keep
    file         base.dat replace
    file         keep.let keep
    file         fresh.dat fresh-only
    file         upd.dat update-only
    month        M00 id 2 parent 1
    file         forms.let keep
    file         readme.l00 keep
    year         G1999 id 3 parent 1
    file         year.let fresh-only
    dir          DATA\ id 4 parent 1
    dir          SPR\ id 5 parent 4
    file         spr.dat replace
    cleanup      \ZELVO\SETUP.TMP
    server-file  SERVER.ID
    version      1
)";

// Keys: the target dialog's path and network answers, F4 and a key at the
// prompt for diskette 2, the success window, the reminder screen.
const char* kFreshKeys = "Enter Enter F4 Enter Enter Enter";

class Install : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.create("install")); }
    void TearDown() override { s.remove(); }

    void typical_payload() {
        s.payload("ZELVO.EXE", std::string(5000, 'Z'));
        s.payload("README.L00", "readme");
        s.payload("base/STAND55B.DBF", product_table({{"1", "6.5"}}));
        s.payload("base/PATHS.DBF", paths_table("2026", "12"));
        s.payload("base/NOTE.TXT", "base");
        s.payload("base/SETUP.TMP", "temporary");
        for (const char* name : kComponentFiles) s.payload(std::string("base/") + name, std::string("component ") + name);
        s.payload("keep/NOTE.TXT", "keep");
        s.payload("fresh/NOTE.TXT", "fresh");
        s.payload("upd/UPD.TXT", "update");
        s.payload("forms/PLAT.FRM", "form");
        s.payload("year/SALDO.TXT", "balance");
        s.payload("spr/BANKS.TXT", "banks");
    }
    void build(const std::string& manifest) {
        std::string why;
        ASSERT_TRUE(s.build(manifest, &why)) << why;
    }

    InstallScenario s;
};

TEST_F(Install, TypicalFirstInstallationFromStartToExit) {
    typical_payload();
    build(kTypicalManifest);
    ASSERT_TRUE(host_file_exists(s.kit.disk(2) + "/BASE.DAT")) << "the base archive is on diskette 2";

    ProgramResult r = s.run(kFreshKeys);
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(s.log_left());

    HostTree c = host_tree(s.kit.drive_c());
    // Archives by policy: base (Y) wrote NOTE.TXT, keep (N) left it, fresh
    // (Y) replaced it; the update-only archive is not unpacked.
    EXPECT_EQ(c["ZELVO/NOTE.TXT"], "fresh");
    EXPECT_EQ(c.count("ZELVO/UPD.TXT"), 0u);
    EXPECT_EQ(c["ZELVO/ZELVO.EXE"], std::string(5000, 'Z'));
    // Month and year directories from paths.dbf; nested directories.
    EXPECT_EQ(c["ZELVO/M12/PLAT.FRM"], "form");
    EXPECT_EQ(c["ZELVO/G2026/SALDO.TXT"], "balance");
    EXPECT_EQ(c["ZELVO/DATA/SPR/BANKS.TXT"], "banks");
    // .l00 became .r00; the clean-up file is gone; nothing of the run is left.
    EXPECT_EQ(c["ZELVO/README.R00"], "readme");
    for (const char* gone : {"ZELVO/README.L00", "ZELVO/SETUP.TMP", "INS_JRNL.$$$", "INS_KEEP.$$$",
                             "ZELVO/ECHO.ECH", "ZELVO/BASE.EXE", "ZELVO/VERSION", "INS_INFO.$$$"})
        EXPECT_EQ(c.count(gone), 0u) << gone;

    // The network mark of a single-user installation.
    ASSERT_GE(c["ZELVO/STAND55B.DBF"].size(), 172u);
    EXPECT_EQ(c["ZELVO/STAND55B.DBF"].substr(169, 3), "CSC");
    EXPECT_EQ(c["ZELVO/FIRST.INS"], crlf(cp866("Первая установка: December 21, 2026\n")));
    // The component files in the drive's root, the initial set included.
    for (const char* name : kComponentFiles) EXPECT_EQ(c[name], std::string("component ") + name) << name;
    EXPECT_EQ(c["CONFIG.SYS"], "FILES=120\r\nBUFFERS=30\r\n");
    EXPECT_EQ(c["AUTOEXEC.BAT"], "SET CLIPPER=F120\r\nSHARE.EXE /L:120 /F:4096\r\n");

    // The log, kept through its second name: each directory as the table
    // names it, three result lines for each of the six archives unpacked.
    std::string log = s.log();
    for (const char* dir : {"Директория \\ZELVO\\\n", "Директория M00\n", "Директория G1999\n",
                            "Директория DATA\\\n", "Директория SPR\\\n"})
        EXPECT_NE(log.find(dir), std::string::npos) << dir << "\n" << log;
    EXPECT_EQ(count_of(log, "copy return = 0("), 3 * 6) << log;

    std::string screens = s.screens();
    EXPECT_NE(screens.find("ДИСК 2"), std::string::npos);
    EXPECT_NE(screens.find("Программа  установлена  успешно !"), std::string::npos);
    EXPECT_NE(screens.find("Убедитесь в наличии следующих"), std::string::npos);
    // The tune, then the success window.
    EXPECT_NE(screens.find("tone 523 300\ntone 659 110\ntone 784 110\ntone 1047 400\n"), std::string::npos);
}

TEST_F(Install, UpdateSkipsFreshOnlyArchivesAndWritesTheVersion) {
    typical_payload();
    build(kTypicalManifest);
    ASSERT_EQ(s.run(kFreshKeys).status, 0) << s.log();
    // The package has been run once: it made its index files.
    s.put_c("ZELVO/ZELVO.NTX", "index");
    s.put_c("ZELVO/G2026/SALDO.TXT", "worked on");

    ProgramResult r = s.run(kFreshKeys);
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    EXPECT_FALSE(s.log_left());
    HostTree c = host_tree(s.kit.drive_c());
    // base (Y) replaced NOTE.TXT, keep (N) kept it, fresh was skipped.
    EXPECT_EQ(c["ZELVO/NOTE.TXT"], "base");
    EXPECT_EQ(c["ZELVO/UPD.TXT"], "update");
    EXPECT_EQ(c["ZELVO/G2026/SALDO.TXT"], "worked on");
    EXPECT_EQ(c.count("ZELVO/FIRST.INS"), 0u);
    EXPECT_EQ(c["ZELVO/VERSION"], "65");
    EXPECT_EQ(c["ZELVO/STAND55B.DBF"].substr(169, 3), "CSC");
    EXPECT_EQ(count_of(s.log(), "copy return = 0("), 3 * 5);
}

// The forms question: over an installed 9.6 with the new-format table,
// " ДА " unpacks the forms archive with Y and writes 96Y, " НЕТ " with N
// and 96N.
TEST_F(Install, FormsQuestionAnsweredBothWays) {
    std::string why;
    ASSERT_TRUE(s.build_forms_kit(&why)) << why;
    // The answer letter follows the digits, also of a version of one or
    // three digits.
    struct Case {
        const char* installed;
        const char* answer_keys;
        const char* version;
        const char* form;
    } cases[] = {{"9.6", "Space Enter", "96Y", "new forms"},
                 {"9.6", "Enter", "96N", "old forms"},
                 {"10.1", "Space Enter", "101Y", "new forms"},
                 {"0.5", "Space Enter", "5Y", "new forms"}};
    for (const Case& k : cases) {
        s.put_forms_installation(k.installed);
        ProgramResult r = s.run(std::string("Enter Enter ") + k.answer_keys + " Enter Enter");
        ASSERT_EQ(r.status, 0) << k.version << r.err << s.log();
        // The question stands in its box over the title screen: its lines
        // from screen row 14, column 6; F10 on the bottom row.
        std::vector<ScreenWait> waits = parse_screen_dump(s.screens());
        const ScreenWait* question = first_wait_showing(waits, "Обновить формы документов?");
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->at(14, 6, 41), "              ВНИМАНИЕ !!!               ");
        EXPECT_EQ(question->at(16, 6, 41), "       Обновить формы документов?        ");
        EXPECT_EQ(question->at(24, 71, 9), "F10.Выход");
        EXPECT_EQ(read_host_file(s.c("ZELVO/VERSION")), k.version);
        EXPECT_EQ(read_host_file(s.c("ZELVO/EAT.FRM")), k.form) << k.version;
    }
}

// Keys of the target dialog for the network version: the path, " Да " to
// the network question, then the workstation or (Right) the server.
const char* kWorkstationKeys = "Enter Space Enter Enter";
const char* kServerKeys = "Enter Space Enter Right Enter";

const char* kNetworkManifest = R"(distribution \
payload TOP.DAT folder payload/top
payload DATA.LET folder payload/data
payload BUF.LET folder payload/buf
payload SRC.LET folder payload/src
payload SERVER.ID file payload/SERVER.ID
control N.###
    title    Сеть
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     top.dat replace
    file     server.id keep
    dir      DATA\ id 2 parent 1
    file     data.let replace
    dir      BUF\ id 3 parent 1
    file     buf.let replace
    dir      DATA\ id 4 parent 1
    dir      SOURCE\ id 5 parent 4
    file     src.let replace
    server-file SERVER.ID
    version  1
)";

void network_payload(InstallScenario& s) {
    s.payload("top/TOP.TXT", "top");
    s.payload("top/STAND55B.DBF", product_table({{"1", "6.5"}}));
    s.payload("data/DATA.TXT", "data");
    s.payload("buf/BUF.TXT", "buf");
    s.payload("src/SRC.TXT", "source");
    s.payload("SERVER.ID", "server");
    for (const char* name : kComponentFiles) s.payload(std::string("top/") + name, name);
}

// A workstation update whose paths.dbf names the server disk makes only
// the top-level and the shared directories and installs only their files;
// it passes though the installation has never been run.
TEST_F(Install, WorkstationUpdateWithKnownServerInstallsOnlySharedDirectories) {
    network_payload(s);
    build(kNetworkManifest);
    s.put_c("ZELVO/STAND55B.DBF", product_table({{"1", "6.5"}}));
    s.put_c("ZELVO/PATHS.DBF", paths_table("2026", "12", "F:\\ZELVO"));

    ProgramResult r = s.run(std::string(kWorkstationKeys) + " Enter Enter");
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    HostTree c = host_tree(s.kit.drive_c());
    EXPECT_EQ(c["ZELVO/TOP.TXT"], "top");
    EXPECT_EQ(c["ZELVO/BUF/BUF.TXT"], "buf");
    EXPECT_EQ(c["ZELVO/DATA/SOURCE/SRC.TXT"], "source");
    EXPECT_EQ(c.count("ZELVO/DATA/DATA.TXT"), 0u);
    EXPECT_EQ(c["ZELVO/STAND55B.DBF"].substr(169, 3), "CRC");
    // A workstation gets the component files and keeps the server file.
    EXPECT_EQ(c["ZELVO.COM"], "ZELVO.COM");
    EXPECT_EQ(c["ZELVO/SERVER.ID"], "server");
    // Every directory line is logged, the skipped ones too.
    std::string log = s.log();
    EXPECT_EQ(count_of(log, "Директория DATA\\\n"), 2) << log;
    EXPECT_EQ(count_of(log, "Директория "), 5) << log;
}

TEST_F(Install, ServerInstallationDeletesTheServerFileAndSkipsComponentFiles) {
    network_payload(s);
    build(kNetworkManifest);
    ProgramResult r = s.run(std::string(kServerKeys) + " Enter Enter");
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    HostTree c = host_tree(s.kit.drive_c());
    EXPECT_EQ(c["ZELVO/DATA/DATA.TXT"], "data");
    EXPECT_EQ(c.count("ZELVO/SERVER.ID"), 0u);
    EXPECT_EQ(c.count("ZELVO.COM"), 0u);
    EXPECT_EQ(c["ZELVO/STAND55B.DBF"].substr(169, 3), "CRC");
}

// The payroll kit over a version below 9.6: the previous version is kept
// in the save directory with blank path settings, the personnel data next
// to itself as kadr0.old, recorded in zelvo.$$; the year directories of
// earlier years go. A second run makes no second personnel copy.

TEST_F(Install, PayrollUpdateKeepsThePreviousVersion) {
    s.payload("upd/NEW.TXT", "new");
    build(kPayrollKitManifest);
    s.put_payroll_installation();

    // Target dialog; " Да " to keeping, the default save path; success, reminder.
    const std::string keys = "Enter Enter Space Enter Enter Enter Enter";
    ProgramResult r = s.run(keys);
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    HostTree c = host_tree(s.kit.drive_c());
    EXPECT_EQ(c["ZARP.99/STAND55Z.DBF"], product_table({{"2", "9.5"}}));
    EXPECT_EQ(c["ZARP.99/G1998/OLD.TXT"], "1998");
    // The copy's path settings are blank, the live ones are not.
    EXPECT_EQ(c["ZARP.99/PATHS.DBF"], paths_table("2026", "12", "", ""));
    EXPECT_EQ(c["ZELVO/PATHS.DBF"], paths_table("2026", "12", "", "C:\\KADRY"));
    EXPECT_EQ(c["KADR0.OLD/STAFF.DBF"], "staff");
    EXPECT_EQ(c["KADRY/ZELVO.$$"], "C:\\KADR0.OLD");
    EXPECT_EQ(c.count("ZELVO/G1998"), 0u);
    EXPECT_EQ(c.count("ZELVO/G1999"), 0u);
    EXPECT_EQ(c["ZELVO/G2026/NOW.TXT"], "2026");
    EXPECT_EQ(c["ZELVO/NEW.TXT"], "new");

    r = s.run(keys);
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    c = host_tree(s.kit.drive_c());
    EXPECT_EQ(c.count("KADR1.OLD"), 0u);
    EXPECT_EQ(c["KADRY/ZELVO.$$"], "C:\\KADR0.OLD");
}

// Three diskettes on a changer, asked for in order: each prompt's key puts
// in the diskette that holds the file, as the hand at the changer would;
// F4 still puts the next one in by hand.
TEST_F(Install, DiskettesOnAChangerAreAskedForInAscendingOrderAndEachKeyPutsOneIn) {
    std::string why;
    ASSERT_TRUE(s.build_three_diskettes(&why)) << why;
    ASSERT_TRUE(host_file_exists(s.kit.disk(3) + "/THREE.BIN"));
    // The target dialog's two answers, a key at each prompt (by hand with
    // F4 at the second), the success window and the reminder.
    struct Case {
        const char* keys;
        int waits;  // one for each key: none is left over
    } cases[] = {{"Enter Enter Enter Enter Enter Enter", 6}, {"Enter Enter Enter F4 Enter Enter Enter", 7}};
    for (const Case& k : cases) {
        const char* keys = k.keys;
        SCOPED_TRACE(keys);
        remove_tree_host(s.kit.drive_c());
        std::filesystem::create_directories(s.kit.drive_c());
        ProgramResult r = s.run(keys);
        ASSERT_EQ(r.status, 0) << r.err << s.log();
        HostTree c = host_tree(s.kit.drive_c());
        EXPECT_EQ(c["ZELVO/THREE.BIN"], std::string(3000, '3'));

        // The prompts in the order they came: never the wrong diskette.
        std::string screens = s.screens();
        std::regex prompt("ДИСК [0-9]|Не найден файл A:[a-z.]+");
        std::string seen;
        for (auto it = std::sregex_iterator(screens.begin(), screens.end(), prompt); it != std::sregex_iterator(); ++it)
            if (seen.empty() || seen.substr(seen.rfind('|') + 1) != it->str()) seen += "|" + it->str();
        EXPECT_EQ(seen, "|ДИСК 2|ДИСК 3") << screens;
        EXPECT_EQ(count_of(screens, "=== wait"), k.waits) << "no key is left over";
    }
}

}  // namespace

namespace {

// Quirks kept on purpose: the month of work is read once, at the first
// month directory, from the directory of the entry before it; the year is
// read again at every year directory, from whatever directory is current.
TEST_F(Install, MonthIsReadOnceAndTheYearAtEveryYearDirectory) {
    s.payload("base/PATHS.DBF", paths_table("2026", "12"));
    s.payload("year1/PATHS.DBF", paths_table("2031", "4"));
    s.payload("year2/PATHS.DBF", paths_table("2032", "7"));
    s.payload("month/PATHS.DBF", paths_table("2033", "9"));
    build(R"(distribution \
payload BASE.DAT folder payload/base
payload YEAR1.DAT folder payload/year1
payload YEAR2.DAT folder payload/year2
payload MONTH.DAT folder payload/month
control Y.###
    title    Годы
    kb-fresh 10
    kb-update 10
    product  stand55b.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    file     base.dat replace
    year     G1999 id 2 parent 1
    file     year1.dat replace
    year     G1999 id 3 parent 1
    file     year2.dat replace
    month    M00 id 4 parent 1
    file     month.dat replace
    month    N00 id 5 parent 1
)");
    ProgramResult r = s.run("Enter Enter Enter Enter");
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    HostTree c = host_tree(s.kit.drive_c());
    for (const char* dir : {"ZELVO/G2026", "ZELVO/G2031", "ZELVO/M07", "ZELVO/N07"})
        EXPECT_EQ(c[dir], "<dir>") << dir;
    EXPECT_EQ(c.count("ZELVO/N09"), 0u);
}

// The new-format data of the report kit: with "stand0o.dbf" installed the
// new-format archive under \NEWOT is unpacked and the old-format one left
// out; without it the other way round.
TEST_F(Install, VariantFiltersChooseBetweenNewAndOldFormatData) {
    s.payload("new/NEW.TXT", "new format");
    s.payload("old/OLD.TXT", "old format");
    build(R"(distribution \
payload ZELVO_FN.DAT folder payload/new
payload ZELVO_FO.LET folder payload/old
control O.###
    title    Отчеты
    kb-fresh 10
    kb-update 10
    flags    may-overlay
    product  stand55o.dbf
    disk1    START.EXE
    dir      \ZELVO\ id 1
    dir      NEWOT\ id 2 parent 1
    file     zelvo_fn.dat replace
    file     zelvo_fo.let replace
)");
    struct Case {
        bool new_format_table;
        const char* installed;
        const char* left_out;
    } cases[] = {{true, "ZELVO/NEWOT/NEW.TXT", "ZELVO/NEWOT/OLD.TXT"},
                 {false, "ZELVO/NEWOT/OLD.TXT", "ZELVO/NEWOT/NEW.TXT"}};
    for (const Case& k : cases) {
        remove_tree_host(s.kit.drive_c());
        std::filesystem::create_directories(s.kit.drive_c());
        s.put_c("ZELVO/STAND55O.DBF", product_table({{"1", "5.5"}}));
        s.put_c("ZELVO/ZELVO.NTX", "index");
        if (k.new_format_table) s.put_c("ZELVO/STAND0O.DBF", product_table({{"1", "1.0"}}));
        ProgramResult r = s.run("Enter Enter Enter Enter");
        ASSERT_EQ(r.status, 0) << r.err << s.log();
        EXPECT_TRUE(host_file_exists(s.c(k.installed))) << k.installed;
        EXPECT_FALSE(host_file_exists(s.c(k.left_out))) << k.left_out;
    }
}

}  // namespace

namespace {

// A drive whose root already holds "zelvo.ins" gets only the five files
// that are always copied; the initial ones stay as they were.
TEST_F(Install, ComponentFilesOverAnEarlierInstallationAreOnlyTheFiveAlwaysCopied) {
    typical_payload();
    build(kTypicalManifest);
    s.put_c("ZELVO.INS", "earlier");
    ProgramResult r = s.run(kFreshKeys);
    ASSERT_EQ(r.status, 0) << r.err << s.log();
    HostTree c = host_tree(s.kit.drive_c());
    for (const char* name : {"ZELVO.COM", "ZELVO.OVL", "ZELVO._62", "ZELVO.622", "LOGOTIP.PCX"})
        EXPECT_EQ(c[name], std::string("component ") + name) << name;
    EXPECT_EQ(c["ZELVO.INS"], "earlier");
    EXPECT_EQ(c.count("ZELVO.MEM"), 0u);
    EXPECT_EQ(c.count("ZELVO.ME!"), 0u);
}

}  // namespace

namespace {

// Fresh installation or update, as the root's files decide it: "first.ins"
// marks a fresh installation, "version" an update.
TEST_F(Install, TheRootsFilesDecideBetweenFreshInstallationAndUpdate) {
    s.payload("ZELVO.EXE", "program");
    struct Case {
        const char* what;
        const char* product;
        std::vector<std::pair<const char*, std::string>> installed;
        bool fresh;
    } cases[] = {
        {"a root with only a subdirectory", "stand55b.dbf", {{"ZELVO/OLD/DATA.TXT", "data"}}, true},
        {"stand55k over other files", "stand55k.dbf", {{"ZELVO/STAND55B.DBF", product_table({{"1", "6.5"}})}}, true},
        {"a product table in lower case", "stand55b.dbf",
         {{"ZELVO/stand55b.dbf", product_table({{"1", "6.5"}})}, {"ZELVO/a.ntx", "index"}}, false},
    };
    for (const Case& k : cases) {
        std::string why;
        ASSERT_TRUE(s.kit.build(std::string("distribution \\\npayload ZELVO.EXE file payload/ZELVO.EXE\n"
                                            "control K.###\n    title Т\n    kb-fresh 1\n    kb-update 1\n"
                                            "    flags may-overlay\n    product ") +
                                    k.product + "\n    disk1 START.EXE\n    dir \\ZELVO\\ id 1\n"
                                                "    file zelvo.exe keep\n    version 1\n",
                                &why, {"--force"}))
            << why;
        remove_tree_host(s.kit.drive_c());
        std::filesystem::create_directories(s.kit.drive_c());
        for (const auto& [path, bytes] : k.installed) s.put_c(path, bytes);
        ProgramResult r = s.run("Enter Enter Enter Enter");
        ASSERT_EQ(r.status, 0) << k.what << r.err << s.log();
        EXPECT_FALSE(s.log_left()) << k.what << s.log();
        EXPECT_EQ(host_file_exists(s.c("ZELVO/FIRST.INS")), k.fresh) << k.what;
        EXPECT_EQ(host_file_exists(s.c("ZELVO/VERSION")), !k.fresh) << k.what;
    }
}

}  // namespace

namespace {

// Declining to keep the previous version copies and removes nothing; a
// current year before 1900 is refused with 0x213 before the question.
TEST_F(Install, PayrollUpdateDeclinedOrWithAWrongYear) {
    s.payload("upd/NEW.TXT", "new");
    build(kPayrollKitManifest);
    struct Case {
        const char* year;
        const char* keys;
        bool asked, installed;
    } cases[] = {{"2026", "Enter Enter Enter Enter Enter", true, true}, {"1899", "Enter Enter Enter", false, false}};
    for (const Case& k : cases) {
        remove_tree_host(s.kit.drive_c());
        std::filesystem::create_directories(s.kit.drive_c());
        s.put_c("ZELVO/STAND55Z.DBF", product_table({{"2", "9.5"}}));
        s.put_c("ZELVO/PATHS.DBF", paths_table(k.year, "12"));
        s.put_c("ZELVO/ZARP.NTX", "index");
        s.put_c("ZELVO/G1998/OLD.TXT", "1998");
        ProgramResult r = s.run(k.keys);
        ASSERT_EQ(r.status, k.installed ? 0 : 4) << k.year << r.err << s.log();
        EXPECT_EQ(s.screens().find("Сохранять предыдущую версию ?") != std::string::npos, k.asked) << k.year;
        EXPECT_EQ(host_file_exists(s.c("ZELVO/NEW.TXT")), k.installed) << k.year;
        EXPECT_TRUE(host_file_exists(s.c("ZELVO/G1998/OLD.TXT"))) << k.year;
        EXPECT_FALSE(host_file_exists(s.c("ZARP.99"))) << k.year;
        EXPECT_EQ(s.log().find("Error! Type= 213") != std::string::npos, !k.installed) << s.log();
    }
}

}  // namespace

namespace {

// A save directory inside the installation is refused with 0x20F before
// anything is copied: the copy would go into itself.
TEST_F(Install, ASaveDirectoryInsideTheInstallationIsRefused) {
    s.payload("upd/NEW.TXT", "new");
    build(kPayrollKitManifest);
    s.put_c("ZELVO/STAND55Z.DBF", product_table({{"2", "9.5"}}));
    s.put_c("ZELVO/PATHS.DBF", paths_table("2026", "12"));
    s.put_c("ZELVO/ZARP.NTX", "index");
    HostTree before = host_tree(s.kit.drive_c());
    ProgramResult r = s.run("Enter Enter Space Enter \"C:\\ZELVO\\SAVE\" Enter Enter");
    ASSERT_EQ(r.status, 4) << r.err;
    EXPECT_NE(s.log().find("Error! Type= 20f"), std::string::npos) << s.log();
    HostTree after = host_tree(s.kit.drive_c());
    after.erase("INS_INFO.$$$");
    before.erase("INS_INFO.$$$");
    EXPECT_TRUE(after == before);
}

}  // namespace

// The refusals of the target analysis, by the real installer: each code of
// the two compatibility tables and of the control flags, an installation
// root that holds something else, too little room, and a package never run.
// After each the log ends with the report and the target drive holds what
// it held before, apart from the log and what the refusal's place in the
// order lets through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "messages/message_tables.h"
#include "tests/support/install_scenario.h"

namespace {

// Runs the installer once for each row of a table and checks that it stops with the expected
// refusal. A row supplies the kit's flags, product and root together with the files already on
// drive C. The table test turns these into a manifest and a freshly filled drive, takes a
// snapshot, runs, and compares exit status, log and drive with what the row expects. Code 0x10B
// has a text that the table test does not compare, so a second test checks its wording in the log
// and on the screens. Both tests use the fixture's scenario, which is created and removed around
// each.
struct FileOnC {
    const char* path;
    std::string bytes;
};

// Rows are filled by position, so a new field belongs at the end with a default. A row that needs
// a late field must spell out the ones before it, as the 0x104 row does with {} and nullptr to
// reach its written files.
struct Refusal {
    const char* what;
    const char* product;
    const char* flags;
    const char* root;                 // the control file's installation root
    std::vector<FileOnC> installed;   // the existing installation
    uint16_t code;
    std::vector<std::string> host_options = {};
    const char* detail = nullptr;          // UTF-8; null: none expected
    std::vector<const char*> written = {}; // what the run may add before the refusal
};

// Each row that plants a product table puts an A.NTX with this content beside it, except the 0x10B
// row, which stands for the package never run.
std::string index_file() { return "index"; }

const std::string v(const char* code, const char* version) { return product_table({{code, version}}); }

// The "below" rows sit one step under the limit they name, such as 6.3 for 6.4, 9.5 for 9.6 and
// 10.0 for 10.1, so a limit that slips down by a step is noticed. Some codes appear twice because
// different conditions lead to them: 0x109 comes from an old payroll version and also from the
// needs-payroll flag.
std::vector<Refusal> refusals() {
    return {
        {"accounting kit over budget accounting", "stand55w.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55B.DBF", v("1", "6.5")}, {"ZELVO/A.NTX", index_file()}}, 0x10D},
        {"budget kit over commercial accounting", "stand55b.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55W.DBF", v("1", "6.5")}, {"ZELVO/A.NTX", index_file()}}, 0x10E},
        {"accounting below 6.4", "stand55b.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55B.DBF", v("1", "6.3")}, {"ZELVO/A.NTX", index_file()}}, 0x10C},
        {"convert below 9.6", "convert", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55B.DBF", v("1", "9.5")}, {"ZELVO/A.NTX", index_file()}}, 0x111},
        {"stand551 over accounting below 10.1", "stand551.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55B.DBF", v("1", "10.0")}, {"ZELVO/A.NTX", index_file()}}, 0x113},
        {"stand551 without accounting", "stand551.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND0X.DBF", v("1", "10.1")}, {"ZELVO/A.NTX", index_file()}}, 0x113},
        {"stand551 over budget below 10.1", "stand551.dbf", "may-overlay", "\\BUDGET\\",
         {{"BUDGET/STAND55W.DBF", v("37", "10.0")}, {"BUDGET/A.NTX", index_file()}}, 0x114},
        {"stand55t at 9.6", "stand55t.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55T.DBF", v("3", "9.6")}, {"ZELVO/A.NTX", index_file()}}, 0x112},
        {"stand55t without its table", "stand55t.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55B.DBF", v("1", "9.6")}, {"ZELVO/A.NTX", index_file()}}, 0x112},
        {"stand55# over accounting", "stand55#.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55B.DBF", v("1", "6.5")}, {"ZELVO/A.NTX", index_file()}}, 0x10F},
        {"stand55d over budget", "stand55d.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55W.DBF", v("1", "6.5")}, {"ZELVO/A.NTX", index_file()}}, 0x110},
        {"stand55n over payroll below 9.2", "stand55n.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55Z.DBF", v("2", "9.1")}, {"ZELVO/A.NTX", index_file()}}, 0x109},
        {"update with a kit that may not overlay", "stand55b.dbf", "none", "\\ZELVO\\",
         {{"ZELVO/STAND55B.DBF", v("1", "6.5")}, {"ZELVO/A.NTX", index_file()}}, 0x104, {}, nullptr,
         {"ZELVO/VERSION"}},
        {"update of a package never run", "stand55b.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/STAND55B.DBF", v("1", "6.5")}, {"ZELVO/ZEL.EXE", "program"}}, 0x10B, {}, nullptr,
         {"ZELVO/VERSION"}},
        {"fresh with a kit that needs accounting", "stand55b.dbf", "needs-accounting", "\\ZELVO\\", {}, 0x108},
        {"fresh with a kit that needs payroll", "stand55b.dbf", "needs-payroll", "\\ZELVO\\", {}, 0x109},
        {"fresh with an update-only kit", "stand55b.dbf", "update-only", "\\ZELVO\\", {}, 0x103},
        {"a root holding something else", "stand55b.dbf", "may-overlay", "\\ZELVO\\",
         {{"ZELVO/LETTER.TXT", "dear"}}, 0x008, {}, "\\ZELVO\\"},
        {"too little room", "stand55b.dbf", "may-overlay", "\\ZELVO\\", {}, 0x003, {"--drive-free", "C=40"},
         "На диске C необходимо еще 60 Кбайт"},
    };
}

// The high byte picks the table and the low byte the row: 0x111 is row 17 of messages_1, 0x008 is
// row 8 of messages_0. Null tells the caller to skip the comparison of the text.
const char* message_of(uint16_t code) {
    int row = code & 0xFF;
    switch (code >> 8) {
    case 0: return messages_0[row];
    case 1: return code == 0x10B ? nullptr : messages_1[row];
    default: return messages_2[row];
    }
}

class Refusals : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(s.create("refusals")); }
    void TearDown() override { s.remove(); }
    InstallScenario s;
};

TEST_F(Refusals, EachRefusalEndsTheRunWithItsReportAndChangesNothing) {
    s.payload("ZELVO.EXE", "program");
    for (const Refusal& c : refusals()) {
        std::string manifest = std::string("distribution \\\npayload ZELVO.EXE file payload/ZELVO.EXE\n") +
                               "control K.###\n    title Отказ\n    kb-fresh 100\n    kb-update 100\n" +
                               "    flags " + c.flags + "\n    product " + c.product +
                               "\n    disk1 START.EXE\n    dir " + c.root + " id 1\n" +
                               "    file zelvo.exe keep\n    version 1\n";
        std::string why;
        // All rows build in the same scenario folder, so from the second row on a kit is already
        // there; hence --force.
        ASSERT_TRUE(s.kit.build(manifest, &why, {"--force"})) << c.what << why;
        // Drive C is emptied first, or files and the log of the previous row would count as this
        // row's installation. The snapshot must come after the row's files are planted and before
        // the run.
        remove_tree_host(s.kit.drive_c());
        std::filesystem::create_directories(s.kit.drive_c());
        for (const FileOnC& f : c.installed) s.put_c(f.path, f.bytes);
        HostTree before = host_tree(s.kit.drive_c());

        ProgramResult r = s.run("Enter Enter Enter", c.host_options);
        EXPECT_EQ(r.status, 4) << c.what << r.err;
        ASSERT_TRUE(s.log_left()) << c.what;

        // The report is the log's last lines, and all there is in it; a run
        // that had begun to write (a scratch file) adds the line of its
        // rollback after it.
        char type[40];
        // %4x pads with blanks and writes lower case: 0x10D becomes " 10d" and 0x003 becomes "
        // 3". The text stops before the error number, which is therefore not checked.
        std::snprintf(type, sizeof type, "Error! Type=%4x, Errno=", c.code);
        std::string log = s.log();
        const std::string rolled_back = "\nInstallation rolled back: the drives are as they were before it\n";
        // The size test comes first because the subtraction is unsigned: with a shorter log it
        // would wrap and compare would throw.
        if (log.size() >= rolled_back.size() && log.compare(log.size() - rolled_back.size(), rolled_back.size(), rolled_back) == 0)
            log.resize(log.size() - rolled_back.size());
        // For too little room, kb-fresh 100 less the 40 given to --drive-free leaves the 60 in the
        // detail line, which must stand before "Error! Type=   3".
        std::string expected_start = c.detail != nullptr ? std::string(c.detail) + "\n" + type : type;
        EXPECT_EQ(log.rfind(expected_start, 0), 0u) << c.what << ":\n" << log;
        if (const char* text = message_of(c.code)) {
            std::string tail = log_text(text);
            // The min keeps the start position from wrapping when the log is shorter than the
            // text; the whole log is then compared and the check fails with a readable message.
            EXPECT_EQ(log.substr(log.size() - std::min(log.size(), tail.size())), tail) << c.what << ":\n" << log;
        }
        EXPECT_EQ(count_of(log, "Error!"), 1) << c.what;

        HostTree after = host_tree(s.kit.drive_c());
        after.erase("INS_INFO.$$$");
        before.erase("INS_INFO.$$$");
        // Erased from the later tree only, so a row passes whether or not the run got as far as
        // writing the file.
        for (const char* w : c.written) after.erase(w);
        EXPECT_EQ(after, before) << c.what;
    }
}

// The box of 0x10B names the program to run once: "Бухгалтерия" when
// zel.exe is in the root.
TEST_F(Refusals, NeverRunPackageIsNamedInTheReport) {
    s.payload("ZELVO.EXE", "program");
    std::string why;
    ASSERT_TRUE(s.build("distribution \\\npayload ZELVO.EXE file payload/ZELVO.EXE\ncontrol K.###\n"
                        "    title Отказ\n    kb-fresh 1\n    kb-update 1\n    flags may-overlay\n"
                        "    product stand55b.dbf\n    disk1 START.EXE\n    dir \\ZELVO\\ id 1\n"
                        "    file zelvo.exe keep\n",
                        &why))
        << why;
    s.put_c("ZELVO/STAND55B.DBF", v("1", "6.5"));
    // As in the table's 0x10B row, the root has a product table and ZEL.EXE but no A.NTX.
    s.put_c("ZELVO/ZEL.EXE", "program");
    ProgramResult r = s.run("Enter Enter Enter");
    EXPECT_EQ(r.status, 4) << r.err;
    std::string log = s.log();
    EXPECT_NE(log.find("Error! Type= 10b"), std::string::npos) << log;
    EXPECT_NE(log.find("Бухгалтерия\nПосле ее запуска повторите установку.\n"), std::string::npos) << log;
    EXPECT_NE(s.screens().find("Бухгалтерия"), std::string::npos);
}

}  // namespace

// dbf_lookup, read_setting_number and the network rows of "paths.dbf":
// exact and prefix keys, read-only tables, the cut of the setting texts,
// the fatal 0x001 and its log entry, and tables written by python3-dbf.
#include <gtest/gtest.h>

#include <cstring>

#include "dbf/dbf_table.h"
#include "dbf/settings.h"
#include "dos/dos.h"
#include "messages/message_tables.h"
#include "run/install_state.h"
#include "term/keyboard.h"
#include "term/screen.h"
#include "tests/support/dbf_tables.h"
#include "tests/support/run_program.h"
#include "text/cp866.h"

namespace {

const std::string year_key = padded("ТЕКУЩИЙ ГОД"_866, 20);
// Exactly 20 characters, the full width of NAME, so unlike the year key it needs no padding.
const std::string month_key = "ТЕКУЩИЙ МЕСЯЦ РАБОТЫ"_866;

// The order of the rows matters to the tests that change them: `rows[2]` is the server and
// `rows[3]` the personnel path, and cutting the table to two rows drops both. `fields[1]` is
// VALUE.
TestTable paths_table(const std::string& year, const std::string& server, const std::string& personnel) {
    TestTable t;
    t.fields = {{"NAME", 'C', 20}, {"VALUE", 'C', 119}};
    t.rows = {{"ТЕКУЩИЙ ГОД"_866, year},
              {"ТЕКУЩИЙ МЕСЯЦ РАБОТЫ"_866, "7"},
              {"ДИСК СЕРВЕРА"_866, server},
              {"ПУТЬ К ЗЕЛВО-КАДРАМ"_866, personnel}};
    return t;
}

std::string lookup(const char* file, const std::string& key, uint16_t key_field = 1, uint16_t value_field = 2,
                   uint32_t size = 280) {
    char out[400];
    std::memset(out, '#', sizeof out);
    if (dbf_lookup(file, out, size, key.c_str(), key_field, value_field) != 0) {
        EXPECT_EQ(out[0], '#') << "a failed lookup wrote into the buffer";
        return "<none>";
    }
    return out;
}

class SettingsTest : public DbfDriveTest {};

TEST_F(SettingsTest, LookupComparesTheWholeKeyField) {
    put("PATHS.DBF", build_dbf(paths_table("1999", "F:\\ZELVO\\", "")));
    struct { std::string key; std::string value; } cases[] = {
        {year_key, padded("1999", 119)},
        {month_key, padded("7", 119)},
        {"ТЕКУЩИЙ ГОД"_866, "<none>"},                  // the trailing blanks belong to the key
        {padded("текущий год"_866, 20), "<none>"},      // case counts
        {padded("ТЕКУЩИЙ ГОД."_866, 20), "<none>"},
        {year_key + " ", "<none>"},                       // longer than the field
        {"", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(lookup("paths.dbf", c.key), c.value) << cp866_to_utf8(c.key);
    // Any pair of fields, either way round.
    EXPECT_EQ(lookup("paths.dbf", padded("F:\\ZELVO\\", 119), 2, 1), padded("ДИСК СЕРВЕРА"_866, 20));
}

TEST_F(SettingsTest, LookupRefusals) {
    put("PATHS.DBF", build_dbf(paths_table("1999", "", "")));
    TestTable wide;
    // A key field of 300 characters, more than one byte can count. Only the key side is refused
    // for its width: a VALUE field of 400 is read in a later test.
    wide.fields = {{"KEY", 'C', 300}, {"VALUE", 'C', 5}};
    wide.rows = {{"k", "v"}};
    put("WIDE.DBF", build_dbf(wide));
    TestTable count = paths_table("1999", "", "");
    // The header promises far more records than the file holds. A row that is there must still be
    // found, and a search for an absent key must end with the data.
    count.record_count = 0x7FFFFFFF;
    put("COUNT.DBF", build_dbf(count));
    TestTable narrow = paths_table("1999", "", "");
    // A record is one deletion byte, 20 of NAME and 119 of VALUE, 140 in all. With a stated length
    // of 100 the key still lies inside the record, but the value would run into the next one.
    narrow.record_length = 100;
    put("NARROW.DBF", build_dbf(narrow));

    EXPECT_EQ(lookup("missing.dbf", year_key), "<none>");
    EXPECT_EQ(lookup("paths.dbf", year_key, 0, 2), "<none>");
    EXPECT_EQ(lookup("paths.dbf", year_key, 1, 3), "<none>");  // past the descriptor list
    // The value takes 119 bytes and its closing zero one more, so 119 is refused and 120, on the
    // next line, is just enough.
    EXPECT_EQ(lookup("paths.dbf", year_key, 1, 2, 119), "<none>");  // the value does not fit
    EXPECT_EQ(lookup("paths.dbf", year_key, 1, 2, 120), padded("1999", 119));
    EXPECT_EQ(lookup("wide.dbf", padded("k", 300)), "<none>");    // key field above 255
    EXPECT_EQ(lookup("count.dbf", padded("nowhere", 20)), "<none>");
    EXPECT_EQ(lookup("count.dbf", month_key), padded("7", 119));
    EXPECT_EQ(lookup("narrow.dbf", year_key), "<none>");          // the value reaches past the record
}

TEST_F(SettingsTest, LookupTakesNumericLengthsFromOneByte) {
    TestTable t;
    // NUM has two decimals, stored in the byte after its length. Taken together as a 16-bit length
    // the two bytes would give 5 + 2 * 256 = 517, and TXT and VER would be sought far behind their
    // place. The lookups of fields 3 and 4 below show that NUM counts as 5.
    t.fields = {{"CODE", 'C', 3}, {"NUM", 'N', 5, 2}, {"TXT", 'C', 2}, {"VER", 'C', 4}};
    t.rows = {{"2  ", "12.50", "ab", "9.6"}, {"17 ", "1.00", "cd", "10.1"}};
    put("STAND.DBF", build_dbf(t));
    EXPECT_EQ(lookup("stand.dbf", "17 ", 1, 4), "10.1");
    EXPECT_EQ(lookup("stand.dbf", "2  ", 1, 3), "ab");
    // The key field is three wide, so the code without its trailing blank does not match.
    EXPECT_EQ(lookup("stand.dbf", "17", 1, 4), "<none>");
}

TEST_F(SettingsTest, ReadOnlyTableIsReadByTheLookupOnly) {
    put("PATHS.DBF", build_dbf(paths_table("1999", "F:\\ZELVO", "F:\\KADR")));
    make_read_only("PATHS.DBF");
    std::string before = get("PATHS.DBF");
    EXPECT_EQ(read_setting_number("paths.dbf", year_key.c_str(), 1, 2), 1999);
    // The network settings give 0 here although both rows are filled: a table that cannot be
    // written counts as having none, and the clearing below leaves its bytes as they were.
    EXPECT_EQ(read_network_settings("paths.dbf"), 0);
    EXPECT_STREQ(install_state.server_path, "");
    clear_network_settings("paths.dbf");
    EXPECT_EQ(get("PATHS.DBF"), before);
}

// Leading blanks and a sign are accepted, and text behind the digits is ignored. The result is 16
// bits wide, so 65537 comes out as 65537 - 65536 = 1. Zero is not among these cases because it
// ends the run.
TEST_F(SettingsTest, SettingNumbers) {
    struct { std::string value; int16_t number; } cases[] = {
        {"1999", 1999}, {"  2001 год"_866, 2001}, {"+12", 12}, {"-3", -3}, {"65537", 1},
    };
    for (const auto& c : cases) {
        put("PATHS.DBF", build_dbf(paths_table(c.value, "", "")));
        EXPECT_EQ(read_setting_number("paths.dbf", year_key.c_str(), 1, 2), c.number) << c.value;
    }
    EXPECT_EQ(read_setting_number("paths.dbf", month_key.c_str(), 1, 2), 7);
}

// A value that is no number ends the run with 0x001: the box shows the
// detail line and the DOS report, and the log gets the whole entry. The
// DOS report names the error the lookup left: none when the row was read,
// "No such file" when the table is missing.
struct FatalSetting {
    const char* value;  // UTF-8; "<no row>", "<no table>"
    int error_number;   // logged after "Errno="
    const char* dos_report;
};

class SettingNumberFatal : public SettingsTest, public ::testing::WithParamInterface<FatalSetting> {};

TEST_P(SettingNumberFatal, EndsTheRunWithCode001) {
    // The two marked values are not written to a table. `<no table>` leaves the drive without one,
    // while `<no row>` writes a good table with the year 1999 and asks for a key it lacks, so the
    // two failures can be told apart by their error number.
    std::string value = utf8_to_cp866(GetParam().value);
    if (value != "<no table>") put("PATHS.DBF", build_dbf(paths_table(value == "<no row>" ? "1999" : value, "", "")));
    std::string key = value == "<no row>" ? padded("НЕТ ТАКОЙ"_866, 20) : year_key;
    // The detail line names the table with this directory in front, which is where
    // `\ZELVO\paths.dbf` below comes from.
    std::strcpy(install_state.entry_dir, "\\ZELVO");
    // The statement runs in a child process. What it sets in memory is lost to the parent, so the
    // log and the screen dump go to files that are read afterwards. The fatal end must give code
    // 4; a return from the setting call would reach `exit(9)` and fail the test.
    ASSERT_EXIT(
        {
            dos_reopen_stdout("C:\\LOG.TXT", "w");
            install_state.log_open = true;
            std::string error;
            screen_dump_open(host("SCREEN.TXT"), &error);
            kbd_use_script({KEY_ENTER});  // the report's key
            read_setting_number("paths.dbf", key.c_str(), 1, 2);
            std::exit(9);  // not reached
        },
        ::testing::ExitedWithCode(4), "");

    const std::string dos_report = GetParam().dos_report;
    const std::string detail = "Испорчен файл \\ZELVO\\paths.dbf"_866;
    std::string log = get("LOG.TXT");
    std::size_t at = log.find(detail + "\r\n");
    ASSERT_NE(at, std::string::npos) << log;
    // The comparison runs from the detail line to the end of the log, so nothing may follow the
    // entry. Line ends are CR LF, as the log is written as DOS text.
    EXPECT_EQ(log.substr(at), crlf(detail + "\nError! Type=   1, Errno=" +
                                   std::to_string(GetParam().error_number) + "\n" +
                                   messages_0[1] + dos_report + "\n"))
        << log;

    std::string screen = get("SCREEN.TXT");
    // The dump is UTF-8, so the plain literal is sought here, whereas `detail` is in code page 866
    // to match the log.
    EXPECT_NE(screen.find("Испорчен файл \\ZELVO\\paths.dbf"), std::string::npos) << screen;
    EXPECT_NE(screen.find(dos_report), std::string::npos) << screen;
}

// All the values that come out as zero are treated alike: a written 0, -0, an empty or blank
// field, and a word. For them and for the absent row the error number is 0, since the table itself
// was read without an error.
INSTANTIATE_TEST_SUITE_P(Values, SettingNumberFatal,
                         ::testing::Values(FatalSetting{"0", 0, "DOS report: Error 0 ( 0)"},
                                           FatalSetting{"", 0, "DOS report: Error 0 ( 0)"},
                                           FatalSetting{"   ", 0, "DOS report: Error 0 ( 0)"},
                                           FatalSetting{"год", 0, "DOS report: Error 0 ( 0)"},
                                           FatalSetting{"-0", 0, "DOS report: Error 0 ( 0)"},
                                           FatalSetting{"<no row>", 0, "DOS report: Error 0 ( 0)"},
                                           FatalSetting{"<no table>", 2,
                                                        "DOS report: No such file or directory ( 2)"}));

// The result tells only whether the server field is set; the personnel path is copied either way,
// as the third case shows. Each text ends at its first blank and then loses a closing backslash,
// so `F:\ZEL VO` becomes `F:\ZEL`. Leading blanks therefore give result 1 with an empty path.
TEST_F(SettingsTest, NetworkSettingsAreCutAtABlank) {
    struct { std::string server, personnel; int16_t result; const char *server_path, *personnel_path; } cases[] = {
        {"F:\\ZELVO\\", "G:\\KADRY\\", 1, "F:\\ZELVO", "G:\\KADRY"},
        {"F:\\ZEL VO", "G:\\A\\B", 1, "F:\\ZEL", "G:\\A\\B"},
        {"", "G:\\KADRY", 0, "", "G:\\KADRY"},
        {"  F:\\X", "", 1, "", ""},  // set, but the text ends at its first blank
    };
    for (const auto& c : cases) {
        put("PATHS.DBF", build_dbf(paths_table("1999", c.server, c.personnel)));
        // An old text is put in first, so that an empty expected path proves it was overwritten
        // and not merely left empty.
        std::strcpy(install_state.server_path, "old");
        EXPECT_EQ(read_network_settings("paths.dbf"), c.result) << c.server;
        EXPECT_STREQ(install_state.server_path, c.server_path);
        EXPECT_STREQ(install_state.personnel_path, c.personnel_path);
        // The shared table state must be back at 0 after each read, whatever the row held.
        EXPECT_EQ(dbf_table.state, 0);
    }
}

TEST_F(SettingsTest, BackslashEndingAFullFieldStays) {
    TestTable t = paths_table("1999", "", "");
    // The text `F:\ZELVO\` is exactly 9 characters and fills the field, with no blank behind it.
    // The backslash is dropped only where a blank ends the text, so here it is kept, unlike in the
    // 119-wide field.
    t.fields[1].length = 9;
    t.rows[2][1] = "F:\\ZELVO\\";
    put("PATHS.DBF", build_dbf(t));
    EXPECT_EQ(read_network_settings("paths.dbf"), 1);
    EXPECT_STREQ(install_state.server_path, "F:\\ZELVO\\");
}

TEST_F(SettingsTest, MissingRowsAndTablesLeaveTheTextsAlone) {
    std::strcpy(install_state.server_path, "A:\\OLD");
    std::strcpy(install_state.personnel_path, "B:\\OLD");
    // No table exists yet at this point; the second call below finds a table without the two rows.
    // Both give 0 and leave the old paths, whereas a row that exists but is empty clears its path.
    EXPECT_EQ(read_network_settings("paths.dbf"), 0);
    TestTable t = paths_table("1999", "", "");
    t.rows.resize(2);
    put("PATHS.DBF", build_dbf(t));
    EXPECT_EQ(read_network_settings("paths.dbf"), 0);
    EXPECT_STREQ(install_state.server_path, "A:\\OLD");
    EXPECT_STREQ(install_state.personnel_path, "B:\\OLD");
    // Clearing a table that does not exist must simply return.
    clear_network_settings("nothere.dbf");
}

TEST_F(SettingsTest, WideValueFieldIsReadWithoutOverflow) {
    TestTable t = paths_table("1999", "", "");
    t.fields[1].length = 400;
    // The first blank comes after 200 characters, beyond the 119 that a path may take, so the
    // limit cuts the text before the blank does. The personnel text has no blank before its end:
    // `P:\` and 116 more characters make up the same 119.
    t.rows[2][1] = std::string(200, 'S') + " tail";
    t.rows[3][1] = "P:\\" + std::string(300, 'P');
    put("PATHS.DBF", build_dbf(t));
    EXPECT_EQ(read_network_settings("paths.dbf"), 1);
    EXPECT_EQ(std::string(install_state.server_path), std::string(119, 'S'));
    EXPECT_EQ(std::string(install_state.personnel_path), "P:\\" + std::string(116, 'P'));
}

TEST_F(SettingsTest, ClearBlanksBothValuesAndKeepsTheHeader) {
    TestTable t = paths_table("1999", "F:\\ZELVO", "G:\\KADRY");
    // The table is written without its closing 0x1A byte. Clearing adds it, which is why the file
    // grows by exactly one byte below.
    t.end_marker = false;
    put("PATHS.DBF", build_dbf(t));
    std::string before = get("PATHS.DBF");
    clear_network_settings("paths.dbf");
    std::string after = get("PATHS.DBF");
    ASSERT_EQ(after.size(), before.size() + 1);
    // The first 32 bytes are the file header with its date of last change and record count;
    // clearing must not touch them.
    EXPECT_EQ(after.substr(0, 32), before.substr(0, 32));
    EXPECT_EQ(after.back(), '\x1A');
    // The rows are still found by their names; only the values have turned to 119 blanks.
    EXPECT_EQ(lookup("paths.dbf", padded("ДИСК СЕРВЕРА"_866, 20)), std::string(119, ' '));
    EXPECT_EQ(lookup("paths.dbf", padded("ПУТЬ К ЗЕЛВО-КАДРАМ"_866, 20)), std::string(119, ' '));
    EXPECT_EQ(lookup("paths.dbf", year_key), padded("1999", 119));
    EXPECT_EQ(read_network_settings("paths.dbf"), 0);
}

TEST_F(SettingsTest, PeerTableWithOneLetterFieldNamesIsRead) {
    SKIP_WITHOUT_PYTHON_DBF();
    PythonResult made = run_python(
        "import dbf\n"
        "t = dbf.Table('paths.dbf', 'N C(20); V C(119)', dbf_type='db3', codepage='cp866')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('ТЕКУЩИЙ ГОД', '1999'))\n"
        "t.append(('ТЕКУЩИЙ МЕСЯЦ РАБОТЫ', '11'))\n"
        "t.close()\n",
        root_);
    ASSERT_EQ(made.status, 0) << made.err;
    // In a child: a setting that cannot be had would end the run.
    EXPECT_EXIT(
        {
            kbd_use_script({KEY_ENTER});
            int year = read_setting_number("paths.dbf", year_key.c_str(), 1, 2);
            int month = read_setting_number("paths.dbf", month_key.c_str(), 1, 2);
            std::fprintf(stderr, "year %d month %d\n", year, month);
            std::exit(7);
        },
        ::testing::ExitedWithCode(7), "year 1999 month 11");
    // The table is read in this process too, now by its second field, and the name comes back
    // padded to its full 20 characters.
    EXPECT_EQ(lookup("paths.dbf", padded("1999", 119), 2, 1), year_key);
}

TEST_F(SettingsTest, PeerTableIsRead) {
    SKIP_WITHOUT_PYTHON_DBF();
    PythonResult made = run_python(
        "import dbf\n"
        "t = dbf.Table('paths.dbf', 'NAME C(20); VALUE C(119)', dbf_type='db3', codepage='cp866')\n"
        "t.open(dbf.READ_WRITE)\n"
        "for row in [('ТЕКУЩИЙ ГОД', '1999'), ('ТЕКУЩИЙ МЕСЯЦ РАБОТЫ', '11'),\n"
        "            ('ДИСК СЕРВЕРА', 'F:\\\\ZELVO\\\\'), ('ПУТЬ К ЗЕЛВО-КАДРАМ', 'F:\\\\KADRY 2')]:\n"
        "    t.append(row)\n"
        "t.close()\n",
        root_);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(read_setting_number("paths.dbf", year_key.c_str(), 1, 2), 1999);
    EXPECT_EQ(read_setting_number("paths.dbf", month_key.c_str(), 1, 2), 11);
    EXPECT_EQ(read_network_settings("paths.dbf"), 1);
    EXPECT_STREQ(install_state.server_path, "F:\\ZELVO");
    // `F:\KADRY 2` is cut at its blank, also in a table another program has written.
    EXPECT_STREQ(install_state.personnel_path, "F:\\KADRY");

    clear_network_settings("paths.dbf");
    // The cleared table is read back by an independent reader, which must still find all four
    // records and the two untouched values. It strips trailing blanks, so the cleared fields
    // arrive as empty strings.
    PythonResult read = run_python(
        "import dbfread\n"
        "t = dbfread.DBF('paths.dbf', encoding='cp866')\n"
        "print(len(t), [r['VALUE'] for r in t])\n",
        root_);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out, "4 ['1999', '11', '', '']\n");
}

}  // namespace

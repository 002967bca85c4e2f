// The dbf_* table layer: open and its refusals, the descriptor list, find,
// read, write, extend, the end marker, and tables whose numbers lie.
#include <gtest/gtest.h>

#include <cstring>

#include "dbf/dbf_table.h"
#include "dos/dos.h"
#include "tests/support/dbf_tables.h"
#include "tests/support/run_program.h"
#include "text/cp866.h"

namespace {

// Many sizes below rest on this table: the header is 32 + 2 * 32 + 1 = 97 bytes, a record is 1 +
// 20 + 30 = 51, and with the end marker the file has 251. The second name is a prefix of the
// third, which the searches use.
TestTable settings_table() {
    TestTable t;
    t.fields = {{"NAME", 'C', 20}, {"VALUE", 'C', 30}};
    t.rows = {{"ТЕКУЩИЙ ГОД"_866, "1999"},
              {"ДИСК СЕРВЕРА"_866, "F:\\ZELVO\\"},
              {"ДИСК СЕРВЕРА 2"_866, "G:\\"}};
    return t;
}

// A failed read becomes a text with the error number in it, so a comparison that goes wrong also
// shows why. The 1024 bytes hold the widest field read through it, 300 characters and the NUL.
std::string read_field(uint32_t record, uint16_t field) {
    char out[1024];
    if (dbf_read_text(record, field, out, sizeof out) != 0) return "<fail " + std::to_string(dbf_table.last_error) + ">";
    return out;
}

class DbfTableTest : public DbfDriveTest {};

TEST_F(DbfTableTest, OpenLoadsTheDescriptorsWithTheirOffsets) {
    TestTable t;
    // Offsets count from the start of the record, whose first byte is the deletion flag: 1, 1 + 20
    // = 21, 21 + 12 = 33, 33 + 300 = 333. A length of 300 is more than one byte can hold, yet it
    // has to come back whole, with decimals 0.
    t.fields = {{"NAME", 'C', 20}, {"AMOUNT", 'N', 12, 2}, {"NOTE", 'C', 300}, {"FLAG", 'L', 1}};
    t.rows = {{"a", "12.50", std::string(299, 'x') + "y", "T"}};
    put("T.DBF", build_dbf(t));
    ASSERT_EQ(dbf_open("t.dbf"), 0);  // names are case-blind
    EXPECT_EQ(dbf_table.last_error, 0);
    ASSERT_EQ(dbf_table.field_count, 4);
    struct { const char* name; char type; unsigned length, decimals, offset; } want[] = {
        {"NAME", 'C', 20, 0, 1}, {"AMOUNT", 'N', 12, 2, 21}, {"NOTE", 'C', 300, 0, 33}, {"FLAG", 'L', 1, 0, 333}};
    for (int i = 0; i < 4; ++i) {
        const DbfField& f = dbf_table.field_table[i];
        EXPECT_STREQ(f.name, want[i].name);
        EXPECT_EQ(f.type, want[i].type);
        EXPECT_EQ(f.length, want[i].length) << f.name;
        EXPECT_EQ(f.decimals, want[i].decimals) << f.name;
        EXPECT_EQ(f.offset, want[i].offset) << f.name;
    }
    // The y is the last of the 300 characters, so a read that stopped early would lose it.
    EXPECT_EQ(read_field(1, 3), std::string(299, 'x') + "y");
    EXPECT_EQ(read_field(1, 4), "T");
}

TEST_F(DbfTableTest, OpenRefusals) {
    TestTable memo = settings_table();
    memo.version = 0x83;
    put("MEMO.DBF", build_dbf(memo));
    TestTable none = settings_table();
    // A table without a single field is refused, not opened empty.
    none.fields.clear();
    none.rows.clear();
    put("NONE.DBF", build_dbf(none));
    // One byte short of the fixed 32-byte part of the header.
    put("SHORT.DBF", build_dbf(settings_table()).substr(0, 31));
    TestTable negative = settings_table();
    negative.fields[1] = {"VALUE", 'N', 0x90};  // a numeric length byte above 127
    put("NEG.DBF", build_dbf(negative));
    put("RO.DBF", build_dbf(settings_table()));
    // A file that cannot be written is refused at opening, with the same reason as a missing one.
    make_read_only("RO.DBF");

    struct { const char* file; uint16_t reason; } cases[] = {
        {"MEMO.DBF", DBF_E_MEMO}, {"NONE.DBF", DBF_E_IO},  {"SHORT.DBF", DBF_E_IO},
        {"NEG.DBF", DBF_E_IO},    {"RO.DBF", DBF_E_OPEN},  {"MISSING.DBF", DBF_E_OPEN},
    };
    for (const auto& c : cases) {
        // An empty text stands for the file that does not exist, so the comparison at the end
        // passes it over.
        std::string before = host_file_exists(host(c.file)) ? get(c.file) : "";
        EXPECT_EQ(dbf_open(c.file), -1) << c.file;
        EXPECT_EQ(dbf_table.last_error, c.reason) << c.file;
        EXPECT_EQ(dbf_table.state, 0) << c.file;
        // After a refusal the layer counts as closed. This call replaces last_error, which is why
        // the reason for the refusal is checked before it.
        EXPECT_EQ(dbf_check_position(1, 1), -1);
        EXPECT_EQ(dbf_table.last_error, DBF_E_CLOSED);
        if (!before.empty()) {
            EXPECT_EQ(get(c.file), before) << c.file << " was changed";
        }
    }
}

TEST_F(DbfTableTest, OtherVersionBytesAreKept) {
    TestTable t = settings_table();
    t.version = 0x30;
    put("V.DBF", build_dbf(t));
    ASSERT_EQ(dbf_open("V.DBF"), 0);
    // Record 5 of a table with three makes the file grow and its header change, and the version
    // byte has to come through that as it was.
    ASSERT_EQ(dbf_write_text(5, 2, "x"), 0);
    dbf_close();
    EXPECT_EQ(static_cast<unsigned char>(get("V.DBF")[0]), 0x30);
}

TEST_F(DbfTableTest, OnlyOneTableAtATime) {
    put("A.DBF", build_dbf(settings_table()));
    ASSERT_EQ(dbf_open("A.DBF"), 0);
    // There is one global dbf_table, so even the same file is refused while it is open, and the
    // refusal leaves the open table usable.
    EXPECT_EQ(dbf_open("A.DBF"), -1);
    EXPECT_EQ(dbf_table.last_error, DBF_E_BUSY);
    EXPECT_EQ(read_field(1, 2), padded("1999", 30));  // the first stays open
    dbf_close();
    EXPECT_EQ(dbf_table.state, 0);
    dbf_close();  // nothing open: nothing happens
    EXPECT_EQ(dbf_open("A.DBF"), 0);
}

// Each row: the slot after two good descriptors, and whether it ends the
// list.
TEST_F(DbfTableTest, DescriptorListEndRule) {
    // Each slot is 32 bytes, the size of a descriptor, for example 1 + 10 + 1 + 20 for the
    // one-letter name.
    struct { const char* what; std::string slot; bool ends; } cases[] = {
        {"terminator in byte 0", std::string("\x0D") + std::string(31, 'A'), true},
        {"NUL second byte", std::string("X") + std::string(31, '\0'), true},
        // A one-letter name ends the list as well, since the rule looks at
        // the second byte alone: kept, so that the installer sees the fields
        // the package's tables have always been read with.
        {"one-letter name", std::string("N") + std::string(10, '\0') + "N" + std::string(20, '\0'), true},
        {"blank second byte", std::string("X ") + std::string(30, 'A'), true},
        {"star second byte", std::string("X*") + std::string(30, 'A'), true},
        {"a name", std::string("XY") + std::string(9, '\0') + "C" + std::string(20, '\0'), false},
    };
    for (const auto& c : cases) {
        TestTable t;
        t.fields = {{"ONE", 'C', 2}, {"TWO", 'C', 3}};
        // Without the builder's terminator the list ends at 32 + 2 * 32 = 96, which is where the
        // slot goes in.
        t.terminator = false;
        std::string image = build_dbf(t);
        image.insert(32 + 64, c.slot);
        // A terminator right after the slot, at 128, so that a slot taken as a field is the last
        // one and the count is 3, not more.
        image.insert(32 + 96, std::string("\x0D"));
        put("E.DBF", image);
        ASSERT_EQ(dbf_open("E.DBF"), 0) << c.what;
        EXPECT_EQ(dbf_table.field_count, c.ends ? 2 : 3) << c.what;
        dbf_close();
    }
}

TEST_F(DbfTableTest, EndOfFileEndsTheDescriptorList) {
    TestTable t;
    t.fields = {{"ONE", 'C', 2}, {"TWO", 'C', 3}};
    t.terminator = false;
    t.end_marker = false;
    // The image stops right after the second descriptor, so these 4 bytes are all that is left of
    // a third. Opening succeeds with the whole descriptors and leaves the fragment out.
    std::string image = build_dbf(t) + "ABCD";  // a slot cut short
    put("E.DBF", image);
    ASSERT_EQ(dbf_open("E.DBF"), 0);
    EXPECT_EQ(dbf_table.field_count, 2);
}

TEST_F(DbfTableTest, FindMatchesPrefixesFromTheFirstRecord) {
    TestTable t = settings_table();
    // A second record with the same name, at number 4: the search has to stop at record 2, which
    // the flags below mark as deleted.
    t.rows.push_back({"ДИСК СЕРВЕРА"_866, "H:\\"});
    t.flags = {' ', '*'};  // deleted records are searched like the others
    put("P.DBF", build_dbf(t));
    ASSERT_EQ(dbf_open("P.DBF"), 0);
    // The key is compared with the start of the blank-padded field. "ДИСК СЕРВЕРА" therefore also
    // fits records 3 and 4, but 2 comes first. An empty key fits the first record, and 21
    // characters cannot fit a field of 20.
    struct { std::string key; uint32_t record; } cases[] = {
        {"ДИСК СЕРВЕРА"_866, 2},
        {"ДИСК СЕРВЕРА 2"_866, 3},
        {"ТЕКУЩИЙ"_866, 1},
        {"", 1},
        {"текущий"_866, 0},                       // case counts
        {padded("ТЕКУЩИЙ ГОД"_866, 20), 1},      // the whole field
        {padded("ТЕКУЩИЙ ГОД"_866, 21), 0},      // longer than the field
        {"ДИСК СЕРВЕРА 3"_866, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dbf_find_text(1, c.key.c_str()), c.record) << cp866_to_utf8(c.key);
        // The last search is remembered, field and key, whether or not it found a record.
        EXPECT_EQ(dbf_table.search_field, 1);
        EXPECT_STREQ(dbf_table.search_key, c.key.c_str());
    }
    EXPECT_EQ(dbf_find_text(2, "G:"), 3u);
    // The table has two fields. A bad field number answers 0 just as a failed search does, and
    // last_error tells the two apart.
    EXPECT_EQ(dbf_find_text(3, "G:"), 0u);
    EXPECT_EQ(dbf_table.last_error, DBF_E_FIELD);
}

TEST_F(DbfTableTest, FindInAnEmptyTableAnswersZero) {
    TestTable t = settings_table();
    t.rows.clear();
    put("E.DBF", build_dbf(t));
    ASSERT_EQ(dbf_open("E.DBF"), 0);
    // An empty key fits any record, but here there is none to fit, so the answer is 0 with a
    // record error.
    EXPECT_EQ(dbf_find_text(1, ""), 0u);
    EXPECT_EQ(dbf_table.last_error, DBF_E_RECORD);
}

TEST_F(DbfTableTest, ReadChecksRecordFieldAndBuffer) {
    put("P.DBF", build_dbf(settings_table()));
    char out[64];
    EXPECT_EQ(dbf_read_text(1, 1, out, sizeof out), -1);
    EXPECT_EQ(dbf_table.last_error, DBF_E_CLOSED);
    ASSERT_EQ(dbf_open("P.DBF"), 0);
    EXPECT_EQ(read_field(2, 2), padded("F:\\ZELVO\\", 30));
    EXPECT_EQ(read_field(3, 1), padded("ДИСК СЕРВЕРА 2"_866, 20));
    // A field of 30 needs room for 31 with the NUL, so a size of 30 is too small. The last case
    // has both numbers wrong and reports the record, which shows that the record is checked before
    // the field.
    struct { uint32_t record; uint16_t field; uint32_t size; uint16_t reason; } cases[] = {
        {0, 1, 64, DBF_E_RECORD}, {4, 1, 64, DBF_E_RECORD}, {1, 0, 64, DBF_E_FIELD},
        {1, 3, 64, DBF_E_FIELD},  {1, 2, 30, DBF_E_TOO_WIDE}, {4, 3, 64, DBF_E_RECORD},
    };
    for (const auto& c : cases) {
        // Marks the buffer, so that a refused read can be seen to have left its start alone.
        std::memset(out, '#', sizeof out);
        EXPECT_EQ(dbf_read_text(c.record, c.field, out, c.size), -1);
        EXPECT_EQ(dbf_table.last_error, c.reason) << c.record << "/" << c.field;
        EXPECT_EQ(out[0], '#');
    }
    // Exactly 30 characters and the NUL. Success also clears the error left by the refusals above.
    EXPECT_EQ(dbf_read_text(1, 2, out, 31), 0);
    EXPECT_EQ(dbf_table.last_error, 0);
}

TEST_F(DbfTableTest, WriteInPlacePadsAndCutsAndLeavesTheHeader) {
    put("P.DBF", build_dbf(settings_table()));
    std::string before = get("P.DBF");
    ASSERT_EQ(dbf_open("P.DBF"), 0);
    // An empty text blanks the field over its whole width.
    EXPECT_EQ(dbf_write_text(2, 2, ""), 0);
    EXPECT_EQ(read_field(2, 2), std::string(30, ' '));
    const char* long_text = "0123456789012345678901234567890123456789";
    // Of the 40 characters the field takes 20, and the rest must not run on into the next field.
    EXPECT_EQ(dbf_write_text(1, 1, long_text), 0);
    EXPECT_STREQ(long_text, "0123456789012345678901234567890123456789");  // the caller's text stays
    EXPECT_EQ(read_field(1, 1), "01234567890123456789");
    EXPECT_EQ(read_field(1, 2), padded("1999", 30));  // the next field is untouched
    EXPECT_EQ(dbf_write_text(3, 2, "Ж"_866), 0);
    EXPECT_EQ(dbf_write_text(1, 3, "x"), -1);
    EXPECT_EQ(dbf_table.last_error, DBF_E_FIELD);
    dbf_close();
    std::string after = get("P.DBF");
    ASSERT_EQ(after.size(), before.size());
    // These 97 bytes are the whole header: a write to an existing record changes neither the count
    // nor the date.
    EXPECT_EQ(after.substr(0, 32 + 64 + 1), before.substr(0, 32 + 64 + 1));  // header, date included
    EXPECT_EQ(after.back(), '\x1A');
}

TEST_F(DbfTableTest, WritingPastTheCountAppendsBlankRecords) {
    TestTable t = settings_table();
    put("P.DBF", build_dbf(t));
    std::string before = get("P.DBF");
    ASSERT_EQ(dbf_open("P.DBF"), 0);
    // The table has three records, so records 4 and 5 are added blank before the text goes into
    // the fifth.
    EXPECT_EQ(dbf_write_text(5, 2, "NEW"), 0);
    EXPECT_EQ(dbf_record_count(), 5u);
    EXPECT_EQ(read_field(4, 1), std::string(20, ' '));
    EXPECT_EQ(read_field(4, 2), std::string(30, ' '));
    EXPECT_EQ(read_field(5, 2), padded("NEW", 30));
    dbf_close();

    std::string after = get("P.DBF");
    std::size_t header = 32 + 64 + 1, record = 51;
    // 97 + 5 * 51 + 1 = 353 bytes.
    ASSERT_EQ(after.size(), header + 5 * record + 1);
    EXPECT_EQ(table_u32(after, 4), 5u);
    EXPECT_EQ(static_cast<unsigned char>(after[1]), 124);  // 2024, from the DOS clock
    EXPECT_EQ(after[2], 3);
    EXPECT_EQ(after[3], 5);
    EXPECT_EQ(after.substr(header, 3 * record), before.substr(header, 3 * record));
    EXPECT_EQ(after.substr(header + 3 * record, record), std::string(record, ' '));  // flag blank too
    EXPECT_EQ(after.back(), '\x1A');
    EXPECT_EQ(after.substr(12, 20), before.substr(12, 20));  // reserved bytes kept
}

TEST_F(DbfTableTest, ExtendOnlyGrows) {
    put("P.DBF", build_dbf(settings_table()));
    ASSERT_EQ(dbf_open("P.DBF"), 0);
    // A number below the count is accepted and changes nothing. The return value is the number
    // asked for, 2, and not the count, which stays 3.
    EXPECT_EQ(dbf_extend(2), 2);
    EXPECT_EQ(dbf_extend(3), 3);
    EXPECT_EQ(dbf_record_count(), 3u);
    EXPECT_EQ(dbf_extend(4), 4);
    EXPECT_EQ(dbf_record_count(), 4u);
    dbf_close();
    EXPECT_EQ(get("P.DBF").size(), 97u + 4 * 51 + 1);
}

TEST_F(DbfTableTest, CloseWritesTheEndMarkerEveryTime) {
    TestTable with = settings_table();
    put("WITH.DBF", build_dbf(with));
    TestTable without = settings_table();
    without.end_marker = false;
    put("WITHOUT.DBF", build_dbf(without));
    // The seven letters start exactly where the records end, in the place of the end marker.
    put("TRAIL.DBF", build_dbf(without) + "garbage");

    std::string image = build_dbf(with);
    ASSERT_EQ(dbf_open("WITH.DBF"), 0);
    EXPECT_NE(dbf_find_text(1, "ДИСК"_866), 0u);
    dbf_close();
    // Opening, searching and closing rewrite the marker with the same value, so the file comes
    // back byte for byte, header date included.
    EXPECT_EQ(get("WITH.DBF"), image);

    ASSERT_EQ(dbf_open("WITHOUT.DBF"), 0);
    dbf_close();
    EXPECT_EQ(get("WITHOUT.DBF"), image);

    ASSERT_EQ(dbf_open("TRAIL.DBF"), 0);
    dbf_close();
    // The marker lands on the g, and what lies behind it stays: closing does not shorten the file.
    EXPECT_EQ(get("TRAIL.DBF"), image + "arbage");
}

TEST_F(DbfTableTest, TouchHeaderTakesTheDosDate) {
    put("P.DBF", build_dbf(settings_table()));
    EXPECT_EQ(dbf_touch_header(), -1);
    EXPECT_EQ(dbf_table.last_error, DBF_E_CLOSED);
    ASSERT_EQ(dbf_open("P.DBF"), 0);
    EXPECT_EQ(dbf_touch_header(), 0);
    dbf_close();
    std::string after = get("P.DBF");
    // 0x7C is 124, the years since 1900, followed by month 3 and day 5, in bytes 1 to 3 of the
    // header.
    EXPECT_EQ(std::string(after.data() + 1, 3), std::string("\x7C\x03\x05"));
}

// Tables whose numbers lie: nothing outside the file is read or written,
// no search runs away, and the file keeps its size.
TEST_F(DbfTableTest, LyingTablesFailInsideTheFile) {
    TestTable count = settings_table();
    // A million records are claimed and three are there, so a record number within the count can
    // still lie past the end of the file.
    count.record_count = 1000000;
    TestTable huge = settings_table();
    huge.record_count = 0xFFFFFFFF;
    // With a length of 0 the records take no room, so the size of the file alone puts no bound on
    // a search through 0xFFFFFFFF of them.
    huge.record_length = 0;
    TestTable narrow = settings_table();
    // The second field takes bytes 21 to 50 of a record that is said to have 30.
    narrow.record_length = 30;  // the second field reaches past the record
    TestTable header = settings_table();
    // Puts the first record at byte 65535 of a file with 251.
    header.header_length = 0xFFFF;
    TestTable cut = settings_table();
    std::string cut_image = build_dbf(cut);
    // Leaves 231 bytes. Record 3 starts at 199, its first field ends at 219 and its second would
    // end at 249, so the first can still be read and the second cannot.
    cut_image.resize(cut_image.size() - 20);

    struct { const char* file; std::string image; } cases[] = {
        {"COUNT.DBF", build_dbf(count)}, {"HUGE.DBF", build_dbf(huge)}, {"NARROW.DBF", build_dbf(narrow)},
        {"HEADER.DBF", build_dbf(header)}, {"CUT.DBF", cut_image},
    };
    for (const auto& c : cases) {
        put(c.file, c.image);
        ASSERT_EQ(dbf_open(c.file), 0) << c.file;
        EXPECT_EQ(dbf_find_text(2, "no such value"), 0u) << c.file;
        char out[64];
        EXPECT_EQ(dbf_read_text(1000, 2, out, sizeof out), -1) << c.file;
        EXPECT_EQ(dbf_write_text(1000, 2, "x"), -1) << c.file;
        // One past the count normally adds a record. Here it has to fail, and the size checked
        // after closing shows that the failed attempt did not make the file longer.
        EXPECT_EQ(dbf_write_text(dbf_record_count() + 1, 2, "x"), -1) << c.file;
        dbf_close();
        EXPECT_EQ(get(c.file).size(), c.image.size()) << c.file;
    }
    // The records the cut table still holds are read.
    ASSERT_EQ(dbf_open("CUT.DBF"), 0);
    EXPECT_EQ(read_field(2, 2), padded("F:\\ZELVO\\", 30));
    EXPECT_EQ(read_field(3, 1), padded("ДИСК СЕРВЕРА 2"_866, 20));
    // The error number is part of the text that read_field makes of a failed read.
    EXPECT_EQ(read_field(3, 2), "<fail 4>");
}

TEST_F(DbfTableTest, OverlongDescriptorListIsCutAt65535) {
    TestTable t;
    t.terminator = false;
    t.end_marker = false;
    std::string image = build_dbf(t);
    // A descriptor of 32 bytes: the name AB padded to 11, the type C, four zeros, a length of 1
    // and 15 zeros more.
    std::string slot = std::string("AB") + std::string(9, '\0') + "C" + std::string(4, '\0') + "\x01" +
                       std::string(15, '\0');
    for (int i = 0; i < 70000; ++i) image += slot;
    put("MANY.DBF", image);
    ASSERT_EQ(dbf_open("MANY.DBF"), 0);
    // Field numbers have 16 bits, so of the 70000 descriptors the first 65535 count, and opening
    // still succeeds.
    EXPECT_EQ(dbf_table.field_count, 65535);
    // The highest field number has to be usable in a search. The table has no records, so nothing
    // is found.
    EXPECT_EQ(dbf_find_text(65535, "x"), 0u);
}

TEST_F(DbfTableTest, PeerReadsWhatWeAppended) {
    SKIP_WITHOUT_PYTHON_DBF();
    PythonResult made = run_python(
        "import dbf\n"
        "t = dbf.Table('paths.dbf', 'NAME C(20); VALUE C(119)', dbf_type='db3', codepage='cp866')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('ТЕКУЩИЙ ГОД', '1999'))\n"
        "t.close()\n",
        root_);
    ASSERT_EQ(made.status, 0) << made.err;
    // The peer wrote the name in small letters, and the open finds it regardless of case.
    ASSERT_EQ(dbf_open("PATHS.DBF"), 0);
    // The peer's table has one record, so this adds the second, left blank, and the third. The
    // next write finds record 3 already there.
    ASSERT_EQ(dbf_write_text(3, 1, "ДИСК СЕРВЕРА"_866), 0);
    ASSERT_EQ(dbf_write_text(3, 2, "F:\\ZELVO"), 0);
    dbf_close();

    std::string image = get("paths.dbf");
    // The end is worked out from the lengths in the peer's own header, at bytes 8 and 10, so the
    // check does not depend on how long a header that library writes.
    std::size_t end = table_u16(image, 8) + 3 * table_u16(image, 10);
    ASSERT_EQ(image.size(), end + 1);
    EXPECT_EQ(image[end], '\x1A');
    // A different library reads the table back, so the result does not rest on the writer's view
    // of the format. It drops the padding, and the blank record shows as two empty texts.
    PythonResult read = run_python(
        "import dbfread\n"
        "t = dbfread.DBF('paths.dbf', encoding='cp866')\n"
        "print(t.header.numrecords, t.header.year, t.header.month, t.header.day)\n"
        "for r in t: print(repr(r['NAME']), repr(r['VALUE']))\n",
        root_);
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_EQ(read.out,
              "3 124 3 5\n"
              "'ТЕКУЩИЙ ГОД' '1999'\n"
              "'' ''\n"
              "'ДИСК СЕРВЕРА' 'F:\\\\ZELVO'\n");
}

}  // namespace

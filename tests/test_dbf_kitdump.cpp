// kitdump --table and --version, run as the real program on tables that
// python3-dbf and our own builder wrote, plain and scrambled.
#include <gtest/gtest.h>

#include "tests/support/dbf_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/scrambled.h"
#include "text/cp866.h"

namespace {

// Each test has a directory of its own, which is also the program's working directory, so files
// the program leaves there can be looked for and vanish with it.
class KitdumpTableTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = make_temp_dir("kitdump_dbf"); }
    void TearDown() override { remove_tree_host(dir_); }
    // Returns the full path, ready to be given to the program as an argument.
    std::string put(const std::string& name, const std::string& bytes) {
        write_host_file(dir_ + "/" + name, bytes);
        return dir_ + "/" + name;
    }
    ProgramResult kitdump(const std::vector<std::string>& args) { return run_program(kitdump_binary(), args, dir_); }
    std::string dir_;
};

// Two products, the first record deleted, dated 2024-03-05.
TestTable kitdump_table() {
    // The blanks are deliberate: those after a value are dropped in the dump and those before it
    // stay, as in "  2.50".
    TestTable t = product_table_of({{"2  ", "Кадры"_866, "1.00", "9.1"}, {"17 ", "Зарплата"_866, "  2.50", "9.6"}});
    // The year is stored as an offset from 1900, so 124 is 2024.
    t.year = 124;
    t.month = 3;
    t.day = 5;
    // One flag for each record: a star marks a deleted one, a blank a live one.
    t.flags = {'*', ' '};
    return t;
}

// The header is 32 + 4 * 32 + 1 = 161 bytes, and a record is 1 + 3 + 20 + 8 + 5 = 37, the first
// byte being the deletion flag.
const char* product_dump =
    "version 0x03\n"
    "date 2024-03-05\n"
    "records 2\n"
    "header length 161\n"
    "record length 37\n"
    "field 1 CODE C 3 0\n"
    "field 2 NAME C 20 0\n"
    "field 3 SUM N 8 2\n"
    "field 4 VERS C 5 0\n"
    "record 1 [*] 2|Кадры|1.00|9.1\n"
    "record 2 [ ] 17|Зарплата|  2.50|9.6\n";

TEST_F(KitdumpTableTest, TablePlainAndScrambled) {
    std::string plain = put("stand.dbf", build_dbf(kitdump_table()));
    std::string mixed = put("STAND2.DBF", scrambled(build_dbf(kitdump_table())));
    // The scrambled table has to give the same dump, byte for byte, as the plain one.
    for (const std::string& file : {plain, mixed}) {
        std::string before = read_host_file(file);
        ProgramResult r = kitdump({"--table", file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, product_dump);
        EXPECT_EQ(read_host_file(file), before) << "kitdump changed the table it showed";
    }
}

TEST_F(KitdumpTableTest, VersionOfARow) {
    std::string plain = put("stand.dbf", build_dbf(kitdump_table()));
    std::string mixed = put("STAND2.DBF", scrambled(build_dbf(kitdump_table())));
    // The row is normalised as the control file's row code is: two
    // characters and a blank.
    struct { std::string file, row, out; } cases[] = {
        {plain, "17 ", "96\n"}, {mixed, "17 ", "96\n"}, {plain, "2  ", "91\n"}, {plain, "2", "91\n"},
        {plain, "17", "96\n"},  {mixed, "17", "96\n"},  {plain, "5", "-1\n"},   {dir_ + "/none.dbf", "17 ", "63\n"},
    };
    for (const auto& c : cases) {
        ProgramResult r = kitdump({"--version", c.file, c.row});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.out) << c.file << " '" << c.row << "'";
    }
    // Looking up a version may leave no such file in the working directory. Both spellings are
    // tried, since host file names may be case-sensitive.
    EXPECT_FALSE(host_file_exists(dir_ + "/vers.cdx"));
    EXPECT_FALSE(host_file_exists(dir_ + "/VERS.CDX"));
    // A row no control file could hold is a wrong call.
    ProgramResult r = kitdump({"--version", plain, "17   "});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("at most 4 characters"), std::string::npos) << r.err;
}

TEST_F(KitdumpTableTest, RefusedTablesSayWhy) {
    TestTable memo = kitdump_table();
    memo.version = 0x83;
    TestTable cut = kitdump_table();
    std::string cut_image = build_dbf(cut);
    // The image is 161 + 2 * 37 + 1 = 236 bytes, cut to 226. Record 2 starts at 198 and its third
    // field takes 222 to 229, so the cut falls inside that field, the one the message has to name.
    cut_image.resize(cut_image.size() - 10);
    TestTable hostile = kitdump_table();
    hostile.rows[1][1] = "\x1B[2J";
    struct { std::string file; std::string err; int status; } cases[] = {
        {put("memo.dbf", build_dbf(memo)), "version byte 0x83", 1},
        {put("junk.dbf", "0123456789"), "damaged table", 1},
        {dir_ + "/none.dbf", "cannot be read", 1},
        {put("cut.dbf", cut_image), "record 2 field 3: damaged table", 1},
    };
    for (const auto& c : cases) {
        ProgramResult r = kitdump({"--table", c.file});
        EXPECT_EQ(r.status, c.status) << c.file;
        EXPECT_NE(r.err.find(c.file + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // One newline means that the whole reason stands on a single line.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    // A wrong number of arguments ends with status 2, while a table that cannot be shown ends with
    // 1.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--table"}, {"--table", "a", "b"}, {"--version", "a"}}) {
        ProgramResult usage = kitdump(args);
        EXPECT_EQ(usage.status, 2) << args.size();
        EXPECT_NE(usage.err.find("(see kitdump --help)\n"), std::string::npos) << usage.err;
    }
    // Control bytes reach the terminal as glyphs, never as themselves.
    ProgramResult r = kitdump({"--table", put("esc.dbf", build_dbf(hostile))});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
    EXPECT_NE(r.out.find("←[2J"), std::string::npos) << r.out;
}

TEST_F(KitdumpTableTest, VersionOfAPeerTableWithAOneLetterFieldName) {
    SKIP_WITHOUT_PYTHON_DBF();
    PythonResult made = write_peer_product_table(dir_, "stand55b.dbf");
    ASSERT_EQ(made.status, 0) << made.err;
    ProgramResult r = kitdump({"--version", dir_ + "/stand55b.dbf", "17 "});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "96\n");
}

TEST_F(KitdumpTableTest, PeerTableIsShown) {
    SKIP_WITHOUT_PYTHON_DBF();
    // The text is unescaped twice, by C++ and by Python, so four backslashes here become one in
    // the table.
    PythonResult made = run_python(
        "import dbf, datetime\n"
        "t = dbf.Table('paths.dbf', 'NAME C(20); VALUE C(119); NUM N(4,0)', dbf_type='db3', codepage='cp866')\n"
        "t.open(dbf.READ_WRITE)\n"
        "t.append(('ТЕКУЩИЙ ГОД', '1999', 1))\n"
        "t.append(('ДИСК СЕРВЕРА', 'F:\\\\ZELVO\\\\', 22))\n"
        "dbf.delete(t[1])\n"
        "t.close()\n",
        dir_);
    ASSERT_EQ(made.status, 0) << made.err;
    ProgramResult r = kitdump({"--table", dir_ + "/paths.dbf"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The date comes from the peer library and not from the test, so it is taken from the output:
    // ten characters after "date ". The rest of the dump is fixed.
    std::string date = r.out.substr(r.out.find("date ") + 5, 10);
    // 32 + 3 * 32 + 1 = 129 and 1 + 20 + 119 + 4 = 144. The numbers stand right-aligned in their
    // four characters, and those leading blanks are shown.
    EXPECT_EQ(r.out,
              "version 0x03\n"
              "date " + date + "\n"
              "records 2\n"
              "header length 129\n"
              "record length 144\n"
              "field 1 NAME C 20 0\n"
              "field 2 VALUE C 119 0\n"
              "field 3 NUM N 4 0\n"
              "record 1 [ ] ТЕКУЩИЙ ГОД|1999|   1\n"
              "record 2 [*] ДИСК СЕРВЕРА|F:\\ZELVO\\|  22\n");
}

}  // namespace

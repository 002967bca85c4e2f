// read_installed_version on plain and scrambled product tables, its scratch
// copy, and check_installation_used on the index files of a root.
#include <gtest/gtest.h>

#include "dbf/dbf_table.h"
#include "dos/dos.h"
#include "existing/installed_version.h"
#include "run/install_state.h"
#include "tests/support/dbf_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/scrambled.h"

namespace {

// Row "2  " at 9.1, row "17 " twice: first at `version_of_17`, then 8.0.
TestTable versions_table(const std::string& version_of_17) {
    return product_table_of(
        {{"2  ", "kadry", "1.00", "9.1"}, {"17 ", "zarplata", "2.00", version_of_17}, {"17 ", "copy", "", "8.0"}});
}

class InstalledVersionTest : public DbfDriveTest {};

TEST_F(InstalledVersionTest, VersionTexts) {
    struct { std::string text; int version; } cases[] = {
        {"9.6", 96}, {"10.1", 101}, {"12.7", 127}, {"9", -1}, {"", -1}, {"96", -1},
        {"9.x", 9}, {"x.6", 0}, {"12.8", -128},  // a signed byte, as the tables' users keep it
    };
    for (const auto& c : cases) {
        put("STAND.DBF", build_dbf(versions_table(c.text)));
        EXPECT_EQ(read_installed_version("stand.dbf", "17 "), c.version) << c.text;
        put("STAND.DBF", scrambled(build_dbf(versions_table(c.text))));
        EXPECT_EQ(read_installed_version("stand.dbf", "17 "), c.version) << "scrambled " << c.text;
        EXPECT_FALSE(host_file_exists(host("VERS.CDX"))) << c.text;
    }
}

TEST_F(InstalledVersionTest, RowsAndTables) {
    put("STAND.DBF", build_dbf(versions_table("9.6")));
    EXPECT_EQ(read_installed_version("STAND.DBF", "2  "), 91);
    EXPECT_EQ(read_installed_version("stand.dbf", "17"), -1);  // the code's blanks belong to it
    EXPECT_EQ(read_installed_version("stand.dbf", "5  "), -1);
    EXPECT_EQ(read_installed_version("nothere.dbf", "17 "), 63);
    put("BROKEN.DBF", "not a table");
    EXPECT_EQ(read_installed_version("broken.dbf", "17 "), -1);
    put("EMPTY.DBF", "");
    EXPECT_EQ(read_installed_version("empty.dbf", "17 "), -1);
    // A read-only table is read: only a scratch copy is opened.
    make_read_only("STAND.DBF");
    EXPECT_EQ(read_installed_version("stand.dbf", "17 "), 96);
    EXPECT_FALSE(host_file_exists(host("VERS.CDX")));
}

// The field walk counts every descriptor, whatever its name: a one-letter
// name before the version field is a field like any other.
TEST_F(InstalledVersionTest, PeerTableWithAOneLetterFieldName) {
    SKIP_WITHOUT_PYTHON_DBF();
    PythonResult made = write_peer_product_table(root_, "stand55b.dbf");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(read_installed_version("stand55b.dbf", "17 "), 96);
    EXPECT_EQ(read_installed_version("stand55b.dbf", "2  "), 91);
    // The table layer keeps its own end of the list: the name "X" ends it.
    ASSERT_EQ(dbf_open("stand55b.dbf"), 0);
    EXPECT_EQ(dbf_table.field_count, 2);
    dbf_close();
}

TEST_F(InstalledVersionTest, OldScratchFileIsOverwrittenAndRemoved) {
    put("STAND.DBF", scrambled(build_dbf(versions_table("10.1"))));
    std::string image = get("STAND.DBF");
    put("VERS.CDX", "an old scratch file");
    EXPECT_EQ(read_installed_version("stand.dbf", "17 "), 101);
    EXPECT_FALSE(host_file_exists(host("VERS.CDX")));
    EXPECT_EQ(get("STAND.DBF"), image);
}

TEST_F(InstalledVersionTest, UnwritableScratchAnswersMinusOne) {
    put("STAND.DBF", build_dbf(versions_table("9.6")));
    put("VERS.CDX", "kept");
    make_read_only("VERS.CDX");
    EXPECT_EQ(read_installed_version("stand.dbf", "17 "), -1);
    EXPECT_EQ(get("VERS.CDX"), "kept");
}

TEST_F(InstalledVersionTest, InstallationUsedByItsIndexFiles) {
    install_state.target_drive = 2;
    ASSERT_EQ(dos_mkdir("\\ZELVO"), 0);
    ASSERT_EQ(dos_mkdir("\\ZELVO\\SUB"), 0);
    put("ZELVO/SUB/A.NTX", "x");  // only the root counts
    put("ZELVO/PATHS.DBF", "x");
    EXPECT_EQ(check_installation_used("\\ZELVO\\"), 0x10B);
    EXPECT_EQ(check_installation_used("\\NOWHERE\\"), 0);

    put("ZELVO/paths.cdx", "x");
    ASSERT_EQ(dos_chdir("\\"), 0);
    EXPECT_EQ(check_installation_used("\\ZELVO\\"), 0);
    char cwd[80];
    ASSERT_EQ(dos_getcwd(2, cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "\\ZELVO");
    EXPECT_EQ(dos_get_drive(), 2);

    remove_tree_host(host("ZELVO/paths.cdx"));
    put("ZELVO/A.NTX", "x");
    EXPECT_EQ(check_installation_used("\\ZELVO"), 0);
}

}  // namespace

// Test support for the table layer: dBASE III tables built byte by byte
// (so that a test can make them lie), a drive C: mapped onto a fresh
// temporary folder, and the Python dBASE peers run through /usr/bin/python3.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/dos_fixture.h"

struct TestField {
    std::string name;       // up to 10 characters
    char type = 'C';
    unsigned length = 10;   // 'N': bytes 16, else the word at 16-17
    unsigned decimals = 0;  // 'N' only
};

struct TestTable {
    unsigned char version = 0x03;
    unsigned char year = 99, month = 12, day = 31;  // header bytes 1-3
    std::vector<TestField> fields;
    // One row per record: the values (CP866), blank-padded to the field
    // lengths; a shorter row leaves the rest blank.
    std::vector<std::vector<std::string>> rows;
    std::vector<char> flags;      // deletion flags by row; ' ' when missing
    bool end_marker = true;       // 0x1A after the last record
    bool terminator = true;       // 0x0D after the descriptors
    long record_count = -1;       // header count; -1: rows.size()
    long header_length = -1;      // -1: 32 + 32 * fields + terminator
    long record_length = -1;      // -1: 1 + the field lengths
};

// The bytes of the table.
std::string build_dbf(const TestTable& table);

// A field value as the layer gives it: the text blank-padded to `width`.
std::string padded(const std::string& text, std::size_t width);

// Little-endian numbers inside a table image.
unsigned table_u16(const std::string& image, std::size_t at);
unsigned long table_u32(const std::string& image, std::size_t at);

// A product table as an installation keeps it: code C(3), name C(20),
// sum N(8,2) and version C(5), one record per row of those values (the
// installer reads the code and the version). A table of one record is
// longer than 172 bytes: the network mark at 169-171 lands in it.
TestTable product_table_of(const std::vector<std::vector<std::string>>& rows);
// The same as bytes, one record per (code, version), named "product".
std::string product_table(const std::vector<std::pair<std::string, std::string>>& versions);
// "paths.dbf" with the year and month of work and the two network rows.
std::string paths_table(const std::string& year, const std::string& month, const std::string& server = "",
                        const std::string& personnel = "");

// Drive C: is the fixture's tree and the current directory is its root;
// the layer's clock stands at 2024-03-05 10:00:00. put and get make and
// read files by their host names in that root.
class DbfDriveTest : public DosTree {
protected:
    void SetUp() override;
    void put(const std::string& name, const std::string& bytes) const { make_file(name, bytes); }
    std::string get(const std::string& name) const { return read_host(name); }
    void make_read_only(const std::string& name) const;
};

// Runs a Python snippet with Debian's interpreter, in `dir`. False (and a
// reason in *why) when python3-dbf or python3-dbfread cannot be imported.
bool python_dbf_available(std::string* why);
struct PythonResult {
    int status;
    std::string out, err;
};
PythonResult run_python(const std::string& script, const std::string& dir);

// A product table as python3-dbf writes it into `dir`/`file`, with a
// one-letter field name before the version field: KOD C(3), NAME C(20),
// X C(1), VERS C(5); row "2  " holds "9.1", row "17 " holds "9.6".
PythonResult write_peer_product_table(const std::string& dir, const std::string& file);

// Skips the test, with the reason, when the Python peers are not there.
#define SKIP_WITHOUT_PYTHON_DBF()                                          \
    do {                                                                   \
        std::string why_;                                                  \
        if (!python_dbf_available(&why_)) GTEST_SKIP() << why_;            \
    } while (0)

// Test support for the table layer: table images, a drive for them, and
// the Python dBASE peers.
#include "tests/support/dbf_tables.h"

#include <ctime>

#include "dbf/dbf_table.h"
#include "dos/dos.h"
#include "tests/support/local_moment.h"
#include "tests/support/run_program.h"
#include "text/cp866.h"

namespace {

// Stores the low byte first over bytes that must already exist, since indexing never grows the
// string: 0x0121 at 8 puts 0x21 at 8 and 0x01 at 9.
void put16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, std::size_t at, unsigned long v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

// Width counts bytes, so text is expected in CP866, one byte a character. Longer text is cut:
// "abcd" at width 3 gives "abc", "a" gives "a" and two blanks.
std::string padded(const std::string& text, std::size_t width) {
    std::string out = text.substr(0, width);
    out.resize(width, ' ');
    return out;
}

unsigned table_u16(const std::string& image, std::size_t at) {
    return static_cast<unsigned char>(image[at]) | static_cast<unsigned char>(image[at + 1]) << 8;
}

// Goes from the top byte down, shifting what it has each time. The cast to unsigned char keeps a
// byte above 0x7F from being sign-extended over the higher bits.
unsigned long table_u32(const std::string& image, std::size_t at) {
    unsigned long v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(image[at + i]);
    return v;
}

// Lays out the 32-byte header, one 32-byte descriptor per field, then the records. A count or
// length set to zero or more in the test table goes into the header as given, while the bytes that
// follow still come from the fields and rows; that is how an image lies about itself.
std::string build_dbf(const TestTable& t) {
    std::size_t fields = t.fields.size();
    // Starts at 1 for the deletion flag before each record; the product table comes to 1 + 3 + 20
    // + 8 + 5 = 37.
    unsigned record_length = 1;
    for (const TestField& f : t.fields) record_length += f.length;
    std::string out(32, '\0');
    out[0] = static_cast<char>(t.version);
    out[1] = static_cast<char>(t.year);
    out[2] = static_cast<char>(t.month);
    out[3] = static_cast<char>(t.day);
    put32(out, 4, t.record_count >= 0 ? static_cast<unsigned long>(t.record_count) : t.rows.size());
    // Four fields and the terminator give 32 + 128 + 1 = 161, which is also the offset of the
    // first record.
    unsigned header_length = static_cast<unsigned>(32 + 32 * fields + (t.terminator ? 1 : 0));
    put16(out, 8, t.header_length >= 0 ? static_cast<unsigned>(t.header_length) : header_length);
    put16(out, 10, t.record_length >= 0 ? static_cast<unsigned>(t.record_length) : record_length);
    for (const TestField& f : t.fields) {
        std::string d(32, '\0');
        // Copies at most 11 bytes and replaces as many, so the descriptor stays 32 bytes long; a
        // name of up to 10 keeps a zero byte after it.
        d.replace(0, std::min<std::size_t>(f.name.size(), 11), f.name.substr(0, 11));
        d[11] = f.type;
        d[16] = static_cast<char>(f.length & 0xFF);
        // Byte 17 has two uses: decimals for 'N', otherwise the high byte of the length. A 'C'
        // field of 300 stores 0x2C and 0x01.
        d[17] = static_cast<char>(f.type == 'N' ? f.decimals : (f.length >> 8) & 0xFF);
        out += d;
    }
    if (t.terminator) out += '\x0D';
    for (std::size_t r = 0; r < t.rows.size(); ++r) {
        // Rows past the end of the flags get a blank, the mark of a live record. Values beyond the
        // last field are ignored.
        out += r < t.flags.size() ? t.flags[r] : ' ';
        for (std::size_t i = 0; i < fields; ++i)
            out += padded(i < t.rows[r].size() ? t.rows[r][i] : "", t.fields[i].length);
    }
    if (t.end_marker) out += '\x1A';
    return out;
}

TestTable product_table_of(const std::vector<std::vector<std::string>>& rows) {
    TestTable t;
    t.fields = {{"CODE", 'C', 3}, {"NAME", 'C', 20}, {"SUM", 'N', 8, 2}, {"VERS", 'C', 5}};
    t.rows = rows;
    return t;
}

std::string product_table(const std::vector<std::pair<std::string, std::string>>& versions) {
    std::vector<std::vector<std::string>> rows;
    // The empty sum becomes eight blanks, not a zero.
    for (const auto& [code, version] : versions) rows.push_back({code, "product", "", version});
    return build_dbf(product_table_of(rows));
}

std::string paths_table(const std::string& year, const std::string& month, const std::string& server,
                        const std::string& personnel) {
    TestTable t;
    t.fields = {{"NAME", 'C', 20}, {"VALUE", 'C', 40}};
    // The row names are converted to CP866 because the field width counts bytes: the month's name
    // is exactly 20 letters and just fits, while in UTF-8 it would be cut.
    t.rows = {{"ТЕКУЩИЙ ГОД"_866, year},
              {"ТЕКУЩИЙ МЕСЯЦ РАБОТЫ"_866, month},
              {"ДИСК СЕРВЕРА"_866, server},
              {"ПУТЬ К ЗЕЛВО-КАДРАМ"_866, personnel}};
    return build_dbf(t);
}

// The tree must exist before the drive is mapped onto it, and the drive must be mapped before its
// root can be made current.
void DbfDriveTest::SetUp() {
    DosTree::SetUp();
    map('C', "");
    ASSERT_EQ(dos_chdir("\\"), 0);
    dos_freeze_clock(local_moment(2024, 3, 5, 10));
}

void DbfDriveTest::make_read_only(const std::string& name) const {
    ASSERT_EQ(dos_set_attr(name.c_str(), DOS_A_RDONLY), 0);
}

PythonResult run_python(const std::string& script, const std::string& dir) {
    ProgramResult r = run_program("/usr/bin/python3", {"-c", script}, dir, "", 60);
    return {r.status, r.out, r.err};
}

bool python_dbf_available(std::string* why) {
    // The import is tried once per process and the answer kept, so later tests start no
    // interpreter for it; -1 means not tried yet. The reason is handed out only on failure, and
    // why is left untouched otherwise.
    static int known = -1;
    static std::string reason;
    if (known < 0) {
        PythonResult r = run_python("import dbf, dbfread", "");
        known = r.status == 0;
        reason = "python3-dbf and python3-dbfread are not importable by /usr/bin/python3 "
                 "(scripts/setup.sh installs them): " + r.err;
    }
    if (!known) *why = reason;
    return known;
}

// The file name is pasted into a single-quoted Python literal, so it must hold no quote or
// backslash. It is relative to dir, the folder the script runs in.
PythonResult write_peer_product_table(const std::string& dir, const std::string& file) {
    return run_python("import dbf\n"
                      "t = dbf.Table('" + file + "', 'KOD C(3); NAME C(20); X C(1); VERS C(5)', dbf_type='db3',"
                      " codepage='cp866')\n"
                      "t.open(dbf.READ_WRITE)\n"
                      "t.append(('2', 'Кадры', 'k', '9.1'))\n"
                      "t.append(('17', 'Зарплата', 'z', '9.6'))\n"
                      "t.close()\n",
                      dir);
}

// The table of tests/support/archive_yields.h.
#include "tests/support/archive_yields.h"

#include <cstring>

#include "tests/support/archive_files.h"
#include "tests/support/run_program.h"

namespace {

// A ZIP of two small files, as the tests' writer makes it.
std::string two_file_zip(const std::string& dir) {
    std::string path = dir + "/two.zip";
    write_zip(path, {file_item("PLAT.FRM", "form one"), file_item("SCHET.FRM", "form two")});
    return read_host_file(path);
}

// The offset of the end record: the last "PK\5\6".
std::size_t end_record(const std::string& zip) { return zip.rfind(std::string("PK\x05\x06", 4)); }

// Every byte from `from` to the end record XOR-ed with 0x55: the local
// entries' tail and the central directory gone, the end record whole.
std::string central_directory_damaged(std::string zip, std::size_t from) {
    for (std::size_t i = from; i < end_record(zip); ++i) zip[i] = static_cast<char>(zip[i] ^ 0x55);
    return zip;
}

// The end record's two entry counts set to `n`.
std::string declaring(std::string zip, unsigned n) {
    std::size_t at = end_record(zip);
    for (std::size_t field : {at + 8, at + 10}) {
        zip[field] = static_cast<char>(n & 0xFF);
        zip[field + 1] = static_cast<char>(n >> 8);
    }
    return zip;
}

// An end record alone, with a comment of `comment`.
std::string empty_zip(const std::string& comment) {
    std::string z("PK\x05\x06", 4);
    z += std::string(16, '\0');
    z += static_cast<char>(comment.size() & 0xFF);
    z += static_cast<char>(comment.size() >> 8);
    return z + comment;
}

}  // namespace

std::vector<ArchiveYield> archive_yields(const std::string& scratch_dir) {
    std::string zip = two_file_zip(scratch_dir);
    return {
        // The kit's FORMS.LET with bytes 40 on XOR-ed: libarchive finds no
        // central directory and reads no entry.
        {"the central directory damaged", central_directory_damaged(zip, 40),
         "the end record declares 2 entries, 0 were read"},
        {"an end record that declares more", declaring(zip, 3), "the end record declares 3 entries, 2 were read"},
        {"an empty ZIP behind a stub", mz_stub(2048) + empty_zip(""), "it yields no entry, and is no empty archive"},
        {"an empty ZIP", empty_zip(""), ""},
        {"an empty ZIP with a comment", empty_zip("no files here"), ""},
        {"an empty tar", std::string(10240, '\0'), ""},
    };
}

// The records behind the DOS self-extractor: "ZSFX", a 16-bit count, then
// each record as tests/tools/dos_sfx.asm reads it.
#include "tests/support/dos_sfx.h"

#include <cstdint>
#include <fstream>
#include <sstream>

namespace {

// Makes a self-extractor by appending a record list to the prebuilt DOS program. dos_sfx reads the
// stub and writes each record as a kind byte, a name length byte and the name, followed by what
// that kind carries: a size and data for a file, one byte for an exit code.
std::string stub_path() { return std::string(TEST_BINARY_DIR) + "/DOS_SFX.EXE"; }

void put16(std::string* s, uint16_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>(v >> 8));
}

}  // namespace

bool dos_sfx_built() { return std::ifstream(stub_path()).good(); }

std::string dos_sfx(const std::vector<SfxRecord>& records) {
    std::ifstream in(stub_path(), std::ios::binary);
    std::stringstream stub;
    stub << in.rdbuf();
    std::string out = stub.str() + "ZSFX";
    put16(&out, static_cast<uint16_t>(records.size()));
    for (const SfxRecord& r : records) {
        out.push_back(static_cast<char>(r.kind));
        // One byte holds the length, so a name can have at most 255 bytes.
        out.push_back(static_cast<char>(r.name.size()));
        out += r.name;
        if (r.kind == SfxRecord::file) {
            uint32_t n = static_cast<uint32_t>(r.data.size());
            // The 32-bit size goes out low word first: 70000 (0x11170) becomes 0x1170 and then 1.
            put16(&out, static_cast<uint16_t>(n & 0xFFFF));
            put16(&out, static_cast<uint16_t>(n >> 16));
            out += r.data;
        } else if (r.kind == SfxRecord::exit_code) {
            out += r.data.substr(0, 1);
        }
    }
    return out;
}

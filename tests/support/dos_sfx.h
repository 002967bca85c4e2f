// The DOS self-extractor of the tests (tests/tools/dos_sfx.asm, assembled
// at build time) with what it is to write stored behind it.
#pragma once

#include <string>
#include <vector>

struct SfxRecord {
    enum Kind { file = 0, directory = 1, hang = 2, exit_code = 3 } kind;
    std::string name;  // DOS path, '\' between names
    std::string data;  // a file's bytes; for exit_code, one byte: the code
};

inline SfxRecord sfx_file(const std::string& name, const std::string& data) { return {SfxRecord::file, name, data}; }
inline SfxRecord sfx_directory(const std::string& name) { return {SfxRecord::directory, name, ""}; }

// True when the self-extractor was assembled (nasm was there at build time).
bool dos_sfx_built();
// The program with `records` stored behind it.
std::string dos_sfx(const std::vector<SfxRecord>& records);

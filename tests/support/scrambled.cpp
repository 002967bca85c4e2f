// Test support: scrambled kit files.
#include "tests/support/scrambled.h"

#include "kit/scramble.h"
#include "tests/support/run_program.h"

// Scrambles a copy in place, its length unchanged, so the caller's bytes stay plain for later
// comparison.
std::string scrambled(std::string bytes) {
    scramble_bytes(bytes.data(), bytes.size());
    return bytes;
}

void write_scrambled_file(const std::string& path, const std::string& bytes) {
    write_host_file(path, scrambled(bytes));
}

// The manifest's syntax shared by its reader and its printer: one line
// taken apart into words (bare, or quoted with escapes) turned into CP866,
// and the words that stand for flags and policies. What the words mean is
// manifest.cpp's; printing them back manifest_format.cpp's.
#pragma once

#include <string>

bool manifest_blank(char c);

// One manifest line being read; fail() sets the error "line N: what".
struct ManifestLine {
    const std::string& text;
    std::size_t pos;
    int number;
    std::string* error;

    bool fail(const std::string& what) {
        *error = "line " + std::to_string(number) + ": " + what;
        return false;
    }
    void skip_blanks() {
        while (pos < text.size() && manifest_blank(text[pos])) ++pos;
    }
    bool at_end() {
        skip_blanks();
        return pos >= text.size();
    }
};

// One word: quoted, or a run of non-blanks taken as it stands; CP866.
bool manifest_token(ManifestLine& line, std::string* out, const char* what);
// The rest of the line: quoted, or as it stands without the blanks around it.
bool manifest_rest(ManifestLine& line, std::string* out, bool may_be_empty, const char* what);
// A decimal word.
bool manifest_number(ManifestLine& line, long* out, const char* what);
// Nothing but blanks left on the line.
bool manifest_no_more(ManifestLine& line);

bool manifest_equal_nocase(const std::string& a, const char* b);

struct FlagWord {
    const char* word;
    unsigned bit;
};
// The control file's flag bits by name.
inline constexpr FlagWord kControlFlagWords[] = {
    {"update-only", 0x02},
    {"may-overlay", 0x04},
    {"needs-accounting", 0x08},
    {"needs-payroll", 0x40},
};

// Unpack policies 0 to 3, the low two bits of a file's entry kind.
inline constexpr const char* kPolicyWords[4] = {"keep", "fresh-only", "replace", "update-only"};

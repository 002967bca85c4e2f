// The signed list's reader and writer.
#include "kit/signed_list.h"

#include <set>
#include <utility>

#include "text/ascii_text.h"

namespace {

// Turns the text of a signed list into a SignedList and back, and computes how long that text will
// be. Reading takes one line at a time: the head gives the release, and each later line goes
// through the field parsers, which accept a single spelling for each number and digest. The first
// fault ends the read with its line number, and the caller's list is replaced only after the last
// line has passed. The writer and the two size functions follow the same layout, so a change to
// the line format must be made in all of them.
constexpr const char* kHead = "ZELVO-SIGNED-LIST 1 ";
// Sizes beyond any diskette, and beyond what a double holds exactly.
constexpr std::uint64_t kSizeLimit = std::uint64_t(1) << 50;
constexpr int kDisketteLimit = 9999;

bool fail(std::string* why, std::size_t line, const std::string& text) {
    if (why) *why = "line " + std::to_string(line) + ": " + text;
    return false;
}

bool digits_only(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A decimal number as the list writes it: no sign, no leading zero.
bool number(const std::string& s, std::uint64_t limit, std::uint64_t* out) {
    // Sixteen digits at most keep the sum below from overflowing 64 bits, so the limit can be
    // tested afterwards. "0" passes, "007" does not.
    if (!digits_only(s) || (s.size() > 1 && s[0] == '0') || s.size() > 16) return false;
    std::uint64_t v = 0;
    for (char c : s) v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > limit) return false;
    *out = v;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Upper-case hex is refused. On failure *out may already hold some of the bytes.
bool digest(const std::string& s, Sha256Digest* out) {
    if (s.size() != 64) return false;
    for (std::size_t i = 0; i < 32; ++i) {
        int hi = hex_value(s[2 * i]), lo = hex_value(s[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        (*out)[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

// A DOS path from a diskette's root: "\" and names, none empty, no blank
// or control byte, no "." or "..".
bool dos_path(const std::string& s) {
    if (s.size() < 2 || s[0] != '\\' || s.back() == '\\') return false;
    std::size_t start = 1;
    // Runs one step past the end so that the last name is checked like the others:
    // "\DIST\BASE.DAT" is cut at 5 and at 14, giving "DIST" and "BASE.DAT".
    for (std::size_t i = 1; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != '\\') {
            // Unsigned, so that bytes from 0x80 up are not taken for negative values and refused
            // as control bytes.
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c <= 0x20 || c == 0x7f || c == '/' || c == ':') return false;
            continue;
        }
        std::string name = s.substr(start, i - start);
        if (name.empty() || name == "." || name == "..") return false;
        start = i + 1;
    }
    return true;
}

bool file_line(const std::string& line, std::size_t number_of_line, SignedListFile* f, std::string* why) {
    std::size_t first = line.find(' '), last = line.rfind(' ');
    // The fields are found from both ends, so a blank inside the path stays in the path and is
    // refused there. With last at 0, last - 1 would wrap and search the whole line.
    std::size_t second_last = last == std::string::npos || last == 0 ? std::string::npos : line.rfind(' ', last - 1);
    if (first == std::string::npos || second_last == std::string::npos || second_last <= first)
        return fail(why, number_of_line, "a file's line is 'N \\PATH SIZE SHA256'");
    std::uint64_t n = 0;
    if (!number(line.substr(0, first), kDisketteLimit, &n) || n == 0)
        return fail(why, number_of_line, "the diskette is no number from 1");
    f->diskette = static_cast<int>(n);
    f->path = line.substr(first + 1, second_last - first - 1);
    if (!dos_path(f->path)) return fail(why, number_of_line, "the path is no DOS path from the diskette's root");
    if (!number(line.substr(second_last + 1, last - second_last - 1), kSizeLimit, &f->size))
        return fail(why, number_of_line, "the size is no decimal number");
    if (!digest(line.substr(last + 1), &f->sha256))
        return fail(why, number_of_line, "the SHA-256 is not 64 lower-case hex digits");
    return true;
}

std::string upper(std::string s) {
    for (char& c : s) c = ascii_upper(c);
    return s;
}

}  // namespace

// A list of the head line alone is accepted, with no files; an empty line after it is refused.
bool signed_list_read(const std::string& text, SignedList* out, std::string* why) {
    if (text.size() > SIGNED_LIST_LIMIT) return fail(why, 1, "the list is larger than any kit's");
    if (text.empty() || text.back() != '\n') return fail(why, 1, "the list does not end with a line end");
    SignedList list;
    std::set<std::pair<int, std::string>> seen;
    std::size_t at = 0, line_number = 0;
    while (at < text.size()) {
        // The line end required above means this search always finds one.
        std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        ++line_number;
        for (char c : line)
            if (c == '\0' || c == '\r') return fail(why, line_number, "a line holds a NUL or a CR");
        if (line_number == 1) {
            if (line.compare(0, std::string(kHead).size(), kHead) != 0 || line.size() == std::string(kHead).size())
                return fail(why, 1, "the first line is not 'ZELVO-SIGNED-LIST 1 RELEASE'");
            list.release = line.substr(std::string(kHead).size());
            for (unsigned char c : list.release)
                if (c < 0x20 || c == 0x7f) return fail(why, 1, "the release holds a control byte");
            continue;
        }
        SignedListFile f;
        if (!file_line(line, line_number, &f, why)) return false;
        // Letter case does not tell two files apart, but the same path may stand on two diskettes.
        // The path is kept as written.
        if (!seen.insert({f.diskette, upper(f.path)}).second)
            return fail(why, line_number, "the file is named twice");
        list.files.push_back(std::move(f));
    }
    *out = std::move(list);
    return true;
}

std::string sha256_hex(const Sha256Digest& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : d) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// Checks nothing: the fields must already be ones the reader accepts if the text is to be read
// back.
std::string signed_list_text(const SignedList& list) {
    std::string text = kHead + list.release + "\n";
    for (const SignedListFile& f : list.files)
        text += std::to_string(f.diskette) + " " + f.path + " " + std::to_string(f.size) + " " + sha256_hex(f.sha256) +
                "\n";
    return text;
}

// Counts the separators, the 64 hex digits and the line end: diskette 1, "\BASE.DAT", size 512
// gives 1+1+9+1+3+1+64+1 = 81.
std::size_t signed_list_line_size(int diskette, const std::string& path, std::uint64_t size) {
    return std::to_string(diskette).size() + 1 + path.size() + 1 + std::to_string(size).size() + 1 + 64 + 1;
}

std::size_t signed_list_head_size(const std::string& release) { return std::string(kHead).size() + release.size() + 1; }

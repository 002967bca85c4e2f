// DOS file names: the upper case of code page 866, the 8.3 cut, the
// characters DOS refuses, and the host form of a name. On the host a DOS
// name is kept in UTF-8, so that a Cyrillic name reads right in a host
// listing; inside the program it is CP866.
#include "dos/dos_internal.h"
#include "text/cp866.h"

namespace {

// Characters DOS refuses in a name (besides control bytes, blank and the
// dot, which separates name and extension).
bool refused_char(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
    case '"': case '*': case '+': case ',': case '/': case ':': case ';':
    case '<': case '=': case '>': case '?': case '[': case '\\': case ']':
    case '|':
        return true;
    default:
        return false;
    }
}

bool all_allowed(const std::string& s) {
    for (unsigned char c : s)
        if (refused_char(c)) return false;
    return true;
}

}  // namespace

unsigned char dos_upper_char(unsigned char c) {
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    if (c >= 0xA0 && c <= 0xAF) return c - 0xA0 + 0x80;  // а..п
    if (c >= 0xE0 && c <= 0xEF) return c - 0xE0 + 0x90;  // р..я
    if (c >= 0xF0 && c <= 0xF7 && (c & 1)) return c - 1;  // ё є ї ў
    return c;
}

std::string dos_upper(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = static_cast<char>(dos_upper_char(static_cast<unsigned char>(c)));
    return out;
}

bool dos_canonical_name(const std::string& name, std::string* out) {
    std::size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || ext.find('.') != std::string::npos) return false;
    if (!all_allowed(base) || !all_allowed(ext)) return false;
    if (base.size() > 8) base.resize(8);
    if (ext.size() > 3) ext.resize(3);
    *out = dos_upper(ext.empty() ? base : base + "." + ext);
    return true;
}

bool dos_name_from_host(const std::string& host_name, std::string* out) {
    bool ok = true;
    std::string name = utf8_to_cp866(host_name, &ok);
    if (!ok) return false;
    std::size_t dot = name.find('.');
    std::size_t base = dot == std::string::npos ? name.size() : dot;
    std::size_t ext = dot == std::string::npos ? 0 : name.size() - dot - 1;
    if (base == 0 || base > 8 || ext > 3) return false;
    if (dot != std::string::npos && ext == 0) return false;  // "NAME." is no DOS name
    std::string canonical;
    if (!dos_canonical_name(name, &canonical)) return false;
    *out = canonical;
    return true;
}

std::string dos_name_to_host(const std::string& dos_name) { return cp866_to_utf8(dos_name); }

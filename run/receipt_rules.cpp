// What a receipt may name (run/receipt.h, receipt_check): it is read back
// from a drive that anyone who can write the share may have written, and
// verify, repair and uninstall act on what it names. So every path must be
// a full DOS path of DOS names, and the paths it names for change must lie
// inside its installation root, be a component file in the root of that
// drive, or one of the two system files of C:. One that breaks a rule
// refuses the whole receipt.
#include <cstring>
#include <set>
#include <string>

#include "run/receipt.h"

namespace {

const char* const kComponents[] = {"ZELVO.COM", "ZELVO.OVL", "ZELVO._62", "ZELVO.622",
                                   "LOGOTIP.PCX", "ZELVO.INS", "ZELVO.MEM", "ZELVO.ME!"};
const char* const kSystemFiles[] = {"C:\\CONFIG.SYS", "C:\\AUTOEXEC.BAT"};

// A byte DOS takes in a name: no control byte, no blank, none of the
// characters DOS keeps for paths and wildcards, no lower-case ASCII
// letter (names are kept as DOS shows them).
bool name_byte(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return false;
    if (c >= 'a' && c <= 'z') return false;
    return std::strchr("\"*+,./:;<=>?[\\]|", c) == nullptr;
}

// One DOS name: up to 8 characters, then at most one dot and up to 3.
bool dos_name(const std::string& name) {
    std::size_t dot = name.find('.');
    std::string stem = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (stem.empty() || stem.size() > 8 || ext.size() > 3) return false;
    if (dot != std::string::npos && ext.empty()) return false;
    for (unsigned char c : stem + ext)
        if (!name_byte(c)) return false;
    return true;
}

// "X:\NAME\NAME": a drive letter, then DOS names joined by backslashes
// (none for a root, which then ends in its backslash), each checked.
bool full_path(const std::string& path, bool directory, std::size_t* names) {
    *names = 0;
    if (path.size() < 3 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':' || path[2] != '\\') return false;
    std::string rest = path.substr(3);
    if (directory) {
        if (rest.empty()) return true;
        if (rest.back() != '\\') return false;
        rest.pop_back();
    }
    std::size_t at = 0;
    for (;;) {
        std::size_t slash = rest.find('\\', at);
        std::string name = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!dos_name(name)) return false;
        ++*names;
        if (slash == std::string::npos) return true;
        at = slash + 1;
    }
}

bool system_file(const std::string& path) {
    for (const char* f : kSystemFiles)
        if (path == f) return true;
    return false;
}

// A component file in the root of the installation's drive.
bool component_path(const std::string& path, const std::string& root) {
    return path.size() > 3 && path.compare(0, 3, root, 0, 3) == 0 && path.find('\\', 3) == std::string::npos &&
           receipt_component_name(path.substr(3));
}

}  // namespace

bool receipt_path_below(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() && !dir.empty() && dir.back() == '\\' && path.compare(0, dir.size(), dir) == 0;
}

bool receipt_component_name(const std::string& name) {
    for (const char* c : kComponents)
        if (name == c) return true;
    return false;
}

int receipt_check(const Receipt& r, std::string* why) {
    std::size_t names = 0;
    if (!full_path(r.root, true, &names)) {
        *why = "root: not the full DOS path of a directory";
        return -1;
    }
    std::set<std::string> seen;
    for (const ReceiptFile& f : r.files) {
        if (!seen.insert(f.path).second) {
            *why = "file " + f.path + ": named twice";
            return -1;
        }
        if (!full_path(f.path, false, &names) || (!receipt_path_below(f.path, r.root) && !component_path(f.path, r.root))) {
            *why = "file " + f.path + ": outside the installation root " + r.root;
            return -1;
        }
        if (f.origin == ReceiptOrigin::component && !component_path(f.path, r.root)) {
            *why = "file " + f.path + ": a component file that is not one in the root of the drive";
            return -1;
        }
    }
    for (const std::string& d : r.dirs)
        if (!full_path(d + "\\", true, &names) || !(receipt_path_below(d, r.root) || d + "\\" == r.root) ||
            !seen.insert(d).second) {
            *why = "dir " + d + ": outside the installation root " + r.root;
            return -1;
        }
    for (const ReceiptLine& l : r.lines)
        if (!system_file(l.file) || l.old_line.find_first_of("\r\n") != std::string::npos ||
            l.new_line.find_first_of("\r\n") != std::string::npos) {
            *why = "line " + l.file + ": not a line of C:\\CONFIG.SYS or C:\\AUTOEXEC.BAT";
            return -1;
        }
    for (const std::string& m : r.made)
        if (!system_file(m)) {
            *why = "made " + m + ": not C:\\CONFIG.SYS or C:\\AUTOEXEC.BAT";
            return -1;
        }
    for (const ReceiptMark& m : r.marks)
        if (!full_path(m.table, false, &names) || !receipt_path_below(m.table, r.root)) {
            *why = "mark " + m.table + ": outside the installation root " + r.root;
            return -1;
        }
    if (!r.previous.empty() && !full_path(r.previous + "\\", true, &names)) {
        *why = "previous " + r.previous + ": not the full DOS path of a directory";
        return -1;
    }
    return 0;
}

// A DOS path as text: taken apart into its drive and the names from the
// drive's root, "." and ".." applied on the text as DOS does it (".." at a
// root staying there), each name made canonical; and put together again as
// a full path. Nothing here looks at the host: finding the entries is the
// walk's (dos_paths.cpp).
#include <string>
#include <vector>

#include "dos/dos_internal.h"

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

int dos_split_path(const char* path, DosPathParts* out) {
    if (!path) return dos_fail(DOS_EINVAL);
    const char* p = path;
    int drive = dos_get_drive();
    if (p[0] && p[1] == ':') {
        unsigned char letter = dos_upper_char(static_cast<unsigned char>(p[0]));
        if (letter < 'A' || letter > 'Z') return dos_fail(DOS_EINVDRV);
        drive = letter - 'A';
        p += 2;
    }
    if (!dos_drive_exists(drive)) return dos_fail(DOS_EINVDRV);
    out->drive = drive;
    if (is_separator(*p))
        out->names.clear();
    else
        out->names = dos_drive_cwd(drive);

    std::vector<std::string> raw;
    std::string cur;
    for (; *p; ++p) {
        if (is_separator(*p)) {
            if (!cur.empty()) raw.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty()) raw.push_back(cur);

    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::string& n = raw[i];
        if (n == ".") continue;
        if (n == "..") {
            if (!out->names.empty()) out->names.pop_back();
            continue;
        }
        std::string canonical;
        if (!dos_canonical_name(n, &canonical)) return dos_fail(i + 1 == raw.size() ? DOS_ENOFILE : DOS_ENOPATH);
        out->names.push_back(canonical);
    }
    return 0;
}

int dos_full_path(const char* dos_path, std::string* full) {
    DosPathParts parts;
    if (dos_split_path(dos_path, &parts) != 0) return -1;
    std::string s(1, static_cast<char>('A' + parts.drive));
    s += ":\\";
    for (std::size_t i = 0; i < parts.names.size(); ++i) {
        if (i) s += '\\';
        s += parts.names[i];
    }
    *full = s;
    return 0;
}

// The DOS environment of the run: the layer's own table, never the host's,
// and the search through PATH as DOS does it.
#include <cstring>

#include "dos/dos_internal.h"

namespace {

const char* const initial_environment[] = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\DOS"};

std::vector<std::string> environment(std::begin(initial_environment), std::end(initial_environment));

// The length of the name of an entry, or npos when it has no "=".
std::size_t name_length(const std::string& entry) { return entry.find('='); }

// DOS keeps environment names upper-case, so a lookup is case-blind.
bool same_name(const std::string& entry, const char* name, std::size_t length) {
    return name_length(entry) == length && dos_upper(entry.substr(0, length)) == dos_upper(std::string(name, length));
}

// True when a DOS path names an existing file (not a directory).
bool file_exists(const std::string& path, std::string* full) {
    DosPathParts parts;
    DosWalk walk;
    if (dos_split_path(path.c_str(), &parts) != 0) return false;
    if (dos_walk(parts, DOS_RESOLVE_EXISTING, &walk) != 0 || S_ISDIR(walk.st.st_mode)) return false;
    return dos_full_path(path.c_str(), full) == 0;
}

}  // namespace

const char* dos_getenv(const char* name) {
    if (!name) return nullptr;
    std::size_t length = std::strlen(name);
    for (const std::string& e : environment)
        if (same_name(e, name, length)) return e.c_str() + length + 1;
    return nullptr;
}

int dos_putenv(const char* entry) {
    if (!entry) return dos_fail(DOS_EINVAL);
    std::string e = entry;
    std::size_t length = name_length(e);
    if (length == std::string::npos || length == 0) return dos_fail(DOS_EINVAL);
    std::string name = dos_upper(e.substr(0, length));
    for (auto it = environment.begin(); it != environment.end(); ++it) {
        if (!same_name(*it, name.c_str(), length)) continue;
        environment.erase(it);
        break;
    }
    if (length + 1 < e.size()) environment.push_back(name + e.substr(length));
    return 0;
}

std::vector<std::string> dos_environment() { return environment; }

void dos_reset_environment() {
    environment.assign(std::begin(initial_environment), std::end(initial_environment));
}

int dos_search_path(const char* name, std::string* found) {
    if (!name || !*name) return dos_fail(DOS_ENOFILE);
    std::string n = name;
    if (file_exists(n, found)) return 0;
    // A name with a drive or a directory is looked for only where it says.
    if (n.find_first_of("\\/:") != std::string::npos) return dos_fail(DOS_ENOFILE);
    const char* path = dos_getenv("PATH");
    if (!path) return dos_fail(DOS_ENOFILE);
    std::string list = path;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = list.find(';', start);
        std::string dir = list.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty element stands for the root of the current drive.
        if (dir.empty()) dir = "\\";
        if (dir.back() != '\\' && dir.back() != '/' && dir.back() != ':') dir += '\\';
        if (file_exists(dir + n, found)) return 0;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return dos_fail(DOS_ENOFILE);
}

// The one resolver from DOS paths to host paths: a DOS path is taken apart
// on its text ("." and ".." applied, ".." at a root staying there), then
// walked name by name through the host directories of its drive, each
// name matched without regard to case. Nothing resolves outside the
// drive's host directory: a symbolic link that leads out, or nowhere, is
// treated as not there. Drives and current directories live in
// dos_drives.cpp.
#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "platform/dos_internal.h"
#include "platform/host_calls.h"

namespace {

std::string join(const std::string& dir, const std::string& name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// An entry of a directory as a lookup sees it: its host path with a link
// inside the drive followed, and its data. False when the entry does not
// exist or is a link that leads out of the drive or nowhere.
bool visible_entry(const std::string& path, const std::string& root, std::string* host, struct stat* st) {
    if (host_calls.lstat(path.c_str(), st) != 0) return false;
    if (!S_ISLNK(st->st_mode)) {
        *host = path;
        return true;
    }
    std::string real;
    if (!host_calls.real_path(path.c_str(), &real)) return false;
    if (!dos_host_path_within(real, root)) return false;
    if (host_calls.stat(real.c_str(), st) != 0) return false;
    *host = real;
    return true;
}

// Finds the entry of DOS name `name` in a host directory: the host name
// that is the name itself (upper case) when there is one, else the first
// host name in byte order that has this DOS name.
bool lookup(const std::string& dir, const std::string& name, const std::string& root, std::string* entry,
            std::string* host, struct stat* st) {
    *entry = join(dir, dos_name_to_host(name));
    if (visible_entry(*entry, root, host, st)) return true;
    std::vector<std::string> names;
    if (host_calls.list_dir(dir.c_str(), &names) != 0) return false;
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        std::string dos;
        *entry = join(dir, n);
        if (dos_name_from_host(n, &dos) && dos == name && visible_entry(*entry, root, host, st)) return true;
    }
    return false;
}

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

int dos_walk(const DosPathParts& parts, DosResolveMode mode, DosWalk* out) {
    const std::string& root = dos_drive_root(parts.drive);
    if (root.empty()) return dos_fail(DOS_EINVDRV);
    std::string host = root, entry = root;
    struct stat st {};
    if (host_calls.stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dos_fail(DOS_ENOPATH);
    for (std::size_t i = 0; i < parts.names.size(); ++i) {
        bool last = i + 1 == parts.names.size();
        std::string found;
        if (!lookup(host, parts.names[i], root, &entry, &found, &st)) {
            if (last && mode == DOS_RESOLVE_CREATE) {
                std::string fresh = join(host, dos_name_to_host(parts.names[i]));
                struct stat taken;
                // The name is taken by an entry this layer does not show (a
                // link that leads out): creating would follow it.
                if (host_calls.lstat(fresh.c_str(), &taken) == 0) return dos_fail(DOS_EACCES);
                out->host = out->entry = fresh;
                out->exists = false;
                out->st = {};
                return 0;
            }
            return dos_fail(last ? DOS_ENOFILE : DOS_ENOPATH);
        }
        if (!last && !S_ISDIR(st.st_mode)) return dos_fail(DOS_ENOPATH);
        host = found;
    }
    out->host = host;
    out->entry = entry;
    out->exists = true;
    out->st = st;
    return 0;
}

int dos_list_dir(int drive, const std::string& host_dir, std::vector<DosDirEntry>* out) {
    const std::string& root = dos_drive_root(drive);
    out->clear();
    std::vector<std::string> names;
    if (host_calls.list_dir(host_dir.c_str(), &names) != 0) return dos_fail_host(errno);
    std::sort(names.begin(), names.end());
    std::unordered_map<std::string, std::size_t> seen;
    for (const std::string& n : names) {
        DosDirEntry e;
        if (!dos_name_from_host(n, &e.name)) continue;
        if (!visible_entry(join(host_dir, n), root, &e.host, &e.st)) continue;
        auto same = seen.find(e.name);
        if (same == seen.end()) {
            seen.emplace(e.name, out->size());
            out->push_back(e);
        } else if (n == dos_name_to_host(e.name)) {
            (*out)[same->second] = e;  // the upper-case host name is the one a lookup finds
        }
    }
    std::sort(out->begin(), out->end(), [](const DosDirEntry& a, const DosDirEntry& b) { return a.name < b.name; });
    return 0;
}

int dos_resolve(const char* dos_path, DosResolveMode mode, std::string* host_path, int* drive) {
    DosPathParts parts;
    if (dos_split_path(dos_path, &parts) != 0) return -1;
    DosWalk walk;
    if (dos_walk(parts, mode, &walk) != 0) return -1;
    if (host_path) *host_path = walk.host;
    if (drive) *drive = parts.drive;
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

int dos_walk_directory(const char* path, DosPathParts* parts, DosWalk* out) {
    if (dos_split_path(path, parts) != 0 || dos_walk(*parts, DOS_RESOLVE_EXISTING, out) != 0) {
        if (dos_errno == DOS_ENOFILE) dos_errno = DOS_ENOPATH;
        return -1;
    }
    if (!S_ISDIR(out->st.st_mode)) return dos_fail(DOS_ENOPATH);
    return 0;
}

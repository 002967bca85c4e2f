// The listings of a directory as DOS sees it: its visible entries with
// their data and attributes (for find-first), or their DOS names alone.
// Of several host names with one DOS name each shows the one a lookup
// finds; what a lookup finds of one name is the walk's (dos_paths.cpp).
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"

namespace {

// The DOS attributes of an entry a listing found. They need the entry
// open; it is a file or a directory, so opening it neither blocks nor
// wakes a device. An entry replaced meanwhile gets those of its data alone.
unsigned entry_attr(int drive, int dir, const DosFound& found) {
    unsigned by_name = 0;
    if (!found.link && dos_attr_by_name(dir, found.name, found.st, &by_name)) return by_name;
    int entry = found.link ? dos_open_beneath(dos_drive_handle(drive), found.rel, O_RDONLY | O_NONBLOCK | O_CLOEXEC)
                           : host_calls.openat(dir, found.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC, 0);
    struct stat now;
    bool same_entry = entry >= 0 && host_calls.fstat(entry, &now) == 0 && now.st_ino == found.st.st_ino &&
                      now.st_dev == found.st.st_dev;
    unsigned attrib = dos_host_attr(same_entry ? entry : -1, found.st);
    host_close_quietly(entry);
    return attrib;
}

}  // namespace

int dos_list_dir(const DosWalk& dir, const std::function<bool(const std::string& dos_name)>& wanted,
                 std::vector<DosDirEntry>* out) {
    out->clear();
    int fd = dos_walk_open(dir, O_PATH | O_DIRECTORY);
    if (dos_drive_handle(dir.drive) < 0 || fd < 0) {
        host_close_quietly(fd);
        return dos_fail(DOS_ENOPATH);
    }
    std::vector<std::string> names;
    if (host_calls.list_dir_at(fd, &names, nullptr) != 0) {
        int saved = errno;
        host_calls.close(fd);
        return dos_fail_host(saved);
    }
    // dir.st was taken before the listing: a change since shows next time.
    dos_dircache_keep(dir.st, names);
    std::sort(names.begin(), names.end());
    struct Taken {
        DosFound found;
        std::string dos;
    };
    std::vector<Taken> taken;
    std::unordered_map<std::string, std::size_t> seen;
    for (const std::string& n : names) {
        std::string dos;
        if (!dos_name_from_host(n, &dos) || !wanted(dos)) continue;
        auto same = seen.find(dos);
        // Of several host names with one DOS name the one a lookup finds:
        // its own form, else the first visible one in byte order.
        if (same != seen.end() && n != dos_name_to_host(dos)) continue;
        DosFound found;
        if (!dos_visible_entry(dir.drive, fd, dir.rel, n, &found)) continue;
        if (same == seen.end()) {
            seen.emplace(dos, taken.size());
            taken.push_back({found, dos});
        } else {
            taken[same->second].found = found;
        }
    }
    for (const Taken& t : taken) {
        DosDirEntry e;
        e.name = t.dos;
        e.st = t.found.st;
        e.attrib = entry_attr(dir.drive, fd, t.found);
        out->push_back(e);
    }
    host_calls.close(fd);
    std::sort(out->begin(), out->end(), [](const DosDirEntry& a, const DosDirEntry& b) { return a.name < b.name; });
    return 0;
}

int dos_list_names(const char* path, std::vector<std::string>* out) {
    out->clear();
    DosPathParts parts;
    DosWalk dir;
    if (dos_walk_directory(path, &parts, &dir) != 0) return -1;
    int fd = dos_walk_open(dir, O_PATH | O_DIRECTORY);
    if (fd < 0) return dos_fail(DOS_ENOPATH);
    std::vector<std::string> names;
    std::vector<unsigned char> types;
    if (host_calls.list_dir_at(fd, &names, &types) != 0) {
        int saved = errno;
        host_calls.close(fd);
        return dos_fail_host(saved);
    }
    dos_dircache_keep(dir.st, names);
    std::vector<std::size_t> order(names.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
    // DOS name -> whether the host name holding it is its own form.
    std::unordered_map<std::string, bool> seen;
    for (std::size_t i : order) {
        const std::string& n = names[i];
        std::string dos;
        if (!dos_name_from_host(n, &dos) || journal_reserved_name(n)) continue;
        bool own = n == dos_name_to_host(dos);
        auto same = seen.find(dos);
        if (same != seen.end() && (same->second || !own)) continue;
        // The directory says what a plain file or directory is; a link, or
        // an entry of a file system that does not say, is looked at.
        unsigned type = i < types.size() ? types[i] : static_cast<unsigned>(DT_UNKNOWN);
        DosFound found;
        bool visible = type == DT_REG || type == DT_DIR ||
                       ((type == DT_LNK || type == DT_UNKNOWN) && dos_visible_entry(dir.drive, fd, dir.rel, n, &found));
        if (!visible) continue;
        if (same == seen.end()) out->push_back(dos);
        seen[dos] = own;
    }
    host_calls.close(fd);
    std::sort(out->begin(), out->end());
    return 0;
}

// The one resolver from DOS paths to host entries: a DOS path, taken
// apart on its text (dos_path_text.cpp), is walked name by name through
// the host directories of its drive, each name matched without regard to
// case; and the listings of a directory as DOS sees it. The walk holds a
// handle on each directory it passes and ends with a handle on the entry's
// directory and the entry's host name, which the services use with the *at
// calls; a link is followed only by the kernel, beneath the drive's own
// handle (dos_beneath.cpp), so nothing resolves outside the drive's host
// directory, also while someone renames directories under the run. Only
// regular files and directories are entries. Drives and current
// directories live in dos_drives.cpp.
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"

namespace {

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir + "/" + name;
}

bool is_dos_entry(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

// What a lookup found of one name.
struct Found {
    std::string name;  // host name
    std::string rel;   // the path below the root that opens it
    bool link = false;
    struct stat st {};
};

// Opens what the link `name` of `dir` (at `rel`) leads to, beneath the
// root; *target gets the path below the root that opens it again. A link
// with an absolute target is refused by RESOLVE_BENEATH; when the target
// lies inside the drive, the rest of it is opened from the root instead.
int open_link(int drive, int dir, const std::string& rel, const std::string& name, int flags, std::string* target) {
    int root = dos_drive_handle(drive);
    *target = join(rel, name);
    int fd = dos_open_beneath(root, *target, flags);
    if (fd >= 0 || errno != EXDEV) return fd;
    char buf[4096];
    ssize_t n = host_calls.readlinkat(dir, name.c_str(), buf, sizeof buf - 1);
    if (n <= 0 || buf[0] != '/') {
        errno = EXDEV;
        return -1;
    }
    std::string to(buf, static_cast<std::size_t>(n));
    const std::string& top = dos_drive_root(drive);
    if (!dos_host_path_within(to, top)) {
        errno = EXDEV;
        return -1;
    }
    std::size_t cut = top == "/" ? 1 : top.size();
    while (cut < to.size() && to[cut] == '/') ++cut;
    *target = to.substr(cut);
    while (!target->empty() && target->back() == '/') target->pop_back();
    return dos_open_beneath(root, *target, flags);
}

// Whether the host entry `name` of the directory `dir` (at `rel` below the
// root) is an entry for DOS: a regular file or a directory, or a link that
// the kernel follows to one without leaving the drive. *taken (when given)
// says whether the name is there at all (a name kept for the journal is).
bool visible_entry(int drive, int dir, const std::string& rel, const std::string& name, Found* out,
                   bool* taken = nullptr) {
    if (journal_reserved_name(name)) {  // the journal and what it keeps
        if (taken) *taken = true;
        return false;
    }
    struct stat st;
    bool there = host_calls.fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (taken) *taken = there || errno != ENOENT;
    if (!there) return false;
    bool link = S_ISLNK(st.st_mode);
    std::string target = join(rel, name);
    if (link) {
        int fd = open_link(drive, dir, rel, name, O_PATH | O_CLOEXEC, &target);
        if (fd < 0) return false;
        bool ok = host_calls.fstat(fd, &st) == 0;
        host_close_quietly(fd);
        if (!ok) return false;
    }
    if (!is_dos_entry(st)) return false;
    out->name = name;
    out->rel = target;
    out->link = link;
    out->st = st;
    return true;
}

// Finds the entry of DOS name `name` in the directory a walk stands in:
// the host name that is the name itself (upper case) when there is one,
// else the first host name in byte order that has this DOS name. The
// first is a question to the kernel; the others come from what the layer
// knows of the directory, which lists it only when it is not known or has
// changed. *own_taken says whether the upper-case host name is there at all.
bool lookup(DosWalk* walk, const std::string& rel, const std::string& name, Found* out, bool* own_taken) {
    if (visible_entry(walk->drive, walk->dir_fd, rel, dos_name_to_host(name), out, own_taken)) return true;
    std::vector<std::string> others;
    if (!dos_walk_dir_stat(walk) || !dos_dircache_other_names(walk->dir_fd, walk->dir_st, name, &others))
        return false;
    for (const std::string& n : others)
        if (visible_entry(walk->drive, walk->dir_fd, rel, n, out)) return true;
    return false;
}

// A handle on the directory `found` of `dir`: by its name without
// following a link, or, for a link inside the drive, beneath the root.
// O_DIRECTORY makes the kernel refuse anything else.
int open_subdir(int root_fd, int dir, const Found& found) {
    int fd = found.link ? dos_open_beneath(root_fd, found.rel, O_PATH | O_DIRECTORY | O_CLOEXEC)
                        : host_calls.openat(dir, found.name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) errno = ENOTDIR;
    return fd;
}

// The directories above an entry in one step: every name in its own host
// form (upper case), opened beneath the drive's handle by the kernel, a
// link inside the drive followed. -1 where some name has no such host
// name or the kernel refuses (a link that leads out, no openat2): then
// the walk goes name by name (also for a name kept for the journal).
// *rel gets the path below the root.
int open_own_forms(int root_fd, const std::vector<std::string>& names, std::size_t count, std::string* rel) {
    rel->clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::string host = dos_name_to_host(names[i]);
        if (journal_reserved_name(host)) {  // not there for DOS: the walk says so
            errno = ENOENT;
            return -1;
        }
        *rel = join(*rel, host);
    }
    return host_calls.openat2(root_fd, rel->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0,
                              RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
}

// The DOS attributes of an entry a listing found. They need the entry
// open; it is a file or a directory, so opening it neither blocks nor
// wakes a device. An entry replaced meanwhile gets those of its data alone.
unsigned entry_attr(int drive, int dir, const Found& found) {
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

DosWalk::~DosWalk() { release(); }

void DosWalk::release() {
    if (dir_fd >= 0) host_calls.close(dir_fd);
    dir_fd = -1;
    drive = -1;
    leaf.clear();
    rel.clear();
    dir_rel.clear();
    link = exists = dir_st_known = false;
    dir_st_turn = 0;
    st = {};
    dir_st = {};
}

int dos_walk_open(const DosWalk& walk, int flags, mode_t mode) {
    flags |= O_CLOEXEC;
    if (walk.dir_fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (walk.leaf.empty()) return host_calls.openat(walk.dir_fd, ".", flags, mode);
    if (walk.link) return dos_open_beneath(dos_drive_handle(walk.drive), walk.rel, flags, mode);
    return host_calls.openat(walk.dir_fd, walk.leaf.c_str(), flags | O_NOFOLLOW, mode);
}

bool dos_walk_dir_stat(DosWalk* walk) {
    if (walk->dir_st_known) return true;
    if (walk->dir_fd < 0 || host_calls.fstat(walk->dir_fd, &walk->dir_st) != 0) return false;
    walk->dir_st_known = true;
    walk->dir_st_turn = dos_dircache_turn();
    return true;
}

int dos_walk(const DosPathParts& parts, DosResolveMode mode, DosWalk* out, bool for_change) {
    out->release();
    int root = dos_drive_handle(parts.drive);
    if (root < 0) return dos_fail(DOS_EINVDRV);
    out->drive = parts.drive;
    std::string rel;
    std::size_t first = 0;  // the first name left to look up
    if (parts.names.size() > 1) {
        out->dir_fd = open_own_forms(root, parts.names, parts.names.size() - 1, &rel);
        if (out->dir_fd >= 0) first = parts.names.size() - 1;
    }
    if (out->dir_fd < 0) {
        rel.clear();
        out->dir_fd = host_calls.openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (out->dir_fd < 0) {
            out->release();
            return dos_fail(DOS_ENOPATH);
        }
    }
    if (parts.names.empty()) {
        // The root of the drive.
        if (!dos_walk_dir_stat(out) || !S_ISDIR(out->dir_st.st_mode)) {
            out->release();
            return dos_fail(DOS_ENOPATH);
        }
        out->exists = true;
        out->st = out->dir_st;
        return 0;
    }
    for (std::size_t i = first; i < parts.names.size(); ++i) {
        bool last = i + 1 == parts.names.size();
        Found found;
        bool own_taken = false;
        if (!lookup(out, rel, parts.names[i], &found, &own_taken)) {
            if (last && mode == DOS_RESOLVE_CREATE) {
                // The name is taken by an entry this layer does not show (a
                // link that leads out, a FIFO), or kept for the journal:
                // creating would use it.
                if (own_taken) {
                    out->release();
                    return dos_fail(DOS_EACCES);
                }
                out->leaf = dos_name_to_host(parts.names[i]);
                out->rel = join(rel, out->leaf);
                out->dir_rel = rel;
                if (for_change) dos_walk_dir_stat(out);
                return 0;
            }
            out->release();
            return dos_fail(last ? DOS_ENOFILE : DOS_ENOPATH);
        }
        if (last) {
            out->leaf = found.name;
            out->rel = found.rel;
            out->dir_rel = rel;
            out->link = found.link;
            out->exists = true;
            out->st = found.st;
            if (for_change) dos_walk_dir_stat(out);
            return 0;
        }
        int next = S_ISDIR(found.st.st_mode) ? open_subdir(root, out->dir_fd, found) : -1;
        if (next < 0) {
            out->release();
            return dos_fail(DOS_ENOPATH);
        }
        host_calls.close(out->dir_fd);
        out->dir_fd = next;
        out->dir_st_known = false;
        rel = found.rel;
    }
    return 0;  // not reached: the last name returns above
}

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
        Found found;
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
        Found found;
        if (!visible_entry(dir.drive, fd, dir.rel, n, &found)) continue;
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
        Found found;
        bool visible = type == DT_REG || type == DT_DIR ||
                       ((type == DT_LNK || type == DT_UNKNOWN) && visible_entry(dir.drive, fd, dir.rel, n, &found));
        if (!visible) continue;
        if (same == seen.end()) out->push_back(dos);
        seen[dos] = own;
    }
    host_calls.close(fd);
    std::sort(out->begin(), out->end());
    return 0;
}

int dos_resolve(const char* dos_path, DosResolveMode mode, std::string* host_path, int* drive) {
    DosPathParts parts;
    if (dos_split_path(dos_path, &parts) != 0) return -1;
    DosWalk walk;
    if (dos_walk(parts, mode, &walk) != 0) return -1;
    if (host_path) {
        // The path the entry has now, for messages: an existing one where
        // its handle stands, a new one in its directory.
        int fd = walk.exists ? dos_walk_open(walk, O_PATH) : -1;
        std::string where;
        bool ok = walk.exists ? fd >= 0 && host_calls.handle_path(fd, &where)
                              : host_calls.handle_path(walk.dir_fd, &where);
        host_close_quietly(fd);
        if (!ok) return dos_fail(DOS_ENOPATH);
        if (!walk.exists) where = where == "/" ? "/" + walk.leaf : where + "/" + walk.leaf;
        *host_path = where;
    }
    if (drive) *drive = parts.drive;
    return 0;
}

int dos_open_directory(const char* dos_path) {
    DosPathParts parts;
    DosWalk walk;
    if (dos_walk_directory(dos_path, &parts, &walk) != 0) return -1;
    int fd = dos_walk_open(walk, O_RDONLY | O_DIRECTORY);
    if (fd < 0 && errno == EACCES) fd = dos_walk_open(walk, O_PATH | O_DIRECTORY);
    if (fd < 0) return dos_fail(DOS_ENOPATH);
    return fd;
}

int dos_walk_directory(const char* path, DosPathParts* parts, DosWalk* out) {
    if (dos_split_path(path, parts) != 0 || dos_walk(*parts, DOS_RESOLVE_EXISTING, out) != 0) {
        if (dos_errno == DOS_ENOFILE) dos_errno = DOS_ENOPATH;
        return -1;
    }
    if (!S_ISDIR(out->st.st_mode)) return dos_fail(DOS_ENOPATH);
    return 0;
}

int dos_walk_rename(const char* from, const char* to, DosWalk* src, DosWalk* dst) {
    DosPathParts a, b;
    if (dos_split_path(from, &a) != 0 || dos_split_path(to, &b) != 0) return -1;
    if (a.drive != b.drive) return dos_fail(DOS_ENOTSAM);
    if (a.names.empty() || b.names.empty()) return dos_fail(DOS_EACCES);
    if (dos_walk(a, DOS_RESOLVE_EXISTING, src, true) != 0) return -1;
    return dos_walk(b, DOS_RESOLVE_CREATE, dst, true);
}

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
#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"

namespace {

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir + "/" + name;
}

bool is_dos_entry(const struct stat& st) { return S_ISREG(st.st_mode) || S_ISDIR(st.st_mode); }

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

}  // namespace

bool dos_visible_entry(int drive, int dir, const std::string& rel, const std::string& name, DosFound* out,
                       bool* taken) {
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

namespace {

// Finds the entry of DOS name `name` in the directory a walk stands in:
// the host name that is the name itself (upper case) when there is one,
// else the first host name in byte order that has this DOS name. The
// first is a question to the kernel; the others come from what the layer
// knows of the directory, which lists it only when it is not known or has
// changed. *own_taken says whether the upper-case host name is there at all.
bool lookup(DosWalk* walk, const std::string& rel, const std::string& name, DosFound* out, bool* own_taken) {
    if (dos_visible_entry(walk->drive, walk->dir_fd, rel, dos_name_to_host(name), out, own_taken)) return true;
    std::vector<std::string> others;
    if (!dos_walk_dir_stat(walk) || !dos_dircache_other_names(walk->dir_fd, walk->dir_st, name, &others))
        return false;
    for (const std::string& n : others)
        if (dos_visible_entry(walk->drive, walk->dir_fd, rel, n, out)) return true;
    return false;
}

// A handle on the directory `found` of `dir`: by its name without
// following a link, or, for a link inside the drive, beneath the root.
// O_DIRECTORY makes the kernel refuse anything else.
int open_subdir(int root_fd, int dir, const DosFound& found) {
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

// The last name of a walk standing in the directory out->dir_fd (at `rel`
// below the root): the entry, or for DOS_RESOLVE_CREATE the name it would
// be made under. 0, or -1 with dos_errno (the walk released).
int walk_last(DosWalk* out, const std::string& rel, const std::string& name, DosResolveMode mode, bool for_change) {
    DosFound found;
    bool own_taken = false;
    if (!lookup(out, rel, name, &found, &own_taken)) {
        if (mode == DOS_RESOLVE_CREATE) {
            // The name is taken by an entry this layer does not show (a
            // link that leads out, a FIFO), or kept for the journal:
            // creating would use it.
            if (own_taken) {
                out->release();
                return dos_fail(DOS_EACCES);
            }
            out->leaf = dos_name_to_host(name);
            out->rel = join(rel, out->leaf);
            out->dir_rel = rel;
            if (for_change) dos_walk_dir_stat(out);
            return 0;
        }
        out->release();
        return dos_fail(DOS_ENOFILE);
    }
    out->leaf = found.name;
    out->rel = found.rel;
    out->dir_rel = rel;
    out->link = found.link;
    out->exists = true;
    out->st = found.st;
    if (for_change) dos_walk_dir_stat(out);
    return 0;
}

}  // namespace

DosWalk::~DosWalk() { release(); }

void DosWalk::release() {
    if (dir_fd >= 0 && owns_dir) host_calls.close(dir_fd);
    owns_dir = true;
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
        if (i + 1 == parts.names.size()) return walk_last(out, rel, parts.names[i], mode, for_change);
        DosFound found;
        bool own_taken = false;
        if (!lookup(out, rel, parts.names[i], &found, &own_taken)) {
            out->release();
            return dos_fail(DOS_ENOPATH);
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

DosHeldDir::~DosHeldDir() { release(); }

void DosHeldDir::release() {
    if (fd >= 0) host_calls.close(fd);
    fd = -1;
    drive = -1;
    rel.clear();
}

int dos_hold_dir(const char* path, DosHeldDir* out) {
    out->release();
    DosPathParts parts;
    DosWalk walk;
    if (dos_walk_directory(path, &parts, &walk) != 0) return -1;
    out->fd = dos_walk_open(walk, O_PATH | O_DIRECTORY);
    if (out->fd < 0) return dos_fail(DOS_ENOPATH);
    out->drive = parts.drive;
    out->rel = walk.rel;
    return 0;
}

int dos_walk_in(const DosHeldDir& dir, const std::string& dos_name, DosResolveMode mode, DosWalk* out,
                bool for_change) {
    out->release();
    if (dir.fd < 0) return dos_fail(DOS_ENOPATH);
    out->drive = dir.drive;
    out->dir_fd = dir.fd;
    out->owns_dir = false;
    return walk_last(out, dir.rel, dos_name, mode, for_change);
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

// What the layer knows of the names in each host directory it has looked
// into, so that a case-blind lookup lists a directory once, not at every
// miss. A name whose host form is its own DOS form (upper case) is found
// by the kernel directly; only the other host names are kept here, each
// under its DOS name, with the directory's stamp (change and modification
// time, size, link count) as they were when it was read. A directory whose
// stamp differs is read again. The layer's own creates, renames and
// removes keep the names and the stamp up to date; a started program makes
// the layer forget everything. The names only propose: the resolver in
// dos_paths.cpp still opens every one beneath the drive's handle, so a
// stale name can make a lookup miss, never reach outside.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <unordered_map>

#include "dos/dos_internal.h"
#include "host/host_calls.h"

namespace {

// Enough for every directory of an installation; a run that looks into
// more starts afresh.
constexpr std::size_t kMaxDirectories = 4096;

struct DirKey {
    dev_t dev;
    ino_t ino;
    bool operator==(const DirKey&) const = default;
};

struct DirKeyHash {
    std::size_t operator()(const DirKey& k) const {
        return std::hash<unsigned long long>{}(static_cast<unsigned long long>(k.ino) * 1000003u ^ k.dev);
    }
};

struct DirNames {
    struct stat stamp {};
    unsigned long turn = 0;  // the turn of the layer's own change it was last restamped at (0: read)
    // DOS name -> the host names that have it besides its own form, in
    // byte order (the order a lookup tries them in).
    std::unordered_map<std::string, std::vector<std::string>> other;
};

std::unordered_map<DirKey, DirNames, DirKeyHash> known;
unsigned long own_changes = 0;  // the layer's own changes noted so far

DirKey key_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A directory is as it was read while these have not moved. Kernels that
// stamp changes coarsely may let a change in the same tick slip by; the
// stat the layer takes on every walk makes newer kernels stamp the next
// change finely.
bool same_stamp(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && same_time(a.st_ctim, b.st_ctim) &&
           same_time(a.st_mtim, b.st_mtim) && a.st_size == b.st_size && a.st_nlink == b.st_nlink;
}

// The DOS name of a host name that is not its own DOS form; false for a
// host name in its own form or no DOS name at all.
bool other_form(const std::string& host_name, std::string* dos) {
    return dos_name_from_host(host_name, dos) && dos_name_to_host(*dos) != host_name;
}

void add_name(DirNames* d, const std::string& host_name) {
    std::string dos;
    if (!other_form(host_name, &dos)) return;
    std::vector<std::string>& list = d->other[dos];
    auto at = std::lower_bound(list.begin(), list.end(), host_name);
    if (at == list.end() || *at != host_name) list.insert(at, host_name);
}

void remove_name(DirNames* d, const std::string& host_name) {
    std::string dos;
    if (!other_form(host_name, &dos)) return;
    auto it = d->other.find(dos);
    if (it == d->other.end()) return;
    std::vector<std::string>& list = it->second;
    list.erase(std::remove(list.begin(), list.end(), host_name), list.end());
    if (list.empty()) d->other.erase(it);
}

DirNames* fill(const struct stat& dir_st, const std::vector<std::string>& host_names) {
    if (known.size() >= kMaxDirectories) known.clear();
    DirNames& d = known[key_of(dir_st)];
    d.stamp = dir_st;
    d.turn = 0;
    d.other.clear();
    for (const std::string& n : host_names) add_name(&d, n);
    return &d;
}

// The names of the directory a walk stands in, when they are known and
// still hold as the walk saw the directory; else null (and forgotten).
DirNames* valid_names(const DosWalk& walk) {
    if (!walk.dir_st_known) {
        // Not seen before the change: whatever was known of it goes.
        struct stat now;
        if (host_calls.fstat(walk.dir_fd, &now) == 0) known.erase(key_of(now));
        return nullptr;
    }
    auto it = known.find(key_of(walk.dir_st));
    if (it == known.end()) return nullptr;
    // A stamp that moved by the layer's own changes since the walk took it
    // (several changes walked first and made after: a batch of renames) is
    // as good as the one the walk saw.
    if (!same_stamp(it->second.stamp, walk.dir_st) && it->second.turn <= walk.dir_st_turn) {
        known.erase(it);
        return nullptr;
    }
    return &it->second;
}

// After the layer's own change of the directory: its stamp as it is now.
void restamp(DirNames* d, const DosWalk& walk) {
    struct stat now;
    if (host_calls.fstat(walk.dir_fd, &now) != 0 || !S_ISDIR(now.st_mode) || key_of(now) != key_of(walk.dir_st))
        known.erase(key_of(walk.dir_st));
    else {
        d->stamp = now;
        d->turn = ++own_changes;
    }
}

}  // namespace

bool dos_dircache_other_names(int dir_fd, const struct stat& dir_st, const std::string& dos,
                              std::vector<std::string>* out) {
    out->clear();
    DirNames* d = nullptr;
    auto it = known.find(key_of(dir_st));
    if (it != known.end() && same_stamp(it->second.stamp, dir_st)) {
        d = &it->second;
    } else {
        std::vector<std::string> names;
        if (host_calls.list_dir_at(dir_fd, &names, nullptr) != 0) {
            if (it != known.end()) known.erase(it);
            return false;
        }
        d = fill(dir_st, names);
    }
    auto found = d->other.find(dos);
    if (found != d->other.end()) *out = found->second;
    return true;
}

void dos_dircache_keep(const struct stat& dir_st, const std::vector<std::string>& host_names) {
    fill(dir_st, host_names);
}

void dos_dircache_added(const DosWalk& walk) {
    if (DirNames* d = valid_names(walk)) {
        add_name(d, walk.leaf);
        restamp(d, walk);
    }
}

void dos_dircache_removed(const DosWalk& walk) {
    if (S_ISDIR(walk.st.st_mode)) known.erase(key_of(walk.st));
    if (DirNames* d = valid_names(walk)) {
        remove_name(d, walk.leaf);
        restamp(d, walk);
    }
}

void dos_dircache_renamed(const DosWalk& from, const DosWalk& to) {
    if (!from.dir_st_known || !to.dir_st_known || key_of(from.dir_st) != key_of(to.dir_st)) {
        // A directory moved keeps its inode, and with it its names.
        if (DirNames* d = valid_names(from)) {
            remove_name(d, from.leaf);
            restamp(d, from);
        }
        dos_dircache_added(to);
        return;
    }
    // Within one directory: both ends saw it as it was before the rename
    // (or as the layer's own changes since made it).
    DirNames* d = valid_names(from);
    if (d && !same_stamp(d->stamp, to.dir_st) && d->turn <= to.dir_st_turn) d = nullptr;
    if (!d) {
        known.erase(key_of(from.dir_st));
        return;
    }
    remove_name(d, from.leaf);
    add_name(d, to.leaf);
    restamp(d, to);
}

void dos_dircache_forget_all() { known.clear(); }

unsigned long dos_dircache_turn() { return own_changes; }

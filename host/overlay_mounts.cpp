// The dry run's namespace and overlays. Every place is taken by a handle
// before anything is mounted: the lower layer of each overlay is the
// directory as the disk holds it (/proc/self/fd/N), never a path that an
// overlay laid before it would already cover, and the upper layers lie in
// one tmpfs made without a place in any tree (fsmount), reached through
// its handle only: nothing is made on the host, and a dry run killed
// outright takes it with its namespace. The layers are laid parents first,
// each over its directory's path, so that a directory below another one
// is reached through the parent's overlay into its own.
//
// As an ordinary user the namespace lives in a user namespace that maps
// that user alone (overlays in it take the "userxattr" option), and the
// capabilities a new user namespace gives are dropped again at once: the
// run then may do on the drives exactly what the user may.
#include "host/overlay_mounts.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "host/host_calls.h"
#include "host/overlay_changes.h"
#include "host/self_name.h"

namespace {

// The seam's fstatvfs as it was before the overlays took it over.
int (*statvfs_below)(int fd, struct statvfs* st) = nullptr;

struct Mounts {
    bool active = false;
    bool user_namespace = false;
    int scratch = -1;  // the tmpfs of the upper layers
    std::vector<OverlayLayer> layers;
    std::string foreign;
};
Mounts mounts;

std::string why(const std::string& what, int error) { return self_name() + ": --dry-run: " + what + ": " + std::strerror(error); }

bool within(const std::string& path, const std::string& dir) {
    if (dir == "/") return true;
    return path.compare(0, dir.size(), dir) == 0 && (path.size() == dir.size() || path[dir.size()] == '/');
}

// A field of /proc/self/mountinfo with its octal escapes (\040) undone.
std::string unescaped(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' && field[i + 1] <= '3') {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The mount points of this namespace, from /proc/self/mountinfo.
std::vector<std::string> mount_points() {
    std::vector<std::string> points;
    int fd = host_calls.open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return points;
    std::string text;
    char block[8192];
    for (ssize_t n; (n = host_calls.read(fd, block, sizeof block)) > 0;) text.append(block, static_cast<std::size_t>(n));
    host_calls.close(fd);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // ID PARENT MAJOR:MINOR ROOT MOUNT-POINT ...
        std::size_t field = 0, at = 0;
        while (field < 4 && at != std::string::npos) {
            at = line.find(' ', at);
            if (at != std::string::npos) ++at;
            ++field;
        }
        if (at == std::string::npos) continue;
        std::size_t stop = line.find(' ', at);
        points.push_back(unescaped(line.substr(at, stop == std::string::npos ? std::string::npos : stop - at)));
    }
    return points;
}

bool write_proc(const char* path, const std::string& text) {
    int fd = host_calls.open(path, O_WRONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool ok = host_calls.write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    int saved = errno;
    host_calls.close(fd);
    errno = saved;
    return ok;
}

// A user namespace that maps this user (and group) alone, with a mount
// namespace inside it.
int enter_user_namespace(std::string* error) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    if (host_calls.unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        *error = why("no user namespace can be made here (it is needed to lay overlays as an ordinary user)", errno);
        return -1;
    }
    if (!write_proc("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write_proc("/proc/self/setgroups", "deny") ||
        !write_proc("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        *error = why("the user namespace cannot map this user", errno);
        return -1;
    }
    mounts.user_namespace = true;
    return 0;
}

int enter_namespace(std::string* error) {
    if (geteuid() == 0) {
        if (host_calls.unshare(CLONE_NEWNS) == 0) return 0;
        // Root without the right to mount (a container): a user namespace
        // may still be allowed.
        if (errno != EPERM) {
            *error = why("no mount namespace can be made here", errno);
            return -1;
        }
    }
    return enter_user_namespace(error);
}

// The capabilities of the new user namespace dropped: they would let the
// run write what the user cannot (a read-only file of the user's own).
int drop_capabilities(std::string* error) {
    struct __user_cap_header_struct header {};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    struct __user_cap_data_struct data[2] {};
    if (host_calls.capset(&header, data) != 0) {
        *error = why("the capabilities of the user namespace cannot be given up", errno);
        return -1;
    }
    return 0;
}

int make_scratch(std::string* error) {
    int fs = host_calls.fsopen("tmpfs", FSOPEN_CLOEXEC);
    if (fs < 0) {
        *error = why("no file system in memory can be made for the overlays", errno);
        return -1;
    }
    int fd = -1;
    if (host_calls.fsconfig(fs, FSCONFIG_SET_STRING, "mode", "0700", 0) == 0 &&
        host_calls.fsconfig(fs, FSCONFIG_CMD_CREATE, nullptr, nullptr, 0) == 0)
        fd = host_calls.fsmount(fs, FSMOUNT_CLOEXEC, 0);
    int saved = errno;
    host_calls.close(fs);
    if (fd < 0) {
        *error = why("no file system in memory can be made for the overlays", saved);
        return -1;
    }
    mounts.scratch = fd;
    return 0;
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The upper layer's root stands in for the directory itself (the overlay
// shows the root's data from the upper layer): its mode, owner, DOS
// attributes and times are the lower one's. As an ordinary user a
// directory of another owner cannot be given its owner; then the mode is
// what this user may do with the directory itself.
int upper_root_like_lower(int upper, int lower, unsigned own_access) {
    int dir = host_calls.openat(upper, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    int low = host_calls.openat(lower, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0);
    struct stat st;
    int result = -1;
    if (dir >= 0 && low >= 0 && host_calls.fstat(low, &st) == 0) {
        mode_t mode = st.st_mode & 07777;
        if (host_calls.fchown(dir, st.st_uid, st.st_gid) != 0) mode = (mode & ~0700u) | (own_access << 6);
        char value[64];
        ssize_t n = host_calls.fgetxattr(low, "user.DOSATTRIB", value, sizeof value);
        if (n > 0) host_calls.fsetxattr(dir, "user.DOSATTRIB", value, static_cast<std::size_t>(n), 0);
        struct timespec times[2] = {st.st_atim, st.st_mtim};
        if (host_calls.fchmod(dir, mode) == 0 && host_calls.futimens(dir, times) == 0) result = 0;
    }
    host_close_quietly(dir);
    host_close_quietly(low);
    return result;
}

// What this user may do with a directory (read, write, search as the bits
// 4, 2, 1) by its mode: the owner's, a group's or everyone's bits.
unsigned own_access(const struct stat& st) {
    if (geteuid() == 0 || st.st_uid == geteuid()) return (st.st_mode >> 6) & 7;
    bool member = st.st_gid == getegid();
    gid_t groups[256];
    int n = getgroups(256, groups);
    for (int i = 0; i < n; ++i) member = member || groups[i] == st.st_gid;
    return member ? (st.st_mode >> 3) & 7 : st.st_mode & 7;
}

int lay_overlay(std::size_t index, unsigned access, std::string* error) {
    OverlayLayer& layer = mounts.layers[index];
    std::string up = "u" + std::to_string(index), work = "w" + std::to_string(index);
    if (host_calls.mkdirat(mounts.scratch, up.c_str(), 0700) != 0 ||
        host_calls.mkdirat(mounts.scratch, work.c_str(), 0700) != 0) {
        *error = why("the overlays' memory is full", errno);
        return -1;
    }
    layer.upper = host_calls.openat(mounts.scratch, up.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (layer.upper < 0 || upper_root_like_lower(layer.upper, layer.lower, access) != 0) {
        *error = why("the overlay of " + layer.dir + " cannot be prepared", errno);
        return -1;
    }
    std::string options = "lowerdir=" + fd_path(layer.lower) + ",upperdir=" + fd_path(mounts.scratch) + "/" + up +
                          ",workdir=" + fd_path(mounts.scratch) + "/" + work +
                          ",redirect_dir=off,index=off,metacopy=off";
    if (mounts.user_namespace) options += ",userxattr";
    // A drive mounted read-only stays so: its writes fail as they would.
    struct statvfs vfs;
    unsigned long flags = MS_NOSUID | MS_NODEV;
    if (host_calls.fstatvfs(layer.lower, &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) flags |= MS_RDONLY;
    if (host_calls.mount("overlay", layer.dir.c_str(), "overlay", flags, options.c_str()) != 0) {
        *error = why("no overlay can be laid over " + layer.dir, errno);
        return -1;
    }
    struct stat st;
    if (host_calls.stat(layer.dir.c_str(), &st) != 0) {
        *error = why("the overlay of " + layer.dir + " cannot be reached", errno);
        return -1;
    }
    layer.dev = st.st_dev;
    return 0;
}

// The current directory taken again by its path, through the overlays
// (a process standing in a directory keeps the one below the mount).
void current_directory_again() {
    std::string here;
    if (host_calls.current_dir(&here)) {
        // Failing, it stays where it was: only paths relative to it then
        // miss the overlay.
        host_calls.chdir(here.c_str());
    }
}

// ---- The guard of an ordinary user's overlays ---------------------------------------

HostCalls below;

void note_foreign(int dir_fd, const char* name) {
    if (!mounts.foreign.empty()) return;
    std::string path;
    if (!host_calls.handle_path(dir_fd, &path)) path = "?";
    if (name != nullptr && *name != '\0' && std::strcmp(name, ".") != 0) path += "/" + std::string(name);
    mounts.foreign = path;
}

template <typename T>
struct Guarded;
template <typename R, typename... A>
struct Guarded<R (*)(A...)> {
    // The call as it was; a copy-up refused for an owner the namespace
    // does not map is noted with the entry it concerned.
    template <R (*HostCalls::*member)(A...)>
    static R call(A... args) {
        R result = (below.*member)(args...);
        if (result == static_cast<R>(-1) && errno == EOVERFLOW) {
            int saved = errno;
            note(args...);
            errno = saved;
        }
        return result;
    }
    template <typename... Rest>
    static void note(int fd, Rest... rest) {
        if constexpr (sizeof...(Rest) > 0 && std::is_same_v<std::tuple_element_t<0, std::tuple<Rest...>>, const char*>)
            note_foreign(fd, std::get<0>(std::tuple<Rest...>(rest...)));
        else
            note_foreign(fd, nullptr);
    }
};

void guard_foreign_entries() {
    below = host_calls;
#define GUARD(name) host_calls.name = &Guarded<decltype(HostCalls::name)>::template call<&HostCalls::name>;
    GUARD(openat)
    GUARD(openat2)
    GUARD(mkdirat)
    GUARD(unlinkat)
    GUARD(renameat2)
    GUARD(linkat)
    GUARD(fchmod)
    GUARD(fchmodat)
    GUARD(fchown)
    GUARD(futimens)
    GUARD(ftruncate)
    GUARD(fsetxattr)
    GUARD(fremovexattr)
#undef GUARD
}

}  // namespace

int overlay_mounts_enter(const std::vector<std::string>& dirs, std::string* error) {
    if (mounts.active) return 0;
    // The layers: the drives' directories and every mount point below one.
    std::vector<std::string> places;
    for (const std::string& dir : dirs) {
        if (dir == "/") {
            *error = self_name() + ": --dry-run: a drive on / cannot be overlaid (it holds every other file system)";
            return -1;
        }
        places.push_back(dir);
    }
    for (const std::string& point : mount_points())
        for (const std::string& dir : dirs)
            if (point != dir && within(point, dir)) places.push_back(point);
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());

    // What this user may do with each directory, told by its owner and
    // group as the host has them (a user namespace hides those it does
    // not map).
    std::vector<unsigned> access;
    for (const std::string& place : places) {
        struct stat st;
        if (host_calls.stat(place.c_str(), &st) != 0) {
            *error = why("cannot open " + place, errno);
            return -1;
        }
        access.push_back(own_access(st));
    }
    if (enter_namespace(error) != 0) return -1;
    // Nothing of it may reach the host's mounts.
    if (host_calls.mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        *error = why("the namespace's mounts cannot be made private", errno);
        return -1;
    }
    // The lower layers are taken in the new namespace (an overlay takes
    // only those) and before the first overlay covers any of them.
    for (const std::string& place : places) {
        OverlayLayer layer;
        layer.dir = place;
        layer.lower = host_calls.open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        struct stat st;
        if (layer.lower < 0 || host_calls.fstat(layer.lower, &st) != 0) {
            *error = why("cannot open " + place, errno);
            host_close_quietly(layer.lower);
            return -1;
        }
        layer.lower_dev = st.st_dev;
        mounts.layers.push_back(layer);
    }
    if (make_scratch(error) != 0) return -1;
    for (std::size_t i = 0; i < mounts.layers.size(); ++i)
        if (lay_overlay(i, access[i], error) != 0) return -1;
    current_directory_again();
    if (mounts.user_namespace) {
        if (drop_capabilities(error) != 0) return -1;
        guard_foreign_entries();
    }
    mounts.active = true;
    // From here the DOS layer's free space comes through this file.
    statvfs_below = host_calls.fstatvfs;
    host_calls.fstatvfs = overlay_statvfs;
    return 0;
}

bool overlay_mounts_active() { return mounts.active; }

const std::vector<OverlayLayer>& overlay_layers() { return mounts.layers; }

const std::string& overlay_foreign_entry() { return mounts.foreign; }

int overlay_statvfs(int fd, struct statvfs* out) {
    struct stat st;
    const OverlayLayer* layer = nullptr;
    if (mounts.active && host_calls.fstat(fd, &st) == 0)
        for (const OverlayLayer& l : mounts.layers)
            if (l.dev == st.st_dev) layer = &l;
    if (layer == nullptr) return statvfs_below ? statvfs_below(fd, out) : host_calls.fstatvfs(fd, out);
    if (statvfs_below(layer->lower, out) != 0) return -1;
    unsigned long unit = out->f_frsize ? out->f_frsize : out->f_bsize;
    // Every layer on the same file system takes from the same free space.
    long long grown = 0;
    for (const OverlayLayer& l : mounts.layers) {
        if (l.lower_dev != layer->lower_dev) continue;
        long long of_layer = 0;
        unsigned long block = out->f_bsize;
        if (overlay_walk_changes(l, [&](const OverlayChange& c) { of_layer += overlay_change_growth(c, block); }) == 0)
            grown += of_layer;
    }
    long long units = grown / static_cast<long long>(unit ? unit : 1);
    auto less = [&](fsblkcnt_t v) {
        long long left = static_cast<long long>(v) - units;
        return static_cast<fsblkcnt_t>(left < 0 ? 0 : left);
    };
    out->f_bavail = less(out->f_bavail);
    out->f_bfree = less(out->f_bfree);
    return 0;
}

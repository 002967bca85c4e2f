// The walk below a folder with a few descriptors: a stack of levels, each
// the name it was reached by, its identity and the folders below it still
// to visit, and one handle, on the level being visited. Names, not
// handles, are kept per level.
#include "host/host_tree.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "host/host_calls.h"

namespace {

struct Level {
    std::string name;  // in the level above
    dev_t dev;
    ino_t ino;
    std::vector<std::string> folders;  // below it, still to visit
};

// What the walk does at each entry. `file` gets every entry that is not a
// folder, `folder` every folder as it is met (before what it holds),
// `leave` every folder once all below it is done, with a handle on the
// folder that holds it.
struct Visit {
    bool open_up;  // folders closed to their owner are opened up to be walked
    void (*file)(void* context, int dir_fd, const std::string& name, const struct stat& st);
    void (*folder)(void* context, const struct stat& st);
    void (*leave)(void* context, int dir_fd, const std::string& name);
    void* context;
};

int open_folder(int dir_fd, const char* name) {
    return host_calls.openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

// Lists the folder `fd`: files to the visit, folders onto the level.
// False with errno.
bool list_level(int fd, Level* level, const Visit& v) {
    std::vector<std::string> names;
    if (host_calls.list_dir_at(fd, &names, nullptr) != 0) return false;
    for (std::string& n : names) {
        struct stat st;
        if (host_calls.fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
        if (S_ISDIR(st.st_mode)) {
            v.folder(v.context, st);
            level->folders.push_back(std::move(n));
        } else {
            v.file(v.context, fd, n, st);
        }
    }
    return true;
}

// The walk below `top_fd` (left open). 0, or -1 with errno at the first
// level that could not be entered or left as it was found; a folder that
// cannot be opened is passed over (and named by the result).
int walk(int top_fd, const Visit& v) {
    struct stat st;
    if (host_calls.fstat(top_fd, &st) != 0) return -1;
    std::vector<Level> levels;
    levels.push_back(Level{"", st.st_dev, st.st_ino, {}});
    if (!list_level(top_fd, &levels.back(), v)) return -1;
    int fd = top_fd;
    int result = 0, error = 0;
    auto fail = [&](int e) {
        result = -1;
        if (!error) error = e;
    };
    while (true) {
        Level& here = levels.back();
        if (!here.folders.empty()) {
            std::string name = std::move(here.folders.back());
            here.folders.pop_back();
            int sub = open_folder(fd, name.c_str());
            if (sub < 0 && errno == EACCES && v.open_up && host_calls.fchmodat(fd, name.c_str(), 0700) == 0)
                sub = open_folder(fd, name.c_str());
            if (sub < 0 || host_calls.fstat(sub, &st) != 0) {
                fail(errno);
                host_close_quietly(sub);
                continue;
            }
            if ((st.st_mode & 0700) != 0700 && v.open_up) host_calls.fchmod(sub, 0700);
            Level next{name, st.st_dev, st.st_ino, {}};
            if (!list_level(sub, &next, v)) fail(errno);
            if (fd != top_fd) host_calls.close(fd);
            fd = sub;
            levels.push_back(std::move(next));
            continue;
        }
        if (levels.size() == 1) break;
        // Up by "..", which must be the level it came down from.
        const Level& above = levels[levels.size() - 2];
        int up = levels.size() == 2 ? top_fd : open_folder(fd, "..");
        if (up < 0 || host_calls.fstat(up, &st) != 0 || st.st_dev != above.dev || st.st_ino != above.ino) {
            int e = up < 0 ? errno : ESTALE;
            if (up != top_fd) host_close_quietly(up);
            host_close_quietly(fd);
            errno = e;
            return -1;
        }
        host_calls.close(fd);
        fd = up;
        std::string name = std::move(here.name);
        levels.pop_back();
        if (v.leave) v.leave(v.context, fd, name);
    }
    if (fd != top_fd) host_calls.close(fd);
    errno = error;
    return result;
}

struct Removal {
    int error = 0;
};

void remove_file(void* context, int dir_fd, const std::string& name, const struct stat&) {
    if (host_calls.unlinkat(dir_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
        Removal* r = static_cast<Removal*>(context);
        if (!r->error) r->error = errno;
    }
}

void remove_folder(void* context, int dir_fd, const std::string& name) {
    if (host_calls.unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
        Removal* r = static_cast<Removal*>(context);
        if (!r->error) r->error = errno;
    }
}

void no_folder(void*, const struct stat&) {}

struct Allocation {
    uint64_t bytes = 0;
    std::set<std::pair<dev_t, ino_t>> linked;  // files with several names, counted once
};

void count(Allocation* a, const struct stat& st) {
    if (!S_ISDIR(st.st_mode) && st.st_nlink > 1 && !a->linked.insert({st.st_dev, st.st_ino}).second) return;
    a->bytes += static_cast<uint64_t>(st.st_blocks) * 512;
}

void count_file(void* context, int, const std::string&, const struct stat& st) {
    count(static_cast<Allocation*>(context), st);
}

void count_folder(void* context, const struct stat& st) { count(static_cast<Allocation*>(context), st); }

}  // namespace

int host_tree_empty(int dir_fd) {
    Removal r;
    Visit v{true, remove_file, no_folder, remove_folder, &r};
    host_calls.fchmod(dir_fd, 0700);
    int result = walk(dir_fd, v);
    if (result == 0 && r.error) {
        errno = r.error;
        return -1;
    }
    return result;
}

int host_tree_remove(int dir_fd, const std::string& name) {
    struct stat st;
    if (host_calls.fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode)) return host_calls.unlinkat(dir_fd, name.c_str(), 0);
    int fd = open_folder(dir_fd, name.c_str());
    if (fd < 0 && errno == EACCES && host_calls.fchmodat(dir_fd, name.c_str(), 0700) == 0)
        fd = open_folder(dir_fd, name.c_str());
    if (fd < 0) return -1;
    int result = host_tree_empty(fd);
    int saved = errno;
    host_calls.close(fd);
    if (host_calls.unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR) != 0) return -1;
    errno = saved;
    return result;
}

int host_tree_allocated(int dir_fd, uint64_t* bytes) {
    Allocation a;
    struct stat st;
    if (host_calls.fstat(dir_fd, &st) != 0) return -1;
    count(&a, st);
    Visit v{true, count_file, count_folder, nullptr, &a};
    int result = walk(dir_fd, v);
    *bytes = a.bytes;
    return result;
}

// The host's state folder: its path from the environment, and a handle on
// it (or on one folder below it) made and checked race-free through the
// host_calls seam. What the folder holds is its users' concern.
#include "host/state_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host_calls.h"

namespace {

bool absolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

int open_dir(int parent, const char* name, bool follow) {
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW);
    return host_calls.openat(parent, name, flags, 0);
}

std::string failed(const std::string& where, const char* what) {
    return where + ": " + what + ": " + std::strerror(errno);
}

// The folder `name` of `parent`, made (0700) where missing. A folder that
// exists is taken as it is where `follow` (a part of the path the user
// chose); one this run makes, and every one where not `follow`, is opened
// without following a link.
int open_or_make(int parent, const std::string& name, bool follow, const std::string& where, std::string* error) {
    int fd = open_dir(parent, name.c_str(), follow);
    if (fd < 0 && errno == ENOENT) {
        if (host_calls.mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = failed(where, "cannot be made");
            return -1;
        }
        fd = open_dir(parent, name.c_str(), false);
    }
    if (fd >= 0) return fd;
    if (errno == ELOOP || errno == ENOTDIR) {
        struct stat st;
        bool link = host_calls.fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
        *error = where + (link ? ": is a link, not a folder" : ": is not a folder");
    } else {
        *error = failed(where, "cannot be opened");
    }
    return -1;
}

// The folder open as `fd` may hold the state: the running user's, and
// writable by no one else.
bool fit_for_state(int fd, const std::string& where, std::string* error) {
    struct stat st;
    if (host_calls.fstat(fd, &st) != 0) {
        *error = failed(where, "cannot be looked at");
        return false;
    }
    if (st.st_uid != geteuid()) {
        *error = where + ": belongs to user " + std::to_string(st.st_uid) + ", not to this one";
        return false;
    }
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *error = where + ": others may write it";
        return false;
    }
    return true;
}

}  // namespace

std::string host_state_dir_path(std::string* error) {
    const char* given = std::getenv(kStateDirVariable);
    if (given != nullptr && given[0] != '\0') {
        if (absolute(given)) return given;
        *error = std::string(kStateDirVariable) + "=" + given + ": not an absolute path";
        return "";
    }
    if (geteuid() == 0) return "/var/lib/zelvo";
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (absolute(xdg)) return std::string(xdg) + "/zelvo";
    const char* home = std::getenv("HOME");
    if (absolute(home)) return std::string(home) + "/.local/state/zelvo";
    *error = "no folder for the host's state: HOME is not set (or set " + std::string(kStateDirVariable) + ")";
    return "";
}

int host_state_dir_open(const char* sub, std::string* error) {
    std::string path = host_state_dir_path(error);
    if (path.empty()) return -1;
    std::vector<std::string> parts = components(path);
    for (const std::string& part : parts)
        if (part == "..") {
            *error = path + ": a state folder's path may not climb with ..";
            return -1;
        }
    int fd = host_calls.open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) {
        *error = failed("/", "cannot be opened");
        return -1;
    }
    std::string where;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        where += "/" + parts[i];
        int next = open_or_make(fd, parts[i], i + 1 < parts.size(), where, error);
        host_close_quietly(fd);
        if (next < 0) return -1;
        fd = next;
    }
    if (where.empty()) where = "/";
    if (!fit_for_state(fd, where, error)) {
        host_close_quietly(fd);
        return -1;
    }
    if (sub == nullptr) return fd;
    where += std::string("/") + sub;
    int below = open_or_make(fd, sub, false, where, error);
    host_close_quietly(fd);
    if (below < 0) return -1;
    if (!fit_for_state(below, where, error)) {
        host_close_quietly(below);
        return -1;
    }
    return below;
}

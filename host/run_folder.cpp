// The run's folder and the sweep of those that killed runs left. The lock
// is an flock on the folder's own handle, which the run keeps open: the
// kernel lets it go when the run ends, however it ends, so a folder whose
// lock can be taken belongs to no living run. The folder is open to be
// passed through (mode 0711) but not to be listed, so that the user a
// root installer hands a program to reaches the program's own directory
// in it, by its name, and nothing else.
#include "host/run_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host_calls.h"
#include "host/host_tree.h"
#include "host/process_limit.h"

namespace {

constexpr const char* kPrefix = "zelvo-run.";

struct Folder {
    pid_t owner = 0;   // the process that made it
    int fd = -1;
    std::string path;
    bool exit_hook = false;
};
Folder folder;

void remove_on_exit() { run_folder_remove(); }

// True for "zelvo-run.<digits>.<digits>".
bool run_name(const std::string& name) {
    if (name.compare(0, std::strlen(kPrefix), kPrefix) != 0) return false;
    int parts = 0;
    bool digit = false;
    for (std::size_t i = std::strlen(kPrefix); i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '.') {
            if (!digit) return false;
            ++parts;
            digit = false;
        } else if (name[i] >= '0' && name[i] <= '9') {
            digit = true;
        } else {
            return false;
        }
    }
    return parts == 2;
}

int open_folder(int dir_fd, const char* name) {
    return host_calls.openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
}

// Makes the folder in `parent`: 0, or -1 with *why.
int make(std::string* why) {
    std::string parent = run_folder_parent();
    int parent_fd = host_calls.open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (parent_fd < 0) {
        *why = "cannot open " + parent + ": " + std::strerror(errno);
        return -1;
    }
    std::string pid = std::to_string(getpid());
    for (int n = 0;; ++n) {
        std::string name = kPrefix + pid + "." + std::to_string(n);
        if (host_calls.mkdirat(parent_fd, name.c_str(), 0700) != 0) {
            if (errno == EEXIST && n < 1000) continue;
            *why = "cannot make a folder in " + parent + ": " + std::strerror(errno);
            break;
        }
        // Until its lock is taken, another run's start-up may take the new
        // folder for one a killed run left and remove it: then the next
        // name is tried.
        int fd = open_folder(parent_fd, name.c_str());
        bool locked = fd >= 0 && host_calls.flock(fd, LOCK_EX | LOCK_NB) == 0;
        struct stat held {}, named {};
        bool taken_away = (fd < 0 && errno == ENOENT) || (fd >= 0 && !locked && errno == EWOULDBLOCK) ||
                          (locked && (host_calls.fstat(fd, &held) != 0 ||
                                      host_calls.fstatat(parent_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                                      held.st_ino != named.st_ino || held.st_dev != named.st_dev));
        if (taken_away && n < 1000) {
            host_close_quietly(fd);
            continue;
        }
        if (!locked || host_calls.fchmod(fd, 0711) != 0) {
            *why = "cannot take the folder " + parent + "/" + name + ": " + std::strerror(errno);
            host_close_quietly(fd);
            host_calls.unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
            break;
        }
        host_calls.close(parent_fd);
        folder = Folder{getpid(), fd, parent + "/" + name, folder.exit_hook};
        if (!folder.exit_hook) {
            std::atexit(remove_on_exit);
            folder.exit_hook = true;
        }
        return 0;
    }
    host_calls.close(parent_fd);
    return -1;
}

// The folder `name` of `parent_fd`, open on `fd`, emptied and removed,
// unless another entry has taken its name meanwhile.
bool remove_held(int parent_fd, const std::string& name, int fd) {
    host_tree_empty(fd);
    struct stat held, named;
    if (host_calls.fstat(fd, &held) != 0 ||
        host_calls.fstatat(parent_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino)
        return false;
    return host_calls.unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

std::string run_folder_parent() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp == nullptr || tmp[0] != '/') return "/var/tmp";
    // A root installer hands its programs to another user, who must be
    // able to pass through to their folders (the sandbox binds them by
    // path): a private $TMPDIR (root's own, say) cannot hold them.
    if (geteuid() == 0) {
        std::string path = tmp;
        for (std::size_t end = 1; end != std::string::npos && end <= path.size(); end = path.find('/', end + 1)) {
            struct stat st;
            if (host_calls.stat(path.substr(0, end).c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return "/var/tmp";
            if (end == path.size()) break;
        }
        struct stat st;
        if (host_calls.stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return "/var/tmp";
    }
    return tmp;
}

int run_folder_path(std::string* path, std::string* why) {
    if (folder.fd < 0 || folder.owner != getpid()) {
        if (make(why) != 0) return -1;
    }
    *path = folder.path;
    return 0;
}

int run_folder_handle() {
    std::string path, why;
    if (run_folder_path(&path, &why) != 0) {
        if (errno == 0) errno = EACCES;
        return -1;
    }
    return folder.fd;
}

void run_folder_remove() {
    if (folder.fd < 0 || folder.owner != getpid()) return;
    std::size_t slash = folder.path.rfind('/');
    std::string parent = folder.path.substr(0, slash == 0 ? 1 : slash);
    int parent_fd = host_calls.open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (parent_fd >= 0) {
        remove_held(parent_fd, folder.path.substr(slash + 1), folder.fd);
        host_calls.close(parent_fd);
    }
    // The cgroups of its programs, once their last processes have left.
    process_limit_sweep(folder.path.substr(slash + 1));
    host_close_quietly(folder.fd);
    folder.fd = -1;
    folder.path.clear();
}

int run_folder_sweep() {
    std::string parent = run_folder_parent();
    int parent_fd = host_calls.open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (parent_fd < 0) return 0;
    std::vector<std::string> names;
    int removed = 0;
    if (host_calls.list_dir_at(parent_fd, &names, nullptr) == 0) {
        for (const std::string& name : names) {
            if (!run_name(name) || (folder.fd >= 0 && folder.path == parent + "/" + name)) continue;
            int fd = open_folder(parent_fd, name.c_str());  // a link is no folder here
            struct stat st;
            if (fd < 0) continue;
            if (host_calls.fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
                host_calls.flock(fd, LOCK_EX | LOCK_NB) == 0 && remove_held(parent_fd, name, fd)) {
                process_limit_sweep(name);
                ++removed;
            }
            host_calls.close(fd);
        }
    }
    host_calls.close(parent_fd);
    process_limit_sweep_gone();
    return removed;
}

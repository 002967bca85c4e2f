// The table of host file functions behind platform/host_calls.h, filled
// with thin wrappers around the C library so that every entry has one
// plain signature.
#include "platform/host_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/host_spawn.h"

namespace {

// The C library's open is variadic, so the table's fixed signature needs this wrapper. The mode is
// handed on every time but matters only when the flags can create a file; host_read_file passes 0.
int host_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int host_close(int fd) { return ::close(fd); }
ssize_t host_read(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }
ssize_t host_write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
off_t host_lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int host_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int host_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int host_lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int host_mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int host_rmdir(const char* path) { return ::rmdir(path); }
int host_unlink(const char* path) { return ::unlink(path); }
int host_rename(const char* from, const char* to) { return ::rename(from, to); }
int host_chmod(const char* path, mode_t mode) { return ::chmod(path, mode); }
int host_futimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
ssize_t host_getxattr(const char* path, const char* name, void* value, size_t size) {
    return ::getxattr(path, name, value, size);
}
int host_setxattr(const char* path, const char* name, const void* value, size_t size, int flags) {
    return ::setxattr(path, name, value, size, flags);
}
int host_removexattr(const char* path, const char* name) { return ::removexattr(path, name); }
int host_statvfs(const char* path, struct statvfs* st) { return ::statvfs(path, st); }
// Takes the lowest free descriptor as dup would, but with close-on-exec set in the same step, so a
// program started by exec does not inherit the copy.
int host_dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
// Unlike host_dup, a new copy made here has close-on-exec clear and stays open across an exec.
int host_dup2(int fd, int to) { return ::dup2(fd, to); }

// If the directory cannot be opened, names keeps its old content; if reading fails midway, it
// holds the names read so far. Use it only after a 0.
int host_list_dir(const char* path, std::vector<std::string>* names) {
    DIR* dir = ::opendir(path);
    if (!dir) return -1;
    names->clear();
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // must be 0 before the loop.
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names->push_back(name);
    }
    // closedir may change errno, so the outcome of the loop is kept across it.
    int saved = errno;
    ::closedir(dir);
    errno = saved;
    return saved ? -1 : 0;
}

// With a null buffer realpath allocates the result itself, hence the free after the copy. On
// failure out is left untouched.
bool host_real_path(const char* path, std::string* out) {
    char* p = ::realpath(path, nullptr);
    if (!p) return false;
    *out = p;
    std::free(p);
    return true;
}

int host_fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
pid_t host_wait_pid(pid_t pid, int* status, int options) { return ::waitpid(pid, status, options); }
int host_kill(pid_t pid, int sig) { return ::kill(pid, sig); }

bool host_current_dir(std::string* out) {
    char* p = ::getcwd(nullptr, 0);
    if (!p) return false;
    *out = p;
    std::free(p);
    return true;
}

// The entries are matched to the fields of HostCalls by position alone. Neighbours such as
// host_stat and host_lstat, or host_rmdir and host_unlink, share a type, so swapping them would
// still compile.
const HostCalls real_host_calls = {
    host_open,     host_close,     host_read,        host_write,     host_lseek,
    host_fstat,    host_stat,      host_lstat,       host_mkdir,     host_rmdir,
    host_unlink,   host_rename,    host_chmod,       host_futimens,  host_getxattr,
    host_setxattr, host_removexattr, host_statvfs,   host_dup,       host_dup2,
    host_list_dir, host_real_path, host_current_dir, host_fchmod,  host_spawn,
    host_wait_pid, host_kill,
};

}  // namespace

// A separate, writable copy: swapping an entry here leaves real_host_calls intact for
// host_calls_restore.
HostCalls host_calls = real_host_calls;

void host_calls_restore() { host_calls = real_host_calls; }

// The table of host file functions behind host/host_calls.h, filled
// with thin wrappers around the C library and the kernel so that every
// entry has one plain signature.
#include "host/host_calls.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "host/host_spawn.h"

namespace {

// Each wrapper hands back the call's own result and leaves errno as the call set it. Nothing is
// retried here: a read or write cut short, or one ended by EINTR, reaches the caller as it is.
int host_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int host_close(int fd) { return ::close(fd); }
ssize_t host_read(int fd, void* buf, size_t count) { return ::read(fd, buf, count); }
ssize_t host_write(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
off_t host_lseek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int host_fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int host_stat(const char* path, struct stat* st) { return ::stat(path, st); }
int host_futimens(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
int host_ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
// The kernel picks the lowest free descriptor and sets close-on-exec in the same step, so no
// program started in between can inherit the copy.
int host_dup(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }
// Unlike host_dup's copy, `to` stays open across an exec, unless fd and to are equal: then nothing
// is changed.
int host_dup2(int fd, int to) { return ::dup2(fd, to); }
int host_fdatasync(int fd) { return ::fdatasync(fd); }
int host_fsync(int fd) { return ::fsync(fd); }
int host_syncfs(int fd) { return ::syncfs(fd); }
int host_flock(int fd, int operation) { return ::flock(fd, operation); }

int host_openat(int dir_fd, const char* name, int flags, mode_t mode) { return ::openat(dir_fd, name, flags, mode); }

// Called by number. Where the headers lack that number the answer is ENOSYS, the same as from a
// kernel without the call, so callers have a single case to handle.
int host_openat2(int dir_fd, const char* path, int flags, mode_t mode, uint64_t resolve) {
#ifdef SYS_openat2
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags);
    // openat2 refuses a nonzero mode with EINVAL when the flags create nothing, where openat
    // ignores it. The bare __O_TMPFILE bit is tested because O_TMPFILE also contains O_DIRECTORY:
    // a plain O_DIRECTORY open with mode 0644 would match that and be refused, while here it
    // passes 0.
    how.mode = (flags & (O_CREAT | __O_TMPFILE)) ? mode : 0;
    how.resolve = resolve;
    return static_cast<int>(::syscall(SYS_openat2, dir_fd, path, &how, sizeof how));
#else
    errno = ENOSYS;
    return -1;
#endif
}

int host_fstatat(int dir_fd, const char* name, struct stat* st, int flags) {
    return ::fstatat(dir_fd, name, st, flags);
}
int host_identity(int fd, struct stat* st, struct timespec* birth, bool* has_birth) {
    struct statx sx {};
    // The empty path with AT_EMPTY_PATH makes statx answer for the descriptor itself, so no name
    // is looked up again.
    if (::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &sx) != 0)
        return -1;
    *st = {};
    // statx gives the device as two numbers; packed by makedev they compare directly with the
    // st_dev that fstat gives.
    st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st->st_ino = static_cast<ino_t>(sx.stx_ino);
    // Only the type was asked for (STATX_TYPE), so callers may rely on the file kind in this mode
    // but not on its permission bits.
    st->st_mode = sx.stx_mode;
    *has_birth = (sx.stx_mask & STATX_BTIME) != 0;
    // Without a birth time both fields become 0, which would also be a valid time (the start of
    // 1970): has_birth is what tells the two apart.
    birth->tv_sec = *has_birth ? static_cast<time_t>(sx.stx_btime.tv_sec) : 0;
    birth->tv_nsec = *has_birth ? static_cast<long>(sx.stx_btime.tv_nsec) : 0;
    return 0;
}
// The bytes put in buf have no terminating null; the count returned is their length, and a count
// equal to size may mean a target cut short.
ssize_t host_readlinkat(int dir_fd, const char* name, char* buf, size_t size) {
    return ::readlinkat(dir_fd, name, buf, size);
}
int host_mkdirat(int dir_fd, const char* name, mode_t mode) { return ::mkdirat(dir_fd, name, mode); }
int host_unlinkat(int dir_fd, const char* name, int flags) { return ::unlinkat(dir_fd, name, flags); }
int host_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
    return ::renameat2(from_dir, from, to_dir, to, flags);
}
int host_linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
    return ::linkat(from_dir, from, to_dir, to, flags);
}
ssize_t host_fgetxattr(int fd, const char* name, void* value, size_t size) {
    return ::fgetxattr(fd, name, value, size);
}
// getxattrat came with Linux 6.13, after the headers of this system; its
// number is the same on every architecture of the common table.
#if !defined(SYS_getxattrat) && (defined(__x86_64__) || defined(__aarch64__) || defined(__riscv))
#define SYS_getxattrat 464
#endif

ssize_t host_getxattrat(int dir_fd, const char* path, int at_flags, const char* name, void* value, size_t size) {
#ifdef SYS_getxattrat
    // The argument block in the kernel's layout, 8 + 4 + 4 = 16 bytes without padding; its size
    // goes along with the call. The flags member must be 0 for a read.
    struct {
        uint64_t value;
        uint32_t size;
        uint32_t flags;
    } args = {reinterpret_cast<uintptr_t>(value), static_cast<uint32_t>(size), 0};
    return static_cast<ssize_t>(::syscall(SYS_getxattrat, dir_fd, path, at_flags, name, &args, sizeof args));
#else
    errno = ENOSYS;
    return -1;
#endif
}
int host_fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) {
    return ::fsetxattr(fd, name, value, size, flags);
}
int host_fremovexattr(int fd, const char* name) { return ::fremovexattr(fd, name); }
int host_fstatvfs(int fd, struct statvfs* st) { return ::fstatvfs(fd, st); }
ssize_t host_copy_file_range(int in_fd, off64_t* in_offset, int out_fd, off64_t* out_offset, size_t length,
                             unsigned flags) {
    return ::copy_file_range(in_fd, in_offset, out_fd, out_offset, length, flags);
}
// Failure is MAP_FAILED, not null.
void* host_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    return ::mmap(address, length, protection, flags, fd, offset);
}
int host_munmap(void* address, size_t length) { return ::munmap(address, length); }
ssize_t host_sendfile(int out_fd, int in_fd, off_t* offset, size_t count) {
    return ::sendfile(out_fd, in_fd, offset, count);
}

int host_list_dir_at(int dir_fd, std::vector<std::string>* names, std::vector<unsigned char>* types) {
    // Opening "." gives a descriptor with a read position of its own, which a dup would share with
    // dir_fd. The stream takes this one over and closedir closes it, so the caller's handle stays
    // open and unmoved.
    int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return -1;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        // A failed fdopendir has not taken the descriptor over, so it is closed here, and the
        // close must not replace the errno to report.
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    names->clear();
    if (types) types->clear();
    // readdir returns null both at the end and on an error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        names->push_back(name);
        // Pushed only together with a name, so types[i] always belongs to names[i].
        if (types) types->push_back(e->d_type);
    }
    // Taken before closedir can change it. On an error here names keeps the entries read so far,
    // so a caller must go by the result.
    int saved = errno;
    ::closedir(dir);
    errno = saved;
    return saved ? -1 : 0;
}

bool host_handle_path(int fd, std::string* out) {
    // The longest link text is 14 characters of prefix, 11 of a number and the null, 26 in all, so
    // 64 cannot overflow.
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink writes no terminating null, so the length n bounds the copy below. For a file
    // already removed the kernel adds " (deleted)" to the text.
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n < 0) return false;
    out->assign(target, static_cast<std::size_t>(n));
    return true;
}

bool host_real_path(const char* path, std::string* out) {
    // With a null buffer realpath allocates the result, which is freed once copied. On failure out
    // keeps its old value.
    char* p = ::realpath(path, nullptr);
    if (!p) return false;
    *out = p;
    std::free(p);
    return true;
}

int host_fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
// With flags 0 a symbolic link would be followed and its target changed.
int host_fchmodat(int dir_fd, const char* name, mode_t mode) { return ::fchmodat(dir_fd, name, mode, 0); }
int host_fchown(int fd, uid_t uid, gid_t gid) { return ::fchown(fd, uid, gid); }
pid_t host_wait_pid(pid_t pid, int* status, int options) { return ::waitpid(pid, status, options); }
int host_kill(pid_t pid, int sig) { return ::kill(pid, sig); }

void* host_dlopen(const char* file, int mode) { return ::dlopen(file, mode); }
void* host_dlsym(void* handle, const char* name) { return ::dlsym(handle, name); }
char* host_dlerror() { return ::dlerror(); }

bool host_current_dir(std::string* out) {
    // With null and 0 the C library allocates as much as the path needs, so no length limit is set
    // here.
    char* p = ::getcwd(nullptr, 0);
    if (!p) return false;
    *out = p;
    std::free(p);
    return true;
}

int host_unshare(int flags) { return ::unshare(flags); }
int host_mount(const char* source, const char* target, const char* type, unsigned long flags, const void* data) {
    return ::mount(source, target, type, flags, data);
}
int host_fsopen(const char* type, unsigned flags) { return ::fsopen(type, flags); }
int host_fsconfig(int fs_fd, unsigned command, const char* key, const void* value, int aux) {
    return ::fsconfig(fs_fd, command, key, value, aux);
}
int host_fsmount(int fs_fd, unsigned flags, unsigned attributes) { return ::fsmount(fs_fd, flags, attributes); }
// Called by number, as the C library's headers declare no wrapper. It changes the calling thread's
// capabilities only.
int host_capset(struct __user_cap_header_struct* header, const struct __user_cap_data_struct* data) {
    return static_cast<int>(::syscall(SYS_capset, header, data));
}

int host_chdir(const char* path) { return ::chdir(path); }

// Filled by position, so the order must be that of HostCalls. Neighbours of one signature, such as
// fdatasync, fsync and syncfs, could change places and still compile; the header's static_assert
// checks the fault list, not this table.
const HostCalls real_host_calls = {
    host_open,        host_close,     host_read,      host_write,       host_lseek,
    host_fstat,       host_stat,      host_futimens,  host_ftruncate,   host_dup,
    host_dup2,        host_fdatasync, host_fsync,     host_syncfs,      host_flock,
    host_openat,      host_openat2,   host_fstatat,   host_identity,  host_readlinkat,  host_mkdirat,
    host_unlinkat,    host_renameat2, host_linkat,    host_fchmod,      host_fchmodat,
    host_fchown,      host_fgetxattr, host_getxattrat, host_fsetxattr,  host_fremovexattr,
    host_fstatvfs,    host_copy_file_range, host_mmap, host_munmap, host_sendfile, host_list_dir_at,
    host_handle_path, host_real_path,
    host_current_dir, host_spawn,     host_wait_pid,  host_kill,        host_dlopen,
    host_dlsym,       host_dlerror,   host_unshare,   host_mount,       host_fsopen,
    host_fsconfig,    host_fsmount,   host_capset,    host_chdir,
};

}  // namespace

// A writable copy: swapping an entry here leaves real_host_calls intact to restore from.
HostCalls host_calls = real_host_calls;

void host_calls_restore() { host_calls = real_host_calls; }

void host_close_quietly(int fd) {
    if (fd < 0) return;
    int saved = errno;
    host_calls.close(fd);
    // After a write failed with ENOSPC, a close failing with EIO still leaves ENOSPC for the
    // caller to report.
    errno = saved;
}

// The one seam between the DOS layer and the host's file functions: a table
// of function pointers that every host file call of the lower floors goes through.
// Tests swap single entries to inject a full disk, a short read, a failed
// rename or a kernel without openat2 at any step, and host_calls_restore
// puts the real ones back. The routines have the host's own signatures and
// errno conventions.
//
// The DOS layer names host entries only by a directory handle and a name
// (the *at calls), never by a path string after its check; the path-taking
// entries (open, stat, real_path, current_dir) are for the host options,
// the drive table's set-up and /dev/null.
#pragma once

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <ctime>
#include <string>
#include <vector>

// A program to start (HostCalls::spawn), every place given by a handle.
struct HostSpawn {
    int program_fd = -1;          // the executable, open for reading: started through it
    char* const* argv = nullptr;  // argv[0]: its full host path, by which a
                                  // self-extractor finds its own archive
    char* const* envp = nullptr;
    int dir_fd = -1;              // handle on the directory it starts in
    int in_fd = 0;                // its standard input
    int out_fd = 1;               // its standard output and standard error
    int write_root_fd = -1;       // changes confined beneath this directory handle
                                  // where the kernel offers Landlock; -1: none
    const int* pass_fds = nullptr;  // further descriptors it gets, as 3, 4, ...
    int pass_count = 0;             // in this order
    uid_t uid = static_cast<uid_t>(-1);  // runs as this user and group, without
    gid_t gid = static_cast<gid_t>(-1);  // supplementary groups; -1: the installer's
    long long file_size_limit = -1;  // the largest file it may write (RLIMIT_FSIZE); -1: the installer's
    long process_limit = -1;         // processes its user may have (RLIMIT_NPROC); -1: the installer's
    int cgroup_procs_fd = -1;        // cgroup.procs of the cgroup it starts in; -1: the installer's
};

struct HostCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*futimens)(int fd, const struct timespec times[2]);
    int (*ftruncate)(int fd, off_t length);
    int (*dup)(int fd);
    int (*dup2)(int fd, int to);
    // Durability: a file's data, and its data with its metadata (for a
    // directory, its entries); syncfs flushes the whole file system a
    // handle lies on.
    int (*fdatasync)(int fd);
    int (*fsync)(int fd);
    int (*syncfs)(int fd);
    // The advisory lock of a running installation on its journal.
    int (*flock)(int fd, int operation);

    int (*openat)(int dir_fd, const char* name, int flags, mode_t mode);
    // openat2 with the RESOLVE_* bits `resolve`; -1 with errno ENOSYS where
    // the kernel does not offer it.
    int (*openat2)(int dir_fd, const char* path, int flags, mode_t mode, uint64_t resolve);
    int (*fstatat)(int dir_fd, const char* name, struct stat* st, int flags);
    // What identifies the file open as `fd`, in one statx: its device,
    // inode and kind in *st (nothing else of it is set), and when it was
    // made (its birth time) in *birth, *has_birth false where the file
    // system keeps none. 0, or -1 with errno.
    int (*identity)(int fd, struct stat* st, struct timespec* birth, bool* has_birth);
    ssize_t (*readlinkat)(int dir_fd, const char* name, char* buf, size_t size);
    int (*mkdirat)(int dir_fd, const char* name, mode_t mode);
    int (*unlinkat)(int dir_fd, const char* name, int flags);
    int (*renameat2)(int from_dir, const char* from, int to_dir, const char* to, unsigned flags);
    // A second name for a file (flags 0: a link is not followed).
    int (*linkat)(int from_dir, const char* from, int to_dir, const char* to, int flags);
    int (*fchmod)(int fd, mode_t mode);
    // fchmodat without flags: for a name that is known not to be a link.
    int (*fchmodat)(int dir_fd, const char* name, mode_t mode);
    int (*fchown)(int fd, uid_t uid, gid_t gid);
    ssize_t (*fgetxattr)(int fd, const char* name, void* value, size_t size);
    // An extended attribute of the entry `path` of a directory handle
    // (AT_SYMLINK_NOFOLLOW: of a link itself) without opening it; -1 with
    // errno ENOSYS where the kernel has no getxattrat (before Linux 6.13).
    ssize_t (*getxattrat)(int dir_fd, const char* path, int at_flags, const char* name, void* value, size_t size);
    int (*fsetxattr)(int fd, const char* name, const void* value, size_t size, int flags);
    int (*fremovexattr)(int fd, const char* name);
    int (*fstatvfs)(int fd, struct statvfs* st);
    // Copies up to `length` bytes between two files inside the kernel, from
    // and at their positions when the offsets are null; fewer than asked
    // (0 included) before the end, or EXDEV, EINVAL, ENOSYS, EOPNOTSUPP
    // where the two files do not allow it.
    ssize_t (*copy_file_range)(int in_fd, off64_t* in_offset, int out_fd, off64_t* out_offset, size_t length,
                               unsigned flags);
    // A file's bytes mapped into memory, and the mapping undone (for a file
    // that only this process can write: a private copy).
    void* (*mmap)(void* address, size_t length, int protection, int flags, int fd, off_t offset);
    int (*munmap)(void* address, size_t length);
    // Moves up to `count` bytes of `in_fd` from its position to `out_fd`
    // inside the kernel (to /dev/null: a read that proves the bytes can
    // be read without taking them): how many, 0 at the end, or -1 with
    // errno.
    ssize_t (*sendfile)(int out_fd, int in_fd, off_t* offset, size_t count);
    // Every name in the directory a handle is on, except "." and "..", in
    // the host's order; *types (when given) gets each one's DT_* type as
    // the directory holds it (DT_UNKNOWN where the file system does not
    // say). 0, or -1 with errno.
    int (*list_dir_at)(int dir_fd, std::vector<std::string>* names, std::vector<unsigned char>* types);
    // The host path a handle stands for now (for messages and tests; never
    // opened again). False with errno.
    bool (*handle_path)(int fd, std::string* out);

    // The canonical absolute path (symbolic links followed); false with
    // errno when some part of it does not exist.
    bool (*real_path)(const char* path, std::string* out);
    // The host process's current directory; false with errno.
    bool (*current_dir)(std::string* out);
    // Starts a program in a session of its own (no controlling terminal)
    // and a session keyring of its own (none of the installer's keys),
    // with no other descriptor of this process than the ones it is given.
    // The process id, or -1 with errno when it could not be started (a
    // failed exec included).
    pid_t (*spawn)(const HostSpawn* request);
    pid_t (*wait_pid)(pid_t pid, int* status, int options);
    int (*kill)(pid_t pid, int sig);

    // The dynamic loader, for a library loaded when first needed
    // (archive_library.cpp): null on failure, dlerror saying why.
    void* (*dlopen)(const char* file, int mode);
    void* (*dlsym)(void* handle, const char* name);
    char* (*dlerror)();

    // The private mount namespace of a dry run (overlay_mounts.cpp): a new
    // namespace, mounts in it, a file system made without a place of its
    // own (fsopen, fsconfig, fsmount), and the capabilities given up.
    int (*unshare)(int flags);
    int (*mount)(const char* source, const char* target, const char* type, unsigned long flags, const void* data);
    int (*fsopen)(const char* type, unsigned flags);
    int (*fsconfig)(int fs_fd, unsigned command, const char* key, const void* value, int aux);
    int (*fsmount)(int fs_fd, unsigned flags, unsigned attributes);
    int (*capset)(struct __user_cap_header_struct* header, const struct __user_cap_data_struct* data);
    // The process's current directory taken again by its path (once
    // overlays lie over it).
    int (*chdir)(const char* path);
};

// What a fault sweep may make an entry fail with: the errors the host
// really gives there when a disk is failing or full, so that every
// injected fault takes a path a user can meet.
enum HostFault : unsigned {
    HOST_FAULT_NONE = 0,
    HOST_FAULT_EIO = 1u << 0,      // EIO: the call reaches the disk
    HOST_FAULT_ENOSPC = 1u << 1,   // ENOSPC: the call allocates (writes, makes, renames)
    HOST_FAULT_CREATING = 1u << 2, // ENOSPC only when the open's flags create
};

// Every entry of HostCalls, in its order, with the faults it can give:
// the fault sweeps (tests/sweep_install_faults.cpp) fail each entry from
// this list, so a new entry is swept once it has its line here. A line
// missing, doubled or out of order does not compile (below).
#define HOST_CALL_FAULTS(X)                                          \
    X(open, HOST_FAULT_EIO | HOST_FAULT_CREATING)                    \
    X(close, HOST_FAULT_EIO)                                         \
    X(read, HOST_FAULT_EIO)                                          \
    X(write, HOST_FAULT_EIO | HOST_FAULT_ENOSPC)                     \
    X(lseek, HOST_FAULT_NONE)                                        \
    X(fstat, HOST_FAULT_EIO)                                         \
    X(stat, HOST_FAULT_EIO)                                          \
    X(futimens, HOST_FAULT_EIO)                                      \
    X(ftruncate, HOST_FAULT_EIO | HOST_FAULT_ENOSPC)                 \
    X(dup, HOST_FAULT_NONE)                                          \
    X(dup2, HOST_FAULT_NONE)                                         \
    X(fdatasync, HOST_FAULT_EIO)                                     \
    X(fsync, HOST_FAULT_EIO)                                         \
    X(syncfs, HOST_FAULT_EIO)                                        \
    X(flock, HOST_FAULT_NONE)                                        \
    X(openat, HOST_FAULT_EIO | HOST_FAULT_CREATING)                  \
    X(openat2, HOST_FAULT_EIO | HOST_FAULT_CREATING)                 \
    X(fstatat, HOST_FAULT_EIO)                                       \
    X(identity, HOST_FAULT_EIO)                                      \
    X(readlinkat, HOST_FAULT_EIO)                                    \
    X(mkdirat, HOST_FAULT_EIO | HOST_FAULT_ENOSPC)                   \
    X(unlinkat, HOST_FAULT_EIO)                                      \
    X(renameat2, HOST_FAULT_EIO | HOST_FAULT_ENOSPC)                 \
    X(linkat, HOST_FAULT_EIO | HOST_FAULT_ENOSPC)                    \
    X(fchmod, HOST_FAULT_EIO)                                        \
    X(fchmodat, HOST_FAULT_EIO)                                      \
    X(fchown, HOST_FAULT_EIO)                                        \
    X(fgetxattr, HOST_FAULT_EIO)                                     \
    X(getxattrat, HOST_FAULT_EIO)                                    \
    X(fsetxattr, HOST_FAULT_EIO | HOST_FAULT_ENOSPC)                 \
    X(fremovexattr, HOST_FAULT_EIO)                                  \
    X(fstatvfs, HOST_FAULT_EIO)                                      \
    X(copy_file_range, HOST_FAULT_EIO | HOST_FAULT_ENOSPC)           \
    X(mmap, HOST_FAULT_NONE)                                         \
    X(munmap, HOST_FAULT_NONE)                                       \
    X(sendfile, HOST_FAULT_EIO)                                      \
    X(list_dir_at, HOST_FAULT_EIO)                                   \
    X(handle_path, HOST_FAULT_NONE)                                  \
    X(real_path, HOST_FAULT_EIO)                                     \
    X(current_dir, HOST_FAULT_NONE)                                  \
    X(spawn, HOST_FAULT_EIO)                                         \
    X(wait_pid, HOST_FAULT_NONE)                                     \
    X(kill, HOST_FAULT_NONE)                                         \
    X(dlopen, HOST_FAULT_EIO)                                        \
    X(dlsym, HOST_FAULT_NONE)                                        \
    X(dlerror, HOST_FAULT_NONE)                                      \
    X(unshare, HOST_FAULT_NONE)                                      \
    X(mount, HOST_FAULT_NONE)                                        \
    X(fsopen, HOST_FAULT_NONE)                                       \
    X(fsconfig, HOST_FAULT_NONE)                                     \
    X(fsmount, HOST_FAULT_NONE)                                      \
    X(capset, HOST_FAULT_NONE)                                       \
    X(chdir, HOST_FAULT_NONE)

// True when HOST_CALL_FAULTS names every entry once, in the struct's order.
constexpr bool host_call_faults_complete() {
    constexpr std::size_t offsets[] = {
#define HOST_CALL_OFFSET(name, faults) offsetof(HostCalls, name),
        HOST_CALL_FAULTS(HOST_CALL_OFFSET)
#undef HOST_CALL_OFFSET
    };
    for (std::size_t i = 0; i < std::size(offsets); ++i)
        if (offsets[i] != i * sizeof(void (*)())) return false;
    return std::size(offsets) * sizeof(void (*)()) == sizeof(HostCalls);
}
static_assert(host_call_faults_complete(), "HOST_CALL_FAULTS must list every entry of HostCalls in its order");

extern HostCalls host_calls;

// Puts the host's own routines back into every entry.
void host_calls_restore();

// Closes a descriptor (none when negative) through the seam and leaves
// errno alone: clean-up paths report the error that came before.
void host_close_quietly(int fd);

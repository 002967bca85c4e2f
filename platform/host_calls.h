// The one seam between the DOS layer and the host's file functions: a table
// of function pointers that every host file call of platform/ goes through.
// Tests swap single entries to inject a full disk, a short read or a failed
// rename at any step, and host_calls_restore puts the real ones back.
// The routines have the host's own signatures and errno conventions.
#pragma once

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

// A program to start (HostCalls::spawn).
struct HostSpawn {
    const char* path;        // the executable, a full host path
    char* const* argv;       // argv[0] is path, as a self-extractor expects
    char* const* envp;
    const char* cwd;         // host directory the program starts in
    int in_fd;               // its standard input
    int out_fd;              // its standard output and standard error
    const char* write_root;  // changes confined below it where the kernel
                             // offers Landlock; null: no confinement
};

struct HostCalls {
    int (*open)(const char* path, int flags, mode_t mode);
    int (*close)(int fd);
    ssize_t (*read)(int fd, void* buf, size_t count);
    ssize_t (*write)(int fd, const void* buf, size_t count);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*fstat)(int fd, struct stat* st);
    int (*stat)(const char* path, struct stat* st);
    int (*lstat)(const char* path, struct stat* st);
    int (*mkdir)(const char* path, mode_t mode);
    int (*rmdir)(const char* path);
    int (*unlink)(const char* path);
    int (*rename)(const char* from, const char* to);
    int (*chmod)(const char* path, mode_t mode);
    int (*futimens)(int fd, const struct timespec times[2]);
    ssize_t (*getxattr)(const char* path, const char* name, void* value, size_t size);
    int (*setxattr)(const char* path, const char* name, const void* value, size_t size, int flags);
    int (*removexattr)(const char* path, const char* name);
    int (*statvfs)(const char* path, struct statvfs* st);
    int (*dup)(int fd);
    int (*dup2)(int fd, int to);
    // Every name in a directory except "." and "..", in the host's order.
    // 0, or -1 with errno.
    int (*list_dir)(const char* path, std::vector<std::string>* names);
    // The canonical absolute path (symbolic links followed); false with
    // errno when some part of it does not exist.
    bool (*real_path)(const char* path, std::string* out);
    // The host process's current directory; false with errno.
    bool (*current_dir)(std::string* out);
    int (*fchmod)(int fd, mode_t mode);
    // Starts a program in a session of its own (no controlling terminal),
    // with no other descriptor of this process. The process id, or -1 with
    // errno when it could not be started (a failed exec included).
    pid_t (*spawn)(const HostSpawn* request);
    pid_t (*wait_pid)(pid_t pid, int* status, int options);
    int (*kill)(pid_t pid, int sig);
};

extern HostCalls host_calls;

// Puts the host's own routines back into every entry.
void host_calls_restore();

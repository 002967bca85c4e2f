// Opening a host path below a drive's root handle so that nothing leads
// out of the drive: in one step that the kernel checks (openat2 beneath
// the handle), or name by name without following a link where the kernel
// has no openat2; and the one-step open of an entry by the own host forms
// of its names, which a lookup tries before it walks. Walking a DOS path
// name by name, case-blind, is dos_paths.cpp's.
#include <fcntl.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <cerrno>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"

namespace {

// The same path walked by hand, name by name, never through a link: what a
// kernel without openat2 allows. Every link on the way is ELOOP.
int open_beneath_by_names(int root_fd, const std::string& rel, int flags, mode_t mode) {
    if (rel.empty()) return host_calls.openat(root_fd, ".", flags, mode);
    int dir = root_fd;
    std::size_t start = 0;
    for (;;) {
        std::size_t slash = rel.find('/', start);
        std::string name = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (name.empty() || name == "..") {
            if (dir != root_fd) host_close_quietly(dir);
            errno = ENOENT;
            return -1;
        }
        bool last = slash == std::string::npos;
        int fd = last ? host_calls.openat(dir, name.c_str(), flags | O_NOFOLLOW, mode)
                      : host_calls.openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (dir != root_fd) host_close_quietly(dir);
        if (fd < 0) return -1;
        if (last) {
            // O_PATH with O_NOFOLLOW opens a link itself: that is no entry.
            struct stat st;
            if ((flags & O_PATH) && host_calls.fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
                host_close_quietly(fd);
                errno = ELOOP;
                return -1;
            }
            return fd;
        }
        dir = fd;
        start = slash + 1;
    }
}

}  // namespace

int dos_open_beneath(int root_fd, const std::string& rel, int flags, mode_t mode) {
    int fd = host_calls.openat2(root_fd, rel.empty() ? "." : rel.c_str(), flags, mode,
                                RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) return fd;
    // No openat2 here (or a filter that forbids it).
    return open_beneath_by_names(root_fd, rel, flags, mode);
}

int dos_open_own_form(const DosPathParts& parts, int flags) {
    int root = dos_drive_handle(parts.drive);
    std::string rel;
    for (const std::string& name : parts.names) {
        std::string host = dos_name_to_host(name);
        if (journal_reserved_name(host)) root = -1;  // not there for DOS
        rel = rel.empty() ? host : rel + "/" + host;
    }
    if (root < 0 || parts.names.empty()) {
        errno = ENOENT;
        return -1;
    }
    return dos_open_beneath(root, rel, flags | O_CLOEXEC);
}

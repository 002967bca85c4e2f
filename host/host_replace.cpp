// host_replace.h: the temporary file beside a target and the rename that
// puts it in place, through the host_calls seam.
#include "host/host_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_calls.h"

namespace {

// Tries per replacement before giving up: each taken name is one a process
// of the same number left behind.
constexpr int kTempTries = 100;

unsigned temp_counter = 0;

std::string temp_name(const std::string& name) {
    return name + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(temp_counter++);
}

}  // namespace

bool host_replacement_temp_of(const std::string& temp, const std::string& name) {
    std::string head = name + ".tmp";
    if (temp.size() <= head.size() || temp.compare(0, head.size(), head) != 0) return false;
    std::size_t dash = temp.find('-', head.size());
    if (dash == std::string::npos || dash == head.size() || dash + 1 == temp.size()) return false;
    for (std::size_t i = head.size(); i < temp.size(); ++i)
        if (i != dash && (temp[i] < '0' || temp[i] > '9')) return false;
    return true;
}

int host_replacement_begin(int dir_fd, const std::string& name, mode_t mode, HostReplacement* r) {
    r->dir_fd = dir_fd;
    r->name = name;
    for (int i = 0; i < kTempTries; ++i) {
        r->temp = temp_name(name);
        r->fd = host_calls.openat(dir_fd, r->temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (r->fd >= 0) return 0;
        if (errno != EEXIST) return -1;
    }
    return -1;
}

int host_replacement_finish(HostReplacement* r, mode_t* refused) {
    // Flushed and closed first: a file system that reports a failed write
    // only at the close (NFS) fails the replacement, not the next reader.
    bool ok = host_calls.fdatasync(r->fd) == 0;
    int saved = errno;
    if (host_calls.close(r->fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    r->fd = -1;
    if (ok && host_replace_at(-1, r->dir_fd, r->temp.c_str(), r->dir_fd, r->name.c_str(), refused) == 0) return 0;
    if (ok) saved = errno;
    host_calls.unlinkat(r->dir_fd, r->temp.c_str(), 0);
    errno = saved;
    return -1;
}

void host_replacement_abandon(HostReplacement* r) {
    host_close_quietly(r->fd);
    r->fd = -1;
    int saved = errno;
    host_calls.unlinkat(r->dir_fd, r->temp.c_str(), 0);
    errno = saved;
}

int host_replace_at(int fd, int from_dir, const char* from, int to_dir, const char* to, mode_t* refused) {
    // On the disk before it takes the name: after a power cut the name
    // holds the old file or the new one, never an empty one.
    if (fd >= 0 && host_calls.fdatasync(fd) != 0) return -1;
    // Whatever stands there now is looked at once more: a link or a device
    // put there since the writer's own check is refused, not replaced. The
    // rename itself never follows a link either way.
    struct stat st;
    if (host_calls.fstatat(to_dir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) {
            if (refused) *refused = st.st_mode;
            errno = EEXIST;
            return -1;
        }
    } else if (errno != ENOENT) {
        return -1;
    }
    return host_calls.renameat2(from_dir, from, to_dir, to, 0);
}

// Files of the host's state folder: one subfolder opened through
// state_dir.cpp for each call, the file found beneath its handle without
// following a link, and written through host_replace.h's one way of
// replacing a file whole. Through the host_calls seam, as every file call
// of this floor.
#include "host/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_calls.h"
#include "host/host_files.h"
#include "host/host_replace.h"
#include "host/state_dir.h"

namespace {

// Names go to openat, renames and unlinkat relative to the subfolder's handle, so a slash or ".."
// could reach outside it, and an embedded NUL would cut the name short at c_str(). "key.old"
// passes; "a/b", ".." and "" are refused.
bool one_name(const std::string& name, std::string* error) {
    if (!name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos)
        return true;
    *error = "'" + name + "' is no name of a state file";
    return false;
}

// Takes the error number as an argument because callers close handles first, which may change
// errno. The path is worked out again only for the message; if that fails, the text starts at "/"
// and the subfolder.
std::string failed(const char* sub, const std::string& name, const char* what, int error) {
    std::string path;
    std::string ignored;
    path = host_state_dir_path(&ignored) + "/" + sub + "/" + name;
    return path + ": " + what + ": " + std::strerror(error);
}

// The subfolder's handle, or -1 with *error.
int folder(const char* sub, const std::string& name, std::string* error) {
    // Checked before the folder is opened, so a bad name does not cause a missing state folder to
    // be made.
    if (!one_name(name, error)) return -1;
    return host_state_dir_open(sub, error);
}

}  // namespace

// Returns 0 when read, 1 without touching *error when there is no such file, and -1 with *error
// for everything else. Even a read makes the subfolder where it is missing.
int host_state_file_read(const char* sub, const std::string& name, std::size_t limit, std::string* data,
                         std::string* error) {
    int dir = folder(sub, name, error);
    if (dir < 0) return -1;
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the check for a regular
    // file below then turns it away.
    int fd = host_calls.openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    int open_error = errno;
    host_close_quietly(dir);
    if (fd < 0 && open_error == ENOENT) return 1;
    if (fd < 0) {
        *error = failed(sub, name, open_error == ELOOP ? "is a link, not a file" : "cannot be opened", open_error);
        return -1;
    }
    struct stat st;
    // The limit is inclusive: with a limit of 100, a file of 100 bytes is read and one of 101 is
    // refused.
    if (host_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > limit) {
        host_close_quietly(fd);
        *error = failed(sub, name, "is no regular file of the size it may have", EINVAL);
        return -1;
    }
    if (host_read_rest(fd, limit, data) != 0) {
        int saved = errno;
        host_close_quietly(fd);
        *error = failed(sub, name, "cannot be read", saved);
        return -1;
    }
    host_calls.close(fd);
    return 0;
}

int host_state_file_write(const char* sub, const std::string& name, const std::string& data, std::string* error) {
    int dir = folder(sub, name, error);
    if (dir < 0) return -1;
    HostReplacement r;
    if (host_replacement_begin(dir, name, 0600, &r) != 0) {
        *error = failed(sub, name, "cannot be written", errno);
        host_close_quietly(dir);
        return -1;
    }
    std::size_t done = 0;
    // A write may take only part: if 4 of 10 bytes go out, the next round starts at byte 4 with 6
    // left. Empty data skips the loop and still replaces the file, with an empty one.
    while (done < data.size()) {
        ssize_t n = host_calls.write(r.fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is reported in its place.
            int saved = n == 0 ? ENOSPC : errno;
            host_replacement_abandon(&r);
            host_close_quietly(dir);
            *error = failed(sub, name, "cannot be written", saved);
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    int result = host_replacement_finish(&r);
    int saved = errno;
    // The new name itself reaches the disk with the folder.
    if (result == 0 && host_calls.fsync(dir) != 0) {
        // By now the replacement has already succeeded, so -1 from here does not mean the old
        // content is still in place.
        result = -1;
        saved = errno;
    }
    host_close_quietly(dir);
    if (result != 0) *error = failed(sub, name, "cannot be put in place", saved);
    return result;
}

// Returns 1 when `from` does not exist, leaving `to` as it was; both names must pass one_name,
// since both are used in the same folder.
int host_state_file_rename(const char* sub, const std::string& from, const std::string& to, std::string* error) {
    int dir = folder(sub, from, error);
    if (dir < 0 || !one_name(to, error)) {
        host_close_quietly(dir);
        return -1;
    }
    int fd = host_calls.openat(dir, from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        int saved = errno;
        host_close_quietly(dir);
        if (saved == ENOENT) return 1;
        *error = failed(sub, from, "cannot be opened", saved);
        return -1;
    }
    int result = host_replace_at(fd, dir, from.c_str(), dir, to.c_str());
    // Kept at once, as the closes and the fsync below may overwrite errno.
    int saved = errno;
    host_close_quietly(fd);
    if (result == 0 && host_calls.fsync(dir) != 0) {
        result = -1;
        saved = errno;
    }
    host_close_quietly(dir);
    if (result != 0) *error = failed(sub, to, "cannot be put in place", saved);
    return result;
}

int host_state_file_remove(const char* sub, const std::string& name, std::string* error) {
    int dir = folder(sub, name, error);
    if (dir < 0) return -1;
    int result = host_calls.unlinkat(dir, name.c_str(), 0);
    int saved = errno;
    if (result == 0) host_calls.fsync(dir);
    host_close_quietly(dir);
    // A file already gone counts as removed and gives 0, unlike reading and renaming, which answer
    // 1, so a removal can be repeated.
    if (result != 0 && saved != ENOENT) {
        *error = failed(sub, name, "cannot be removed", saved);
        return -1;
    }
    return 0;
}

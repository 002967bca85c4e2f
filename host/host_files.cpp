// Host files outside the DOS drives, through the host_calls seam like every
// other file call of this layer.
#include "host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_calls.h"
#include "host/host_replace.h"

namespace {

// Reads errno when called, so call it before any close or other call that may overwrite the cause.
std::string reason(const std::string& path, const char* what) {
    return path + ": " + what + ": " + std::strerror(errno);
}

bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = host_calls.write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        // A write that takes nothing counts as a failure, so the loop cannot spin.
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

std::string too_large(const std::string& path, std::size_t limit) {
    return path + ": larger than the " + std::to_string(limit) + " bytes it may have";
}

}  // namespace

const char* host_file_kind(mode_t mode) {
    // A link shows up only in a mode taken without following links, as both writers here take
    // theirs.
    if (S_ISLNK(mode)) return "is a link, not a file";
    if (S_ISDIR(mode)) return "is a directory, not a file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    return "is not a regular file";
}

int host_writable_file(const std::string& path, std::string* why) {
    if (path.empty() || path.back() == '/') {
        *why = "is a directory, not a file";
        return -1;
    }
    struct stat st;
    // The name itself is examined, so a link is refused even when it leads to a regular file.
    if (host_calls.fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISREG(st.st_mode)) return 0;
        *why = host_file_kind(st.st_mode);
        return -1;
    }
    std::size_t slash = path.rfind('/');
    // "out.txt" gives ".", "/out.txt" gives "/", and "/a/out.txt" gives "/a".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // errno is still the one from fstatat: only ENOENT means that the name is free. The directory
    // itself may be reached through a link, since stat follows it.
    if (errno == ENOENT && host_calls.stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    *why = errno == ENOENT || errno == ENOTDIR ? std::string("no such directory") : std::strerror(errno);
    return -1;
}

int host_read_file(const std::string& path, std::size_t limit, std::string* data, std::string* error) {
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the type check
    // below can refuse it. Links are followed here, unlike when writing.
    int fd = host_calls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
        *error = reason(path, "cannot be opened");
        return -1;
    }
    struct stat st;
    // The open descriptor is checked, not the path, so the file examined is the one read even if
    // the name changes meanwhile.
    if (host_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        host_calls.close(fd);
        *error = path + ": not a regular file";
        return -1;
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        host_calls.close(fd);
        *error = too_large(path, limit);
        return -1;
    }
    data->reserve(static_cast<std::size_t>(st.st_size));
    // The message is built before the close, while errno still tells EFBIG from a read error.
    if (host_read_rest(fd, limit, data) != 0) {
        *error = errno == EFBIG ? too_large(path, limit) : reason(path, "cannot be read");
        host_calls.close(fd);
        data->clear();
        return -1;
    }
    host_calls.close(fd);
    return 0;
}

int host_read_rest(int fd, std::size_t limit, std::string* data) {
    data->clear();
    char buf[65536];
    for (;;) {
        ssize_t n = host_calls.read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        // The size held never exceeds the limit, so the subtraction cannot wrap. With a limit of
        // 100 and 80 bytes held, 20 more are accepted and 21 give EFBIG. Bytes read before a
        // failure stay in *data; host_read_file clears them.
        if (static_cast<std::size_t>(n) > limit - data->size()) {
            errno = EFBIG;
            return -1;
        }
        data->append(buf, static_cast<std::size_t>(n));
    }
}

int host_write_file(const std::string& path, const std::string& data, std::string* error) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // The temporary file and the rename both work relative to this descriptor, so they stay in one
    // directory even if its path is renamed meanwhile.
    int dir_fd = host_calls.open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    // A name of this process's own beside the file, so that two runs that
    // save to the same place never write into each other's half.
    HostReplacement r;
    if (dir_fd < 0 || name.empty() || host_replacement_begin(dir_fd, name, 0644, &r) != 0) {
        *error = reason(path, "cannot be written");
        host_close_quietly(dir_fd);
        return -1;
    }
    if (!write_all(r.fd, data.data(), data.size())) {
        *error = reason(path, "cannot be written");
        // Removes the half-written temporary file; the target has not been touched yet.
        host_replacement_abandon(&r);
        host_close_quietly(dir_fd);
        return -1;
    }
    mode_t refused = 0;
    // Flushes, closes and renames, and removes the temporary file itself on failure, so no abandon
    // follows. A nonzero refused means that something other than a regular file held the name.
    int result = host_replacement_finish(&r, &refused);
    if (result != 0) {
        // A link or a device put there since the start is refused, not
        // replaced.
        *error = refused ? path + ": cannot be written: it " + host_file_kind(refused) : reason(path, "cannot be written");
    }
    host_close_quietly(dir_fd);
    return result;
}

void (*host_error_line_hook)(const std::string& utf8) = nullptr;

void host_error_line(const std::string& utf8) {
    std::string line = utf8 + "\n";
    write_all(2, line.data(), line.size());
    // The hook gets the text without the line end, even when the write failed.
    if (host_error_line_hook != nullptr) host_error_line_hook(utf8);
}

// host_key.cpp compares the key file's owner with this id, whereas host_user_text reports the real
// user.
uid_t host_running_user() { return geteuid(); }

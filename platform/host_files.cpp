// Host files outside the DOS drives, through the host_calls seam like every
// other file call of this layer.
#include "platform/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/host_calls.h"

namespace {

// Reads errno, so it has to run before any other call that could change it.
std::string reason(const std::string& path, const char* what) {
    return path + ": " + what + ": " + std::strerror(errno);
}

// A write may take only part of the data: if 4096 of 10000 bytes go out, the loop goes on with the
// remaining 5904. A result of 0 counts as failure, since repeating it might never end.
bool write_all(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = host_calls.write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

}  // namespace

int host_read_file(const std::string& path, std::string* data, std::string* error) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the S_ISREG test below
    // then turns it away.
    int fd = host_calls.open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) {
        *error = reason(path, "cannot be opened");
        return -1;
    }
    struct stat st;
    if (host_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        host_calls.close(fd);
        *error = path + ": not a regular file";
        return -1;
    }
    // Cleared only once the file is known to be regular, so earlier failures leave data alone. A
    // failed read leaves the part read so far.
    data->clear();
    char buf[8192];
    for (;;) {
        ssize_t n = host_calls.read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = reason(path, "cannot be read");
            host_calls.close(fd);
            return -1;
        }
        if (n == 0) break;
        data->append(buf, static_cast<std::size_t>(n));
    }
    host_calls.close(fd);
    return 0;
}

int host_write_file(const std::string& path, const std::string& data, std::string* error) {
    // A name of this process's own beside the file, so that two runs that
    // save to the same place never write into each other's half.
    std::string temp = path + ".tmp" + std::to_string(getpid());
    // O_EXCL makes an existing file or link of this name an error, and the early return leaves it
    // in place.
    int fd = host_calls.open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = reason(path, "cannot be written");
        return -1;
    }
    bool ok = write_all(fd, data.data(), data.size());
    int saved = errno;
    // A close can report a late write error, so it counts too, but an earlier write error is the
    // one kept.
    if (host_calls.close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && host_calls.renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), 0) == 0) return 0;
    if (ok) saved = errno;
    // Removing the temporary file may change errno, so the saved cause is put back for the
    // message.
    host_calls.unlinkat(AT_FDCWD, temp.c_str(), 0);
    errno = saved;
    *error = reason(path, "cannot be written");
    return -1;
}

void (*host_error_line_hook)(const std::string& utf8) = nullptr;

// The hook gets the text without the newline, even when writing to standard error fails.
void host_error_line(const std::string& utf8) {
    std::string line = utf8 + "\n";
    write_all(2, line.data(), line.size());
    if (host_error_line_hook != nullptr) host_error_line_hook(utf8);
}

// Reading the kit tools' input files: type and size checked on the open
// descriptor before a byte is read, and the reading itself bounded too (a
// file that grows meanwhile is refused, not followed).
#include "tools/host_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_files.h"

namespace {

std::string too_large(uint64_t size, uint64_t limit) {
    return std::to_string(size) + " bytes, more than the " + std::to_string(limit) + " its format allows";
}

}  // namespace

int open_input_file(const std::string& path, uint64_t limit, uint64_t* size, std::string* why) {
    // Opening a FIFO that has no writer would block right here, before fstat could refuse it;
    // O_NONBLOCK makes the open return at once.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = std::string("cannot be read: ") + std::strerror(errno);
        return -1;
    }
    struct stat st;
    // Asking the descriptor rather than the path ties the answer to the file that will be read,
    // even if the path is given to another file meanwhile.
    if (fstat(fd, &st) != 0) {
        *why = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        *why = host_file_kind(st.st_mode);
    } else if (static_cast<uint64_t>(st.st_size) > limit) {
        *why = too_large(static_cast<uint64_t>(st.st_size), limit);
    } else {
        *size = static_cast<uint64_t>(st.st_size);
        return fd;
    }
    close(fd);
    return -1;
}

bool read_input_file(const std::string& path, uint64_t limit, std::string* data, std::string* why) {
    uint64_t size = 0;
    int fd = open_input_file(path, limit, &size, why);
    if (fd < 0) return false;
    data->clear();
    // The size only saves reallocations; the loop below reads until end of file, whatever fstat
    // said.
    data->reserve(static_cast<std::size_t>(size));
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = std::string("cannot be read: ") + std::strerror(errno);
            ok = false;
            break;
        }
        data->append(buf, static_cast<std::size_t>(n));
        // Tested after the append, so *data can overshoot the limit by one buffer (64 KB) at most.
        // On this refusal, as on a read error, *data keeps what was read so far.
        if (data->size() > limit) {
            *why = too_large(data->size(), limit);
            ok = false;
            break;
        }
    }
    close(fd);
    return ok;
}

bool read_whole_file(const std::string& path, std::string* bytes) {
    std::string why;
    // The limit is 2^31 - 1 bytes, and the reason for a failure is dropped.
    return read_input_file(path, 0x7FFFFFFF, bytes, &why);
}

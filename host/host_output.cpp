// Checked standard output. stdio keeps only a flag when a write fails, and
// the errno of that write is gone by the time the program looks, so
// standard output becomes a stream of this file's own over descriptor 1
// that keeps the first failure's errno.
#include "host/host_output.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host_calls.h"
#include "host/self_name.h"

namespace {

int first_error = 0;  // errno of the first write or close of descriptor 1 that failed

int write_all(int fd, const char* p, std::size_t left) {
    while (left > 0) {
        ssize_t n = host_calls.write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

ssize_t stream_write(void*, const char* buf, std::size_t size) {
    if (int error = write_all(1, buf, size)) {
        if (first_error == 0) first_error = error;
        return -1;
    }
    return static_cast<ssize_t>(size);
}

int stream_close(void*) {
    if (host_calls.close(1) != 0 && first_error == 0) first_error = errno;
    return first_error == 0 ? 0 : -1;
}

}  // namespace

void host_output_checked() {
    static bool set_up = false;
    if (set_up) return;
    set_up = true;
    signal(SIGPIPE, SIG_IGN);
    std::fflush(stdout);
    cookie_io_functions_t io{nullptr, stream_write, nullptr, stream_close};
    if (FILE* checked = fopencookie(nullptr, "w", io)) {
        // A person at a terminal sees each line as it is made.
        if (isatty(1)) setvbuf(checked, nullptr, _IOLBF, BUFSIZ);
        stdout = checked;
    }
}

int host_output_close() {
    int error = std::fflush(stdout) != 0 || std::ferror(stdout) ? EIO : 0;
    if (std::fclose(stdout) != 0 && error == 0) error = EIO;
    // The errno kept is the cause; EIO stands for a failure stdio kept no
    // errno of.
    return first_error != 0 ? first_error : error;
}

int host_output_write_and_close(int fd, const std::string& text) {
    int error = write_all(fd, text.data(), text.size());
    if (host_calls.close(fd) != 0 && error == 0) error = errno;
    return error;
}

std::string host_output_line(int error) {
    return self_name() + ": standard output could not be written: " + std::strerror(error);
}

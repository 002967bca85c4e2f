// Standard output, which the installer turns into its log. Before the log
// is open it is the console: CP866 shown as UTF-8, and held back while the
// screen owns the terminal so that it neither garbles the screen nor gets
// lost. Reopening it onto a file really moves file descriptor 1, so that
// programs started later write into the log too; each write reaches the
// file at once, so the log survives a crash or a kill.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "host/host_output.h"
#include "text/cp866.h"
#include "text/text_format.h"

namespace {

enum class Out { console, file, closed };

Out state = Out::console;
bool file_text = true;   // the log's mode: LF written as CR LF
int console_fd = 1;      // the original standard output
int text_fd = -1;        // where console text goes instead, -1: console_fd
bool holding = false;
std::string held;        // console text kept while holding, in UTF-8
int file_error = 0;      // host errno of the first write to the file that failed
bool at_line_start = true;  // the file's text ends with a line end (or is empty)

int text_out() { return text_fd >= 0 ? text_fd : console_fd; }

int write_console(const std::string& utf8) {
    if (holding && text_out() >= 0 && isatty(text_out())) {
        held += utf8;
        return 0;
    }
    if (text_out() < 0) return 0;
    return dos_write_all(text_out(), utf8.data(), utf8.size()) == utf8.size() ? 0 : -1;
}

}  // namespace

int dos_stdout_write(const char* text, std::size_t length) {
    if (state == Out::closed) return static_cast<int>(length);
    if (state == Out::console) {
        if (write_console(cp866_to_utf8(std::string_view(text, length))) != 0) return dos_fail_host(errno);
        return static_cast<int>(length);
    }
    std::string raw;
    if (file_text) {
        raw.reserve(length + 8);
        for (std::size_t i = 0; i < length; ++i) {
            if (text[i] == '\n') raw += '\r';
            raw += text[i];
        }
    } else {
        raw.assign(text, length);
    }
    if (dos_write_all(1, raw.data(), raw.size()) != raw.size()) {
        if (!file_error) file_error = errno ? errno : EIO;
        return dos_fail_host(errno);
    }
    if (length > 0) at_line_start = text[length - 1] == '\n';
    return static_cast<int>(length);
}

int dos_vprintf(const char* format, va_list args) {
    std::string text;
    if (!text_vformat(&text, format, args)) return -1;
    if (dos_stdout_write(text.data(), text.size()) < 0) return -1;
    return static_cast<int>(text.size());
}

int dos_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = dos_vprintf(format, args);
    va_end(args);
    return n;
}

int dos_reopen_stdout(const char* path, const char* mode) {
    DosOpenMode m;
    if (!dos_parse_mode(mode, &m) || !m.write) return dos_fail(DOS_EINVAL);
    // Standard output is the log: a file of its own, never through a link
    // nor one that shares its data with another name.
    m.own_file = true;
    int fd = dos_open_host(path, m);
    if (fd < 0) return -1;
    if (state == Out::console && console_fd == 1) {
        // Keep the original standard output for the console text held back.
        console_fd = fd == 1 ? -1 : host_calls.dup(1);
    }
    std::fflush(stdout);
    if (fd != 1) {
        if (host_calls.dup2(fd, 1) < 0) {
            int saved = errno;
            host_calls.close(fd);
            return dos_fail_host(saved);
        }
        host_calls.close(fd);
    }
    state = Out::file;
    file_text = m.text;
    file_error = 0;
    at_line_start = true;
    return 0;
}

void dos_console_aside(int fd) { text_fd = fd; }

int dos_console_finish(const std::string& utf8) {
    if (console_fd < 0) return 0;
    int fd = console_fd;
    console_fd = -1;
    return host_output_write_and_close(fd, utf8);
}

void dos_close_stdout() {
    if (state != Out::file) return;
    int null_fd = host_calls.open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
    if (null_fd >= 0) {
        host_calls.dup2(null_fd, 1);
        host_calls.close(null_fd);
    } else {
        host_calls.close(1);
    }
    state = Out::closed;
}

void dos_hold_console(bool hold) {
    holding = hold;
    if (hold || held.empty()) return;
    std::string text;
    text.swap(held);
    if (text_out() >= 0) dos_write_all(text_out(), text.data(), text.size());
}

void dos_reset_stdout() {
    std::fflush(stdout);
    if (console_fd != 1) {
        if (console_fd >= 0) {
            host_calls.dup2(console_fd, 1);
            host_calls.close(console_fd);
        }
        console_fd = 1;
    }
    state = Out::console;
    text_fd = -1;
    holding = false;
    held.clear();
    file_error = 0;
}

int dos_stdout_file_error() { return file_error; }

bool dos_stdout_is_file() { return state == Out::file; }

bool dos_stdout_at_line_start() { return at_line_start; }

void dos_make_standard_descriptors() {
    struct stat st;
    for (int fd = 0; fd <= 2; ++fd) {
        if (host_calls.fstat(fd, &st) == 0 || errno != EBADF) continue;
        // The lowest free number is fd itself, as the ones below it are open.
        int null_fd = host_calls.open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        if (null_fd >= 0 && null_fd != fd) {
            host_calls.dup2(null_fd, fd);
            host_calls.close(null_fd);
        }
    }
}

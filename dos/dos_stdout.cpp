// Standard output, which the installer turns into its log. Before the log
// is open it is the console: CP866 shown as UTF-8, and held back while the
// screen owns the terminal so that it neither garbles the screen nor gets
// lost. Reopening it onto a file really moves file descriptor 1, so that
// programs started later write into the log too. The log's lines are
// gathered and written in blocks (an extraction writes a line for every
// entry): dos_stdout_flush writes them wherever the run needs the log
// whole on disk, and a close or reopen does so first.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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
int file_error = 0;      // host errno of the first failure that lost bytes of the log
int waiting_error = 0;   // host errno of the last flush, while its bytes wait for the next
bool at_line_start = true;  // the file's text ends with a line end (or is empty)
std::string pending;     // the file's bytes not written yet, in the file's form
std::size_t flush_at = 0;   // the size of `pending` that writes it (0: kPendingBlock)
int console_part_error = 0; // errno of the first part of the console's last text that failed

// The log's lines are written when this much is gathered. A flush that
// fails (a full disk) keeps them for the next, up to kPendingMost: past
// that they are lost, and the end of the run says so.
constexpr std::size_t kPendingBlock = 64 * 1024;
constexpr std::size_t kPendingMost = 1024 * 1024;

// Bytes of the log given up: the log is incomplete.
void lose_pending(int error) {
    if (!file_error) file_error = error ? error : EIO;
    pending.clear();
    pending.shrink_to_fit();
    waiting_error = 0;
    flush_at = 0;
}

// The process that opened the log: an exit of its own writes what is held
// back (a child forked from it holds a copy that is not its to write).
pid_t log_owner = 0;
bool flush_at_exit_set = false;

void flush_at_exit() {
    if (getpid() == log_owner) dos_stdout_flush();
}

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
    // Room for a block and the line that fills it, taken once.
    if (pending.capacity() < kPendingBlock) pending.reserve(kPendingBlock + 4096);
    if (file_text) {
        for (std::size_t i = 0; i < length; ++i) {
            if (text[i] == '\n') pending += '\r';
            pending += text[i];
        }
    } else {
        pending.append(text, length);
    }
    if (length > 0) at_line_start = text[length - 1] == '\n';
    if (pending.size() >= (flush_at ? flush_at : kPendingBlock) && dos_stdout_flush() != 0) {
        int saved = errno;
        if (pending.size() > kPendingMost) lose_pending(saved);
        return dos_fail_host(saved);
    }
    return static_cast<int>(length);
}

int dos_stdout_flush() {
    if (state != Out::file || pending.empty()) return 0;
    std::size_t written = dos_write_all(1, pending.data(), pending.size());
    int saved = errno;
    if (written == pending.size()) {
        pending.clear();
        if (pending.capacity() > 4 * kPendingBlock) pending.shrink_to_fit();
        waiting_error = 0;
        flush_at = 0;
        return 0;
    }
    // The rest waits for the next flush (space freed by a roll-back, say),
    // and for the next block before a write tries again.
    pending.erase(0, written);
    waiting_error = saved ? saved : EIO;
    flush_at = pending.size() + kPendingBlock;
    errno = saved;
    return -1;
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
    // The lines of the log before belong to it.
    if (dos_stdout_flush() != 0) lose_pending(errno);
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
    log_owner = getpid();
    if (!flush_at_exit_set) flush_at_exit_set = std::atexit(flush_at_exit) == 0;
    file_text = m.text;
    file_error = waiting_error = 0;
    at_line_start = true;
    return 0;
}

void dos_console_aside(int fd) { text_fd = fd; }

int dos_console_part(const std::string& utf8) {
    if (console_fd < 0 || console_part_error != 0) return console_part_error;
    if (dos_write_all(console_fd, utf8.data(), utf8.size()) != utf8.size()) console_part_error = errno ? errno : EIO;
    return console_part_error;
}

int dos_console_finish(const std::string& utf8) {
    if (console_fd < 0) return console_part_error;
    int fd = console_fd;
    console_fd = -1;
    int error = host_output_write_and_close(fd, console_part_error ? std::string() : utf8);
    return console_part_error ? console_part_error : error;
}

void dos_close_stdout() {
    if (state != Out::file) return;
    if (dos_stdout_flush() != 0) lose_pending(errno);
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
    if (dos_stdout_flush() != 0) lose_pending(errno);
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
    file_error = waiting_error = 0;
    console_part_error = 0;
}

int dos_stdout_file_error() { return file_error ? file_error : waiting_error; }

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

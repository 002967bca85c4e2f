// The wait for a started program: one poll on its output, bubblewrap's
// status and a process handle on it, woken at least every few tens of
// milliseconds to look at the run's signals, the clock and the folder
// it writes. Bubblewrap's status names the sandbox's first process; a
// program that stopped that process (with ptrace) would leave bubblewrap
// waiting for it for ever, so a first process found stopped ends the
// whole sandbox. Ending it is a SIGKILL to bubblewrap and to that first
// process: every other process of the sandbox dies with it.
#include "host/program_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "host/host_calls.h"
#include "host/host_signals.h"
#include "host/host_tree.h"
#include "host/long_work.h"

namespace {

// The longest sleep between two looks while nothing happens, and the
// shortest time between two measures of the folder.
constexpr int kSliceMs = 20;
constexpr long kMeasureMs = 100;
// How long a sandbox being ended is given to be gone.
constexpr int kStopWaitMs = 2000;

long monotonic_ms() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int pidfd_of(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool pidfd_ended(int pidfd) {
    struct pollfd p = {pidfd, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
}

struct Watch {
    explicit Watch(const ProgramWatch& given) : w(given) {}
    const ProgramWatch& w;
    int pidfd = -1;        // on w.pid
    pid_t first = -1;      // the sandbox's first process, once bubblewrap named it
    int first_fd = -1;     // a process handle on it
    std::string status;    // what bubblewrap said so far
    bool output_open = true;
    bool status_open = true;
};

// Hands on what the pipe holds now, at most a pipe's worth or so at a
// time (a program that writes without pause must not keep the wait from
// its other looks). False once every writer is gone.
bool drain(int fd, const ProgramWatch& w) {
    char block[65536];
    for (int blocks = 0; blocks < 4; ++blocks) {
        ssize_t n = read(fd, block, sizeof block);
        if (n > 0) {
            if (w.output) w.output(w.context, block, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
    return true;
}

// Reads bubblewrap's status; takes the first process's id from it once.
void read_status(Watch& s) {
    char block[1024];
    ssize_t n;
    while ((n = read(s.w.status_fd, block, sizeof block)) > 0 && s.status.size() < 65536)
        s.status.append(block, static_cast<std::size_t>(n));
    if (n == 0) s.status_open = false;
    if (s.first > 0) return;
    std::size_t at = s.status.find("\"child-pid\"");
    if (at == std::string::npos) return;
    at = s.status.find(':', at);
    if (at == std::string::npos) return;
    long pid = std::strtol(s.status.c_str() + at + 1, nullptr, 10);
    if (pid <= 1) return;
    s.first = static_cast<pid_t>(pid);
    s.first_fd = pidfd_of(s.first);
}

// True when the sandbox's first process is held stopped (traced, or
// stopped and left so): the state /proc gives, read while the handle says
// it lives, so the number is still that process's.
bool first_held(const Watch& s) {
    if (s.first_fd < 0 || pidfd_ended(s.first_fd)) return false;
    std::string path = "/proc/" + std::to_string(s.first) + "/stat";
    int fd = host_calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    char text[512];
    ssize_t n = host_calls.read(fd, text, sizeof text - 1);
    host_calls.close(fd);
    if (n <= 0 || pidfd_ended(s.first_fd)) return false;
    text[n] = '\0';
    const char* close = std::strrchr(text, ')');  // after the command's name, which may hold anything
    return close != nullptr && close[1] == ' ' && (close[2] == 't' || close[2] == 'T');
}

void stop(Watch& s) {
    if (s.first_fd >= 0) syscall(SYS_pidfd_send_signal, s.first_fd, SIGKILL, nullptr, 0);
    if (!s.w.sandboxed) host_calls.kill(-s.w.pid, SIGKILL);
    host_calls.kill(s.w.pid, SIGKILL);
    // The first process ends once every other of its sandbox has: the
    // program is over only then.
    struct pollfd p = {s.first_fd, POLLIN, 0};
    if (s.first_fd >= 0) poll(&p, 1, kStopWaitMs);
}

// Waits until `pid` is reaped; its status.
int reap(pid_t pid) {
    int status = 0;
    while (host_calls.wait_pid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// One look at everything but the process itself: the end it calls for,
// or PROGRAM_EXITED for none.
ProgramEnd look(Watch& s, long started, long* measured, ProgramOutcome* out) {
    const ProgramWatch& w = s.w;
    if (!long_work_tick({LONG_WORK_PROGRAM, w.name, 0, 0}) || host_pending_signal()) return PROGRAM_INSTALLER_ENDING;
    long now = monotonic_ms();
    if (w.time_limit_s > 0 && now - started >= w.time_limit_s * 1000) return PROGRAM_TIME_LIMIT;
    if (w.folder_fd >= 0 && now - *measured >= kMeasureMs) {
        *measured = now;
        uint64_t bytes = 0;
        // A walk the program spoilt by moving folders is made again at
        // the next look; what it counted still counts.
        host_tree_allocated(w.folder_fd, &bytes);
        if (bytes > out->folder_bytes) out->folder_bytes = bytes;
        if (bytes > w.folder_bound) return PROGRAM_FOLDER_FULL;
    }
    if (w.sandboxed && first_held(s)) return PROGRAM_SANDBOX_STOPPED;
    return PROGRAM_EXITED;
}

}  // namespace

int program_output_pipe(int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    int flags = fcntl(fds[0], F_GETFL);
    if (flags < 0 || fcntl(fds[0], F_SETFL, flags | O_NONBLOCK) != 0) {
        int saved = errno;
        close(fds[0]);
        close(fds[1]);
        errno = saved;
        return -1;
    }
    return 0;
}

ProgramOutcome program_watch(const ProgramWatch& w) {
    Watch s(w);
    ProgramOutcome out;
    s.pidfd = pidfd_of(w.pid);
    s.output_open = w.output_fd >= 0;
    s.status_open = w.status_fd >= 0;
    if (s.status_open) fcntl(w.status_fd, F_SETFL, fcntl(w.status_fd, F_GETFL) | O_NONBLOCK);
    long started = monotonic_ms(), measured = 0;
    int status = 0;
    bool by_itself = false;
    for (;;) {
        pid_t r = host_calls.wait_pid(w.pid, &status, WNOHANG);
        if (r == w.pid) {
            by_itself = true;
            break;
        }
        ProgramEnd end = r < 0 && errno != EINTR ? PROGRAM_LOST : look(s, started, &measured, &out);
        if (end != PROGRAM_EXITED) {
            if (end == PROGRAM_LOST) out.error = errno;
            stop(s);
            reap(w.pid);
            out.end = end;
            break;
        }
        struct pollfd p[3];
        int output = -1, report = -1;
        nfds_t n = 0;
        if (s.output_open) p[output = static_cast<int>(n++)] = {w.output_fd, POLLIN, 0};
        if (s.status_open) p[report = static_cast<int>(n++)] = {w.status_fd, POLLIN, 0};
        if (s.pidfd >= 0) p[n++] = {s.pidfd, POLLIN, 0};
        // Without a process handle (a kernel before 5.3) the slice is the
        // only way to see the end.
        if (poll(p, n, kSliceMs) > 0) {
            if (output >= 0 && (p[output].revents & (POLLIN | POLLHUP | POLLERR)))
                s.output_open = drain(w.output_fd, w);
            if (report >= 0 && (p[report].revents & (POLLIN | POLLHUP | POLLERR))) read_status(s);
        }
    }
    if (by_itself) {
        out.end = PROGRAM_EXITED;
        out.signalled = WIFSIGNALED(status);
        out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        // What it started and left running goes with it: the sandbox's
        // processes died with its first one; unconfined, the group's id
        // stays taken while a member lives, so this reaches nothing else.
        if (!w.sandboxed) host_calls.kill(-w.pid, SIGKILL);
    }
    // What it wrote before it ended; a writer that outlived it (out of its
    // process group, unconfined) is not waited for.
    if (s.output_open) drain(w.output_fd, w);
    host_close_quietly(s.pidfd);
    host_close_quietly(s.first_fd);
    return out;
}

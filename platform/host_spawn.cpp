// Starting a host program for the command processor: fork, then in the
// child a session of its own, its directory, writes confined, its three
// standard descriptors, every other descriptor closed, and the exec through
// the program's own handle, never by a path. A failure in the child before
// the exec comes back to the parent as errno through a pipe that the exec
// closes.
#include "platform/host_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/landlock.h"

namespace {

[[noreturn]] void child_fails(int report_fd, int error) {
    ssize_t ignored = write(report_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Runs in the child: only async-signal-safe calls.
[[noreturn]] void child(const HostSpawn* r, int report_fd) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(sig, SIG_DFL);
    if (setsid() < 0) child_fails(report_fd, errno);
    if (fchdir(r->dir_fd) != 0) child_fails(report_fd, errno);
    if (r->write_root_fd >= 0 && landlock_abi() > 0 && landlock_confine_writes(r->write_root_fd) != 0)
        child_fails(report_fd, errno);
    // Above the standard three before they are set: the report pipe (gone
    // with the exec) and the program, which a script keeps open through the
    // exec so that its interpreter can read it by /dev/fd.
    int report = fcntl(report_fd, F_DUPFD_CLOEXEC, 3);
    if (report < 0) child_fails(report_fd, errno);
    char head[2] = {};
    bool script = pread(r->program_fd, head, 2, 0) == 2 && head[0] == '#' && head[1] == '!';
    int program = fcntl(r->program_fd, script ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
    if (program < 0) child_fails(report, errno);
    if (r->in_fd != 0 && dup2(r->in_fd, 0) < 0) child_fails(report, errno);
    if (r->out_fd != 1 && dup2(r->out_fd, 1) < 0) child_fails(report, errno);
    if (dup2(1, 2) < 0) child_fails(report, errno);
    int low = report < program ? report : program, high = report < program ? program : report;
    if (low > 3) close_range(3, static_cast<unsigned>(low) - 1, 0);
    if (high > low + 1) close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
    close_range(static_cast<unsigned>(high) + 1, ~0u, 0);
    syscall(SYS_execveat, program, "", r->argv, r->envp, AT_EMPTY_PATH);
    child_fails(report, errno);
}

}  // namespace

pid_t host_spawn(const HostSpawn* request) {
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = fork();
    if (pid < 0) {
        int saved = errno;
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        errno = saved;
        return -1;
    }
    if (pid == 0) child(request, pipe_fds[1]);
    close(pipe_fds[1]);
    int error = 0;
    ssize_t n;
    do {
        n = read(pipe_fds[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(pipe_fds[0]);
    if (n == sizeof error) {
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        errno = error;
        return -1;
    }
    return pid;
}

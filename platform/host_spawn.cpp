// Starting a host program for the command processor: fork, then in the
// child a session of its own, its directory, its three standard
// descriptors, every other descriptor closed, writes confined, exec. A
// failure in the child before the exec comes back to the parent as errno
// through a pipe that the exec closes.
#include "platform/host_spawn.h"

#include <fcntl.h>
#include <signal.h>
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
    if (chdir(r->cwd) != 0) child_fails(report_fd, errno);
    // Move the report pipe above the standard three before they are set.
    int report = fcntl(report_fd, F_DUPFD_CLOEXEC, 3);
    if (report < 0) child_fails(report_fd, errno);
    if (r->in_fd != 0 && dup2(r->in_fd, 0) < 0) child_fails(report, errno);
    if (r->out_fd != 1 && dup2(r->out_fd, 1) < 0) child_fails(report, errno);
    if (dup2(1, 2) < 0) child_fails(report, errno);
    if (report > 3) close_range(3, static_cast<unsigned>(report) - 1, 0);
    close_range(static_cast<unsigned>(report) + 1, ~0u, 0);
    if (r->write_root && landlock_abi() > 0 && landlock_confine_writes(r->write_root) != 0)
        child_fails(report, errno);
    execve(r->path, r->argv, r->envp);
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

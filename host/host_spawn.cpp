// Starting a host program for the command processor: fork, then in the
// child a session and a session keyring of its own, its cgroup, its
// directory, writes confined, its three standard descriptors and the ones
// passed to it, every other descriptor closed, the user it runs as with
// its limits, and the exec through the program's own handle, never by a
// path. A failure in the child before
// the exec comes back to the parent as errno through a pipe that the exec
// closes.
#include "host/host_spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/keyctl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "host/hash_workers.h"
#include "host/landlock.h"

namespace {

[[noreturn]] void child_fails(int report_fd, int error) {
    ssize_t ignored = write(report_fd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

// Puts `fd` at `at` or above, close-on-exec or not; -1 with errno.
int lift(int fd, int at, bool keep_on_exec) { return fcntl(fd, keep_on_exec ? F_DUPFD : F_DUPFD_CLOEXEC, at); }

// Runs in the child: only async-signal-safe calls.
[[noreturn]] void child(const HostSpawn* r, int report_fd, pid_t parent) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) signal(sig, SIG_DFL);
    if (setsid() < 0) child_fails(report_fd, errno);
    // The installer's session keyring may hold a root's network file
    // system or Kerberos keys. A kernel without keys, or a container
    // that refuses the call to everything it starts, leaves none to take.
    if (syscall(SYS_keyctl, KEYCTL_JOIN_SESSION_KEYRING, nullptr) < 0 && errno != ENOSYS && errno != EPERM)
        child_fails(report_fd, errno);
    // Into its cgroup while still the installer's user, which may move it.
    if (r->cgroup_procs_fd >= 0 && write(r->cgroup_procs_fd, "0\n", 2) != 2) child_fails(report_fd, errno);
    if (r->dir_fd >= 0 && fchdir(r->dir_fd) != 0) child_fails(report_fd, errno);
    if (r->write_root_fd >= 0 && landlock_abi() > 0 && landlock_confine_writes(r->write_root_fd) != 0)
        child_fails(report_fd, errno);
    // Every descriptor it keeps goes above the numbers it gets them at
    // before any is set: the report pipe (gone with the exec), the program
    // (a script keeps it open through the exec, so that its interpreter
    // can read it by /dev/fd), standard input and output, the ones passed.
    int above = 3 + (r->pass_count > 0 ? r->pass_count : 0);
    int report = lift(report_fd, above, false);
    if (report < 0) child_fails(report_fd, errno);
    char head[2] = {};
    bool script = pread(r->program_fd, head, 2, 0) == 2 && head[0] == '#' && head[1] == '!';
    int program = lift(r->program_fd, above, script);
    int in = lift(r->in_fd, above, false);
    int out = lift(r->out_fd, above, false);
    if (program < 0 || in < 0 || out < 0) child_fails(report, errno);
    for (int i = 0; i < r->pass_count; ++i) {
        int lifted = lift(r->pass_fds[i], above, false);
        if (lifted < 0 || dup2(lifted, 3 + i) < 0) child_fails(report, errno);
    }
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(1, 2) < 0) child_fails(report, errno);
    int low = report < program ? report : program, high = report < program ? program : report;
    if (low > above) close_range(static_cast<unsigned>(above), static_cast<unsigned>(low) - 1, 0);
    if (high > low + 1) close_range(static_cast<unsigned>(low) + 1, static_cast<unsigned>(high) - 1, 0);
    close_range(static_cast<unsigned>(high) + 1, ~0u, 0);
    // An installer running as root hands the program to an ordinary user:
    // nothing it makes is root's. Changing the user clears the parent-death
    // signal and makes /proc/self the old user's, so both come after.
    if (r->gid != static_cast<gid_t>(-1) &&
        (setgroups(0, nullptr) != 0 || setresgid(r->gid, r->gid, r->gid) != 0))
        child_fails(report, errno);
    if (r->uid != static_cast<uid_t>(-1) && setresuid(r->uid, r->uid, r->uid) != 0) child_fails(report, errno);
    if (r->uid != static_cast<uid_t>(-1) && prctl(PR_SET_DUMPABLE, 1) != 0) child_fails(report, errno);
    // The process count is its user's, so it is set for the user it has
    // become; both limits go through the exec to all it starts.
    if (r->process_limit >= 0) {
        struct rlimit lim = {static_cast<rlim_t>(r->process_limit), static_cast<rlim_t>(r->process_limit)};
        if (setrlimit(RLIMIT_NPROC, &lim) != 0) child_fails(report, errno);
    }
    if (r->file_size_limit >= 0) {
        struct rlimit lim = {static_cast<rlim_t>(r->file_size_limit), static_cast<rlim_t>(r->file_size_limit)};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0) child_fails(report, errno);
    }
    // An installer killed outright (or crashed) cannot stop the program:
    // it goes with it, also when that happened before this line.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) child_fails(report, errno);
    if (getppid() != parent) _exit(127);
    syscall(SYS_execveat, program, "", r->argv, r->envp, AT_EMPTY_PATH);
    child_fails(report, errno);
}

}  // namespace

pid_t host_spawn(const HostSpawn* request) {
    // No thread of the hash workers lives on in the child, or beside the
    // fork.
    hash_workers_finish();
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        int saved = errno;
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        errno = saved;
        return -1;
    }
    if (pid == 0) child(request, pipe_fds[1], parent);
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

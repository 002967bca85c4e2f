// bubblewrap for the programs the command processor starts. Its command
// line is built here once for every program; whether it can run at all is
// found by running it once as a program runs, with every option and
// descriptor a program's run gives it (a directory bound by handle, the
// system-call filter), because a kernel may offer user namespaces to root
// and refuse them to everyone else, a container may refuse a new /proc,
// and an old bubblewrap lacks options. Only system calls through the
// host-call seam.
#include "host/sandbox.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_calls.h"
#include "host/host_tree.h"
#include "host/run_folder.h"
#include "host/seccomp_filter.h"

namespace {

const char* const kBinaries[] = {"/usr/bin/bwrap", "/bin/bwrap"};
// A program every system has, for the trial run.
const char* const kTrialPrograms[] = {"/usr/bin/true", "/bin/true"};
// What a program and its dynamic loader need of /etc, read-only; the rest
// of /etc (passwords, keys, the host's own settings) stays out.
const char* const kSystemFiles[] = {"/etc/ld.so.cache", "/etc/ld.so.conf", "/etc/ld.so.conf.d",
                                    "/etc/alternatives", "/etc/localtime"};
// The top-level program directories besides /usr: on a merged /usr they
// are links into it.
const char* const kProgramDirs[] = {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32"};
// The trial run's directory, in the run's folder and inside the sandbox.
constexpr const char* kTrialDirectory = "sandbox-check";
constexpr const char* kTrialInside = "/dos/C";
// Private memory the program may write besides its own directories.
constexpr const char* kTmpSize = "67108864";

struct Check {
    bool done = false;
    int result = -1;
    std::string why;
};
Check check;

std::string found_binary() {
    for (const char* path : kBinaries) {
        struct stat st;
        if (host_calls.stat(path, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXOTH)) return path;
    }
    return "";
}

std::string trial_program() {
    for (const char* path : kTrialPrograms) {
        struct stat st;
        if (host_calls.stat(path, &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return kTrialPrograms[0];
}

// The first line of what the trial run said, without its line end.
std::string first_line(int fd) {
    char text[512];
    if (fd < 0 || host_calls.lseek(fd, 0, SEEK_SET) != 0) return "";
    ssize_t n = host_calls.read(fd, text, sizeof text - 1);
    if (n <= 0) return "";
    std::string line(text, static_cast<std::size_t>(n));
    std::size_t end = line.find('\n');
    return end == std::string::npos ? line : line.substr(0, end);
}

// Runs bubblewrap once on an empty sandbox as a program would run. 0, or
// -1 with *why.
// A directory of the run's folder for the trial run to be given as a
// program's is: its handle, or -1 with *why.
int trial_directory(std::string* why) {
    int run = run_folder_handle();
    if (run < 0 || (host_calls.mkdirat(run, kTrialDirectory, 0700) != 0 && errno != EEXIST)) {
        *why = std::string("no folder for a program can be made: ") + std::strerror(errno);
        return -1;
    }
    int fd = host_calls.openat(run, kTrialDirectory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0 && sandbox_uid() != static_cast<uid_t>(-1) && host_calls.fchown(fd, sandbox_uid(), sandbox_gid()) != 0) {
        host_close_quietly(fd);
        fd = -1;
    }
    if (fd < 0) *why = std::string("no folder for a program can be made: ") + std::strerror(errno);
    return fd;
}

int trial_run(std::string* why) {
    int binary = sandbox_open_binary();
    if (binary < 0) {
        *why = std::string("bubblewrap cannot be opened: ") + std::strerror(errno);
        return -1;
    }
    int filter = seccomp_filter_fd(why);
    int dir = filter >= 0 ? trial_directory(why) : -1;
    if (dir < 0) {
        host_close_quietly(filter);
        host_close_quietly(binary);
        return -1;
    }
    int null_fd = host_calls.open("/dev/null", O_RDWR | O_CLOEXEC, 0);
    // What it says goes into a file without a name, read back below.
    int said = host_calls.open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // Every option of a program's run, the descriptors it takes among them.
    SandboxLaunch launch = sandbox_launch({{dir, kTrialInside}}, kTrialInside, {trial_program()}, filter, null_fd);
    std::vector<char*> argv;
    for (std::string& a : launch.args) argv.push_back(a.data());
    argv.push_back(nullptr);
    char* envp[] = {nullptr};
    HostSpawn request;
    request.program_fd = binary;
    request.argv = argv.data();
    request.envp = envp;
    request.in_fd = null_fd >= 0 ? null_fd : 0;
    request.out_fd = said >= 0 ? said : null_fd >= 0 ? null_fd : 1;
    request.uid = sandbox_uid();
    request.gid = sandbox_gid();
    request.pass_fds = launch.fds.data();
    request.pass_count = static_cast<int>(launch.fds.size());
    pid_t pid = null_fd >= 0 ? host_calls.spawn(&request) : -1;
    int result = -1;
    if (pid < 0) {
        *why = std::string("bubblewrap cannot be started: ") + std::strerror(errno);
    } else {
        int status = 0;
        pid_t r;
        while ((r = host_calls.wait_pid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        if (r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            result = 0;
        } else {
            std::string line = first_line(said);
            *why = !line.empty() ? line : "bubblewrap cannot make a sandbox here";
        }
    }
    host_close_quietly(said);
    host_close_quietly(null_fd);
    host_close_quietly(binary);
    host_close_quietly(filter);
    host_close_quietly(dir);
    host_tree_remove(run_folder_handle(), kTrialDirectory);
    return result;
}

// The unprivileged user: "nobody", or the number it has on Debian; looked
// up once.
struct Nobody {
    uid_t uid = 65534;
    gid_t gid = 65534;
};
const Nobody& nobody() {
    static const Nobody found = [] {
        Nobody n;
        if (const passwd* p = getpwnam("nobody")) {
            n.uid = p->pw_uid;
            n.gid = p->pw_gid;
        }
        return n;
    }();
    return found;
}

}  // namespace

int sandbox_check(std::string* why) {
    if (!check.done) {
        check.done = true;
        if (found_binary().empty()) {
            check.why = "bubblewrap (bwrap) is not installed";
            check.result = -1;
        } else {
            check.result = trial_run(&check.why);
        }
    }
    if (check.result != 0) *why = check.why;
    return check.result;
}

int sandbox_open_binary() {
    std::string path = found_binary();
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    return host_calls.open(path.c_str(), O_RDONLY | O_CLOEXEC, 0);
}

uid_t sandbox_uid() { return geteuid() == 0 ? nobody().uid : static_cast<uid_t>(-1); }

gid_t sandbox_gid() { return geteuid() == 0 ? nobody().gid : static_cast<gid_t>(-1); }

SandboxLaunch sandbox_launch(const std::vector<SandboxBind>& binds, const std::string& cwd,
                             const std::vector<std::string>& program, int seccomp_fd, int status_fd) {
    SandboxLaunch launch;
    std::vector<std::string>& a = launch.args;
    a = {"bwrap",
         "--unshare-user", "--unshare-pid", "--unshare-net", "--unshare-ipc",
         "--unshare-uts", "--unshare-cgroup-try",
         // No user namespace of its own inside; gone with the installer;
         // no terminal to type into.
         "--disable-userns", "--die-with-parent", "--new-session", "--cap-drop", "ALL",
         "--ro-bind", "/usr", "/usr"};
    for (const char* dir : kProgramDirs) {
        struct stat st;
        if (host_calls.fstatat(AT_FDCWD, dir, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[256];
            ssize_t n = host_calls.readlinkat(AT_FDCWD, dir, target, sizeof target - 1);
            if (n <= 0) continue;
            a.insert(a.end(), {"--symlink", std::string(target, static_cast<std::size_t>(n)), dir});
        } else if (S_ISDIR(st.st_mode)) {
            a.insert(a.end(), {"--ro-bind", dir, dir});
        }
    }
    for (const char* file : kSystemFiles) a.insert(a.end(), {"--ro-bind-try", file, file});
    // Its own processes only; devices null, zero, random, a terminal of
    // its own at most; a little private memory as /tmp and below the
    // places it is given.
    a.insert(a.end(), {"--proc", "/proc", "--dev", "/dev", "--remount-ro", "/dev", "--size", kTmpSize, "--tmpfs", "/tmp"});
    std::vector<std::string> tops;
    for (const SandboxBind& b : binds) {
        std::size_t slash = b.at.find('/', 1);
        std::string top = b.at.substr(0, slash);
        bool seen = false;
        for (const std::string& t : tops) seen = seen || t == top;
        if (!seen && top != "/tmp" && slash != std::string::npos) {
            tops.push_back(top);
            a.insert(a.end(), {"--size", kTmpSize, "--tmpfs", top});
        }
    }
    auto pass = [&launch](int fd) { launch.fds.push_back(fd); return std::to_string(2 + launch.fds.size()); };
    for (const SandboxBind& b : binds) a.insert(a.end(), {"--bind-fd", pass(b.fd), b.at});
    if (seccomp_fd >= 0) a.insert(a.end(), {"--seccomp", pass(seccomp_fd)});
    if (status_fd >= 0) a.insert(a.end(), {"--json-status-fd", pass(status_fd)});
    a.insert(a.end(), {"--remount-ro", "/", "--chdir", cwd, "--"});
    a.insert(a.end(), program.begin(), program.end());
    return launch;
}

void sandbox_reset() { check = Check{}; }

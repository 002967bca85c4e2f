// "PROG< FILE": PROG is looked up from the DOS current directory. A host
// executable (ELF, or a script starting with "#!") is started through the
// handle the DOS layer opened on it, with its full host path as argument 0
// (a self-extractor finds its own archive by it), in the current directory,
// with FILE as standard input and the log as standard output and error;
// where the kernel offers Landlock it may change files only on the current
// drive. Afterwards what it made is given
// DOS names. Any other file goes to the in-process extractor, which takes
// the first letter of FILE as its answer to every "replace?" question.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <ctime>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command_internal.h"
#include "platform/dos_internal.h"
#include "platform/host_calls.h"

namespace {

constexpr long kWaitSliceNs = 20 * 1000 * 1000;

void close_quietly(int fd) {
    int saved = errno;
    host_calls.close(fd);
    errno = saved;
}

// The first bytes of a file, the file position back at its start.
std::string head_bytes(int fd, std::size_t n) {
    std::string s(n, '\0');
    ssize_t got;
    do got = host_calls.read(fd, s.data(), n);
    while (got < 0 && errno == EINTR);
    s.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    host_calls.lseek(fd, 0, SEEK_SET);
    return s;
}

bool is_host_executable(const std::string& head) {
    return head.compare(0, 4, "\x7f" "ELF") == 0 || head.compare(0, 2, "#!") == 0;
}

// Waits for the program, looking at the installer's signals between short
// sleeps (a signal that came just before a blocking wait would be missed):
// one stops the program, and the caller then ends the run. The command's
// result.
int wait_for(pid_t pid, const std::string& program) {
    int status = 0;
    for (;;) {
        pid_t r = host_calls.wait_pid(pid, &status, WNOHANG);
        if (r == pid) {
            // What it started and left running goes with it: a DOS program
            // leaves nothing behind that writes on after the command.
            // The group's id stays taken while a member lives, so this
            // reaches nothing else.
            host_calls.kill(-pid, SIGKILL);
            break;
        }
        if (r < 0 && errno != EINTR) {
            dos_fail_host(errno);
            command_log("%s: lost track of the program", program.c_str());
            return 1;
        }
        if (dos_pending_signal()) {
            host_calls.kill(-pid, SIGKILL);
            host_calls.kill(pid, SIGKILL);
            while (host_calls.wait_pid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            command_log("%s stopped: the installation is ending", program.c_str());
            return 128 + SIGKILL;
        }
        struct timespec pause = {0, kWaitSliceNs};
        nanosleep(&pause, nullptr);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    command_log("%s ended by signal %d", program.c_str(), sig);
    return 128 + sig;
}

int run_host_program(const std::string& program, int program_fd, int input_fd) {
    std::string path;
    int dir = dos_open_directory(".");
    if (dir < 0 || dos_resolve(program.c_str(), DOS_RESOLVE_EXISTING, &path) != 0) {
        if (dir >= 0) close_quietly(dir);
        command_log("Bad command or file name");
        return 1;
    }
    std::vector<std::string> env = dos_environment();
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char* argv[] = {path.data(), nullptr};
    HostSpawn request{program_fd, argv, envp.data(), dir, input_fd, 1, dos_drive_handle(dos_get_drive())};

    std::vector<std::string> before = command_list_tree(dir);
    pid_t pid = host_calls.spawn(&request);
    if (pid < 0) {
        int saved = errno;
        close_quietly(dir);
        dos_fail_host(saved);
        command_log("%s cannot be started: %s", program.c_str(), std::strerror(saved));
        return 1;
    }
    int result = wait_for(pid, program);
    if (command_tidy_tree(dir, before) != 0 && result == 0) result = 1;
    // The program and the tidying changed directories behind the layer's
    // back: what it knew of their names may no longer hold.
    dos_dircache_forget_all();
    close_quietly(dir);
    return result;
}

}  // namespace

int command_run_program(const std::string& program, const std::string& input) {
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    int in = dos_open_host(input.c_str(), rd);
    if (in < 0) {
        command_log("File not found - %s", input.c_str());
        return 1;
    }
    int prog = dos_open_host(program.c_str(), rd);
    if (prog < 0) {
        int saved = dos_errno;
        close_quietly(in);
        dos_errno = saved;
        command_log("Bad command or file name");
        return 1;
    }
    int result;
    if (is_host_executable(head_bytes(prog, 4))) {
        result = run_host_program(program, prog, in);
        close_quietly(prog);
        close_quietly(in);
        return result;
    }
    std::string answer = head_bytes(in, 1);
    close_quietly(in);
    bool replace = !answer.empty() && (answer[0] == 'Y' || answer[0] == 'y');
    result = command_extract(prog, program, replace);
    close_quietly(prog);
    if (result == 1) {
        dos_errno = DOS_ENOEXEC;
        command_log("%s is neither a program nor an archive", program.c_str());
    }
    return result;
}

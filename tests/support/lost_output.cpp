// Test support: a program's standard output on /dev/full or a closed pipe.
#include "tests/support/lost_output.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

// Forks a child whose standard output is doomed to fail, starts the program in it, and collects
// its standard error until the pipe ends or the deadline passes. The child is then reaped and its
// end turned into one status number. Status 126 means the child's setup failed, 127 that the
// program could not be started.
ProgramResult run_program_losing_output(const std::string& program, const std::vector<std::string>& args,
                                        LostOutput lost, const std::string& dir, int timeout_s) {
    ProgramResult result;
    int err_pipe[2], out_pipe[2];
    if (pipe(err_pipe) != 0 || pipe(out_pipe) != 0) return result;
    // The reader goes before the program is even started.
    close(out_pipe[0]);
    pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own lets the kill at the deadline reach the program's children
        // too.
        setpgid(0, 0);
        // An ignored signal stays ignored across execv, so the default is set explicitly.
        signal(SIGPIPE, SIG_DFL);
        int out = lost == LostOutput::full_device ? open("/dev/full", O_WRONLY) : out_pipe[1];
        int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0) _exit(126);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err_pipe[1], 2);
        for (int fd : {in, out, out_pipe[1], err_pipe[0], err_pipe[1]})
            if (fd > 2) close(fd);
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    result.pid = pid;
    close(out_pipe[1]);
    // While the parent held this write end open, read() would never see the end of the output.
    close(err_pipe[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    char buf[65536];
    for (;;) {
        // The time left is worked out anew on each pass, so steady output cannot extend the
        // deadline.
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            kill(-pid, SIGKILL);
            result.timed_out = true;
            break;
        }
        pollfd fd{err_pipe[0], POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
        ssize_t n = read(err_pipe[0], buf, sizeof buf);
        if (n <= 0) break;
        result.err.append(buf, static_cast<std::size_t>(n));
    }
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A death by signal follows the shell's convention: SIGPIPE, 13, gives 141.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

const char* lost_output_name(LostOutput lost) {
    return lost == LostOutput::full_device ? "/dev/full" : "closed pipe";
}

// Runs one step as a program of its own and measures it: wall-clock time
// and the program's peak resident memory. Both the installer's step (the
// benchmark run again with a step argument) and its peer are started the
// same way, by fork and exec. A forked child's peak counts the private
// memory it was forked with, so the benchmark keeps its own small: the
// large inputs are made in a child too (in_child).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct ChildMeasure {
    double seconds = 0;
    long peak_kb = 0;  // the program's largest resident set
    int status = -1;   // its exit status, or -1
};

// Runs argv[0] (a full path, or a name looked up on PATH) in `dir` (empty:
// this directory), its standard input and output thrown away.
inline ChildMeasure measure_program(const std::vector<std::string>& argv, const std::string& dir = "") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildMeasure m;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, 0);
            dup2(null_fd, 1);
        }
        if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m.peak_kb = usage.ru_maxrss;
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return m;
}

// Runs `step` in a child and waits for it: its exit status (the step's
// result), or -1.
inline int in_child(const std::function<int()>& step) {
    pid_t pid = fork();
    if (pid == 0) _exit(step());
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// This benchmark's own program, to run a step in.
inline std::string self_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

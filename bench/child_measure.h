// Runs one step as a program of its own and measures it: wall-clock time
// and the program's peak resident memory. Both the installer's step (this
// benchmark run again with a step argument) and its peer are started the
// same way, by fork and exec. A forked child's peak counts the private
// memory it was forked with, so the benchmark keeps its own small: the
// large inputs are made in a child too (in_child).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct ChildMeasure {
    double seconds = 0;
    long peak_kb = 0;  // the program's largest resident set
    int status = -1;   // its exit status, or -1
};

// Runs argv[0] (a full path) with standard output thrown away.
inline ChildMeasure measure_program(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ChildMeasure m;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd >= 0) dup2(null_fd, 1);
        execv(args[0], args.data());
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

// The fastest of `runs` measurements (the peak memory is the largest
// seen, a failure in any run is kept), with `prepare` before each one.
inline ChildMeasure best_of(int runs, const std::function<void()>& prepare, const std::vector<std::string>& argv) {
    ChildMeasure best;
    for (int i = 0; i < runs; ++i) {
        prepare();
        ChildMeasure m = measure_program(argv);
        long peak = std::max(best.peak_kb, m.peak_kb);
        int status = best.status;
        if (i == 0 || m.seconds < best.seconds) best = m;
        best.peak_kb = peak;
        if (i > 0 && status != 0) best.status = status;
        if (m.status != 0) best.status = m.status;
    }
    return best;
}

// This benchmark's own program, to run a step in.
inline std::string self_path() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

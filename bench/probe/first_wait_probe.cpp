// Preloaded by the first-wait benchmark into a program started in a real
// terminal: at the program's first wait for input from a terminal (a poll
// or select with a timeout other than 0, or a blocking read, on a terminal
// that has nothing to read) it writes the time since BENCH_T0_NS (the
// monotonic clock just before exec) and its peak resident memory to the
// file BENCH_PROBE_OUT, and ends the program there: the screen it waits
// at has been drawn.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dlfcn.h>

namespace {

bool waits_on_terminal(int fd) {
    if (fd < 0 || !isatty(fd)) return false;
    int pending = 0;
    return ioctl(fd, FIONREAD, &pending) != 0 || pending == 0;
}

long peak_kb() {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (!f) return 0;
    char line[256];
    long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::atol(line + 6);
    std::fclose(f);
    return kb;
}

[[noreturn]] void arrived() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char* t0 = std::getenv("BENCH_T0_NS");
    const char* out = std::getenv("BENCH_PROBE_OUT");
    long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
    if (t0 && out) {
        char tmp[4096];
        std::snprintf(tmp, sizeof tmp, "%s.part", out);
        if (std::FILE* f = std::fopen(tmp, "w")) {
            std::fprintf(f, "%lld %ld\n", (ns - std::atoll(t0)) / 1000, peak_kb());
            std::fclose(f);
            std::rename(tmp, out);
        }
    }
    _exit(0);
}

template <typename Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout) {
    if (timeout != 0)
        for (nfds_t i = 0; i < n; ++i)
            if ((fds[i].events & POLLIN) && waits_on_terminal(fds[i].fd)) arrived();
    return next<int (*)(struct pollfd*, nfds_t, int)>("poll")(fds, n, timeout);
}

extern "C" int ppoll(struct pollfd* fds, nfds_t n, const struct timespec* t, const sigset_t* mask) {
    if (!t || t->tv_sec || t->tv_nsec)
        for (nfds_t i = 0; i < n; ++i)
            if ((fds[i].events & POLLIN) && waits_on_terminal(fds[i].fd)) arrived();
    return next<int (*)(struct pollfd*, nfds_t, const struct timespec*, const sigset_t*)>("ppoll")(fds, n, t, mask);
}

extern "C" int select(int n, fd_set* rd, fd_set* wr, fd_set* ex, struct timeval* t) {
    if (rd && (!t || t->tv_sec || t->tv_usec))
        for (int fd = 0; fd < n; ++fd)
            if (FD_ISSET(fd, rd) && waits_on_terminal(fd)) arrived();
    return next<int (*)(int, fd_set*, fd_set*, fd_set*, struct timeval*)>("select")(n, rd, wr, ex, t);
}

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    if (waits_on_terminal(fd) && !(fcntl(fd, F_GETFL) & O_NONBLOCK)) arrived();
    return next<ssize_t (*)(int, void*, size_t)>("read")(fd, buf, count);
}

// A shared library that scenario tests preload into the real installer:
// when the installer deletes its log "INS_INFO.$$$" at a normal end, the
// log's bytes are first copied to the file named by ZEL_KEEP_LOG, so that
// a test can read what a completed run logged. Everything else the
// installer does is left as it is.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool is_log(const char* name) {
    if (name == nullptr) return false;
    const char* base = std::strrchr(name, '/');
    base = base != nullptr ? base + 1 : name;
    return std::strcmp(base, "INS_INFO.$$$") == 0;
}

void keep(int dir_fd, const char* name) {
    const char* target = std::getenv("ZEL_KEEP_LOG");
    if (target == nullptr || !is_log(name)) return;
    int in = openat(dir_fd, name, O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    int out = open(target, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    char buf[8192];
    ssize_t n;
    while (out >= 0 && (n = read(in, buf, sizeof buf)) > 0)
        if (write(out, buf, static_cast<size_t>(n)) != n) break;
    if (out >= 0) close(out);
    close(in);
}

}  // namespace

extern "C" int unlinkat(int dir_fd, const char* name, int flags) {
    using Real = int (*)(int, const char*, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "unlinkat"));
    keep(dir_fd, name);
    return real(dir_fd, name, flags);
}

extern "C" int unlink(const char* name) {
    using Real = int (*)(const char*);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "unlink"));
    keep(AT_FDCWD, name);
    return real(name);
}

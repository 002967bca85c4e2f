// A shared library that tests preload into the installer to stand for
// another host that writes a kit's file on a share between the run's check
// of it and its use: the Nth time (ZEL_CHANGE_AT, 2 by default; 0: every
// time) a file named ZEL_CHANGE_FILE (any letter case) is read from its
// first byte, the first byte read comes out changed. Every other read is
// the real one.
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    using Real = ssize_t (*)(int, void*, size_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "read"));
    static int seen = 0;
    const char* name = std::getenv("ZEL_CHANGE_FILE");
    if (name == nullptr) return real(fd, buf, count);
    off_t at = lseek(fd, 0, SEEK_CUR);
    ssize_t n = real(fd, buf, count);
    if (n <= 0 || at != 0) return n;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return n;
    path[length] = '\0';
    const char* leaf = std::strrchr(path, '/');
    leaf = leaf ? leaf + 1 : path;
    if (strcasecmp(leaf, name) != 0) return n;
    const char* nth = std::getenv("ZEL_CHANGE_AT");
    int at_time = nth ? std::atoi(nth) : 2;
    if (++seen == at_time || at_time == 0) static_cast<unsigned char*>(buf)[0] ^= 0x01;
    return n;
}

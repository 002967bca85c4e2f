// A shared library that tests preload into the installer to stand for
// another host that writes a kit's file on a share between the run's check
// of it and its use. Two ways, for a file named ZEL_CHANGE_FILE (any letter
// case):
// - the Nth time (ZEL_CHANGE_AT, 2 by default; 0: every time) it is read
//   from its first byte (read, or copy_file_range into another file), the
//   first byte read comes out changed;
// - with ZEL_CHANGE_ON_SHARE=1, its first byte is changed in the file
//   itself once the first descriptor that read it (read or
//   copy_file_range) is closed: the file as the other host left it after
//   the run's first reading.
// Every other call is the real one.
#include <dlfcn.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The descriptor that first read the file, when it is to be changed on
// the share at its close; -2 once it was.
int first_reader = -1;

bool on_share() {
    const char* v = std::getenv("ZEL_CHANGE_ON_SHARE");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// True when `fd` is open on the file named ZEL_CHANGE_FILE.
bool is_the_file(int fd) {
    const char* name = std::getenv("ZEL_CHANGE_FILE");
    if (name == nullptr) return false;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0) return false;
    path[length] = '\0';
    const char* leaf = std::strrchr(path, '/');
    leaf = leaf ? leaf + 1 : path;
    return strcasecmp(leaf, name) == 0;
}

void note_reader(int fd) {
    if (first_reader == -1 && on_share() && is_the_file(fd)) first_reader = fd;
}

// True when this reading of the file from its first byte is the one
// ZEL_CHANGE_AT names.
bool change_this_time() {
    static int seen = 0;
    const char* nth = std::getenv("ZEL_CHANGE_AT");
    int at_time = nth ? std::atoi(nth) : 2;
    return ++seen == at_time || at_time == 0;
}

}  // namespace

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    using Real = ssize_t (*)(int, void*, size_t);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "read"));
    if (std::getenv("ZEL_CHANGE_FILE") == nullptr) return real(fd, buf, count);
    off_t at = lseek(fd, 0, SEEK_CUR);
    ssize_t n = real(fd, buf, count);
    if (n <= 0) return n;
    note_reader(fd);
    if (at == 0 && !on_share() && is_the_file(fd) && change_this_time()) static_cast<unsigned char*>(buf)[0] ^= 0x01;
    return n;
}

// A kernel copy from the file's first byte lands changed in the same way.
extern "C" ssize_t copy_file_range(int in, off64_t* in_offset, int out, off64_t* out_offset, size_t length,
                                   unsigned flags) {
    using Real = ssize_t (*)(int, off64_t*, int, off64_t*, size_t, unsigned);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "copy_file_range"));
    if (std::getenv("ZEL_CHANGE_FILE") == nullptr) return real(in, in_offset, out, out_offset, length, flags);
    off_t at = in_offset ? *in_offset : lseek(in, 0, SEEK_CUR);
    off_t to = out_offset ? *out_offset : lseek(out, 0, SEEK_CUR);
    ssize_t n = real(in, in_offset, out, out_offset, length, flags);
    if (n <= 0) return n;
    note_reader(in);
    unsigned char byte = 0;
    if (at == 0 && !on_share() && is_the_file(in) && change_this_time() && pread(out, &byte, 1, to) == 1) {
        byte ^= 0x01;
        if (pwrite(out, &byte, 1, to) != 1) std::fprintf(stderr, "change_on_reread: cannot write\n");
    }
    return n;
}

extern "C" int close(int fd) {
    using Real = int (*)(int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "close"));
    if (fd >= 0 && fd == first_reader) {
        first_reader = -2;
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        int w = open(link, O_RDWR | O_CLOEXEC);
        unsigned char byte = 0;
        if (w >= 0 && pread(w, &byte, 1, 0) == 1) {
            byte ^= 0x01;
            if (pwrite(w, &byte, 1, 0) != 1) std::fprintf(stderr, "change_on_reread: cannot write\n");
        }
        if (w >= 0) real(w);
    }
    return real(fd);
}

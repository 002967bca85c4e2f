// A shared library that tests preload into the real programs to stand for
// a machine without libcrypto: the dynamic loader's dlopen of it fails as
// the loader fails for a library that is not installed (with the loader's
// own reason). Everything else is loaded as usual.
#include <dlfcn.h>

#include <cstring>

extern "C" void* dlopen(const char* file, int mode) {
    using Real = void* (*)(const char*, int);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "dlopen"));
    if (file != nullptr && std::strstr(file, "libcrypto") != nullptr)
        return real("/nonexistent/libcrypto.so.3", mode);
    return real(file, mode);
}

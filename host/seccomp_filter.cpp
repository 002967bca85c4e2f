// The filter's rules as tables, libseccomp's few functions found through
// the dynamic loader as host/archive_library.cpp finds libarchive's (its
// header holds each pointer to the library's signature), and the
// compiled filter kept in memory: each program gets a descriptor of its
// own on a copy, since bubblewrap reads it to its end.
#include "host/seccomp_filter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/host_calls.h"

namespace {

// The other system-call tables a program of this machine may use.
#if defined(__x86_64__)
const uint32_t kOtherArches[] = {SCMP_ARCH_X86, SCMP_ARCH_X32};
#elif defined(__aarch64__)
const uint32_t kOtherArches[] = {SCMP_ARCH_ARM};
#else
const uint32_t kOtherArches[] = {SCMP_ARCH_NATIVE};
#endif

constexpr const char* kLibrary = "libseccomp.so.2";

// Refused with EPERM. A name this libseccomp does not know is no call of
// any table it can filter, and is passed over.
const char* const kRefused[] = {
    // The keyrings: a root installer's may hold network file systems' keys.
    "keyctl", "add_key", "request_key",
    // Other processes' memory, and the kernel's less travelled ways in.
    "ptrace", "process_vm_readv", "process_vm_writev", "perf_event_open", "bpf", "userfaultfd",
    "io_uring_setup", "io_uring_enter", "io_uring_register",
    // New namespaces, and the mounts they would allow.
    "unshare", "setns", "mount", "umount", "umount2", "pivot_root", "move_mount", "open_tree", "fsopen",
    "fsconfig", "fsmount", "fspick", "mount_setattr",
    // Another kernel, or code loaded into this one.
    "kexec_load", "kexec_file_load", "init_module", "finit_module", "delete_module"};

// clone's flags that make a namespace (CLONE_NEWTIME is no clone flag:
// its bit is part of the exit signal there).
const unsigned long kNamespaceFlags[] = {CLONE_NEWNS,  CLONE_NEWCGROUP, CLONE_NEWUTS, CLONE_NEWIPC,
                                         CLONE_NEWUSER, CLONE_NEWPID,    CLONE_NEWNET};

struct Library {
    decltype(&seccomp_init) init;
    decltype(&seccomp_arch_add) arch_add;
    decltype(&seccomp_syscall_resolve_name) resolve;
    decltype(&seccomp_rule_add_array) rule_add;
    decltype(&seccomp_export_bpf) export_bpf;
    decltype(&seccomp_release) release;
};

// Finds the functions; false with *why.
bool load(Library* lib, std::string* why) {
    void* handle = host_calls.dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* said = host_calls.dlerror();
        *why = std::string(kLibrary) + " cannot be loaded (" + (said ? said : "not found") +
               "); install the Debian package libseccomp2";
        return false;
    }
    struct {
        void** slot;
        const char* name;
    } wanted[] = {{reinterpret_cast<void**>(&lib->init), "seccomp_init"},
                  {reinterpret_cast<void**>(&lib->arch_add), "seccomp_arch_add"},
                  {reinterpret_cast<void**>(&lib->resolve), "seccomp_syscall_resolve_name"},
                  {reinterpret_cast<void**>(&lib->rule_add), "seccomp_rule_add_array"},
                  {reinterpret_cast<void**>(&lib->export_bpf), "seccomp_export_bpf"},
                  {reinterpret_cast<void**>(&lib->release), "seccomp_release"}};
    for (auto& w : wanted) {
        *w.slot = host_calls.dlsym(handle, w.name);
        if (!*w.slot) {
            *why = std::string(kLibrary) + " has no " + w.name + ": too old a libseccomp";
            return false;
        }
    }
    return true;
}

// The rules into `ctx`; false with *why.
bool add_rules(const Library& lib, scmp_filter_ctx ctx, std::string* why) {
    for (uint32_t arch : kOtherArches) {
        int r = lib.arch_add(ctx, arch);
        if (r != 0 && r != -EEXIST) {
            *why = std::string("libseccomp cannot filter a system-call table: ") + std::strerror(-r);
            return false;
        }
    }
    for (const char* name : kRefused) {
        int nr = lib.resolve(name);
        if (nr == __NR_SCMP_ERROR) continue;
        int r = lib.rule_add(ctx, SCMP_ACT_ERRNO(EPERM), nr, 0, nullptr);
        // A call that no table of the filter has (a pseudo number) has
        // nothing to refuse.
        if (r != 0 && !(nr < 0 && r == -EDOM)) {
            *why = std::string("libseccomp cannot refuse ") + name + ": " + std::strerror(-r);
            return false;
        }
    }
    int clone = lib.resolve("clone");
    for (unsigned long flag : kNamespaceFlags) {
        scmp_arg_cmp with_flag = {0, SCMP_CMP_MASKED_EQ, flag, flag};
        int r = lib.rule_add(ctx, SCMP_ACT_ERRNO(EPERM), clone, 1, &with_flag);
        if (r != 0) {
            *why = std::string("libseccomp cannot refuse clone's namespaces: ") + std::strerror(-r);
            return false;
        }
    }
    int clone3 = lib.resolve("clone3");
    if (clone3 != __NR_SCMP_ERROR) {
        int r = lib.rule_add(ctx, SCMP_ACT_ERRNO(ENOSYS), clone3, 0, nullptr);
        if (r != 0 && !(clone3 < 0 && r == -EDOM)) {
            *why = std::string("libseccomp cannot refuse clone3: ") + std::strerror(-r);
            return false;
        }
    }
    return true;
}

// A memory file with `bytes`, at its start; -1 with errno.
int memory_file(const std::string& bytes) {
    int fd = memfd_create("zelvo-seccomp", MFD_CLOEXEC);
    if (fd < 0) return -1;
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            int saved = n < 0 ? errno : EIO;
            close(fd);
            errno = saved;
            return -1;
        }
        done += static_cast<std::size_t>(n);
    }
    if (lseek(fd, 0, SEEK_SET) != 0) {
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

// The compiled filter; false with *why.
bool build(std::string* bpf, std::string* why) {
    Library lib;
    if (!load(&lib, why)) return false;
    scmp_filter_ctx ctx = lib.init(SCMP_ACT_ALLOW);
    if (!ctx) {
        *why = "libseccomp cannot start a filter";
        return false;
    }
    bool ok = add_rules(lib, ctx, why);
    int fd = ok ? memory_file("") : -1;
    if (ok && fd < 0) {
        *why = std::string("no memory file for the filter: ") + std::strerror(errno);
        ok = false;
    }
    if (ok && lib.export_bpf(ctx, fd) != 0) {
        *why = "libseccomp cannot write the filter";
        ok = false;
    }
    lib.release(ctx);
    if (fd >= 0) {
        char block[4096];
        ssize_t n;
        if (ok && lseek(fd, 0, SEEK_SET) == 0)
            while ((n = read(fd, block, sizeof block)) > 0) bpf->append(block, static_cast<std::size_t>(n));
        close(fd);
    }
    if (ok && bpf->empty()) {
        *why = "libseccomp wrote an empty filter";
        ok = false;
    }
    return ok;
}

struct Built {
    bool tried = false;
    std::string bpf;
    std::string why;
};
Built built;

}  // namespace

int seccomp_filter_fd(std::string* why) {
    if (!built.tried) {
        built.tried = true;
        if (!build(&built.bpf, &built.why)) built.bpf.clear();
    }
    if (built.bpf.empty()) {
        *why = built.why;
        return -1;
    }
    int fd = memory_file(built.bpf);
    if (fd < 0) *why = std::string("no memory file for the filter: ") + std::strerror(errno);
    return fd;
}

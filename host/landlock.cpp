// Landlock through its three system calls. The kernel's own header may be
// older than the kernel, so the few constants used are spelled out here;
// rights the kernel does not know are dropped by ABI version.
#include "host/landlock.h"

#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#ifndef __NR_landlock_create_ruleset
#define __NR_landlock_create_ruleset 444
#define __NR_landlock_add_rule 445
#define __NR_landlock_restrict_self 446
#endif

namespace {

constexpr uint32_t kCreateRulesetVersion = 1u << 0;
constexpr int kRulePathBeneath = 1;

enum : uint64_t {
    FS_WRITE_FILE = 1ull << 1,
    FS_REMOVE_DIR = 1ull << 4,
    FS_REMOVE_FILE = 1ull << 5,
    FS_MAKE_CHAR = 1ull << 6,
    FS_MAKE_DIR = 1ull << 7,
    FS_MAKE_REG = 1ull << 8,
    FS_MAKE_SOCK = 1ull << 9,
    FS_MAKE_FIFO = 1ull << 10,
    FS_MAKE_BLOCK = 1ull << 11,
    FS_MAKE_SYM = 1ull << 12,
    FS_REFER = 1ull << 13,     // ABI 2: moving and linking across directories
    FS_TRUNCATE = 1ull << 14,  // ABI 3
    FS_IOCTL_DEV = 1ull << 15, // ABI 5: requests to devices, typing into a terminal among them
};

// ABI 6: what leaves the sandbox otherwise than through files.
constexpr uint64_t kScopeAbstractUnixSocket = 1ull << 0;
constexpr uint64_t kScopeSignal = 1ull << 1;

struct RulesetAttr {
    uint64_t handled_access_fs;
    uint64_t handled_access_net;
    uint64_t scoped;  // ABI 6; an older kernel is given only the first field
};

struct PathBeneathAttr {
    uint64_t allowed_access;
    int32_t parent_fd;
} __attribute__((packed));

// Every right that changes the file system, or a device it opens (a
// terminal opened only for reading still takes typed input).
uint64_t handled_rights(int abi) {
    uint64_t rights = FS_WRITE_FILE | FS_REMOVE_DIR | FS_REMOVE_FILE | FS_MAKE_CHAR | FS_MAKE_DIR | FS_MAKE_REG |
                      FS_MAKE_SOCK | FS_MAKE_FIFO | FS_MAKE_BLOCK | FS_MAKE_SYM;
    if (abi >= 2) rights |= FS_REFER;
    if (abi >= 3) rights |= FS_TRUNCATE;
    if (abi >= 5) rights |= FS_IOCTL_DEV;
    return rights;
}

// What a program may do below its directory: files and directories, no
// links, no special files (DOS has neither).
uint64_t allowed_rights(int abi) {
    return handled_rights(abi) & ~(FS_MAKE_CHAR | FS_MAKE_SOCK | FS_MAKE_FIFO | FS_MAKE_BLOCK | FS_MAKE_SYM);
}

}  // namespace

int landlock_abi() {
    long v = syscall(__NR_landlock_create_ruleset, nullptr, 0, kCreateRulesetVersion);
    return v > 0 ? static_cast<int>(v) : 0;
}

int landlock_confine_writes(int root_fd) {
    int abi = landlock_abi();
    if (abi <= 0) {
        errno = ENOSYS;
        return -1;
    }
    // Signals and abstract sockets reach only what the program started
    // itself: not the installer, nor a desktop session's sockets.
    RulesetAttr attr{handled_rights(abi), 0, kScopeAbstractUnixSocket | kScopeSignal};
    std::size_t size = abi >= 6 ? sizeof attr : sizeof attr.handled_access_fs;
    int ruleset = static_cast<int>(syscall(__NR_landlock_create_ruleset, &attr, size, 0));
    if (ruleset < 0) return -1;
    PathBeneathAttr beneath{allowed_rights(abi), root_fd};
    int result = syscall(__NR_landlock_add_rule, ruleset, kRulePathBeneath, &beneath, 0) == 0 &&
                         prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
                         syscall(__NR_landlock_restrict_self, ruleset, 0) == 0
                     ? 0
                     : -1;
    int saved = errno;
    close(ruleset);
    errno = saved;
    return result;
}

// DOS file attributes on host files: read-only is the owner's write bit
// cleared; hidden, system and archive live in the extended attribute
// user.DOSATTRIB as the text "0xNN" (the convention Samba and Wine use)
// where the file system keeps extended attributes, and are absent where
// it does not.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos_internal.h"
#include "platform/host_calls.h"

namespace {

const char xattr_name[] = "user.DOSATTRIB";
const unsigned kept_bits = DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_ARCH;

// The bits user.DOSATTRIB holds; 0 when it is absent or not in text form.
unsigned stored_bits(const std::string& host) {
    char value[64];
    ssize_t n = host_calls.getxattr(host.c_str(), xattr_name, value, sizeof value - 1);
    if (n <= 2) return 0;
    value[n] = '\0';
    if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
    char* end = nullptr;
    unsigned long bits = std::strtoul(value + 2, &end, 16);
    if (end == value + 2) return 0;
    return static_cast<unsigned>(bits) & kept_bits;
}

}  // namespace

bool dos_host_read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

unsigned dos_host_attr(const std::string& host, const struct stat& st) {
    unsigned attr = stored_bits(host);
    if (S_ISDIR(st.st_mode)) attr |= DOS_A_SUBDIR;
    if (dos_host_read_only(st)) attr |= DOS_A_RDONLY;
    return attr;
}

int dos_get_attr(const char* path, unsigned* attr) {
    DosPathParts parts;
    if (dos_split_path(path, &parts) != 0) return -1;
    DosWalk walk;
    if (dos_walk(parts, DOS_RESOLVE_EXISTING, &walk) != 0) return -1;
    *attr = dos_host_attr(walk.host, walk.st);
    return 0;
}

int dos_set_attr(const char* path, unsigned attr) {
    DosPathParts parts;
    if (dos_split_path(path, &parts) != 0) return -1;
    if (parts.names.empty()) return dos_fail(DOS_EACCES);  // the root has no attributes
    DosWalk walk;
    if (dos_walk(parts, DOS_RESOLVE_EXISTING, &walk) != 0) return -1;

    mode_t mode = walk.st.st_mode & 07777;
    mode_t wanted = (attr & DOS_A_RDONLY) ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    if (wanted != mode && host_calls.chmod(walk.host.c_str(), wanted) != 0) return dos_fail_host(errno);

    unsigned bits = attr & kept_bits;
    if (bits) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02x", bits);
        if (host_calls.setxattr(walk.host.c_str(), xattr_name, text, std::strlen(text), 0) != 0 &&
            errno != ENOTSUP)
            return dos_fail_host(errno);
    } else if (stored_bits(walk.host) &&
               host_calls.removexattr(walk.host.c_str(), xattr_name) != 0 && errno != ENODATA &&
               errno != ENOTSUP) {
        return dos_fail_host(errno);
    }
    return 0;
}

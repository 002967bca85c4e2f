// DOS file attributes on host files: read-only is the owner's write bit
// cleared; hidden, system and archive live in the extended attribute
// user.DOSATTRIB as the text "0xNN" (the convention Samba and Wine use)
// where the file system keeps extended attributes, and are absent where
// it does not.
#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos_attr_reader.h"
#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"

namespace {

const char xattr_name[] = "user.DOSATTRIB";
const unsigned kept_bits = DOS_A_HIDDEN | DOS_A_SYSTEM | DOS_A_ARCH;

// The kernel reads an attribute by name (getxattrat); cleared at the first
// ENOSYS.
bool by_name = true;

// The bits of a user.DOSATTRIB value; 0 when it is not in text form.
unsigned bits_of(char* value, ssize_t n) {
    if (n <= 2) return 0;
    value[n] = '\0';
    if (value[0] != '0' || (value[1] != 'x' && value[1] != 'X')) return 0;
    char* end = nullptr;
    unsigned long bits = std::strtoul(value + 2, &end, 16);
    if (end == value + 2) return 0;
    return static_cast<unsigned>(bits) & kept_bits;
}

// The bits user.DOSATTRIB holds; 0 when it is absent.
unsigned stored_bits(int fd) {
    if (fd < 0) return 0;
    char value[64];
    return bits_of(value, host_calls.fgetxattr(fd, xattr_name, value, sizeof value - 1));
}

unsigned attr_of(unsigned stored, const struct stat& st) {
    unsigned attr = stored;
    if (S_ISDIR(st.st_mode)) attr |= DOS_A_SUBDIR;
    if ((st.st_mode & S_IWUSR) == 0) attr |= DOS_A_RDONLY;
    return attr;
}

// A descriptor on the entry a walk found, for its attributes: read-only
// and without blocking (it is a file or a directory, see dos_walk), and
// still the entry the walk saw. -1 when it cannot be had.
int open_for_attributes(const DosWalk& walk) {
    int fd = dos_walk_open(walk, O_RDONLY | O_NONBLOCK | (S_ISDIR(walk.st.st_mode) ? O_DIRECTORY : 0));
    if (fd < 0) return -1;
    struct stat now;
    if (host_calls.fstat(fd, &now) != 0 || now.st_ino != walk.st.st_ino || now.st_dev != walk.st.st_dev) {
        host_calls.close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

}  // namespace

bool dos_host_read_only(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

unsigned dos_host_attr(int fd, const struct stat& st) { return attr_of(stored_bits(fd), st); }

unsigned dos_attr_of_stored(const std::string& attrib, unsigned mode) {
    char value[64];
    std::size_t n = std::min(attrib.size(), sizeof value - 1);
    std::memcpy(value, attrib.data(), n);
    struct stat st {};
    st.st_mode = mode;
    return attr_of(bits_of(value, static_cast<ssize_t>(n)), st);
}

bool dos_attr_by_name(int dir_fd, const std::string& name, const struct stat& st, unsigned* attr) {
    if (!by_name) return false;
    char value[64];
    ssize_t n = host_calls.getxattrat(dir_fd, name.c_str(), AT_SYMLINK_NOFOLLOW, xattr_name, value, sizeof value - 1);
    if (n < 0 && errno == ENOSYS) {
        by_name = false;
        return false;
    }
    *attr = attr_of(bits_of(value, n), st);
    return true;
}

unsigned dos_walk_attr(const DosWalk& walk) {
    unsigned attr = 0;
    if (!walk.link && !walk.leaf.empty() && dos_attr_by_name(walk.dir_fd, walk.leaf, walk.st, &attr)) return attr;
    int fd = open_for_attributes(walk);
    attr = dos_host_attr(fd, walk.st);
    if (fd >= 0) host_calls.close(fd);
    return attr;
}

int dos_get_attr(const char* path, unsigned* attr) {
    DosPathParts parts;
    if (dos_split_path(path, &parts) != 0) return -1;
    DosWalk walk;
    if (dos_walk(parts, DOS_RESOLVE_EXISTING, &walk) != 0) return -1;
    *attr = dos_walk_attr(walk);
    return 0;
}

namespace {

// The directory dos_get_attr_next holds, and its DOS path.
DosHeldDir reader_dir;
std::string reader_path;
bool reader_held = false;

}  // namespace

int dos_get_attr_next(const char* path, unsigned* attr) {
    DosPathParts parts;
    if (dos_split_path(path, &parts) != 0) return -1;
    std::string_view text(path);
    std::size_t cut = text.rfind('\\');
    // Only a full path of a file below a directory is read through one.
    if (parts.names.empty() || cut == std::string_view::npos || text.size() < 3 || text[1] != ':')
        return dos_get_attr(path, attr);
    std::string dir(text.substr(0, cut == 2 ? 3 : cut));  // "C:\" for the root
    if (!reader_held || dir != reader_path) {
        reader_dir.release();
        reader_path = dir;
        reader_held = dos_hold_dir(dir.c_str(), &reader_dir) == 0;
        if (!reader_held) return -1;
    }
    DosWalk walk;
    if (dos_walk_in(reader_dir, parts.names.back(), DOS_RESOLVE_EXISTING, &walk) != 0) return -1;
    *attr = dos_walk_attr(walk);
    return 0;
}

void dos_get_attr_done() {
    reader_dir.release();
    reader_path.clear();
    reader_held = false;
}

int dos_set_attr(const char* path, unsigned attr) {
    DosPathParts parts;
    if (dos_split_path(path, &parts) != 0) return -1;
    if (parts.names.empty()) return dos_fail(DOS_EACCES);  // the root has no attributes
    DosWalk walk;
    if (dos_walk(parts, DOS_RESOLVE_EXISTING, &walk) != 0) return -1;
    if (journal_note_one(DOS_CHANGE_ATTRIBUTES, walk) != DOS_JOURNAL_GO) return -1;
    int fd = open_for_attributes(walk);
    if (fd < 0) return dos_fail_host(errno);
    mode_t mode = walk.st.st_mode & 07777;
    mode_t wanted = (attr & DOS_A_RDONLY) ? mode & ~(S_IWUSR | S_IWGRP | S_IWOTH) : mode | S_IWUSR;
    // Writing the extended attribute needs the file writable: it goes
    // before the write bit does, and after it comes back.
    bool dropping_write = (mode & S_IWUSR) && !(wanted & S_IWUSR);
    int result = 0;
    if (!dropping_write && wanted != mode && host_calls.fchmod(fd, wanted) != 0) result = dos_fail_host(errno);
    unsigned bits = attr & kept_bits;
    if (result == 0 && bits) {
        char text[8];
        std::snprintf(text, sizeof text, "0x%02x", bits);
        if (host_calls.fsetxattr(fd, xattr_name, text, std::strlen(text), 0) != 0 && errno != ENOTSUP)
            result = dos_fail_host(errno);
    } else if (result == 0 && stored_bits(fd) && host_calls.fremovexattr(fd, xattr_name) != 0 &&
               errno != ENODATA && errno != ENOTSUP) {
        result = dos_fail_host(errno);
    }
    if (result == 0 && dropping_write && host_calls.fchmod(fd, wanted) != 0) result = dos_fail_host(errno);
    host_calls.close(fd);
    return result;
}

std::string dos_attr_letters(unsigned attr) {
    std::string s;
    if (attr & DOS_A_RDONLY) s += 'R';
    if (attr & DOS_A_HIDDEN) s += 'H';
    if (attr & DOS_A_SYSTEM) s += 'S';
    if (attr & DOS_A_ARCH) s += 'A';
    return s;
}

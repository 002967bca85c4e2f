// Opening a file by its DOS path as the DOS C library's open does: the
// fopen mode's text read into host flags, and the host file found or made
// through the path walk with the DOS rules (read-only files refuse writing,
// directories refuse opening, new names upper-cased, only regular files
// opened), each write noted in the journal first. The streams on top of
// the descriptor are dos_files.cpp's.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"
#include "host/host_signals.h"

bool dos_parse_mode(const char* mode, DosOpenMode* out) {
    if (!mode) return false;
    DosOpenMode m;
    switch (mode[0]) {
    case 'r': m.read = true; break;
    case 'w': m.write = true; break;
    case 'a': m.write = m.append = true; break;
    default: return false;
    }
    bool plus = false, b = false, t = false, x = false;
    for (const char* p = mode + 1; *p; ++p) {
        bool* seen = *p == '+' ? &plus : *p == 'b' ? &b : *p == 't' ? &t : *p == 'x' ? &x : nullptr;
        if (!seen || *seen) return false;
        *seen = true;
    }
    if ((b && t) || (x && mode[0] != 'w')) return false;
    if (plus) m.read = m.write = true;
    m.text = !b;
    m.flags = (m.read && m.write) ? O_RDWR : m.write ? O_WRONLY : O_RDONLY;
    if (mode[0] == 'w') m.flags |= x ? O_CREAT | O_EXCL : O_CREAT | O_TRUNC;
    if (mode[0] == 'a') m.flags |= O_CREAT | O_APPEND;
    *out = m;
    return true;
}

int dos_open_host(const char* path, const DosOpenMode& mode, struct stat* data) {
    DosPathParts parts;
    if (dos_split_path(path, &parts) != 0) return -1;
    if (parts.names.empty()) return dos_fail(DOS_EACCES);  // a root directory
    const char* name = path[0] && path[1] == ':' ? path + 2 : path;
    if (!*name) return dos_fail(DOS_ENOFILE);
    bool create = (mode.flags & O_CREAT) != 0;
    if (!create && !mode.write && !mode.own_file && !mode.exclusive && !(mode.flags & O_EXCL)) {
        // A file to read is most often there under its own form: one open.
        // Anything else (no such name, not a regular file) is the walk's.
        int fd = dos_open_own_form(parts, mode.flags | O_NONBLOCK);
        struct stat st;
        if (fd >= 0 && host_calls.fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            if (data) *data = st;
            return fd;
        }
        if (fd >= 0) host_calls.close(fd);
    }
    DosWalk walk;
    if (dos_walk(parts, create ? DOS_RESOLVE_CREATE : DOS_RESOLVE_EXISTING, &walk, create) != 0) return -1;
    return dos_open_walked(walk, path, mode, data);
}

int dos_open_walked(const DosWalk& walk, const char* path, const DosOpenMode& mode, struct stat* data) {
    // O_NONBLOCK: whatever stands there when the open comes, a FIFO never
    // holds it up; fstat then says whether it is a file. Truncating waits
    // for that answer. On a regular file O_NONBLOCK changes nothing.
    int flags = (mode.flags & ~(O_TRUNC | O_CREAT | O_EXCL)) | O_NONBLOCK;
    int fd;
    if (walk.exists) {
        if (mode.flags & O_EXCL) return dos_fail(DOS_EEXIST);
        if (S_ISDIR(walk.st.st_mode)) return dos_fail(DOS_EACCES);
        if (mode.write && dos_host_read_only(walk.st)) return dos_fail(DOS_EACCES);
        if (mode.own_file && walk.link) return dos_fail(DOS_EACCES);
        if (mode.exclusive) return dos_fail(DOS_EEXIST);
        // The log is outside the journal; every other write is in it.
        if (mode.write && !mode.own_file && journal_note_one(DOS_CHANGE_WRITE, walk) != DOS_JOURNAL_GO) return -1;
        do {
            fd = dos_walk_open(walk, flags);
        } while (fd < 0 && errno == EINTR && !host_pending_signal());
    } else {
        // A new name: never through a link put there meanwhile.
        if (!mode.own_file && journal_note_one(DOS_CHANGE_MAKE_FILE, walk) != DOS_JOURNAL_GO) return -1;
        do {
            fd = host_calls.openat(walk.dir_fd, walk.leaf.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                   0666);
        } while (fd < 0 && errno == EINTR && !host_pending_signal());
    }
    if (fd < 0) return dos_fail_host(errno == ELOOP ? ENOENT : errno);
    if (!walk.exists && !mode.own_file) journal_made(walk, fd);
    if (!walk.exists) dos_dircache_added(walk);
    // A file this open made itself is a regular file of one name and empty.
    struct stat st {};
    st.st_mode = S_IFREG;
    st.st_nlink = 1;
    int refused = 0;
    if (walk.exists && host_calls.fstat(fd, &st) != 0)
        refused = DOS_EACCES;
    else if (!S_ISREG(st.st_mode))
        refused = DOS_ENOFILE;  // only regular files are files
    else if (mode.own_file && st.st_nlink > 1)
        refused = DOS_EACCES;   // another name shares it: writing would change that file too
    else if (walk.exists && (mode.flags & O_TRUNC) && host_calls.ftruncate(fd, 0) != 0)
        refused = dos_errno_from_host(errno);
    if (refused) {
        host_calls.close(fd);
        return dos_fail(refused);
    }
    // The log of DOS is no change of the run's.
    if (mode.write && !mode.own_file) dos_note_opened(fd, path, walk.exists, !walk.exists || (mode.flags & O_TRUNC));
    if (data) *data = st;
    return fd;
}

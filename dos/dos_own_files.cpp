// The installer's own files on a drive, under names that DOS calls neither
// see nor make (journal_reserved_name): the receipt of an installation.
// Each is found beneath the handle of its directory, never through a link,
// and is a regular file or nothing; a write or a removal is journaled
// first, as every other change of the run is. Their contents are the
// floors' above.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "dos/dos_internal.h"
#include "dos/dos_own_files.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"
#include "host/host_files.h"

namespace {

// The walk of `name` in the DOS directory `dir`: its directory's handle
// and, where it is there, its data. A name taken by anything but a
// regular file is refused (dos_errno 5).
int walk_own(const char* dir, const char* name, DosWalk* out) {
    DosPathParts parts;
    DosWalk where;
    if (dos_walk_directory(dir, &parts, &where) != 0) return -1;
    out->release();
    out->dir_fd = dos_walk_open(where, O_PATH | O_DIRECTORY);
    if (out->dir_fd < 0) return dos_fail(DOS_ENOPATH);
    out->drive = where.drive;
    out->dir_rel = where.leaf.empty() ? std::string() : where.rel;
    out->leaf = name;
    out->rel = out->dir_rel.empty() ? out->leaf : out->dir_rel + "/" + out->leaf;
    struct stat st;
    if (host_calls.fstatat(out->dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(st.st_mode)) return dos_fail(DOS_EACCES);
        out->exists = true;
        out->st = st;
    } else if (errno != ENOENT) {
        return dos_fail_host(errno);
    }
    dos_walk_dir_stat(out);
    return 0;
}

// The file's DOS path, for the notes of the run's changes.
std::string own_path(const char* dir, const char* name) {
    std::string path = dir;
    if (!path.empty() && path.back() != '\\') path += '\\';
    return path + name;
}

// A regular file of one name, as opened.
bool plain_file(int fd) {
    struct stat st;
    return host_calls.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1;
}

}  // namespace

int dos_own_file_read(const char* dir, const char* name, std::size_t limit, std::string* data) {
    DosWalk walk;
    if (walk_own(dir, name, &walk) != 0) return -1;
    if (!walk.exists) return dos_fail(DOS_ENOFILE);
    int fd = dos_walk_open(walk, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return dos_fail_host(errno == ELOOP ? EACCES : errno);
    struct stat st;
    if (host_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        host_calls.close(fd);
        return dos_fail(DOS_EACCES);
    }
    if (static_cast<unsigned long long>(st.st_size) > limit) {
        host_calls.close(fd);
        return dos_fail(DOS_EINVDAT);
    }
    if (host_read_rest(fd, limit, data) != 0) {
        int saved = errno;
        host_calls.close(fd);
        return saved == EFBIG ? dos_fail(DOS_EINVDAT) : dos_fail_host(saved);
    }
    host_calls.close(fd);
    return 0;
}

int dos_own_file_write(const char* dir, const char* name, const std::string& data) {
    DosWalk walk;
    if (walk_own(dir, name, &walk) != 0) return -1;
    if (journal_note_one(walk.exists ? DOS_CHANGE_WRITE : DOS_CHANGE_MAKE_FILE, walk) != DOS_JOURNAL_GO) return -1;
    int flags = O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | (walk.exists ? O_TRUNC : O_CREAT | O_EXCL);
    int fd = host_calls.openat(walk.dir_fd, name, flags, 0666);
    if (fd < 0) return dos_fail_host(errno == ELOOP ? EACCES : errno);
    if (!walk.exists) dos_dircache_added(walk);
    if (!plain_file(fd)) {
        host_calls.close(fd);
        return dos_fail(DOS_EACCES);
    }
    bool ok = dos_write_all(fd, data.data(), data.size()) == data.size();
    int saved = errno;
    // Dated as every file the layer writes: with --clock, at that moment.
    if (ok && dos_clock_frozen()) {
        struct timespec when[2] = {{dos_time_now(), 0}, {dos_time_now(), 0}};
        host_calls.futimens(fd, when);
    }
    if (host_calls.close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) return dos_fail_host(saved);
    std::string path = own_path(dir, name);
    dos_note(walk.exists ? DOS_NOTE_FILE_REWRITTEN : DOS_NOTE_FILE_MADE, path.c_str(), "",
             static_cast<long long>(data.size()));
    return 0;
}

int dos_own_file_remove(const char* dir, const char* name) {
    DosWalk walk;
    if (walk_own(dir, name, &walk) != 0) return -1;
    if (!walk.exists) return dos_fail(DOS_ENOFILE);
    DosJournalAnswer answer = journal_note_one(DOS_CHANGE_REMOVE_FILE, walk);
    if (answer == DOS_JOURNAL_FAILED) return -1;
    if (answer == DOS_JOURNAL_GO && host_calls.unlinkat(walk.dir_fd, name, 0) != 0) return dos_fail_host(errno);
    dos_dircache_removed(walk);
    std::string path = own_path(dir, name);
    dos_note(DOS_NOTE_FILE_REMOVED, path.c_str(), "", static_cast<long long>(walk.st.st_size));
    return 0;
}

int dos_own_file_host_path(const char* dir, const char* name, std::string* host_path) {
    std::string host_dir;
    if (dos_resolve(dir, DOS_RESOLVE_EXISTING, &host_dir) != 0) return -1;
    if (!host_dir.empty() && host_dir.back() == '/') host_dir.pop_back();
    *host_path = host_dir + "/" + name;
    return 0;
}

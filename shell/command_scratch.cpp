// The scratch directory a started program runs in: made fresh for each
// program, holding only copies of its own file and its input (the program
// copy executable, whatever the kit file's mode), handed to the user the
// sandbox runs it as, and removed with whatever the program left in it.
// It lies in the system's temporary folder under a name of its own, never
// on a drive: nothing is made on a drive outside the journal, two runs on
// one drive share no name, and the unprivileged user a root installer
// hands it to can reach it there. Moving its output into place is
// command_take_in.cpp's, which writes every file anew, so the folder
// being on another file system costs nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "host/long_work.h"
#include "host/sandbox.h"
#include "shell/command_internal.h"

namespace {

const char* const kTempFolders[] = {"/var/tmp", "/tmp"};

void close_quietly(int* fd) {
    host_close_quietly(*fd);
    *fd = -1;
}

// The entry `name` of `dir_fd` and all below it, never through a link.
// Directories are made searchable first: the program may have closed them.
void remove_entry(int dir_fd, const std::string& name) {
    struct stat st;
    if (host_calls.fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        host_calls.unlinkat(dir_fd, name.c_str(), 0);
        return;
    }
    if ((st.st_mode & 0700) != 0700) host_calls.fchmodat(dir_fd, name.c_str(), 0700);
    int sub = host_calls.openat(dir_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (sub >= 0) {
        std::vector<std::string> names;
        if (host_calls.list_dir_at(sub, &names, nullptr) == 0)
            for (const std::string& n : names) remove_entry(sub, n);
        host_calls.close(sub);
    }
    host_calls.unlinkat(dir_fd, name.c_str(), AT_REMOVEDIR);
}

// Gives a new entry to the user the program runs as (when that is not
// the installer's own). 0, or -1 with errno.
int hand_over(int fd) {
    uid_t uid = sandbox_uid();
    if (uid == static_cast<uid_t>(-1)) return 0;
    return host_calls.fchown(fd, uid, sandbox_gid());
}

// A new directory `name` in `dir_fd`, handed over. Its handle, or -1.
int make_directory(int dir_fd, const char* name) {
    if (host_calls.mkdirat(dir_fd, name, 0700) != 0) return -1;
    int fd = host_calls.openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd >= 0 && hand_over(fd) != 0) close_quietly(&fd);
    return fd;
}

// Where the scratch goes: its parent's handle and its name.
int place(CommandScratch* s) {
    for (const char* folder : kTempFolders) {
        s->parent_fd = host_calls.open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        if (s->parent_fd < 0) continue;
        // A shared folder: a name someone else took is passed over.
        for (int attempt = 0; attempt < 100; ++attempt) {
            s->name = "zelvo-unpack." + std::to_string(getpid()) + "." +
                      std::to_string(static_cast<unsigned long>(std::time(nullptr)) + attempt);
            if (host_calls.mkdirat(s->parent_fd, s->name.c_str(), 0700) == 0) return 0;
            if (errno != EEXIST) break;
        }
        close_quietly(&s->parent_fd);
    }
    return -1;
}

}  // namespace

int command_scratch_make(CommandScratch* s, bool dos) {
    *s = CommandScratch{};
    if (place(s) != 0) {
        int saved = errno;
        close_quietly(&s->parent_fd);
        errno = saved;
        return -1;
    }
    s->top_fd = host_calls.openat(s->parent_fd, s->name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (s->top_fd < 0 || hand_over(s->top_fd) != 0 || (s->work_fd = make_directory(s->top_fd, "work")) < 0 ||
        (dos && (s->ctl_fd = make_directory(s->top_fd, "dos")) < 0)) {
        int saved = errno;
        command_scratch_remove(s);
        errno = saved;
        return -1;
    }
    return 0;
}

int command_scratch_copy_in(int dir_fd, int from_fd, const std::string& name, mode_t mode) {
    int to = host_calls.openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (to < 0) return -1;
    struct stat st {};
    bool ok = host_calls.lseek(from_fd, 0, SEEK_SET) == 0 && host_calls.fstat(from_fd, &st) == 0 &&
              dos_copy_bytes(from_fd, to, st.st_size, name.c_str()) == DOS_COPY_DONE;
    // Its own mode, not the kit file's: a program from a FAT image or a
    // CD has no execute bit.
    if (ok) ok = host_calls.fchmod(to, mode) == 0 && hand_over(to) == 0;
    int saved = errno;
    host_calls.lseek(from_fd, 0, SEEK_SET);
    if (host_calls.close(to) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    errno = saved;
    return ok ? 0 : -1;
}

void command_scratch_remove(CommandScratch* s) {
    close_quietly(&s->work_fd);
    close_quietly(&s->ctl_fd);
    close_quietly(&s->top_fd);
    if (s->parent_fd >= 0 && !s->name.empty()) remove_entry(s->parent_fd, s->name);
    close_quietly(&s->parent_fd);
    s->name.clear();
}

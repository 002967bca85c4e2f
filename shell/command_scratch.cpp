// The scratch directory a started program runs in: made fresh for each
// program, holding only copies of its own file and its input (the program
// copy executable, whatever the kit file's mode), handed to the user the
// sandbox runs it as, and removed with whatever the program left in it.
// It lies in the run's own folder (host/run_folder.h), never on a drive:
// nothing is made on a drive outside the journal, two runs share no
// name, the unprivileged user a root installer hands it to can reach it
// there, and a run killed outright leaves it to the next run's sweep.
// Moving its output into place is command_take_in.cpp's, which writes
// every file anew, so the folder being on another file system costs
// nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "host/host_tree.h"
#include "host/run_folder.h"
#include "host/sandbox.h"
#include "shell/command_internal.h"

namespace {

void close_quietly(int* fd) {
    host_close_quietly(*fd);
    *fd = -1;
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
    static unsigned made = 0;
    int run = run_folder_handle();
    if (run < 0) return -1;
    s->parent_fd = host_calls.openat(run, ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
    if (s->parent_fd < 0) return -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        s->name = "unpack." + std::to_string(++made);
        if (host_calls.mkdirat(s->parent_fd, s->name.c_str(), 0700) == 0) return 0;
        if (errno != EEXIST) break;
    }
    close_quietly(&s->parent_fd);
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
    if (s->parent_fd >= 0 && !s->name.empty()) host_tree_remove(s->parent_fd, s->name);
    close_quietly(&s->parent_fd);
    s->name.clear();
}

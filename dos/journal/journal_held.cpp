// Whether a drive is held, asked again and again by a run that waits for
// it: by another running installation (the lock on its journal), or by
// another host's unfinished journal, which only that host can undo. What
// becomes of a journal no one holds is journal_recover.cpp's.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "dos/journal/journal_file.h"
#include "host/host_calls.h"
#include "host/host_files.h"

bool dos_journal_held(int drive, std::string* host) {
    // The journal of another host last seen: while its name stands for the
    // same file, unchanged, it is that host's still, and no lock is taken
    // on it that its host's own recovery could meet.
    static struct {
        dev_t dev;
        ino_t ino;
        struct timespec changed;
        std::string host;
    } seen{};
    if (host) host->clear();
    int root = dos_drive_handle(drive);
    struct stat st;
    if (root < 0 || host_calls.fstatat(root, kJournalName, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!seen.host.empty() && st.st_dev == seen.dev && st.st_ino == seen.ino &&
        st.st_ctim.tv_sec == seen.changed.tv_sec && st.st_ctim.tv_nsec == seen.changed.tv_nsec) {
        if (host) *host = seen.host;
        return true;
    }
    seen.host.clear();
    int fd = host_calls.openat(root, kJournalName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool held = host_calls.flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    std::string text, why;
    JournalHeader h;
    std::vector<JournalRecord> records;
    if (!held && S_ISREG(st.st_mode) && host_calls.fstat(fd, &st) == 0 && journal_file_read_head(fd, &text) &&
        journal_file_parse(text, &h, &records, &why) == JOURNAL_OTHER_HOST) {
        held = true;
        seen = {st.st_dev, st.st_ino, st.st_ctim, h.host};
        if (host) *host = h.host;
    }
    host_close_quietly(fd);
    return held;
}

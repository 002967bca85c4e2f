// The keep directory of a drive's journal: made when the run first keeps
// an old file there, and whole copies of old files in it. Which file is
// kept under which name, and when, is journal_note.cpp's; putting a kept
// file back is the undoing's (journal_file.cpp).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "dos/dos_internal.h"
#include "dos/journal/journal_file.h"
#include "dos/journal/journal_run.h"
#include "host/host_calls.h"
#include "host/host_replace.h"

namespace {

constexpr std::size_t kCopyBlock = 65536;

}  // namespace

bool journal_make_keep(DriveJournal& j) {
    if (j.keep >= 0) return true;
    if (host_calls.mkdirat(j.root, kKeepName, 0700) != 0 && errno != EEXIST) return journal_failed_host(errno);
    j.keep = host_calls.openat(j.root, kKeepName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (j.keep < 0) return journal_failed_host(errno);
    j.root_dirty = true;
    return true;
}

// Written under a temporary name, flushed and then given its name
// (host_replace.h): a keep file that is there is whole.
bool journal_copy_to_keep(DriveJournal& j, int src, const std::string& name) {
    struct stat st;
    if (host_calls.fstat(src, &st) != 0) return journal_failed_host(errno);
    HostReplacement out;
    if (host_replacement_begin(j.keep, name, 0600, &out) != 0) return journal_failed_host(errno);
    std::vector<char> buf(kCopyBlock);
    bool ok = host_calls.lseek(src, 0, SEEK_SET) == 0;
    while (ok) {
        ssize_t n = host_calls.read(src, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = journal_file_write_all(out.fd, buf.data(), static_cast<std::size_t>(n));
    }
    if (ok) {
        char value[64];
        ssize_t n = host_calls.fgetxattr(src, kDosAttrName, value, sizeof value);
        if (n >= 0 && host_calls.fsetxattr(out.fd, kDosAttrName, value, static_cast<std::size_t>(n), 0) != 0 &&
            errno != ENOTSUP)
            ok = false;
    }
    struct timespec t[2] = {st.st_atim, st.st_mtim};
    ok = ok && host_calls.futimens(out.fd, t) == 0 && host_calls.fchmod(out.fd, st.st_mode & 07777) == 0;
    int saved = errno;
    host_calls.lseek(src, 0, SEEK_SET);
    if (!ok) {
        host_replacement_abandon(&out);
        return journal_failed_host(saved);
    }
    if (host_replacement_finish(&out) != 0) return journal_failed_host(errno);
    j.keep_dirty = true;
    return true;
}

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

// Flushed and then given its name: a keep file that is there is whole.
bool journal_copy_to_keep(DriveJournal& j, int src, const std::string& name) {
    struct stat st;
    if (host_calls.fstat(src, &st) != 0) return journal_failed_host(errno);
    std::string part = name + ".part";
    host_calls.unlinkat(j.keep, part.c_str(), 0);
    int out = host_calls.openat(j.keep, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return journal_failed_host(errno);
    std::vector<char> buf(kCopyBlock);
    bool ok = host_calls.lseek(src, 0, SEEK_SET) == 0;
    while (ok) {
        ssize_t n = host_calls.read(src, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = journal_file_write_all(out, buf.data(), static_cast<std::size_t>(n));
    }
    if (ok) {
        char value[64];
        ssize_t n = host_calls.fgetxattr(src, kDosAttrName, value, sizeof value);
        if (n >= 0 && host_calls.fsetxattr(out, kDosAttrName, value, static_cast<std::size_t>(n), 0) != 0 &&
            errno != ENOTSUP)
            ok = false;
    }
    struct timespec t[2] = {st.st_atim, st.st_mtim};
    ok = ok && host_calls.futimens(out, t) == 0 && host_calls.fchmod(out, st.st_mode & 07777) == 0 &&
         host_calls.fdatasync(out) == 0;
    int saved = errno;
    if (host_calls.close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    host_calls.lseek(src, 0, SEEK_SET);
    if (ok && host_calls.renameat2(j.keep, part.c_str(), j.keep, name.c_str(), 0) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        host_calls.unlinkat(j.keep, part.c_str(), 0);
        return journal_failed_host(saved);
    }
    j.keep_dirty = true;
    return true;
}

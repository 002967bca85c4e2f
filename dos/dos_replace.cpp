// dos_replace: a file put in the place of another in one rename, so that a
// file rewritten through a new one beside it is never half there. DOS
// itself has no such call; its rename refuses an existing target. The new
// file takes over the old one's host permissions and owner first (the
// owner where the host allows it), so that on the host the file stays what
// it was but for its content.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/dos_internal.h"
#include "dos/journal/journal.h"
#include "host/host_calls.h"
#include "host/host_replace.h"

namespace {

// Opens the new file of a replace (-1 with dos_errno) and, when it goes
// over an old file, gives it the permission bits (no set-id bits) and,
// where the host lets this user give it away, the owner of `old`. An
// owner that cannot be kept does not stop the replace: a workstation
// installing over a share that another user installed may rename over
// those files, as it always could, and must not fail there.
int open_taking_over(const DosWalk& walk, const struct stat* old) {
    int fd = dos_walk_open(walk, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return dos_fail_host(errno);
    if (dos_take_over_host_mode(fd, old) == 0) return fd;
    host_calls.close(fd);
    return -1;
}

// The two ends of one replace, walked, checked.
int check_replace(const DosWalk* src, const DosWalk* dst) {
    if (S_ISDIR(src->st.st_mode)) return dos_fail(DOS_EACCES);
    if (dst->exists && (S_ISDIR(dst->st.st_mode) || dos_host_read_only(dst->st) || dst->link))
        return dos_fail(DOS_EACCES);  // a link stays a link: never written through
    if (src->link) return dos_fail(DOS_EACCES);
    return 0;
}

// The two ends of one replace, walked and checked.
int walk_replace(const char* from, const char* to, DosWalk* src, DosWalk* dst) {
    if (dos_walk_rename(from, to, src, dst) != 0) return -1;
    return check_replace(src, dst);
}

// The replace itself, once journaled, of the file open as `fd` (flushed
// first unless -1: flushed by the caller) over `to` (as the caller named
// them, for the note). What stands at `to` by now and is no file is
// refused, as the walk refuses it.
int rename_over(int fd, const DosWalk& src, const DosWalk& dst, const char* from, const char* to) {
    mode_t refused = 0;
    if (host_replace_at(fd, src.dir_fd, src.leaf.c_str(), dst.dir_fd, dst.leaf.c_str(), &refused) != 0)
        return refused ? dos_fail(DOS_EACCES) : dos_fail_host(errno);
    dos_dircache_renamed(src, dst);
    dos_note(DOS_NOTE_REPLACED, from, to, static_cast<long long>(src.st.st_size), dst.exists);
    return 0;
}

// Walks hold a handle each: a batch of dos_replace_all stays well below
// the open-file limit.
constexpr std::size_t kBatch = 128;

// The new files of a batch on the disk before any takes its name: one by
// one for a few, else the whole file system at once, which costs one
// flush however many files it holds. 0, or -1 with dos_errno.
constexpr std::size_t kFlushOneByOne = 2;

int flush_new_files(const std::vector<int>& fds, int dir_fd) {
    if (fds.empty() && dir_fd < 0) return 0;
    if (fds.empty() || fds.size() > kFlushOneByOne) {
        int fd = fds.empty() ? host_calls.openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0) : fds[0];
        int r = fd >= 0 && host_calls.syncfs(fd) == 0 ? 0 : dos_fail_host(errno);
        if (fds.empty()) host_close_quietly(fd);
        return r;
    }
    for (int fd : fds)
        if (host_calls.fdatasync(fd) != 0) return dos_fail_host(errno);
    return 0;
}

void close_all(const std::vector<int>& fds) {
    for (int fd : fds) host_close_quietly(fd);
}

}  // namespace

int dos_replace(const char* from, const char* to) {
    DosWalk src, dst;
    if (walk_replace(from, to, &src, &dst) != 0) return -1;
    if (journal_note_one(DOS_CHANGE_REPLACE, src, &dst) != DOS_JOURNAL_GO) return -1;
    int fd = open_taking_over(src, dst.exists ? &dst.st : nullptr);
    if (fd < 0) return -1;
    int result = rename_over(fd, src, dst, from, to);
    host_close_quietly(fd);
    return result;
}

int dos_take_over_host_mode(int fd, const struct stat* old) {
    struct stat st;
    if (host_calls.fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return dos_fail(DOS_EACCES);
    if (old && (st.st_uid != old->st_uid || st.st_gid != old->st_gid) &&
        host_calls.fchown(fd, old->st_uid, old->st_gid) != 0 && errno != EPERM)
        return dos_fail_host(errno);
    if (old && (st.st_mode & 07777) != (old->st_mode & 0777) && host_calls.fchmod(fd, old->st_mode & 0777) != 0)
        return dos_fail_host(errno);
    return 0;
}

int dos_replace_walked(DosReplaceMove* moves, std::size_t n, std::size_t* failed) {
    std::vector<DosChange> changes;
    changes.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (check_replace(&moves[i].src, &moves[i].dst) != 0) {
            *failed = i;
            return -1;
        }
        changes.push_back(DosChange{DOS_CHANGE_REPLACE, &moves[i].src, &moves[i].dst});
    }
    journal_note(changes.data(), n);
    // The moves that may be made: journaled and opened (a new file that
    // has its host mode already only to flush a few), up to the first that
    // may not; those are made, then that one fails.
    std::vector<int> fds;
    std::size_t ready = 0;
    for (; ready < n && changes[ready].answer == DOS_JOURNAL_GO; ++ready) {
        const DosReplaceMove& m = moves[ready];
        if (m.taken_over && n > kFlushOneByOne) continue;
        int fd = open_taking_over(m.src, m.dst.exists && !m.taken_over ? &m.dst.st : nullptr);
        if (fd < 0) break;
        fds.push_back(fd);
    }
    int why = dos_errno;
    std::size_t made = 0;
    if (flush_new_files(fds, ready > 0 ? moves[0].src.dir_fd : -1) == 0) {
        for (; made < ready; ++made)
            if (rename_over(-1, moves[made].src, moves[made].dst, moves[made].from.c_str(), moves[made].to.c_str()) != 0)
                break;
        if (made == ready) dos_errno = why;
    }
    close_all(fds);
    if (made < n) {
        *failed = made;
        return -1;
    }
    return 0;
}

int dos_replace_all(const std::vector<std::pair<std::string, std::string>>& moves, std::size_t* failed) {
    for (std::size_t start = 0; start < moves.size(); start += kBatch) {
        std::size_t n = std::min(kBatch, moves.size() - start);
        std::vector<DosReplaceMove> walked(n);
        for (std::size_t i = 0; i < n; ++i) {
            DosReplaceMove& m = walked[i];
            m.from = moves[start + i].first;
            m.to = moves[start + i].second;
            if (dos_walk_rename(m.from.c_str(), m.to.c_str(), &m.src, &m.dst) != 0) {
                *failed = start + i;
                return -1;
            }
        }
        std::size_t not_made = 0;
        if (dos_replace_walked(walked.data(), n, &not_made) != 0) {
            *failed = start + not_made;
            return -1;
        }
    }
    return 0;
}

// journal_undo.h: each record undone on the drive with the *at calls
// beneath its root, names checked before (journal_file.cpp), a creation
// undone only for the object the run made, and the keep folder never
// deleted while it holds an entry no record names.
#include "dos/journal/journal_undo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "host/host_replace.h"

namespace {

// An object's identity as an I record gives it.
struct Identity {
    bool known = false;
    unsigned long long dev = 0, ino = 0;
    char kind = 'f';
    bool has_birth = false;
    struct timespec birth {};
};

Identity identity_of(const JournalRecord& r) {
    Identity id;
    id.known = true;
    id.dev = std::strtoull(r.f[2].c_str(), nullptr, 10);
    id.ino = std::strtoull(r.f[3].c_str(), nullptr, 10);
    id.kind = r.f[4][0];
    id.has_birth = r.f[5] != "-" && journal_file_parse_time(r.f[5], &id.birth);
    return id;
}

// For each F or M record, the identity of what was made at its path: the
// last I record for that path before the path's next F or M.
std::vector<Identity> identities(const std::vector<JournalRecord>& records) {
    std::vector<Identity> out(records.size());
    std::map<std::string, Identity> seen;  // scanning back: the last I since the next F or M
    for (std::size_t i = records.size(); i-- > 0;) {
        const JournalRecord& r = records[i];
        if (r.f[0] == "I" && !seen.count(r.f[1])) seen[r.f[1]] = identity_of(r);
        if (r.f[0] == "F" || r.f[0] == "M") {
            auto it = seen.find(r.f[1]);
            if (it != seen.end()) {
                out[i] = it->second;
                seen.erase(it);
            }
        }
    }
    return out;
}

// A handle on the directory that holds `rel` (beneath the root), and the
// entry's name in it; -1 with errno.
int open_parent(int root, const std::string& rel, std::string* leaf) {
    std::size_t cut = rel.rfind('/');
    *leaf = cut == std::string::npos ? rel : rel.substr(cut + 1);
    std::string parent = cut == std::string::npos ? "" : rel.substr(0, cut);
    return dos_open_beneath(root, parent, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool entry_there(int dir, const std::string& name) {
    struct stat st;
    return host_calls.fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Mode and DOS attributes back as recorded. The extended attribute needs
// the file writable, so the mode comes last; a set-id bit the entry has
// stays as it is, none is ever set.
bool restore_attributes(int fd, const std::string& mode_text, const std::string& attr) {
    mode_t mode = static_cast<mode_t>(std::strtoul(mode_text.c_str(), nullptr, 8)) & 01777;
    struct stat now;
    if (host_calls.fstat(fd, &now) != 0) return false;
    if (!(now.st_mode & S_IWUSR)) host_calls.fchmod(fd, (now.st_mode & 07777) | S_IWUSR);
    if (attr == "-") {
        if (host_calls.fremovexattr(fd, kDosAttrName) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
    } else {
        std::string value;
        if (!journal_file_unfield(attr.substr(1), &value)) return false;
        if (host_calls.fsetxattr(fd, kDosAttrName, value.data(), value.size(), 0) != 0 && errno != ENOTSUP)
            return false;
    }
    return host_calls.fchmod(fd, mode | (now.st_mode & 06000)) == 0;
}

bool restore_times(int fd, const std::string& atime, const std::string& mtime) {
    struct timespec t[2];
    if (!journal_file_parse_time(atime, &t[0]) || !journal_file_parse_time(mtime, &t[1])) return false;
    return host_calls.futimens(fd, t) == 0;
}

// Birth times and the clock the journal's start is taken by may differ by
// a coarse clock's tick.
constexpr time_t kClockSlack = 1;

// Whether the object `name` of `dir` (its data `st`) is the one the run
// made there: its identity when the journal holds it; else (made right
// before a power cut took its I record) one of the kind made and, where
// the file system keeps birth times, born after the journal.
bool made_by_the_run(int dir, const std::string& name, const struct stat& st, char kind, const Identity& id,
                     const JournalHeader& h) {
    if (kind == 'f' ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) return false;
    int fd = host_calls.openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC, 0);
    struct stat now;
    struct timespec birth {};
    bool has_birth = false;
    if (fd < 0 || host_calls.identity(fd, &now, &birth, &has_birth) != 0) has_birth = false;
    host_close_quietly(fd);
    if (id.known) {
        if (id.dev != static_cast<unsigned long long>(st.st_dev) || id.ino != static_cast<unsigned long long>(st.st_ino))
            return false;
        return !id.has_birth || !has_birth || (id.birth.tv_sec == birth.tv_sec && id.birth.tv_nsec == birth.tv_nsec);
    }
    return !has_birth || birth.tv_sec + kClockSlack >= h.started.tv_sec;
}

// Undoes an F or M record: what the run made at its path goes, anything
// else there stays. True when nothing of the run's is left there.
bool undo_made(int root, const std::string& rel, char kind, const Identity& id, const JournalHeader& h) {
    std::string leaf;
    int dir = open_parent(root, rel, &leaf);
    if (dir < 0) return errno == ENOENT || errno == ENOTDIR;
    struct stat st;
    bool ok = true;
    if (host_calls.fstatat(dir, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        ok = errno == ENOENT;
    } else if (made_by_the_run(dir, leaf, st, kind, id, h)) {
        ok = kind == 'f' ? (host_calls.unlinkat(dir, leaf.c_str(), 0) == 0 || errno == ENOENT)
                         : journal_file_remove_tree(dir, leaf) == 0;
    }
    host_close_quietly(dir);
    return ok;
}

// Undoes one record on the drive whose root is `root`. True when its change
// is undone (or was never made).
bool undo_record(int root, int keep, const JournalRecord& r, const Identity& id, const JournalHeader& h) {
    const std::vector<std::string>& f = r.f;
    const std::string& type = f[0];
    std::string rel, rel2, leaf, leaf2;
    if (type == "F" || type == "M") {
        journal_file_unfield(f[1], &rel);
        return undo_made(root, rel, type == "F" ? 'f' : 'd', id, h);
    }
    if (type == "K") {
        journal_file_unfield(f[2], &rel);
        struct stat kept;
        if (keep < 0 || host_calls.fstatat(keep, f[1].c_str(), &kept, AT_SYMLINK_NOFOLLOW) != 0)
            return keep < 0 || errno == ENOENT;  // never kept
        if (!S_ISREG(kept.st_mode)) return false;  // put there by someone else: not the old file
        int dir = open_parent(root, rel, &leaf);
        if (dir < 0) return false;
        int result = host_calls.renameat2(keep, f[1].c_str(), dir, leaf.c_str(), 0);
        host_close_quietly(dir);
        return result == 0;
    }
    if (type == "R") {
        journal_file_unfield(f[1], &rel);
        journal_file_unfield(f[2], &rel2);
        int to_dir = open_parent(root, rel2, &leaf2);
        if (to_dir < 0) return errno == ENOENT || errno == ENOTDIR;
        int from_dir = open_parent(root, rel, &leaf);
        bool ok = true;
        if (from_dir < 0) {
            ok = false;
        } else if (!entry_there(from_dir, leaf) && entry_there(to_dir, leaf2)) {
            int result = host_calls.renameat2(to_dir, leaf2.c_str(), from_dir, leaf.c_str(), RENAME_NOREPLACE);
            if (result != 0 && errno == EINVAL)
                result = host_calls.renameat2(to_dir, leaf2.c_str(), from_dir, leaf.c_str(), 0);
            ok = result == 0;
        }
        host_close_quietly(from_dir);
        host_close_quietly(to_dir);
        return ok;
    }
    if (type == "A") {
        journal_file_unfield(f[1], &rel);
        int fd = dos_open_beneath(root, rel, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
        bool ok = restore_attributes(fd, f[2], f[3]);
        host_close_quietly(fd);
        return ok;
    }
    if (type == "D") {
        journal_file_unfield(f[1], &rel);
        int dir = open_parent(root, rel, &leaf);
        if (dir < 0) return false;
        bool ok = host_calls.mkdirat(dir, leaf.c_str(), 0700) == 0 || errno == EEXIST;
        int fd = ok ? host_calls.openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0) : -1;
        ok = fd >= 0 && restore_attributes(fd, f[2], f[3]) && restore_times(fd, f[4], f[5]);
        host_close_quietly(fd);
        host_close_quietly(dir);
        return ok;
    }
    if (type == "T") {
        journal_file_unfield(f[1], &rel);
        int fd = dos_open_beneath(root, rel, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
        bool ok = restore_times(fd, f[2], f[3]);
        host_close_quietly(fd);
        return ok;
    }
    return true;  // I, C, X, COMMIT: nothing on the drive
}

// The keep folder's entries that no K record names. Partial copies (a
// copy cut off before it had its name) go at once: their file is still in
// its place.
std::vector<std::string> unnamed_keep_entries(int keep, const std::vector<JournalRecord>& records) {
    std::set<std::string> named;
    for (const JournalRecord& r : records)
        if (r.f[0] == "K") named.insert(r.f[1]);
    std::vector<std::string> names, unnamed;
    if (keep < 0 || host_calls.list_dir_at(keep, &names, nullptr) != 0) return unnamed;
    for (const std::string& n : names) {
        if (named.count(n)) continue;
        std::size_t dot = n.find('.');
        if (dot != std::string::npos && host_replacement_temp_of(n, n.substr(0, dot)) &&
            host_calls.unlinkat(keep, n.c_str(), 0) == 0)
            continue;
        unnamed.push_back(n);
    }
    return unnamed;
}

}  // namespace

// Removes an entry and, for a directory, everything in it; links are
// removed, never followed. 0 (also when there is nothing), or -1.
int journal_file_remove_tree(int dir, const std::string& name) {
    struct stat st;
    if (host_calls.fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : -1;
    if (!S_ISDIR(st.st_mode)) {
        if (host_calls.unlinkat(dir, name.c_str(), 0) == 0 || errno == ENOENT) return 0;
        return -1;
    }
    int sub = host_calls.openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (sub < 0) return -1;
    // A directory without its write bit (a DOS read-only one) lets no
    // entry go.
    if (!(st.st_mode & S_IWUSR)) host_calls.fchmod(sub, (st.st_mode & 07777) | S_IRWXU);
    std::vector<std::string> names;
    int result = host_calls.list_dir_at(sub, &names, nullptr);
    for (const std::string& n : names)
        if (result == 0 && journal_file_remove_tree(sub, n) != 0) result = -1;
    host_close_quietly(sub);
    if (result != 0) return -1;
    if (host_calls.unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
    return -1;
}

bool journal_file_still_named(int root, int fd) {
    struct stat a, b;
    return host_calls.fstat(fd, &a) == 0 && a.st_nlink > 0 &&
           host_calls.fstatat(root, kJournalName, &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_ino == b.st_ino &&
           a.st_dev == b.st_dev;
}

// After a rollback the drive is flushed before the journal goes (a power
// cut must not lose the undoing once the journal is gone) and the root
// gets back the times it had before the run.
bool journal_file_drop(int root, int fd, const JournalHeader* rolled_back) {
    if (journal_file_remove_tree(root, kKeepName) != 0) return false;
    if (rolled_back && host_calls.syncfs(fd) != 0) return false;
    if (journal_file_still_named(root, fd) && host_calls.unlinkat(root, kJournalName, 0) != 0 && errno != ENOENT)
        return false;
    if (rolled_back) {
        int r = host_calls.openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (r >= 0) {
            struct timespec t[2] = {rolled_back->root_atime, rolled_back->root_mtime};
            host_calls.futimens(r, t);
            host_close_quietly(r);
        }
    }
    return true;
}

std::string journal_file_set_aside_keep(int root) {
    for (int n = 1; n <= 999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "%s%03d", kKeepPrefix, n);
        int result = host_calls.renameat2(root, kKeepName, root, name, RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {  // no RENAME_NOREPLACE here
            struct stat st;
            if (host_calls.fstatat(root, name, &st, AT_SYMLINK_NOFOLLOW) == 0) continue;
            result = host_calls.renameat2(root, kKeepName, root, name, 0);
        }
        if (result == 0) return name;
        if (errno != EEXIST && errno != ENOTEMPTY) return "";
    }
    errno = EEXIST;
    return "";
}

// Before an old file is put back, the cut journal is flushed: the records
// undone after it must not come back after a power cut and undo it again.
JournalUndone journal_file_undo(int root, int fd, const JournalHeader& h, const std::vector<JournalRecord>& records,
                                void (*between_steps)()) {
    JournalUndone out;
    int keep = host_calls.openat(root, kKeepName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    out.unnamed = unnamed_keep_entries(keep, records);
    std::vector<Identity> ids = identities(records);
    bool cut_unflushed = false;
    bool ok = true;
    for (std::size_t i = records.size(); ok && i-- > 0;) {
        const JournalRecord& r = records[i];
        bool restores = r.f[0] == "K" || r.f[0] == "R";
        if (restores && cut_unflushed) {
            if (host_calls.fdatasync(fd) != 0) ok = false;
            cut_unflushed = false;
        }
        if (ok && !undo_record(root, keep, r, ids[i], h)) {
            ok = false;
            out.why = "line " + std::to_string(r.number) + " could not be undone: " + std::strerror(errno);
        }
        if (ok && host_calls.ftruncate(fd, r.offset) != 0) ok = false;
        cut_unflushed = true;
        if (between_steps) between_steps();
    }
    host_close_quietly(keep);
    if (!ok) {
        if (out.why.empty()) out.why = std::strerror(errno);
        return out;
    }
    if (!out.unnamed.empty()) {
        // Originals no surviving record names: never deleted, set aside
        // for a person under a name DOS does not see.
        out.set_aside = journal_file_set_aside_keep(root);
        if (out.set_aside.empty()) {
            out.why = std::string("its keep folder could not be set aside: ") + std::strerror(errno);
            return out;
        }
    }
    if (!journal_file_drop(root, fd, &h)) {
        out.why = std::strerror(errno);
        return out;
    }
    out.whole = out.set_aside.empty();
    if (!out.whole) out.why = "its keep folder held files no record of the journal names";
    return out;
}

JournalUndone journal_file_rollback(int root, int fd, void (*between_steps)()) {
    std::string text, why;
    JournalHeader h;
    std::vector<JournalRecord> records;
    if (!journal_file_read(fd, &text)) {
        JournalUndone out;
        out.why = std::string("its journal cannot be read: ") + std::strerror(errno);
        return out;
    }
    JournalReading reading = journal_file_parse(text, &h, &records, &why);
    if (reading != JOURNAL_READ) {
        JournalUndone out;
        out.why = reading == JOURNAL_REFUSED ? why : "its journal has no header";
        return out;
    }
    return journal_file_undo(root, fd, h, records, between_steps);
}

// The journal's file and its undoing: the record text of
// journal_file.h, the parse that stops at the first damaged line, and
// each record undone on the drive with the *at calls beneath its root.
#include "dos/journal/journal_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos/dos_internal.h"
#include "host/host_calls.h"

namespace {

uint32_t checksum(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

bool parse_time(const std::string& s, struct timespec* t) {
    long long sec = 0;
    long nsec = 0;
    if (std::sscanf(s.c_str(), "%lld.%ld", &sec, &nsec) != 2) return false;
    t->tv_sec = static_cast<time_t>(sec);
    t->tv_nsec = nsec;
    return true;
}

// ---- Host helpers of the undo ---------------------------------------------------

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
// the file writable, so the mode comes last.
bool restore_attributes(int fd, const std::string& mode_text, const std::string& attr) {
    unsigned mode = 0;
    if (std::sscanf(mode_text.c_str(), "%o", &mode) != 1) return false;
    struct stat now;
    if (host_calls.fstat(fd, &now) != 0) return false;
    if (!(now.st_mode & S_IWUSR)) host_calls.fchmod(fd, (now.st_mode & 07777) | S_IWUSR);
    if (attr == "-") {
        if (host_calls.fremovexattr(fd, kDosAttrName) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
    } else {
        std::string value;
        if (attr.empty() || attr[0] != '=' || !journal_file_unfield(attr.substr(1), &value)) return false;
        if (host_calls.fsetxattr(fd, kDosAttrName, value.data(), value.size(), 0) != 0 && errno != ENOTSUP)
            return false;
    }
    return host_calls.fchmod(fd, static_cast<mode_t>(mode)) == 0;
}

bool restore_times(int fd, const std::string& atime, const std::string& mtime) {
    struct timespec t[2];
    if (!parse_time(atime, &t[0]) || !parse_time(mtime, &t[1])) return false;
    return host_calls.futimens(fd, t) == 0;
}

// Undoes one record on the drive whose root is `root`. True when its change
// is undone (or was never made).
bool undo_record(int root, int keep, const JournalRecord& r) {
    const std::vector<std::string>& f = r.f;
    if (f.empty()) return true;
    const std::string& type = f[0];
    std::string rel, rel2, leaf, leaf2;
    auto path_at = [&](std::size_t i, std::string* out) { return i < f.size() && journal_file_unfield(f[i], out); };
    if (type == "F" || type == "M") {
        if (!path_at(1, &rel)) return false;
        int dir = open_parent(root, rel, &leaf);
        if (dir < 0) return errno == ENOENT || errno == ENOTDIR;
        int result = journal_file_remove_tree(dir, leaf);
        host_close_quietly(dir);
        return result == 0;
    }
    if (type == "K") {
        if (f.size() < 3 || !path_at(2, &rel)) return false;
        if (keep < 0 || !entry_there(keep, f[1])) return true;  // never kept
        int dir = open_parent(root, rel, &leaf);
        if (dir < 0) return false;
        int result = host_calls.renameat2(keep, f[1].c_str(), dir, leaf.c_str(), 0);
        if (result != 0 && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST)) {
            // A directory made at the file's place is this run's own.
            if (journal_file_remove_tree(dir, leaf) == 0)
                result = host_calls.renameat2(keep, f[1].c_str(), dir, leaf.c_str(), 0);
        }
        host_close_quietly(dir);
        return result == 0;
    }
    if (type == "R") {
        if (!path_at(1, &rel) || !path_at(2, &rel2)) return false;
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
        if (f.size() < 4 || !path_at(1, &rel)) return false;
        int fd = dos_open_beneath(root, rel, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
        bool ok = restore_attributes(fd, f[2], f[3]);
        host_close_quietly(fd);
        return ok;
    }
    if (type == "D") {
        if (f.size() < 6 || !path_at(1, &rel)) return false;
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
        if (f.size() < 4 || !path_at(1, &rel)) return false;
        int fd = dos_open_beneath(root, rel, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
        bool ok = restore_times(fd, f[2], f[3]);
        host_close_quietly(fd);
        return ok;
    }
    return true;  // C, X, COMMIT: nothing on the drive
}

}  // namespace

bool journal_file_write_all(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        ssize_t n = host_calls.write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = ENOSPC;
            return false;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool journal_file_read(int fd, std::string* out) {
    out->clear();
    if (host_calls.lseek(fd, 0, SEEK_SET) < 0) return false;
    char buf[8192];
    for (;;) {
        ssize_t n = host_calls.read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out->append(buf, static_cast<std::size_t>(n));
    }
}

std::string journal_file_field(const std::string& s) {
    if (s.empty()) return ".";
    std::string out;
    for (unsigned char c : s) {
        if (c <= 0x20 || c >= 0x7F || c == '%' || c == '*') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

bool journal_file_unfield(const std::string& s, std::string* out) {
    out->clear();
    if (s == ".") return true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            *out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        char hex[3] = {s[i + 1], s[i + 2], 0};
        char* end = nullptr;
        long v = std::strtol(hex, &end, 16);
        if (end != hex + 2) return false;
        *out += static_cast<char>(v);
        i += 2;
    }
    return true;
}

std::string journal_file_line(const std::string& body) {
    char sum[16];
    std::snprintf(sum, sizeof sum, " *%08x\n", checksum(body));
    return body + sum;
}

std::string journal_file_time(const struct timespec& t) {
    char s[48];
    std::snprintf(s, sizeof s, "%lld.%09ld", static_cast<long long>(t.tv_sec), static_cast<long>(t.tv_nsec));
    return s;
}

std::string journal_file_mode(mode_t mode) {
    char s[16];
    std::snprintf(s, sizeof s, "%o", static_cast<unsigned>(mode & 07777));
    return s;
}

std::string journal_file_attr(int fd) {
    char value[64];
    ssize_t n = fd >= 0 ? host_calls.fgetxattr(fd, kDosAttrName, value, sizeof value) : -1;
    if (n < 0) return "-";
    return "=" + journal_file_field(std::string(value, static_cast<std::size_t>(n)));
}

bool journal_file_parse(const std::string& text, JournalHeader* h, std::vector<JournalRecord>* records) {
    records->clear();
    std::size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        std::string line = text.substr(at, end - at);
        std::size_t star = line.rfind(" *");
        if (star == std::string::npos) break;
        std::string body = line.substr(0, star);
        unsigned sum = 0;
        if (std::sscanf(line.c_str() + star + 2, "%8x", &sum) != 1 || sum != checksum(body)) break;
        JournalRecord r;
        r.offset = static_cast<off_t>(at);
        std::size_t p = 0;
        while (p <= body.size()) {
            std::size_t q = body.find(' ', p);
            if (q == std::string::npos) q = body.size();
            r.f.push_back(body.substr(p, q - p));
            p = q + 1;
        }
        if (first) {
            if (r.f.size() != 7 || r.f[0] != kJournalMagic || r.f[1] != "1") return false;
            h->run_id = r.f[2];
            h->master = r.f[3] == "M";
            if (!journal_file_unfield(r.f[4], &h->master_root) || !parse_time(r.f[5], &h->root_atime) ||
                !parse_time(r.f[6], &h->root_mtime))
                return false;
            first = false;
        } else {
            records->push_back(r);
        }
        at = end + 1;
    }
    return !first;
}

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

// The end of a journal whose work is done: the keep directory goes, then
// the journal. After a rollback the drive is flushed before the journal
// goes (a power cut must not lose the undoing once the journal is gone)
// and the root gets back the times it had before the run.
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

// Undoes a journal from its end, cutting it back after each record, so that
// a rollback cut off half-way goes on where it stopped. Before an old file
// is put back, the cut journal is flushed: the records undone after it must
// not come back after a power cut and undo it again. True when the drive is
// as before the run and the journal is gone.
bool journal_file_rollback(int root, int fd, void (*between_steps)()) {
    std::string text;
    JournalHeader h;
    std::vector<JournalRecord> records;
    if (!journal_file_read(fd, &text) || !journal_file_parse(text, &h, &records)) return false;
    int keep = host_calls.openat(root, kKeepName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    bool cut_unflushed = false;
    bool ok = true;
    for (std::size_t i = records.size(); ok && i-- > 0;) {
        const JournalRecord& r = records[i];
        bool restores = !r.f.empty() && (r.f[0] == "K" || r.f[0] == "R");
        if (restores && cut_unflushed) {
            if (host_calls.fdatasync(fd) != 0) ok = false;
            cut_unflushed = false;
        }
        if (ok && !undo_record(root, keep, r)) ok = false;
        if (ok && host_calls.ftruncate(fd, r.offset) != 0) ok = false;
        cut_unflushed = true;
        if (between_steps) between_steps();
    }
    host_close_quietly(keep);
    return ok && journal_file_drop(root, fd, &h);
}

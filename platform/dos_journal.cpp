// The run's journal: what the DOS layer's writes record before they change
// a drive, how a run commits or rolls back, and how the next run finishes
// what a killed one left. The write routines themselves (dos_files.cpp,
// dos_drives.cpp, dos_attr.cpp, dos_replace.cpp, the extractor) only
// describe their changes to journal_note; everything else is here.
//
// On each drive a run changes, its root holds the journal INS_JRNL.$$$ (a
// text file, one record a line, each with a checksum, so that a record cut
// off by a power cut ends the journal there) and, once something is kept,
// the keep directory INS_KEEP.$$$. Paths are host paths below the drive's
// root. Every record can be undone whether its change was made or not, so
// a record may stand in the journal before its change, and the journal is
// undone from its end, cut back after each record undone.
//
// Records: F/M a file/directory made; K N an old file kept as N in the
// keep directory (undone by renaming N back over the path); R a rename of
// an old entry; A the mode and DOS attributes an entry had; D a directory
// removed, with its mode, attributes and times; T the times of a
// directory whose entries change. The first journal a run makes (the
// master) also holds C, one line for each further drive's journal, X, a
// drive whose commit is finished, and COMMIT, the run's commit record.
//
// Durability: a kill is survived by the order alone (each record is
// written before its change). For a power cut the journal is flushed
// before a change that would destroy or move old data, once for all the
// records written since the last flush (a run of new files costs no flush
// at all); a copy kept for a file changed in place is flushed before the
// file is; every changed file system is flushed once (syncfs) before the
// commit record is written.
#include "platform/dos_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos_internal.h"
#include "platform/host_calls.h"
#include "platform/host_files.h"

namespace {

constexpr const char kJournalName[] = "INS_JRNL.$$$";
constexpr const char kJournalPrefix[] = "INS_JRNL.";
constexpr const char kKeepName[] = "INS_KEEP.$$$";
constexpr const char kKeepPrefix[] = "INS_KEEP.";
constexpr const char kMagic[] = "ZELVO-JOURNAL";
constexpr const char kAttrName[] = "user.DOSATTRIB";
constexpr std::size_t kCopyBlock = 65536;

constexpr const char kRolledBackLine[] = "Installation rolled back: the drives are as they were before it\n";
constexpr const char kLeftLine[] = "Installation not rolled back whole: the next run finishes it\n";

void close_quietly(int fd) {
    if (fd < 0) return;
    int saved = errno;
    host_calls.close(fd);
    errno = saved;
}

bool write_all(int fd, const char* data, std::size_t length) {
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

bool read_whole(int fd, std::string* out) {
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

// A failed step for a caller that answers true or false: dos_errno set.
bool failed_host(int host_errno) {
    dos_fail_host(host_errno);
    return false;
}
bool failed_dos(int dos_error) {
    dos_fail(dos_error);
    return false;
}

std::string join(const std::string& dir, const std::string& name) { return dir.empty() ? name : dir + "/" + name; }

// ---- Record text ----------------------------------------------------------------

// A field: bytes that would break the line apart become %XX; "" is ".".
std::string field(const std::string& s) {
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

bool unfield(const std::string& s, std::string* out) {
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

uint32_t checksum(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) h = (h ^ c) * 16777619u;
    return h;
}

std::string line_of(const std::string& body) {
    char sum[16];
    std::snprintf(sum, sizeof sum, " *%08x\n", checksum(body));
    return body + sum;
}

std::string time_field(const struct timespec& t) {
    char s[48];
    std::snprintf(s, sizeof s, "%lld.%09ld", static_cast<long long>(t.tv_sec), static_cast<long>(t.tv_nsec));
    return s;
}

bool parse_time(const std::string& s, struct timespec* t) {
    long long sec = 0;
    long nsec = 0;
    if (std::sscanf(s.c_str(), "%lld.%ld", &sec, &nsec) != 2) return false;
    t->tv_sec = static_cast<time_t>(sec);
    t->tv_nsec = nsec;
    return true;
}

// The DOS attributes a file keeps in its extended attribute: "-" when it
// has none, else "=" and the value.
std::string attr_field(int fd) {
    char value[64];
    ssize_t n = fd >= 0 ? host_calls.fgetxattr(fd, kAttrName, value, sizeof value) : -1;
    if (n < 0) return "-";
    return "=" + field(std::string(value, static_cast<std::size_t>(n)));
}

std::string mode_field(mode_t mode) {
    char s[16];
    std::snprintf(s, sizeof s, "%o", static_cast<unsigned>(mode & 07777));
    return s;
}

// One line of a journal, split into its fields, and where it starts.
struct Record {
    off_t offset = 0;
    std::vector<std::string> f;
};

struct Header {
    std::string run_id;
    bool master = false;
    std::string master_root;  // host path of the master's drive
    struct timespec root_atime {}, root_mtime {};
};

// The header and the records of a journal, up to the first line that is
// cut off or damaged. False when even the header is not one.
bool parse_journal(const std::string& text, Header* h, std::vector<Record>* records) {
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
        Record r;
        r.offset = static_cast<off_t>(at);
        std::size_t p = 0;
        while (p <= body.size()) {
            std::size_t q = body.find(' ', p);
            if (q == std::string::npos) q = body.size();
            r.f.push_back(body.substr(p, q - p));
            p = q + 1;
        }
        if (first) {
            if (r.f.size() != 7 || r.f[0] != kMagic || r.f[1] != "1") return false;
            h->run_id = r.f[2];
            h->master = r.f[3] == "M";
            if (!unfield(r.f[4], &h->master_root) || !parse_time(r.f[5], &h->root_atime) ||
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

// Removes an entry and, for a directory, everything in it; links are
// removed, never followed. 0 (also when there is nothing), or -1.
int remove_tree_at(int dir, const std::string& name) {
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
    int result = host_calls.list_dir_at(sub, &names);
    for (const std::string& n : names)
        if (result == 0 && remove_tree_at(sub, n) != 0) result = -1;
    close_quietly(sub);
    if (result != 0) return -1;
    if (host_calls.unlinkat(dir, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
    return -1;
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
        if (host_calls.fremovexattr(fd, kAttrName) != 0 && errno != ENODATA && errno != ENOTSUP) return false;
    } else {
        std::string value;
        if (attr.empty() || attr[0] != '=' || !unfield(attr.substr(1), &value)) return false;
        if (host_calls.fsetxattr(fd, kAttrName, value.data(), value.size(), 0) != 0 && errno != ENOTSUP) return false;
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
bool undo_record(int root, int keep, const Record& r) {
    const std::vector<std::string>& f = r.f;
    if (f.empty()) return true;
    const std::string& type = f[0];
    std::string rel, rel2, leaf, leaf2;
    auto path_at = [&](std::size_t i, std::string* out) { return i < f.size() && unfield(f[i], out); };
    if (type == "F" || type == "M") {
        if (!path_at(1, &rel)) return false;
        int dir = open_parent(root, rel, &leaf);
        if (dir < 0) return errno == ENOENT || errno == ENOTDIR;
        int result = remove_tree_at(dir, leaf);
        close_quietly(dir);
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
            if (remove_tree_at(dir, leaf) == 0) result = host_calls.renameat2(keep, f[1].c_str(), dir, leaf.c_str(), 0);
        }
        close_quietly(dir);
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
        close_quietly(from_dir);
        close_quietly(to_dir);
        return ok;
    }
    if (type == "A") {
        if (f.size() < 4 || !path_at(1, &rel)) return false;
        int fd = dos_open_beneath(root, rel, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
        bool ok = restore_attributes(fd, f[2], f[3]);
        close_quietly(fd);
        return ok;
    }
    if (type == "D") {
        if (f.size() < 6 || !path_at(1, &rel)) return false;
        int dir = open_parent(root, rel, &leaf);
        if (dir < 0) return false;
        bool ok = host_calls.mkdirat(dir, leaf.c_str(), 0700) == 0 || errno == EEXIST;
        int fd = ok ? host_calls.openat(dir, leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0) : -1;
        ok = fd >= 0 && restore_attributes(fd, f[2], f[3]) && restore_times(fd, f[4], f[5]);
        close_quietly(fd);
        close_quietly(dir);
        return ok;
    }
    if (type == "T") {
        if (f.size() < 4 || !path_at(1, &rel)) return false;
        int fd = dos_open_beneath(root, rel, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return errno == ENOENT || errno == ENOTDIR;
        bool ok = restore_times(fd, f[2], f[3]);
        close_quietly(fd);
        return ok;
    }
    return true;  // C, X, COMMIT: nothing on the drive
}

// The journal file open as `fd` is still the one named in the root.
bool still_named(int root, int fd) {
    struct stat a, b;
    return host_calls.fstat(fd, &a) == 0 && a.st_nlink > 0 &&
           host_calls.fstatat(root, kJournalName, &b, AT_SYMLINK_NOFOLLOW) == 0 && a.st_ino == b.st_ino &&
           a.st_dev == b.st_dev;
}

// The end of a journal whose work is done: the keep directory goes, then
// the journal. After a rollback the drive is flushed before the journal
// goes (a power cut must not lose the undoing once the journal is gone)
// and the root gets back the times it had before the run.
bool drop_journal(int root, int fd, const Header* rolled_back) {
    if (remove_tree_at(root, kKeepName) != 0) return false;
    if (rolled_back && host_calls.syncfs(fd) != 0) return false;
    if (still_named(root, fd) && host_calls.unlinkat(root, kJournalName, 0) != 0 && errno != ENOENT) return false;
    if (rolled_back) {
        int r = host_calls.openat(root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (r >= 0) {
            struct timespec t[2] = {rolled_back->root_atime, rolled_back->root_mtime};
            host_calls.futimens(r, t);
            close_quietly(r);
        }
    }
    return true;
}

// Undoes a journal from its end, cutting it back after each record, so that
// a rollback cut off half-way goes on where it stopped. Before an old file
// is put back, the cut journal is flushed: the records undone after it must
// not come back after a power cut and undo it again. True when the drive is
// as before the run and the journal is gone.
bool rollback_journal(int root, int fd) {
    std::string text;
    Header h;
    std::vector<Record> records;
    if (!read_whole(fd, &text) || !parse_journal(text, &h, &records)) return false;
    int keep = host_calls.openat(root, kKeepName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    bool cut_unflushed = false;
    bool ok = true;
    for (std::size_t i = records.size(); ok && i-- > 0;) {
        const Record& r = records[i];
        bool restores = !r.f.empty() && (r.f[0] == "K" || r.f[0] == "R");
        if (restores && cut_unflushed) {
            if (host_calls.fdatasync(fd) != 0) ok = false;
            cut_unflushed = false;
        }
        if (ok && !undo_record(root, keep, r)) ok = false;
        if (ok && host_calls.ftruncate(fd, r.offset) != 0) ok = false;
        cut_unflushed = true;
    }
    close_quietly(keep);
    return ok && drop_journal(root, fd, &h);
}

// ---- The run's journals ------------------------------------------------------------

enum PathState : unsigned char { MADE, KEPT };

struct Journal {
    dev_t dev = 0;
    ino_t ino = 0;
    int drive = -1;
    int root = -1;   // the drive's root (O_PATH), the journal's own handle on it
    int fd = -1;     // the journal file, locked
    int keep = -1;   // the keep directory (O_PATH), once made
    int index = 0;   // 0: the master; else its C record's number
    std::string root_path;
    off_t size = 0;
    unsigned next_keep = 1;
    bool broken = false;       // a record could not be written: no more changes
    bool journal_dirty = true; // written since the last flush
    bool root_dirty = true;    // the root's entries (journal, keep) not yet flushed
    bool keep_dirty = false;
    std::string pending;       // records not yet written
    std::unordered_map<std::string, PathState> paths;  // what this run made or kept
    std::unordered_set<std::string> timed;             // directories whose times are recorded
    bool done_commit = false;
};

struct Run {
    bool running = false;
    std::string run_id;
    std::vector<std::unique_ptr<Journal>> journals;  // [0] the master
    void (*busy)(int drive) = nullptr;
    std::string left_line;
    bool at_exit = false;
};
Run run;

// Whether a path is this run's own: made by it, inside a directory it made,
// or kept already (the original is safe in the keep directory).
bool owned(const Journal& j, const std::string& rel) {
    auto it = j.paths.find(rel);
    if (it != j.paths.end()) return true;
    for (std::size_t cut = rel.find('/'); cut != std::string::npos; cut = rel.find('/', cut + 1)) {
        auto up = j.paths.find(rel.substr(0, cut));
        if (up != j.paths.end() && up->second == MADE) return true;
    }
    return false;
}

void add(Journal& j, const std::string& body) { j.pending += line_of(body); }

bool write_pending(Journal& j) {
    if (j.pending.empty()) return true;
    if (j.broken) return failed_dos(DOS_EACCES);
    if (!write_all(j.fd, j.pending.data(), j.pending.size())) {
        int saved = errno;
        // A record cut off would end the journal there: what follows it
        // would be lost. Cut back; failing that, this journal takes no more.
        if (host_calls.ftruncate(j.fd, j.size) != 0) j.broken = true;
        j.pending.clear();
        dos_fail_host(saved);
        return false;
    }
    j.size += static_cast<off_t>(j.pending.size());
    j.pending.clear();
    j.journal_dirty = true;
    return true;
}

// Everything written so far is on the disk: the journal, the root's
// entries for it, the keep directory's entries.
bool flush(Journal& j) {
    if (!write_pending(j)) return false;
    if (j.journal_dirty && host_calls.fdatasync(j.fd) != 0) return failed_host(errno);
    j.journal_dirty = false;
    if (j.root_dirty) {
        int r = host_calls.openat(j.root, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        bool ok = r >= 0 && host_calls.fsync(r) == 0;
        int saved = errno;
        close_quietly(r);
        if (!ok) return failed_host(saved);
        j.root_dirty = false;
    }
    if (j.keep_dirty) {
        int k = host_calls.openat(j.keep, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        bool ok = k >= 0 && host_calls.fsync(k) == 0;
        int saved = errno;
        close_quietly(k);
        if (!ok) return failed_host(saved);
        j.keep_dirty = false;
    }
    return true;
}

bool make_keep(Journal& j) {
    if (j.keep >= 0) return true;
    if (host_calls.mkdirat(j.root, kKeepName, 0700) != 0 && errno != EEXIST) return failed_host(errno);
    j.keep = host_calls.openat(j.root, kKeepName, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (j.keep < 0) return failed_host(errno);
    j.root_dirty = true;
    return true;
}

// A copy of the file open as `src` in the keep directory as `name`, with
// its mode, DOS attributes and times, flushed and then given its name: a
// keep file that is there is whole.
bool copy_to_keep(Journal& j, int src, const std::string& name) {
    struct stat st;
    if (host_calls.fstat(src, &st) != 0) return failed_host(errno);
    std::string part = name + ".part";
    host_calls.unlinkat(j.keep, part.c_str(), 0);
    int out = host_calls.openat(j.keep, part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return failed_host(errno);
    std::vector<char> buf(kCopyBlock);
    bool ok = host_calls.lseek(src, 0, SEEK_SET) == 0;
    while (ok) {
        ssize_t n = host_calls.read(src, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = write_all(out, buf.data(), static_cast<std::size_t>(n));
    }
    if (ok) {
        char value[64];
        ssize_t n = host_calls.fgetxattr(src, kAttrName, value, sizeof value);
        if (n >= 0 && host_calls.fsetxattr(out, kAttrName, value, static_cast<std::size_t>(n), 0) != 0 &&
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
        return failed_host(saved);
    }
    j.keep_dirty = true;
    return true;
}

std::string new_run_id() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    unsigned long long ns = static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
    char id[40];
    std::snprintf(id, sizeof id, "%llx-%x", ns, static_cast<unsigned>(getpid()));
    return id;
}

[[noreturn]] void busy_end(int drive) {
    run.busy(drive);
    std::abort();  // a handler that returned: nothing sane is left to do
}

// The journal of the drive a walk is on: found, or made (locked, with its
// header, then given its name, so that no other run ever sees it unlocked
// or half written). Null with dos_errno.
Journal* journal_for(int drive) {
    int root = dos_drive_handle(drive);
    struct stat st;
    if (root < 0 || host_calls.fstat(root, &st) != 0) {
        dos_fail(DOS_EINVDRV);
        return nullptr;
    }
    for (auto& j : run.journals)
        if (j->dev == st.st_dev && j->ino == st.st_ino) {
            if (!j->broken) return j.get();
            dos_fail(DOS_EACCES);
            return nullptr;
        }

    auto j = std::make_unique<Journal>();
    j->dev = st.st_dev;
    j->ino = st.st_ino;
    j->drive = drive;
    j->index = static_cast<int>(run.journals.size());
    if (!host_calls.handle_path(root, &j->root_path)) j->root_path = dos_drive_root(drive);
    std::string master_root = run.journals.empty() ? j->root_path : run.journals[0]->root_path;
    if (!run.journals.empty()) {
        // The master knows every further drive before that drive changes.
        Journal& master = *run.journals[0];
        add(master, "C " + std::to_string(j->index) + " " + field(j->root_path));
        if (!write_pending(master)) return nullptr;
    }
    j->root = host_calls.dup(root);
    if (j->root < 0) {
        dos_fail_host(errno);
        return nullptr;
    }
    std::string temp = std::string(kJournalPrefix) + std::to_string(getpid());
    host_calls.unlinkat(j->root, temp.c_str(), 0);  // a stale one of a process that had this number
    int fd = host_calls.openat(j->root, temp.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               0644);
    if (fd < 0) {
        dos_fail_host(errno);
        close_quietly(j->root);
        return nullptr;
    }
    std::string header = line_of(std::string(kMagic) + " 1 " + run.run_id + (run.journals.empty() ? " M " : " C ") +
                                 field(master_root) + " " + time_field(st.st_atim) + " " + time_field(st.st_mtim));
    bool ok = host_calls.flock(fd, LOCK_EX | LOCK_NB) == 0 && write_all(fd, header.data(), header.size());
    int result = -1;
    if (ok) {
        result = host_calls.renameat2(j->root, temp.c_str(), j->root, kJournalName, RENAME_NOREPLACE);
        if (result != 0 && errno == EINVAL) {
            // No RENAME_NOREPLACE here: a second name cannot take an existing one either.
            result = host_calls.linkat(j->root, temp.c_str(), j->root, kJournalName, 0);
            if (result == 0) host_calls.unlinkat(j->root, temp.c_str(), 0);
        }
    }
    if (result != 0) {
        int saved = errno;
        host_calls.unlinkat(j->root, temp.c_str(), 0);
        close_quietly(fd);
        close_quietly(j->root);
        if (ok && saved == EEXIST) {
            // Another installation's journal: this run must not touch the drive.
            if (run.busy) busy_end(drive);
            dos_fail(DOS_EACCES);
            return nullptr;
        }
        dos_fail_host(saved);
        return nullptr;
    }
    j->fd = fd;
    j->size = static_cast<off_t>(header.size());
    run.journals.push_back(std::move(j));
    return run.journals.back().get();
}

// The times of a directory whose entries are about to change, once per
// directory the run did not make. The root's are in the journal's header.
void note_directory_times(Journal& j, const std::string& dir_rel) {
    if (dir_rel.empty() || j.timed.count(dir_rel) || owned(j, dir_rel)) return;
    int fd = dos_open_beneath(j.root, dir_rel, O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && host_calls.fstat(fd, &st) == 0)
        add(j, "T " + field(dir_rel) + " " + time_field(st.st_atim) + " " + time_field(st.st_mtim));
    close_quietly(fd);
    j.timed.insert(dir_rel);
}

std::string own_rel(const DosWalk& w) { return join(w.dir_rel, w.leaf); }

// What a change asks of the journal once its records are written.
enum Move { MOVE_NONE, MOVE_INTO_KEEP, LINK_INTO_KEEP };

struct Planned {
    Journal* j = nullptr;
    Move move = MOVE_NONE;
    std::string keep_name;
    bool flush_after = false;  // the keep or the record must be on disk before the change
};

// Records one change; false with dos_errno.
bool record(DosChange& c, Planned* p) {
    const DosWalk& e = *c.entry;
    Journal* j = journal_for(e.drive);
    if (!j) return false;
    p->j = j;
    switch (c.kind) {
    case DOS_CHANGE_MAKE_FILE:
    case DOS_CHANGE_MAKE_DIR: {
        std::string rel = own_rel(e);
        note_directory_times(*j, e.dir_rel);
        if (!owned(*j, rel)) {
            add(*j, (c.kind == DOS_CHANGE_MAKE_DIR ? "M " : "F ") + field(rel));
            j->paths[rel] = MADE;
        }
        return true;
    }
    case DOS_CHANGE_WRITE: {
        std::string rel = e.rel;  // a link's file, which the writes change
        if (owned(*j, rel)) return true;
        // Putting the kept file back is a rename into its directory.
        std::size_t cut = rel.rfind('/');
        note_directory_times(*j, cut == std::string::npos ? "" : rel.substr(0, cut));
        if (!make_keep(*j)) return false;
        std::string name = std::to_string(j->next_keep++);
        add(*j, "K " + name + " " + field(rel));
        if (!write_pending(*j)) return false;
        int src = dos_walk_open(e, O_RDONLY | O_NONBLOCK);
        if (src < 0) return failed_host(errno);
        bool ok = copy_to_keep(*j, src, name);
        close_quietly(src);
        if (!ok) return false;
        j->paths[rel] = KEPT;
        p->flush_after = true;
        return true;
    }
    case DOS_CHANGE_REMOVE_FILE: {
        std::string rel = own_rel(e);
        if (owned(*j, rel)) return true;
        note_directory_times(*j, e.dir_rel);
        if (!make_keep(*j)) return false;
        p->keep_name = std::to_string(j->next_keep++);
        add(*j, "K " + p->keep_name + " " + field(rel));
        j->paths[rel] = KEPT;
        p->move = MOVE_INTO_KEEP;
        return true;
    }
    case DOS_CHANGE_REMOVE_DIR: {
        std::string rel = own_rel(e);
        if (owned(*j, rel)) return true;
        note_directory_times(*j, e.dir_rel);
        int fd = dos_walk_open(e, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
        struct stat st;
        if (fd < 0 || host_calls.fstat(fd, &st) != 0) {
            int saved = errno;
            close_quietly(fd);
            return failed_host(saved);
        }
        add(*j, "D " + field(rel) + " " + mode_field(st.st_mode) + " " + attr_field(fd) + " " +
                    time_field(st.st_atim) + " " + time_field(st.st_mtim));
        close_quietly(fd);
        p->flush_after = true;
        return true;
    }
    case DOS_CHANGE_RENAME:
    case DOS_CHANGE_REPLACE: {
        const DosWalk& t = *c.to;
        std::string from = own_rel(e), to = own_rel(t);
        note_directory_times(*j, e.dir_rel);
        note_directory_times(*j, t.dir_rel);
        if (c.kind == DOS_CHANGE_REPLACE && t.exists && !owned(*j, to)) {
            if (!make_keep(*j)) return false;
            p->keep_name = std::to_string(j->next_keep++);
            add(*j, "K " + p->keep_name + " " + field(to));
            j->paths[to] = KEPT;
            p->move = LINK_INTO_KEEP;
            p->flush_after = true;
        }
        if (owned(*j, from)) {
            // This run's own entry under a new name: the new name is made.
            if (!owned(*j, to)) {
                bool dir = S_ISDIR(e.st.st_mode) && !e.link;
                add(*j, (dir ? "M " : "F ") + field(to));
                j->paths[to] = MADE;
            }
        } else {
            add(*j, "R " + field(from) + " " + field(to));
            p->flush_after = true;
        }
        return true;
    }
    case DOS_CHANGE_ATTRIBUTES: {
        std::string rel = e.rel;
        if (owned(*j, rel)) return true;
        int fd = dos_walk_open(e, O_RDONLY | O_NONBLOCK | (S_ISDIR(e.st.st_mode) ? O_DIRECTORY : 0));
        if (fd < 0) return failed_host(errno);
        struct stat st;
        bool ok = host_calls.fstat(fd, &st) == 0;
        if (ok) add(*j, "A " + field(rel) + " " + mode_field(st.st_mode) + " " + attr_field(fd));
        int saved = errno;
        close_quietly(fd);
        if (!ok) return failed_host(saved);
        p->flush_after = true;
        return true;
    }
    }
    return true;
}

// A file kept where the keep directory cannot take its name (another file
// system below the root, a drive without hard links): a copy instead.
bool keep_by_copy(Journal& j, const DosWalk& w, const std::string& name) {
    int src = dos_walk_open(w, O_RDONLY | O_NONBLOCK);
    if (src < 0) return failed_host(errno);
    bool ok = copy_to_keep(j, src, name);
    close_quietly(src);
    return ok;
}

void rollback_at_exit() {
    if (!run.running) return;
    if (dos_journal_rollback() != 0) host_error_line(dos_journal_left_line());
}

}  // namespace

bool journal_reserved_name(const std::string& host_name) {
    auto starts = [&](const char* prefix) {
        std::size_t n = std::strlen(prefix);
        if (host_name.size() < n) return false;
        for (std::size_t i = 0; i < n; ++i)
            if (dos_upper_char(static_cast<unsigned char>(host_name[i])) != static_cast<unsigned char>(prefix[i]))
                return false;
        return true;
    };
    return starts(kJournalPrefix) || starts(kKeepPrefix);
}

int journal_note(DosChange* changes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) changes[i].answer = DOS_JOURNAL_GO;
    if (!run.running) return 0;
    std::vector<Planned> plan(count);
    int result = 0;
    std::size_t recorded = 0;
    for (; recorded < count; ++recorded) {
        if (!record(changes[recorded], &plan[recorded])) {
            result = -1;
            break;
        }
    }
    for (std::size_t i = recorded; i < count; ++i) changes[i].answer = DOS_JOURNAL_FAILED;
    // The records reach the journal before any change they protect; a move
    // into the keep directory destroys the old name, so the journal is on
    // the disk first.
    int saved = dos_errno;
    for (auto& j : run.journals)
        if (!write_pending(*j)) {
            for (std::size_t i = 0; i < recorded; ++i) changes[i].answer = DOS_JOURNAL_FAILED;
            return -1;
        }
    for (std::size_t i = 0; i < recorded; ++i) {
        Planned& p = plan[i];
        if (p.move == MOVE_NONE) continue;
        const DosWalk& w = p.move == LINK_INTO_KEEP ? *changes[i].to : *changes[i].entry;
        if (p.move == MOVE_INTO_KEEP && !flush(*p.j)) {
            changes[i].answer = DOS_JOURNAL_FAILED;
            result = -1;
            continue;
        }
        int moved = p.move == MOVE_INTO_KEEP
                        ? host_calls.renameat2(w.dir_fd, w.leaf.c_str(), p.j->keep, p.keep_name.c_str(), RENAME_NOREPLACE)
                        : host_calls.linkat(w.dir_fd, w.leaf.c_str(), p.j->keep, p.keep_name.c_str(), 0);
        if (moved != 0 && errno == EINVAL && p.move == MOVE_INTO_KEEP)  // no RENAME_NOREPLACE here; the name is new
            moved = host_calls.renameat2(w.dir_fd, w.leaf.c_str(), p.j->keep, p.keep_name.c_str(), 0);
        if (moved == 0) {
            p.j->keep_dirty = true;
            if (p.move == MOVE_INTO_KEEP) changes[i].answer = DOS_JOURNAL_DONE;
            continue;
        }
        if (errno == EXDEV || errno == EPERM || errno == EMLINK || errno == ENOTSUP || errno == EINVAL) {
            // The old file stays where it is until the caller's change: a copy is kept.
            if (keep_by_copy(*p.j, w, p.keep_name)) {
                p.flush_after = true;
                continue;
            }
        } else {
            dos_fail_host(errno);
        }
        changes[i].answer = DOS_JOURNAL_FAILED;
        result = -1;
    }
    for (std::size_t i = 0; i < recorded; ++i) {
        if (!plan[i].flush_after || changes[i].answer != DOS_JOURNAL_GO) continue;
        if (!flush(*plan[i].j)) {
            for (std::size_t k = 0; k < recorded; ++k)
                if (plan[k].j == plan[i].j && changes[k].answer == DOS_JOURNAL_GO) changes[k].answer = DOS_JOURNAL_FAILED;
            result = -1;
        }
    }
    if (result != 0 && dos_errno == DOS_EZERO) dos_errno = saved;
    return result;
}

void dos_journal_start() {
    dos_journal_reset();
    run.running = true;
    run.run_id = new_run_id();
    if (!run.at_exit) {
        run.at_exit = true;
        std::atexit(rollback_at_exit);
    }
}

bool dos_journal_running() { return run.running; }

void dos_journal_on_busy(void (*handler)(int drive)) { run.busy = handler; }

void dos_journal_reset() {
    for (auto& j : run.journals) {
        close_quietly(j->fd);
        close_quietly(j->keep);
        close_quietly(j->root);
    }
    run.journals.clear();
    run.running = false;
    run.left_line.clear();
}

std::string dos_journal_left_line() { return run.left_line; }

int dos_journal_commit(int* drive) {
    if (!run.running) return 0;
    if (run.journals.empty()) {
        run.running = false;
        return 0;
    }
    // Every change on the disk before the record that makes them stand.
    std::vector<dev_t> flushed;
    for (auto& j : run.journals) {
        if (!write_pending(*j)) {
            *drive = j->drive;
            return -1;
        }
        if (std::find(flushed.begin(), flushed.end(), j->dev) != flushed.end()) continue;
        if (host_calls.syncfs(j->fd) != 0) {
            *drive = j->drive;
            return dos_fail_host(errno);
        }
        flushed.push_back(j->dev);
    }
    Journal& master = *run.journals[0];
    add(master, "COMMIT");
    if (!write_pending(master)) {  // not in the journal: the run is undone
        *drive = master.drive;
        return -1;
    }
    // The record is written; whether it is on the disk a failed flush does
    // not say. The installation stands, and the journals stay for the next
    // run, which finishes the commit, or undoes it all where the record
    // never reached the disk: no drive's journal goes before it is there.
    run.running = false;
    if (host_calls.fdatasync(master.fd) != 0) {
        dos_journal_reset();
        return 0;
    }
    // Committed: what is left is clean-up, which the next run finishes when
    // it is cut off. The master goes last, once every other drive is done.
    bool all = true;
    for (std::size_t i = 1; i < run.journals.size(); ++i) {
        Journal& j = *run.journals[i];
        if (drop_journal(j.root, j.fd, nullptr)) {
            add(master, "X " + std::to_string(j.index));
            write_pending(master);
        } else {
            all = false;
        }
    }
    if (all) drop_journal(master.root, master.fd, nullptr);
    dos_journal_reset();
    return 0;
}

int dos_journal_rollback() {
    if (!run.running) return 0;
    run.running = false;
    bool had = !run.journals.empty();
    bool whole = true;
    std::string left;
    for (std::size_t i = run.journals.size(); i-- > 0;) {
        Journal& j = *run.journals[i];
        j.pending.clear();  // records of changes never made
        if (!rollback_journal(j.root, j.fd)) {
            whole = false;
            left += std::string(left.empty() ? "" : ", ") + static_cast<char>('A' + j.drive) + ":";
        }
    }
    dos_journal_reset();
    if (had && dos_stdout_is_file()) {
        // A line of its own, also after a message text that ends without one.
        if (!dos_stdout_at_line_start()) dos_stdout_write("\n", 1);
        const char* line = whole ? kRolledBackLine : kLeftLine;
        dos_stdout_write(line, std::strlen(line));
    }
    if (!whole) {
        run.left_line = "start: the installation could not be undone whole on " + left +
                        " its journal stays there, and the next run finishes undoing it";
        return -1;
    }
    return 0;
}

// ---- The next run: journals a killed run left ---------------------------------------

namespace {

struct Left {
    int drive;
    int root;
    int fd;
    Header h;
    std::vector<Record> records;
    bool committed = false;
    bool handled = false;
};

// Stale journals of runs killed while they made them: unnamed yet, so
// nothing was changed under them.
void remove_stale_temporaries(int root) {
    std::vector<std::string> names;
    if (host_calls.list_dir_at(root, &names) != 0) return;
    for (const std::string& n : names) {
        if (n == kJournalName || n.compare(0, std::strlen(kJournalPrefix), kJournalPrefix) != 0) continue;
        int fd = host_calls.openat(root, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0) continue;
        struct stat st;
        if (host_calls.fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && host_calls.flock(fd, LOCK_EX | LOCK_NB) == 0)
            host_calls.unlinkat(root, n.c_str(), 0);
        close_quietly(fd);
    }
}

}  // namespace

std::vector<DosJournalFinding> dos_journal_recover() {
    std::vector<DosJournalFinding> findings;
    std::vector<Left> left;
    std::vector<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> mapped_roots;
    for (int d = 0; d < 26; ++d) {
        int root = dos_drive_handle(d);
        struct stat st;
        if (root < 0 || host_calls.fstat(root, &st) != 0) continue;
        if (std::find(seen.begin(), seen.end(), std::make_pair(st.st_dev, st.st_ino)) != seen.end()) continue;
        seen.emplace_back(st.st_dev, st.st_ino);
        std::string path;
        if (host_calls.handle_path(root, &path)) mapped_roots.push_back(path);
        remove_stale_temporaries(root);
        int fd = host_calls.openat(root, kJournalName, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0) continue;
        if (host_calls.flock(fd, LOCK_EX | LOCK_NB) != 0) {
            findings.push_back({DosJournalFinding::BUSY, d, ""});
            close_quietly(fd);
            continue;
        }
        if (!still_named(root, fd)) {  // its run just finished with it
            close_quietly(fd);
            continue;
        }
        Left l{d, host_calls.dup(root), fd, {}, {}};
        std::string text;
        if (l.root < 0 || !read_whole(fd, &text) || !parse_journal(text, &l.h, &l.records)) {
            findings.push_back({DosJournalFinding::LEFT, d, "its journal INS_JRNL.$$$ cannot be read"});
            close_quietly(l.root);
            close_quietly(fd);
            continue;
        }
        for (const Record& r : l.records)
            if (!r.f.empty() && r.f[0] == "COMMIT") l.committed = true;
        left.push_back(std::move(l));
    }

    auto finish = [&](Left& l, bool commit) {
        l.handled = true;
        bool ok = commit ? drop_journal(l.root, l.fd, nullptr) : rollback_journal(l.root, l.fd);
        findings.push_back({ok ? (commit ? DosJournalFinding::COMMITTED : DosJournalFinding::ROLLED_BACK)
                               : DosJournalFinding::LEFT,
                            l.drive, ok ? "" : std::string("its journal could not be ") +
                                                   (commit ? "removed: " : "undone whole: ") + std::strerror(errno)});
        return ok;
    };
    auto mapped = [&](const std::string& path) {
        return std::find(mapped_roots.begin(), mapped_roots.end(), path) != mapped_roots.end();
    };

    // A master decides for its run: committed, its other drives' journals
    // go; else all of them are undone.
    for (Left& m : left) {
        if (!m.h.master) continue;
        std::vector<Left*> children;
        for (Left& c : left)
            if (!c.h.master && c.h.run_id == m.h.run_id) children.push_back(&c);
        if (!m.committed) {
            for (Left* c : children) finish(*c, false);
            finish(m, false);
            continue;
        }
        // Each drive the master names is finished, found, or known gone.
        std::unordered_set<std::string> done;
        std::vector<std::pair<std::string, std::string>> named;  // index, root path
        for (const Record& r : m.records) {
            std::string path;
            if (r.f.size() >= 3 && r.f[0] == "C" && unfield(r.f[2], &path)) named.emplace_back(r.f[1], path);
            if (r.f.size() >= 2 && r.f[0] == "X") done.insert(r.f[1]);
        }
        bool all = true;
        std::string missing;
        for (const auto& [index, path] : named) {
            if (done.count(index)) continue;
            Left* child = nullptr;
            for (Left* c : children)
                if (!c->handled) {
                    std::string p;
                    if (host_calls.handle_path(c->root, &p) && p == path) child = c;
                }
            if (child) {
                if (!finish(*child, true)) all = false;
            } else if (!mapped(path)) {
                all = false;
                missing = path;
            }
        }
        for (Left* c : children)
            if (!c->handled) finish(*c, true);
        if (all) {
            finish(m, true);
        } else {
            m.handled = true;
            findings.push_back({DosJournalFinding::LEFT, m.drive,
                                missing.empty() ? "its commit could not be finished on every drive"
                                                : "the installation it commits also changed " + missing +
                                                      ", which no drive of this run maps"});
        }
    }
    // A drive's journal without its master: the master was undone and
    // removed (a committed master goes only after all others), unless the
    // master's drive is just not mapped this time.
    for (Left& c : left) {
        if (c.handled) continue;
        if (mapped(c.h.master_root)) {
            finish(c, false);
        } else {
            c.handled = true;
            findings.push_back({DosJournalFinding::LEFT, c.drive,
                                "the rest of its installation is on " + c.h.master_root +
                                    ", which no drive of this run maps"});
        }
    }
    for (Left& l : left) {
        close_quietly(l.fd);
        close_quietly(l.root);
    }
    return findings;
}

// Test support: the recording backend of crash_record.h. Each changing
// call goes to the host first; once it succeeded, what it changed is
// appended to the log with plain system calls (never through the seam it
// records), each record written whole by one write.
#include "tests/support/crash_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "host/host_calls.h"

namespace {

// The calls as they were before recording began. The hooks forward to these, and the helpers ask
// their own questions through them, so the recorder's lookups never land in the log.
HostCalls real;
// A root's position here is the number that begins its recorded paths, so the order given at the
// start is part of the log's meaning.
std::vector<std::string> recorded_roots;
int log_fd = -1;

// The host path a handle and a name stand for: "N/rel" below root N, or ""
// when it lies below none of them.
std::string place(int dir_fd, const char* name) {
    std::string path;
    // An absolute name ignores the handle, just as the *at calls do.
    if (name && name[0] == '/') {
        path = name;
    } else {
        char link[64], target[PATH_MAX];
        if (dir_fd == AT_FDCWD) {
            if (!getcwd(target, sizeof target)) return "";
            path = target;
        } else {
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir_fd);
            // readlink adds no terminating zero, so the path is built from the returned length.
            ssize_t n = ::readlink(link, target, sizeof target - 1);
            if (n < 0) return "";
            path.assign(target, static_cast<std::size_t>(n));
        }
        // An empty or null name and "." all stand for the handle itself, so a synced directory
        // gets its own path with nothing appended.
        if (name && *name && std::strcmp(name, ".") != 0) path += "/" + std::string(name);
    }
    // The comparison is plain text, with no links or ".." resolved. The first matching root wins.
    for (std::size_t i = 0; i < recorded_roots.size(); ++i) {
        const std::string& root = recorded_roots[i];
        if (path == root) return std::to_string(i);
        // The slash check keeps a root from claiming its neighbours: with roots /t/c and /t/d, the
        // path /t/d/X.TXT becomes "1/X.TXT", while /t/dd/X.TXT matches neither.
        if (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/')
            return std::to_string(i) + path.substr(root.size());
    }
    return "";
}

// The inode an open file is (0 for none).
uint64_t node_of(int fd) {
    struct stat st;
    return real.fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

// A handle's own place (a file open for writing, say).
std::string place_of(int fd) { return place(fd, nullptr); }

// Strings are stored as a 32-bit length in the machine's own byte order and then the bytes, so
// they may hold zeros.
void put(std::string* out, const std::string& s) {
    uint32_t n = static_cast<uint32_t>(s.size());
    out->append(reinterpret_cast<const char*>(&n), sizeof n);
    out->append(s);
}
// The width written is that of T, so changing a field's type in CrashOp also changes the log.
// crash_record_read expects 8 bytes for node and both offsets, and 4 for mode.
template <typename T>
void put_value(std::string* out, T v) {
    out->append(reinterpret_cast<const char*>(&v), sizeof v);
}

// Writes the fields in the fixed order that crash_record_read takes them. Any new field must be
// added at the same place in both.
void record(const CrashOp& op) {
    std::string r;
    put_value(&r, static_cast<uint8_t>(op.kind));
    put(&r, op.path);
    put(&r, op.path2);
    put_value(&r, op.node);
    put_value(&r, op.offset);
    put_value(&r, op.offset2);
    put_value(&r, op.mode);
    put(&r, op.data);
    std::string whole;
    put(&whole, r);
    // The caller of a hooked call may look at errno afterwards, so the log's own write must not
    // leave a trace in it.
    int saved = errno;
    (void)!::write(log_fd, whole.data(), whole.size());
    errno = saved;
}

// Handles outside the roots, pipes and sockets among them, have no place and are dropped here, so
// the hooks need not check first.
void record_node(CrashOp::Kind kind, int fd, int64_t offset = 0, const std::string& data = "") {
    if (place_of(fd).empty()) return;
    CrashOp op{kind, place_of(fd), "", node_of(fd), offset, 0, 0, data};
    record(op);
}

// Takes the mode from the new inode and not from the caller's argument, so the umask is already
// applied. The mask drops the file type: 0100644 is recorded as 0644. Without a handle (-1, for a
// directory) the name is looked up instead.
void record_made(CrashOp::Kind kind, int dir, const char* name, int fd) {
    std::string p = place(dir, name);
    if (p.empty()) return;
    struct stat st;
    bool known = fd >= 0 ? real.fstat(fd, &st) == 0 : real.fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!known) return;
    record(CrashOp{kind, p, "", static_cast<uint64_t>(st.st_ino), 0, 0, st.st_mode & 07777, ""});
}

// An open that may create or truncate: made anew where the name was not
// there before the call.
int opened(int dir, const char* name, int flags, int fd, bool existed) {
    if (fd < 0) return fd;
    // A new file opened with O_TRUNC gives only a CREATE, since it is empty anyway. An existing
    // one gives a TRUNCATE to 0, and an open that changes nothing gives no record.
    if ((flags & O_CREAT) && !existed) record_made(CrashOp::CREATE, dir, name, fd);
    else if (flags & O_TRUNC) record_node(CrashOp::TRUNCATE, fd, 0);
    return fd;
}

// A symbolic link counts as existing by itself, even if its target is missing.
bool exists_at(int dir, const char* name) {
    struct stat st;
    return real.fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Where the next write will land. With O_APPEND the kernel writes at the end whatever the offset
// says: a file of 100 bytes just opened has offset 0, but its next write goes to 100. It must be
// asked before the write.
int64_t position_of(int fd) {
    int fl = ::fcntl(fd, F_GETFL);
    if (fl >= 0 && (fl & O_APPEND)) {
        struct stat st;
        return real.fstat(fd, &st) == 0 ? st.st_size : 0;
    }
    return ::lseek(fd, 0, SEEK_CUR);
}

}  // namespace

// Puts the recording hooks into host_calls. The roots must be absolute, without a trailing slash
// and with links resolved, because handles are turned into paths through /proc, which gives
// resolved ones. Call it once per process: a second call would copy the hooks into `real`, and
// each would then call itself.
void crash_record_start(const std::vector<std::string>& roots, const std::string& log) {
    recorded_roots = roots;
    // O_APPEND puts each record at the current end of the log, and O_CLOEXEC keeps the handle out
    // of programs started later.
    log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    // This copy must come before the first hook is set.
    real = host_calls;
    host_calls.open = [](const char* path, int flags, mode_t mode) {
        // Has to be asked before the open, since afterwards the name is there in either case.
        // Opens without O_CREAT skip the lookup.
        bool existed = (flags & O_CREAT) && exists_at(AT_FDCWD, path);
        return opened(AT_FDCWD, path, flags, real.open(path, flags, mode), existed);
    };
    host_calls.openat = [](int dir, const char* name, int flags, mode_t mode) {
        bool existed = (flags & O_CREAT) && exists_at(dir, name);
        return opened(dir, name, flags, real.openat(dir, name, flags, mode), existed);
    };
    host_calls.openat2 = [](int dir, const char* path, int flags, mode_t mode, uint64_t resolve) {
        bool existed = (flags & O_CREAT) && exists_at(dir, path);
        return opened(dir, path, flags, real.openat2(dir, path, flags, mode, resolve), existed);
    };
    host_calls.write = [](int fd, const void* buf, size_t n) -> ssize_t {
        int64_t at = position_of(fd);
        ssize_t done = real.write(fd, buf, n);
        // Records what the host accepted, not what was asked: if 6 of 10 bytes are written, the
        // record holds those 6.
        if (done > 0) record_node(CrashOp::WRITE, fd, at, std::string(static_cast<const char*>(buf), done));
        return done;
    };
    host_calls.copy_file_range = [](int in, off64_t* in_off, int out, off64_t* out_off, size_t n,
                                    unsigned flags) -> ssize_t {
        // The call advances the offsets it is given, or the files' own, so both starting points
        // are saved first.
        int64_t at = out_off ? *out_off : position_of(out);
        int64_t from = in_off ? *in_off : ::lseek(in, 0, SEEK_CUR);
        ssize_t done = real.copy_file_range(in, in_off, out, out_off, n, flags);
        if (done > 0) {
            // What was copied, read from the source (the copy may be open
            // for writing only).
            std::string data(static_cast<std::size_t>(done), '\0');
            // pread leaves the source's offset where the copy put it, so the caller sees no
            // difference.
            ssize_t got = ::pread(in, data.data(), data.size(), from);
            if (got == done) record_node(CrashOp::WRITE, out, at, data);
        }
        return done;
    };
    host_calls.ftruncate = [](int fd, off_t length) {
        int r = real.ftruncate(fd, length);
        // For a TRUNCATE the offset field holds the new length, whether the file shrank or grew.
        if (r == 0) record_node(CrashOp::TRUNCATE, fd, length);
        return r;
    };
    host_calls.renameat2 = [](int a, const char* from, int b, const char* to, unsigned flags) {
        // Places are worked out while the handles still have their old paths, as the rename may
        // move a directory that one of them refers to. A record needs both ends below the roots.
        std::string p1 = place(a, from), p2 = place(b, to);
        int r = real.renameat2(a, from, b, to, flags);
        if (r == 0 && !p1.empty() && !p2.empty()) record(CrashOp{CrashOp::RENAME, p1, p2, 0, 0, 0, 0, ""});
        return r;
    };
    host_calls.linkat = [](int a, const char* from, int b, const char* to, int flags) {
        std::string p1 = place(a, from), p2 = place(b, to);
        int r = real.linkat(a, from, b, to, flags);
        if (r == 0 && !p1.empty() && !p2.empty()) record(CrashOp{CrashOp::LINK, p1, p2, 0, 0, 0, 0, ""});
        return r;
    };
    host_calls.unlinkat = [](int dir, const char* name, int flags) {
        std::string p = place(dir, name);
        int r = real.unlinkat(dir, name, flags);
        // Removing a directory (AT_REMOVEDIR) is recorded as UNLINK too, because the flags are not
        // kept.
        if (r == 0 && !p.empty()) record(CrashOp{CrashOp::UNLINK, p, "", 0, 0, 0, 0, ""});
        return r;
    };
    host_calls.mkdirat = [](int dir, const char* name, mode_t mode) {
        int r = real.mkdirat(dir, name, mode);
        if (r == 0) record_made(CrashOp::MKDIR, dir, name, -1);
        return r;
    };
    host_calls.fchmod = [](int fd, mode_t mode) {
        int r = real.fchmod(fd, mode);
        if (r == 0 && !place_of(fd).empty()) record(CrashOp{CrashOp::CHMOD, place_of(fd), "", node_of(fd), 0, 0, mode & 07777u, ""});
        return r;
    };
    host_calls.fchmodat = [](int dir, const char* name, mode_t mode) {
        int r = real.fchmodat(dir, name, mode);
        struct stat st;
        std::string p = place(dir, name);
        // Flags of 0 make this lookup follow a final link, as the change of mode did, so the node
        // is that of the file whose mode changed.
        if (r == 0 && !p.empty() && real.fstatat(dir, name, &st, 0) == 0)
            record(CrashOp{CrashOp::CHMOD, p, "", static_cast<uint64_t>(st.st_ino), 0, 0, mode & 07777u, ""});
        return r;
    };
    host_calls.fsetxattr = [](int fd, const char* name, const void* value, size_t size, int flags) {
        int r = real.fsetxattr(fd, name, value, size, flags);
        // The second path field carries the attribute's name here, not a path, and the data field
        // its value.
        if (r == 0 && !place_of(fd).empty())
            record(CrashOp{CrashOp::SETXATTR, place_of(fd), name, node_of(fd), 0, 0, 0,
                           std::string(static_cast<const char*>(value), size)});
        return r;
    };
    host_calls.fremovexattr = [](int fd, const char* name) {
        int r = real.fremovexattr(fd, name);
        if (r == 0 && !place_of(fd).empty()) record(CrashOp{CrashOp::RMXATTR, place_of(fd), name, node_of(fd), 0, 0, 0, ""});
        return r;
    };
    host_calls.futimens = [](int fd, const struct timespec t[2]) {
        int r = real.futimens(fd, t);
        struct stat st;
        // The times are read back because `t` may be null or hold UTIME_NOW or UTIME_OMIT, which
        // name no actual time. Access time goes to offset and modification time to offset2, in
        // nanoseconds: 2 s and 5 ns give 2000000005.
        if (r == 0 && !place_of(fd).empty() && real.fstat(fd, &st) == 0)
            record(CrashOp{CrashOp::TIMES, place_of(fd), "", node_of(fd),
                           static_cast<int64_t>(st.st_atim.tv_sec) * 1000000000 + st.st_atim.tv_nsec,
                           static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec, 0, ""});
        return r;
    };
    host_calls.fsync = [](int fd) {
        int r = real.fsync(fd);
        if (r == 0) record_node(CrashOp::FSYNC, fd);
        return r;
    };
    host_calls.fdatasync = [](int fd) {
        int r = real.fdatasync(fd);
        // Logged as the same kind as fsync, so a reader of the log cannot tell the two apart.
        if (r == 0) record_node(CrashOp::FSYNC, fd);
        return r;
    };
    host_calls.syncfs = [](int fd) {
        int r = real.syncfs(fd);
        // Covers a whole filesystem, so it names no path or node and is recorded without checking
        // the handle against the roots.
        if (r == 0) record(CrashOp{CrashOp::SYNCFS, "", "", 0, 0, 0, 0, ""});
        return r;
    };
}

// Reads the entire log into memory and decodes it in order. A log that cannot be opened gives an
// empty list, the same as an empty log.
std::vector<CrashOp> crash_record_read(const std::string& log) {
    std::vector<CrashOp> ops;
    int fd = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ops;
    std::string all;
    char buf[65536];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) all.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    std::size_t at = 0;
    auto take = [&](void* out, std::size_t n) {
        // Refuses a read past the end and leaves the position alone, so a cut log ends the loop
        // instead of reading beyond the buffer.
        if (at + n > all.size()) return false;
        std::memcpy(out, all.data() + at, n);
        at += n;
        return true;
    };
    auto take_string = [&](std::string* out) {
        uint32_t n = 0;
        if (!take(&n, sizeof n) || at + n > all.size()) return false;
        out->assign(all.data() + at, n);
        at += n;
        return true;
    };
    uint32_t length = 0;
    // The outer length is only stepped over; the fields' own sizes lead to the next record. If the
    // last record is cut short, it is dropped and the whole ones before it are returned.
    while (take(&length, sizeof length)) {
        CrashOp op;
        uint8_t kind = 0;
        if (!take(&kind, 1) || !take_string(&op.path) || !take_string(&op.path2) || !take(&op.node, 8) ||
            !take(&op.offset, 8) || !take(&op.offset2, 8) || !take(&op.mode, 4) || !take_string(&op.data))
            break;
        op.kind = static_cast<CrashOp::Kind>(kind);
        ops.push_back(std::move(op));
    }
    return ops;
}

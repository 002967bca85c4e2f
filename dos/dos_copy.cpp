// dos_copy_file: the one routine every copy of a whole file goes through
// (the distribution's plain files, the component files, the command
// processor's copy and with it the tree copies), and dos_copy_bytes, which
// moves the bytes for it and for the copies in and out of a started
// program's scratch directory. Both ends of dos_copy_file are opened by
// the DOS layer's resolver (dos_files.cpp); the bytes move inside the
// kernel where the two files allow it, else through a buffer, in bounded
// steps so that a long copy can be looked in on between them. The DOS
// program's chunk size, taken from the free memory, has no bearing on the
// copied file and is not kept; whether a file is copied at all is the
// caller's rule. A file of a drive held to digests (dos_digests.h) is
// copied through a buffer instead, every byte hashed, and a copy that is
// not what they say is removed as a short one is; one whose bytes its
// diskette's check kept is copied from those, inside the kernel, and
// their checked digest is what the record of what the run wrote takes.
// Any other copy whose bytes that record hashes (dos_written.cpp) goes
// through a buffer too, so that the file is read only once.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "dos/dos_internal.h"
#include "host/host_calls.h"
#include "host/host_signals.h"
#include "host/long_work.h"
#include "text/cp866.h"
#include "text/utf8.h"

namespace {

// One kernel copy call moves at most this much: between two of them the
// run shows that it lives and a signal can stop the copy.
constexpr std::size_t kKernelStep = 4u << 20;
// The buffer where the kernel cannot copy: a multiple of the page, no
// larger than the file needs.
constexpr std::size_t kBufferMax = 256u << 10;
constexpr std::size_t kPage = 4096;

// The host errno of the step that failed the copy under way, for its cause.
int failed_errno = 0;

// A host call of the copy failed with `host`: the DOS error, and the
// cause kept.
void fail_host(int host) {
    failed_errno = host;
    dos_fail_host(host);
}

// The last copy that failed, as dos_copy_failure_cause says it.
struct CopyFailure {
    DosCopyStep step = DOS_COPY_DONE;
    int host_errno = 0;
    std::string host_path;
    long long written = -1, total = -1;
    int dos_error = 0;
};
CopyFailure last_failure;

// A call that a signal interrupts is tried again only when no signal that
// ends the run is waiting: that one stops the copy.
bool interrupted_for_good() { return errno == EINTR && host_pending_signal(); }

// Between two steps: the run shows how far the copy got, and a signal
// that ends the run stops it.
bool stopped(const char* name, off_t done, off_t size) {
    if (long_work_tick({LONG_WORK_COPY, name, static_cast<uint64_t>(done), static_cast<uint64_t>(size)})) return false;
    dos_fail(DOS_EINVFNC);
    return true;
}

DosCopyStep through_buffer(int in, int out, off_t expected, off_t done, const char* name) {
    off_t left = std::max<off_t>(expected - done, 1);
    std::size_t size = std::min<std::size_t>(kBufferMax, (static_cast<std::size_t>(left) + kPage - 1) / kPage * kPage);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer) {
        dos_fail(DOS_ENOMEM);
        return DOS_COPY_READ;
    }
    for (;;) {
        if (stopped(name, done, expected)) return DOS_COPY_STOPPED;
        ssize_t got = host_calls.read(in, buffer.get(), size);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR && !interrupted_for_good()) continue;
            if (stopped(name, done, expected)) return DOS_COPY_STOPPED;
            fail_host(errno);
            return DOS_COPY_READ;
        }
        std::size_t n = static_cast<std::size_t>(got);
        if (dos_write_all(out, buffer.get(), n) != n) {
            fail_host(errno);
            return DOS_COPY_WRITE;
        }
        done += got;
    }
    if (done < expected) {
        fail_host(EIO);  // the source ended before its size: a short copy
        return DOS_COPY_READ;
    }
    return stopped(name, done, expected) ? DOS_COPY_STOPPED : DOS_COPY_DONE;
}

}  // namespace

DosCopyStep dos_copy_bytes(int in, int out, off_t expected, const char* name) {
    off_t done = 0;
    // Bytes that are hashed on their way pass through the buffer.
    if (dos_written_hashing(out)) return through_buffer(in, out, expected, done, name);
    for (;;) {
        if (stopped(name, done, expected)) return DOS_COPY_STOPPED;
        ssize_t n = host_calls.copy_file_range(in, nullptr, out, nullptr, kKernelStep, 0);
        if (n > 0) {
            done += n;
            // The size the file had when opened is what is copied, as the
            // DOS program copied the size it had looked up.
            if (done >= expected) return stopped(name, done, expected) ? DOS_COPY_STOPPED : DOS_COPY_DONE;
            continue;
        }
        if (n == 0 && done >= expected) return stopped(name, done, expected) ? DOS_COPY_STOPPED : DOS_COPY_DONE;
        if (n < 0 && errno == EINTR) continue;  // looked at above
        // Whatever stopped the kernel's copy (files it cannot copy between,
        // a short count, an error), reading and writing take the rest over
        // from where it stopped, and tell a read fault from a write fault.
        return through_buffer(in, out, expected, done, name);
    }
}

namespace {

// What the copy takes over from its source once its bytes are there.
void finish(int out, const struct stat& source, unsigned keep) {
    if (keep & DOS_COPY_DATE) {
        struct timespec when[2] = {source.st_atim, source.st_mtim};
        host_calls.futimens(out, when);
    } else if (dos_clock_frozen()) {
        struct timespec when[2] = {{dos_time_now(), 0}, {dos_time_now(), 0}};
        host_calls.futimens(out, when);
    }
    if ((keep & DOS_COPY_PROGRAM) && (source.st_mode & 0111)) {
        struct stat now {};
        if (host_calls.fstat(out, &now) == 0) host_calls.fchmod(out, (now.st_mode & 07777) | (source.st_mode & 0111));
    }
}

// Keeps what the host says of a copy that failed at `step`: the file it
// failed on (the source for a read, else the copy) and how far it got.
void note_failure(DosCopyStep step, int in, int out, const char* from, const char* to, off_t total) {
    last_failure = CopyFailure{};
    last_failure.step = step;
    last_failure.dos_error = dos_errno;
    last_failure.host_errno = failed_errno != 0 ? failed_errno : dos_errno == DOS_ENOSPC ? ENOSPC : 0;
    int fd = step == DOS_COPY_READ || step == DOS_COPY_SOURCE ? in : out;
    if (fd < 0 || !host_calls.handle_path(fd, &last_failure.host_path)) {
        const char* dos = step == DOS_COPY_READ || step == DOS_COPY_SOURCE ? from : to;
        if (dos_resolve(dos, DOS_RESOLVE_CREATE, &last_failure.host_path) != 0) last_failure.host_path = cp866_to_utf8(dos);
    }
    struct stat now {};
    if ((step == DOS_COPY_READ || step == DOS_COPY_WRITE) && out >= 0 && host_calls.fstat(out, &now) == 0) {
        last_failure.written = now.st_size;
        last_failure.total = total;
    }
}

// The bytes of a copy: as they are, or, for a file of a drive held to
// digests, hashed as they are read (also into a private copy, for
// DOS_COPY_PRIVATE). A copy checked when its diskette was is copied from
// what that check read, which only this process can write: no second
// reading or hash. *private_fd gets the private copy, -1 for none.
DosCopyStep copy_bytes(int in, int out, const struct stat& source, const DosDigestFile* expected, unsigned keep,
                       const char* from, int* private_fd) {
    bool keep_private = expected && (keep & DOS_COPY_PRIVATE);
    if (!expected) return dos_copy_bytes(in, out, source.st_size, from);
    int held = dos_private_copy_held(from, false);
    if (held >= 0) {
        // Its digest is the listed one: the record of what the run wrote
        // takes it, and the kernel copies the bytes.
        dos_written_known(out, static_cast<off_t>(expected->size), expected->sha256.data());
        DosCopyStep step = dos_copy_bytes(held, out, static_cast<off_t>(expected->size), from);
        if (step == DOS_COPY_DONE && keep_private) *private_fd = dos_private_copy_held(from, true);
        return step;
    }
    if (keep_private && (*private_fd = dos_private_copy_begin()) < 0) {
        dos_fail_host(errno);
        return DOS_COPY_WRITE;
    }
    return dos_copy_checked(in, out, *private_fd, *expected, from);
}

}  // namespace

std::string dos_copy_failure_cause() {
    const CopyFailure& f = last_failure;
    if (f.step == DOS_COPY_DONE) return "";
    std::string cause = f.host_errno != 0 ? std::strerror(f.host_errno)
                        : f.step == DOS_COPY_ONTO_ITSELF ? "the file would be copied onto itself"
                                                         : "cannot be opened (DOS error " + std::to_string(f.dos_error) + ")";
    cause += ": " + utf8_escaped(f.host_path, true);
    if (f.step == DOS_COPY_READ) cause += " (reading)";
    if (f.written >= 0)
        cause += ", " + std::to_string(f.written) + " of " + std::to_string(f.total) + " bytes written";
    return cause;
}

int dos_copy_file(const char* from, const char* to, unsigned keep, DosCopyStep* failed) {
    DosCopyStep unused;
    if (!failed) failed = &unused;
    *failed = DOS_COPY_DONE;
    last_failure = CopyFailure{};
    failed_errno = 0;
    std::string a, b;
    if (dos_full_path(from, &a) == 0 && dos_full_path(to, &b) == 0 && a == b) {
        *failed = DOS_COPY_ONTO_ITSELF;
        dos_fail(DOS_EACCES);
        note_failure(*failed, -1, -1, from, to, 0);
        return -1;
    }
    DosOpenMode rd, wr;
    dos_parse_mode("rb", &rd);
    dos_parse_mode("wb", &wr);
    // Emptied only once it is known not to be the source under another name.
    wr.flags &= ~O_TRUNC;
    struct stat source {}, target {};
    int in = dos_open_host(from, rd, &source);
    if (in < 0) {
        *failed = DOS_COPY_SOURCE;
        note_failure(*failed, -1, -1, from, to, 0);
        return -1;
    }
    // A file of a drive held to digests is copied only as they say.
    const DosDigestFile* expected = nullptr;
    if (dos_digest_expected(from, source, &expected) != 0) {
        host_close_quietly(in);
        *failed = DOS_COPY_DIFFERS;
        return -1;
    }
    int out = dos_open_host(to, wr, &target);
    if (out < 0) {
        int saved = dos_errno;
        host_close_quietly(in);
        dos_errno = saved;
        *failed = DOS_COPY_TARGET;
        note_failure(*failed, -1, -1, from, to, 0);
        return -1;
    }
    // Until it is emptied `to` is as it was: a failure then leaves it be.
    bool same = target.st_dev == source.st_dev && target.st_ino == source.st_ino;
    if (same || (target.st_size != 0 && host_calls.ftruncate(out, 0) != 0)) {
        if (same)
            dos_fail(DOS_EACCES);
        else
            fail_host(errno);
        note_failure(same ? DOS_COPY_ONTO_ITSELF : DOS_COPY_TARGET, in, out, from, to, 0);
        int saved = dos_errno;
        dos_close_host(out);
        host_close_quietly(in);
        dos_errno = saved;
        *failed = same ? DOS_COPY_ONTO_ITSELF : DOS_COPY_TARGET;
        return -1;
    }
    if (keep & DOS_COPY_UNHASHED)
        dos_written_unhashed(out);
    else
        dos_written_emptied(out);
    int private_fd = -1;
    DosCopyStep step = copy_bytes(in, out, source, expected, keep, from, &private_fd);
    if (step == DOS_COPY_DONE) finish(out, source, keep);
    if (step != DOS_COPY_DONE) note_failure(step, in, out, from, to, source.st_size);
    host_close_quietly(in);
    struct stat made {};
    if (step == DOS_COPY_DONE && private_fd >= 0 && host_calls.fstat(out, &made) != 0) {
        dos_fail_host(errno);
        step = DOS_COPY_WRITE;
    }
    if (dos_close_host(out, true) != 0 && step == DOS_COPY_DONE) {
        fail_host(errno);
        step = DOS_COPY_WRITE;
        note_failure(step, -1, -1, from, to, source.st_size);
    }
    if (step == DOS_COPY_DONE && private_fd >= 0) {
        dos_private_copy_keep(private_fd, made, from);
        private_fd = -1;
    }
    host_close_quietly(private_fd);
    if (step != DOS_COPY_DONE) {
        int saved = dos_errno;
        dos_remove(to);
        dos_errno = saved;
        *failed = step;
        return -1;
    }
    return 0;
}

namespace {

// Reads `in` to its end inside the kernel without taking its bytes, in
// bounded steps: a file that cannot be read whole fails as a copy's read.
DosCopyStep read_through(int in, off_t size, const char* name) {
    int null_fd = host_calls.open("/dev/null", O_WRONLY | O_CLOEXEC, 0);
    if (null_fd < 0) {
        fail_host(errno);
        return DOS_COPY_READ;
    }
    off_t done = 0;
    DosCopyStep step = DOS_COPY_DONE;
    for (;;) {
        if (stopped(name, done, size)) {
            step = DOS_COPY_STOPPED;
            break;
        }
        ssize_t n = host_calls.sendfile(null_fd, in, nullptr, kKernelStep);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR && !interrupted_for_good()) continue;
        if (n < 0 || done < size) {
            fail_host(n < 0 ? errno : EIO);  // an error, or an end before its size
            step = DOS_COPY_READ;
        }
        break;
    }
    host_close_quietly(null_fd);
    return step;
}

}  // namespace

int dos_read_source(const char* from, struct stat* source, DosCopyStep* failed) {
    *failed = DOS_COPY_DONE;
    last_failure = CopyFailure{};
    failed_errno = 0;
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    int in = dos_open_host(from, rd, source);
    if (in < 0) {
        *failed = DOS_COPY_SOURCE;
        note_failure(*failed, -1, -1, from, from, 0);
        return -1;
    }
    const DosDigestFile* expected = nullptr;
    if (dos_digest_expected(from, *source, &expected) != 0) {
        host_close_quietly(in);
        *failed = DOS_COPY_DIFFERS;
        return -1;
    }
    DosCopyStep step = DOS_COPY_DONE;
    int read_fd = in;
    if (expected) {
        // Its bytes are read once, hashed, into a copy nobody else can write
        // (or were when its diskette was checked); the kit's file is not
        // read again.
        int held = dos_private_copy_held(from, true);
        if (held >= 0) {
            read_fd = held;
        } else if ((read_fd = dos_private_copy_begin()) < 0) {
            fail_host(errno);
            step = DOS_COPY_WRITE;
            read_fd = in;
        } else {
            step = dos_copy_checked(in, -1, read_fd, *expected, from);
        }
    } else {
        step = read_through(in, source->st_size, from);
    }
    if (step == DOS_COPY_DONE && host_calls.lseek(read_fd, 0, SEEK_SET) != 0) {
        fail_host(errno);
        step = DOS_COPY_READ;
    }
    if (step != DOS_COPY_DONE) {
        note_failure(step, in, -1, from, from, source->st_size);
        if (read_fd != in) host_close_quietly(read_fd);
        host_close_quietly(in);
        *failed = step;
        return -1;
    }
    if (read_fd != in) host_close_quietly(in);
    return read_fd;
}

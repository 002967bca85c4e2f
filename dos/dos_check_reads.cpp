// dos_check_reads: the kernel copies each file to keep into its private
// copy, so that this thread touches none of its bytes; the private copy is
// mapped and handed to a worker, which hashes it while the next file is
// copied. Only this process can write a private copy, so the mapping holds
// still while it is hashed. A file not kept (START.EXE) is read and hashed
// here, after the others are handed out: a copy of it would only be made
// to be undone. Mapped at once: the oldest file still being hashed
// and a few megabytes more, so that a diskette's worth of files does not
// count against the run's memory.
#include "dos/dos_check_reads.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <new>

#include "dos/dos_internal.h"
#include "host/crypto_library.h"
#include "host/hash_workers.h"
#include "host/host_calls.h"
#include "host/long_work.h"
#include "host/private_file.h"

namespace {

constexpr int kWorkers = 3;
constexpr std::size_t kKernelStep = 4u << 20;  // one copy call at most: the run looks in between
constexpr std::size_t kBuffer = 256u << 10;    // where the kernel cannot copy
constexpr std::uint64_t kMappedMost = 8u << 20;
// A file not kept is read through a few buffers of this size.
constexpr std::size_t kStreamPiece = 1u << 20;
constexpr int kStreamPieces = 4;

// A file whose private copy is being hashed.
struct Hashing {
    DosCheckRead* file = nullptr;
    void* map = nullptr;
    HashJob job;
};

bool tick(const DosCheckRead& f, std::uint64_t done) {
    return long_work_tick({LONG_WORK_CHECK, f.path.c_str(), done, f.listed});
}

bool tick_job(void* context) {
    const Hashing* h = static_cast<const Hashing*>(context);
    return tick(*h->file, h->file->listed);
}

// Copies at most `most` bytes of `in` from its position into `out`: inside
// the kernel where the two files allow it, else through a buffer. The
// bytes copied, or -1 with dos_errno (*write_failed when writing `out`
// failed).
long long copy_into(int in, int out, std::uint64_t most, const DosCheckRead& f, bool* write_failed) {
    std::uint64_t done = 0;
    bool kernel = true;
    std::unique_ptr<char[]> buffer;
    while (done < most) {
        if (!tick(f, done)) return dos_fail(DOS_EINVFNC);
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(most - done, kernel ? kKernelStep : kBuffer));
        if (kernel) {
            ssize_t n = host_calls.copy_file_range(in, nullptr, out, nullptr, want, 0);
            if (n > 0) {
                done += static_cast<std::uint64_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // 0 may come before the end, an error where the kernel cannot
            // copy between the two: reading and writing tell.
            kernel = false;
            continue;
        }
        if (!buffer) buffer.reset(new (std::nothrow) char[kBuffer]);
        if (!buffer) return dos_fail(DOS_ENOMEM);
        ssize_t n = host_calls.read(in, buffer.get(), want);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return dos_fail_host(errno);
        if (dos_write_all(out, buffer.get(), static_cast<std::size_t>(n)) != static_cast<std::size_t>(n)) {
            *write_failed = true;
            return dos_fail_host(errno);
        }
        done += static_cast<std::uint64_t>(n);
    }
    return static_cast<long long>(done);
}

// Reads at most `most` bytes of `fd` from its start, hashing them on this
// thread. 0, or -1 with dos_errno.
int hash_here(int fd, std::uint64_t most, DosCheckRead* f) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBuffer]);
    Digest d;
    if (host_calls.lseek(fd, 0, SEEK_SET) != 0) return dos_fail_host(errno);
    if (!buffer || !digest_begin(&d, DigestKind::sha256)) return dos_fail(DOS_ENOMEM);
    std::uint64_t done = 0;
    while (done < most) {
        if (!tick(*f, done)) {
            digest_drop(&d);
            return dos_fail(DOS_EINVFNC);
        }
        ssize_t n = host_calls.read(fd, buffer.get(), static_cast<std::size_t>(std::min<std::uint64_t>(most - done, kBuffer)));
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int saved = errno;
            digest_drop(&d);
            return dos_fail_host(saved);
        }
        if (!digest_add(&d, buffer.get(), static_cast<std::size_t>(n))) return dos_fail(DOS_ENOMEM);
        done += static_cast<std::uint64_t>(n);
    }
    f->size = done;
    if (done != f->listed) {
        digest_drop(&d);
        return 0;
    }
    if (!digest_end(&d, f->sha256.data())) return dos_fail(DOS_ENOMEM);
    f->hashed = true;
    return 0;
}

// The private copy `p` of `f`, filled: mapped and handed to a worker, or
// hashed here where it cannot be mapped. 0, or -1 with dos_errno.
int hash_copy(int p, DosCheckRead* f, std::deque<Hashing>* hashing, std::uint64_t* mapped) {
    if (f->size == 0) {
        if (!digest_of(DigestKind::sha256, "", 0, f->sha256.data())) return dos_fail(DOS_ENOMEM);
        f->hashed = true;
        return 0;
    }
    void* map = host_calls.mmap(nullptr, static_cast<std::size_t>(f->size), PROT_READ, MAP_SHARED, p, 0);
    if (map == MAP_FAILED) return hash_here(p, f->size, f);
    hashing->push_back(Hashing{f, map, HashJob{}});
    Hashing& h = hashing->back();
    h.job.data = map;
    h.job.size = static_cast<std::size_t>(f->size);
    *mapped += f->size;
    hash_workers_add(&h.job);
    return 0;
}

// Reads one file. 0, or -1 with dos_errno: f->status is set either way
// (a stop is the caller's to see in dos_errno 1).
int read_one(DosCheckRead* f, std::deque<Hashing>* hashing, std::uint64_t* mapped) {
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    struct stat st {};
    int in = dos_open_host(f->path.c_str(), rd, &st);
    if (in < 0) {
        f->status = dos_errno;
        return -1;
    }
    f->size = static_cast<std::uint64_t>(st.st_size);
    if (f->size != f->listed) {
        host_close_quietly(in);
        return 0;
    }
    // One byte more than listed is read, to tell a file that grew.
    std::uint64_t most = f->listed + 1;
    // Nothing of a file that is not kept is used: it is only hashed, here,
    // while the workers hash the private copies made before it.
    int p = f->keep ? host_private_file() : -1;
    bool write_failed = false;
    long long got = p >= 0 ? copy_into(in, p, most, *f, &write_failed) : -1;
    int result = 0;
    if (got >= 0) {
        f->size = static_cast<std::uint64_t>(got);
        if (f->size == f->listed) {
            result = hash_copy(p, f, hashing, mapped);
        } else {
            host_close_quietly(p);  // not the listed file: nothing of it is kept
            p = -1;
        }
    } else if (p < 0 || write_failed) {
        // No private copy: the file is only hashed, and one that is kept
        // is hashed again when it is used.
        host_close_quietly(p);
        p = -1;
        result = hash_here(in, most, f);
    } else {
        result = -1;
    }
    host_close_quietly(in);
    if (result != 0) {
        host_close_quietly(p);
        f->status = dos_errno;
        return -1;
    }
    f->private_fd = p;
    return 0;
}

// The oldest file being hashed, once its digest is taken: false when a
// signal stopped the wait (it stays then).
bool finish_oldest(std::deque<Hashing>* hashing, std::uint64_t* mapped) {
    Hashing& h = hashing->front();
    if (!hash_workers_wait(&h.job, tick_job, &h)) return false;
    DosCheckRead* f = h.file;
    if (h.job.ok) {
        f->sha256 = h.job.sha256;
        f->hashed = true;
    } else {
        f->status = DOS_ENOMEM;
    }
    host_calls.munmap(h.map, h.job.size);
    *mapped -= f->size;
    hashing->pop_front();
    return true;
}

// A file not kept, read a piece at a time into buffers of its own, each
// piece hashed by a worker in its turn, while this thread copies the kept
// files between two of its reads: no copy of it is made, and its hash is
// not left to the end.
struct Stream {
    DosCheckRead* file = nullptr;  // the file being read, null for none
    int fd = -1;
    std::uint64_t most = 0;  // one byte more than listed, to tell a file that grew
    bool reading = false;
    HashStream digest;
    std::unique_ptr<char[]> memory;  // kStreamPieces pieces
    HashJob pieces[kStreamPieces];
    int next = 0;  // the piece the next read fills
};

bool tick_stream(void* context) {
    const Stream* s = static_cast<const Stream*>(context);
    return tick(*s->file, s->file->size);
}

bool stream_idle(const Stream& s) {
    for (const HashJob& piece : s.pieces)
        if (!hash_workers_done(&piece)) return false;
    return true;
}

void stream_open(Stream* s, DosCheckRead* f) {
    s->file = f;
    s->reading = false;
    s->next = 0;
    for (HashJob& piece : s->pieces) piece.done = true;
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    struct stat st {};
    s->fd = dos_open_host(f->path.c_str(), rd, &st);
    if (s->fd < 0) {
        f->status = dos_errno;
        return;
    }
    f->size = static_cast<std::uint64_t>(st.st_size);
    if (f->size != f->listed) return;
    if (!hash_stream_begin(&s->digest)) {
        f->status = DOS_ENOMEM;
        return;
    }
    f->size = 0;
    s->most = f->listed + 1;
    s->reading = true;
}

// Reads pieces into the buffers that are free; `wait`: waits for one to
// free up, until the file is read. 0, or -1 with dos_errno 1 when a
// signal stopped it (a failed read is the file's status).
int stream_pump(Stream* s, bool wait) {
    DosCheckRead* f = s->file;
    while (s->reading) {
        HashJob& piece = s->pieces[s->next];
        if (!wait && !hash_workers_done(&piece)) return 0;
        if (!hash_workers_wait(&piece, tick_stream, s)) return dos_fail(DOS_EINVFNC);
        if (!tick(*f, f->size)) return dos_fail(DOS_EINVFNC);
        char* buffer = s->memory.get() + static_cast<std::size_t>(s->next) * kStreamPiece;
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(s->most - f->size, kStreamPiece));
        ssize_t n = host_calls.read(s->fd, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            dos_fail_host(errno);
            f->status = dos_errno;
        }
        if (n <= 0) {
            s->reading = false;
            break;
        }
        f->size += static_cast<std::uint64_t>(n);
        piece.data = buffer;
        piece.size = static_cast<std::size_t>(n);
        piece.stream = &s->digest;
        hash_workers_add(&piece);
        s->next = (s->next + 1) % kStreamPieces;
        if (f->size >= s->most) s->reading = false;
    }
    return 0;
}

// The file read to its end: its last pieces waited for, its digest taken.
// 0, or -1 with dos_errno 1 when a signal stopped the wait.
int stream_end(Stream* s) {
    for (HashJob& piece : s->pieces)
        if (!hash_workers_wait(&piece, tick_stream, s)) return dos_fail(DOS_EINVFNC);
    DosCheckRead* f = s->file;
    if (f->status == 0 && f->size == f->listed && s->digest.ok) {
        f->hashed = hash_stream_end(&s->digest, f->sha256.data());
        if (!f->hashed) f->status = DOS_ENOMEM;
    }
    hash_stream_drop(&s->digest);
    host_close_quietly(s->fd);
    s->fd = -1;
    s->file = nullptr;
    return 0;
}

// Moves the reading of the files not kept on: as far as the free buffers
// allow, or (`to_end`) to the end of the last. False when a signal
// stopped it.
bool stream_on(Stream* s, const std::vector<DosCheckRead*>& files, std::size_t* next, bool to_end) {
    for (;;) {
        if (s->file == nullptr) {
            if (*next == files.size()) return true;
            stream_open(s, files[(*next)++]);
        }
        if (stream_pump(s, to_end) != 0) return false;
        if (s->reading || (!to_end && !stream_idle(*s))) return true;
        if (stream_end(s) != 0) return false;
    }
}

}  // namespace

int dos_check_reads(std::vector<DosCheckRead>* files) {
    for (DosCheckRead& f : *files) f = DosCheckRead{f.path, f.listed, f.keep};
    if (!crypto_library_ready()) {
        for (DosCheckRead& f : *files) f.status = DOS_ENOMEM;
        return 0;
    }
    // The largest first: the longest hashes start soonest. A file not kept
    // is read between the copies of the kept ones.
    std::vector<DosCheckRead*> kept, not_kept;
    for (DosCheckRead& f : *files) (f.keep ? kept : not_kept).push_back(&f);
    auto larger = [](const DosCheckRead* a, const DosCheckRead* b) { return a->listed > b->listed; };
    std::stable_sort(kept.begin(), kept.end(), larger);
    std::stable_sort(not_kept.begin(), not_kept.end(), larger);
    Stream stream;
    if (!not_kept.empty()) stream.memory.reset(new (std::nothrow) char[kStreamPieces * kStreamPiece]);
    // Without the buffers each is read and hashed here, after the others.
    if (!stream.memory) kept.insert(kept.end(), not_kept.begin(), not_kept.end());
    if (!stream.memory) not_kept.clear();
    // The record of what the run wrote has its digests first: starting
    // the workers anew would give its pieces up.
    dos_written_settle();
    hash_workers_start(kWorkers);
    std::deque<Hashing> hashing;
    std::uint64_t mapped = 0;
    std::size_t streamed = 0;
    bool stopped = false;
    for (DosCheckRead* f : kept) {
        stopped = !stream_on(&stream, not_kept, &streamed, false);
        if (!stopped && read_one(f, &hashing, &mapped) != 0 && dos_errno == DOS_EINVFNC) stopped = true;
        // What is hashed is unmapped at once; beyond the oldest and a few
        // megabytes more, this thread waits.
        while (!stopped && !hashing.empty() &&
               (hash_workers_done(&hashing.front().job) ||
                (hashing.size() > 1 && mapped - hashing.front().job.size > kMappedMost)))
            stopped = !finish_oldest(&hashing, &mapped);
        if (stopped) break;
    }
    if (!stopped) stopped = !stream_on(&stream, not_kept, &streamed, true);
    while (!stopped && !hashing.empty()) stopped = !finish_oldest(&hashing, &mapped);
    // No worker reads a mapping once they are joined.
    hash_workers_stop();
    for (Hashing& h : hashing) host_calls.munmap(h.map, h.job.size);
    hash_stream_drop(&stream.digest);
    host_close_quietly(stream.fd);
    for (DosCheckRead& f : *files) {
        if (stopped) {
            f.status = DOS_EINVFNC;
            f.hashed = false;
        }
        if (f.private_fd >= 0 && (!f.keep || f.status != 0)) {
            host_close_quietly(f.private_fd);
            f.private_fd = -1;
        }
    }
    if (!stopped) return 0;
    return dos_fail(DOS_EINVFNC);
}

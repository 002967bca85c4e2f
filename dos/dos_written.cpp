// What the run wrote on its drives (dos.h, DosWritten): each file by its
// full DOS path, with its SHA-256 taken from the bytes as they went to the
// file, and each directory it made. The write routines report through the
// notes of dos_notes.cpp and the one write of dos_files.cpp; a file whose
// bytes did not all pass in order from its start (changed in place, moved
// here from outside what was seen) is read once when its digest is asked
// for; one copied from bytes whose digest is already known (a kit's
// checked private copy) takes that digest instead of hashing them again.
// The hashing itself is dos_written_digests.cpp's: a large file's digest
// may come after its close, and is waited for before the record is read
// or changes a path it names. What the record becomes (a receipt) is the
// floors' above.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>

#include "dos/dos_internal.h"
#include "dos/dos_written.h"
#include "dos/dos_written_digests.h"
#include "host/crypto_library.h"
#include "host/host_calls.h"

namespace {

// A file open for writing whose bytes are hashed while they pass.
struct Hashing {
    std::string path;
    WrittenDigest* digest = nullptr;
    bool in_order = false;  // every byte so far went in order from the start (digest is set)
    off_t hashed = 0;
    bool known = false;  // its first `hashed` bytes have the SHA-256 `sha256`, and no more came
    unsigned char sha256[32] = {};
};

struct Written {
    bool on = false;
    std::map<int, Hashing> open;
    std::map<std::string, DosWrittenFile> files;
    std::map<std::string, bool> dirs;  // made by the run (true), or removed by it (false)
} written;

void drop_digest(Hashing* h) {
    if (h->in_order) written_digest_drop(h->digest);
    h->digest = nullptr;
    h->in_order = false;
}

bool begin_digest(Hashing* h) {
    h->digest = written_digest_begin();
    h->in_order = h->digest != nullptr;
    return h->in_order;
}

// A digest that came after its file's close.
void give(const std::string& path, bool ok, const unsigned char* sha256) {
    auto it = written.files.find(path);
    if (it == written.files.end()) return;
    it->second.digest = ok;
    if (ok) std::memcpy(it->second.sha256, sha256, sizeof it->second.sha256);
}

// Every digest still being taken is in the record.
void settle() {
    if (written_digests_pending()) written_digests_settle(give);
}

// The entry of `path`, made on its first touch: `existed` says whether the
// name was there before the run first touched it.
DosWrittenFile& touch(const std::string& path, bool existed) {
    auto it = written.files.find(path);
    if (it != written.files.end()) return it->second;
    DosWrittenFile& f = written.files[path];
    f.existed = existed;
    return f;
}

bool below(const std::string& path, const std::string& dir) {
    return path.size() > dir.size() + 1 && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '\\';
}

// A directory renamed: whatever the record holds below it moves with it.
void move_tree(const std::string& from, const std::string& to) {
    std::map<std::string, DosWrittenFile> files;
    for (auto& [path, f] : written.files) {
        if (!below(path, from)) continue;
        files[to + path.substr(from.size())] = f;
        f.there = false;
    }
    for (auto& [path, f] : files) {
        DosWrittenFile& now = touch(path, false);
        bool existed = now.existed;
        now = f;
        now.existed = existed;
    }
    std::map<std::string, bool> dirs;
    for (auto it = written.dirs.begin(); it != written.dirs.end();) {
        if (below(it->first, from)) {
            dirs[to + it->first.substr(from.size())] = it->second;
            it = written.dirs.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [path, there] : dirs) written.dirs[path] = there;
    // The directory itself: gone from its old name, made under the new one.
    written.dirs[from] = false;
    written.dirs[to] = true;
}

// A file's content moves from `from` to `to` (a rename, or a replace of
// `to`, which `to_existed` says was there).
void move_file(const std::string& from, const std::string& to, bool to_existed, long long size) {
    DosWrittenFile moved{};
    auto it = written.files.find(from);
    if (it != written.files.end() && it->second.there) moved = it->second;
    else moved.size = size;  // a file the run did not write: its digest is read when asked
    touch(from, true).there = false;
    DosWrittenFile& target = touch(to, to_existed);
    bool existed = target.existed;
    target = moved;
    target.existed = existed;
    target.there = true;
}

}  // namespace

void dos_written_begin() {
    dos_written_end();
    written.on = true;
}

void dos_written_end() {
    for (auto& [fd, h] : written.open) drop_digest(&h);
    written_digests_settle(nullptr);
    written = Written{};
}

bool dos_written_on() { return written.on; }

const std::map<std::string, DosWrittenFile>& dos_written_files() {
    settle();
    return written.files;
}

void dos_written_settle() { settle(); }
const std::map<std::string, bool>& dos_written_dirs() { return written.dirs; }

void dos_written_opened(int fd, const std::string& path, bool existed, bool writes) {
    if (!written.on) return;
    // A digest of its bytes before is not to land over what comes now.
    if (written_digests_pending(path)) settle();
    touch(path, existed);
    Hashing& h = written.open[fd];
    drop_digest(&h);
    h = Hashing{};
    h.path = path;
    // Only a file that starts empty is hashed as it is written; one
    // changed in place is read at the end.
    if (writes) begin_digest(&h);
}

void dos_written_emptied(int fd) {
    auto it = written.open.find(fd);
    if (it == written.open.end()) return;
    Hashing& h = it->second;
    drop_digest(&h);
    h.hashed = 0;
    h.known = false;
    begin_digest(&h);
}

bool dos_written_known(int fd, off_t size, const unsigned char sha256[32]) {
    auto it = written.open.find(fd);
    if (it == written.open.end() || !it->second.in_order || it->second.hashed != 0) return false;
    Hashing& h = it->second;
    drop_digest(&h);
    h.known = true;
    h.hashed = size;
    std::memcpy(h.sha256, sha256, sizeof h.sha256);
    return true;
}

void dos_written_unhashed(int fd) {
    auto it = written.open.find(fd);
    if (it != written.open.end()) drop_digest(&it->second);
}

bool dos_written_hashing(int fd) {
    auto it = written.open.find(fd);
    return it != written.open.end() && it->second.in_order;
}

void dos_written_bytes(int fd, const char* data, std::size_t length) {
    auto it = written.open.find(fd);
    if (it == written.open.end() || length == 0) return;
    Hashing& h = it->second;
    h.known = false;  // more than the bytes whose digest was given
    if (!h.in_order) return;
    written_digest_add(h.digest, data, length);
    h.hashed += static_cast<off_t>(length);
}

void dos_written_moved(int fd, off_t to) {
    auto it = written.open.find(fd);
    if (it == written.open.end()) return;
    Hashing& h = it->second;
    if (to == h.hashed && (h.in_order || h.known)) return;
    drop_digest(&h);
    h.known = false;
}

void dos_written_closed(int fd, long long size) {
    auto it = written.open.find(fd);
    if (it == written.open.end()) return;
    Hashing h = it->second;
    written.open.erase(it);
    DosWrittenFile& f = touch(h.path, true);
    f.there = true;
    f.size = size;
    f.digest = false;
    if (h.known && size == h.hashed) {
        std::memcpy(f.sha256, h.sha256, sizeof f.sha256);
        f.digest = true;
    } else if (h.in_order && size == h.hashed) {
        bool ok = false;
        if (written_digest_end(h.digest, h.path, &ok, f.sha256)) f.digest = ok;
        // Those of the files before it are likely in by now.
        if (written_digests_pending()) written_digests_collect(give);
    } else {
        drop_digest(&h);
    }
}

void dos_written_change(DosNoteKind kind, const std::string& path, const std::string& to, bool to_existed,
                        long long size) {
    if (!written.on) return;
    // A path changes: what is still being hashed is given under its old one.
    settle();
    switch (kind) {
    case DOS_NOTE_FILE_MADE:
    case DOS_NOTE_FILE_REWRITTEN: break;  // at the close, dos_written_closed
    case DOS_NOTE_FILE_REMOVED: touch(path, true).there = false; break;
    case DOS_NOTE_DIR_MADE: written.dirs[path] = true; break;
    case DOS_NOTE_DIR_REMOVED: written.dirs[path] = false; break;
    case DOS_NOTE_RENAMED:
        if (size < 0) move_tree(path, to);
        else move_file(path, to, false, size);
        break;
    case DOS_NOTE_REPLACED: move_file(path, to, to_existed, size); break;
    }
}

int dos_file_sha256(const char* path, unsigned char out[32], long long* size) {
    DosOpenMode rd;
    dos_parse_mode("rb", &rd);
    int fd = dos_open_host(path, rd);
    if (fd < 0) return -1;
    Digest d;
    if (!digest_begin(&d, DigestKind::sha256)) {
        host_calls.close(fd);
        return dos_fail(DOS_ENOMEM);
    }
    static constexpr std::size_t kChunk = 256u << 10;
    std::string buffer(kChunk, '\0');
    long long total = 0;
    for (;;) {
        ssize_t n = host_calls.read(fd, buffer.data(), kChunk);
        if (n == 0) break;
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || !digest_add(&d, buffer.data(), static_cast<std::size_t>(n))) {
            int saved = errno;
            if (n < 0) digest_drop(&d);
            host_calls.close(fd);
            return dos_fail_host(n < 0 ? saved : EIO);
        }
        total += n;
    }
    host_calls.close(fd);
    if (!digest_end(&d, out)) return dos_fail(DOS_ENOMEM);
    *size = total;
    return 0;
}

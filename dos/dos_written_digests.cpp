// The slots of dos_written_digests.h: one is filled at a time, by one
// file's bytes; it is handed on when it is full, when another file writes,
// or at the file's close. A file that never filled one is hashed here (a
// worker's round trip would cost it more than the hash), one that did goes
// to the workers from then on, every later piece of it too, so that its
// pieces are hashed in order. A slot is filled again only once its worker
// is done with it. The workers are started on the first full slot; host
// programs are started only once they are joined (host_spawn).
#include "dos/dos_written_digests.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/crypto_library.h"
#include "host/hash_workers.h"

struct WrittenDigest {
    HashStream stream;        // taken here, or (on_workers) by the workers
    bool on_workers = false;
    HashJob* last = nullptr;  // its latest piece handed to them
};

namespace {

constexpr std::size_t kSlot = 64u << 10;
constexpr int kSlots = 4;
// One worker hashes far faster than the run unpacks; a file's pieces are
// hashed one after another anyway.
constexpr int kWorkers = 1;

struct Slot {
    HashJob job;
    bool busy = false;  // handed to the workers, perhaps not yet hashed
};

struct Pending {
    std::string path;
    WrittenDigest* digest;
};

struct Slots {
    std::unique_ptr<char[]> memory;  // kSlots slots, made at the first byte
    Slot slot[kSlots];
    int open = -1;  // the slot being filled
    std::size_t filled = 0;
    WrittenDigest* owner = nullptr;  // whose bytes it holds
    int next = 0;                    // the slot filled after it
    std::vector<Pending> pending;    // closed files whose pieces are still being hashed
} slots;

bool keep_waiting(void*) { return true; }

char* memory_of(int i) { return slots.memory.get() + static_cast<std::size_t>(i) * kSlot; }

void wait_for(HashJob* job) {
    if (job != nullptr) hash_workers_wait(job, keep_waiting, nullptr);
}

// The open slot's bytes are hashed, here or (its file's going there, or
// `to_workers`) by the workers; no slot is open then.
void hand_on(bool to_workers) {
    if (slots.open < 0) return;
    WrittenDigest* d = slots.owner;
    Slot& s = slots.slot[slots.open];
    if (slots.filled > 0 && d->stream.ok) {
        if (to_workers && !d->on_workers) {
            if (hash_workers_count() == 0) hash_workers_start(kWorkers);
            d->on_workers = true;
        }
        if (d->on_workers) {
            s.job.data = memory_of(slots.open);
            s.job.size = slots.filled;
            s.job.stream = &d->stream;
            hash_workers_add(&s.job);
            s.busy = true;
            d->last = &s.job;
        } else {
            d->stream.ok = digest_add(&d->stream.digest, memory_of(slots.open), slots.filled);
        }
    }
    slots.open = -1;
    slots.filled = 0;
    slots.owner = nullptr;
}

// Opens the next slot for `d`, once its worker is done with it. False
// without the memory.
bool open_slot(WrittenDigest* d) {
    if (!slots.memory) slots.memory.reset(new (std::nothrow) char[kSlots * kSlot]);
    if (!slots.memory) return false;
    Slot& s = slots.slot[slots.next];
    if (s.busy) wait_for(&s.job);
    s.busy = false;
    slots.open = slots.next;
    slots.next = (slots.next + 1) % kSlots;
    slots.owner = d;
    return true;
}

// Waits for the last piece of `d`; its result then, and `d` freed.
bool finish(WrittenDigest* d, unsigned char sha256[32]) {
    wait_for(d->last);
    bool ok = d->stream.ok && hash_stream_end(&d->stream, sha256);
    hash_stream_drop(&d->stream);
    delete d;
    return ok;
}

// The files whose last piece is hashed already are given.
void give_done(void (*give)(const std::string& path, bool ok, const unsigned char* sha256)) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < slots.pending.size(); ++i) {
        Pending& p = slots.pending[i];
        if (!hash_workers_done(p.digest->last)) {
            if (kept != i) slots.pending[kept] = std::move(p);
            ++kept;
            continue;
        }
        unsigned char sha256[32];
        bool ok = finish(p.digest, sha256);
        if (give != nullptr) give(p.path, ok, sha256);
    }
    slots.pending.resize(kept);
}

}  // namespace

WrittenDigest* written_digest_begin() {
    WrittenDigest* d = new (std::nothrow) WrittenDigest;
    if (d != nullptr && hash_stream_begin(&d->stream)) return d;
    delete d;
    return nullptr;
}

void written_digest_add(WrittenDigest* d, const char* data, std::size_t length) {
    if (slots.owner != d) hand_on(false);
    while (length > 0 && d->stream.ok) {
        if (slots.open < 0 && !open_slot(d)) {
            d->stream.ok = false;
            return;
        }
        std::size_t n = std::min(length, kSlot - slots.filled);
        std::memcpy(memory_of(slots.open) + slots.filled, data, n);
        slots.filled += n;
        data += n;
        length -= n;
        // A full slot: the file is large enough for the workers.
        if (slots.filled == kSlot) hand_on(true);
    }
}

bool written_digest_end(WrittenDigest* d, const std::string& path, bool* ok, unsigned char sha256[32]) {
    if (slots.owner == d) hand_on(false);
    if (!d->on_workers || !d->stream.ok) {
        *ok = finish(d, sha256);
        return true;
    }
    slots.pending.push_back({path, d});
    return false;
}

void written_digest_drop(WrittenDigest* d) {
    if (slots.owner == d) {
        slots.open = -1;
        slots.filled = 0;
        slots.owner = nullptr;
    }
    unsigned char unused[32];
    finish(d, unused);
}

bool written_digests_pending(const std::string& path) {
    if (path.empty()) return !slots.pending.empty();
    for (const Pending& p : slots.pending)
        if (p.path == path) return true;
    return false;
}

void written_digests_collect(void (*give)(const std::string& path, bool ok, const unsigned char* sha256)) {
    give_done(give);
}

void written_digests_settle(void (*give)(const std::string& path, bool ok, const unsigned char* sha256)) {
    for (Pending& p : slots.pending) wait_for(p.digest->last);
    give_done(give);
}

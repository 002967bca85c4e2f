// SHA-256 over memory on a few threads of their own, so that a diskette's
// files are hashed while the run's thread reads the next ones. The workers
// only compute: they make no host call and take no signal (every one is
// blocked in them), so the seam's calls, the signals and every decision
// stay on the run's one thread, in one order, and a job's result is the
// same whatever the timing. They live only between hash_workers_start and
// hash_workers_stop or hash_workers_finish, which join them: no program
// is started (forked) while they run, nor does the process end with them. The memory hashed and what the digests mean are the
// caller's (dos/dos_check_reads.cpp).
#pragma once

#include <array>
#include <cstddef>

#include "host/crypto_library.h"

// A digest taken over pieces of memory that come one after another (a
// file read a piece at a time): each piece given to hash_workers_add with
// the stream is hashed after the one added before it. begin, add pieces,
// wait for the last, then end (or drop, also once the workers are
// stopped).
struct HashStream {
    Digest digest;
    bool ok = false;
    unsigned added = 0;   // the pool's: pieces added, and hashed
    unsigned hashed = 0;
};
bool hash_stream_begin(HashStream* s);
// The digest of every piece, once each is done: false when one failed.
bool hash_stream_end(HashStream* s, unsigned char out[32]);
void hash_stream_drop(HashStream* s);

// One piece of memory to hash: on its own (sha256 gets its digest), or as
// the next piece of `stream`. The caller fills data, size and stream, and
// leaves the job where it is, the memory untouched, until
// hash_workers_wait said it is done or hash_workers_stop returned.
struct HashJob {
    const void* data = nullptr;
    std::size_t size = 0;
    HashStream* stream = nullptr;
    bool ok = false;  // hashed (false: the library failed, or it was stopped)
    std::array<unsigned char, 32> sha256{};
    bool done = false;  // the pool's
    unsigned piece = 0;
    HashJob* next = nullptr;
};

// Starts up to `count` workers, fewer where the machine has fewer cores to
// spare or a thread cannot be made; with none, hash_workers_add hashes each
// job at once on this thread. The crypto library must be ready
// (host/crypto_library.h). The number started.
int hash_workers_start(int count);

// Queues `job`.
void hash_workers_add(HashJob* job);

// True once `job` is done (its result may be read then).
bool hash_workers_done(const HashJob* job);

// Waits until `job` is done, calling `go_on` about every 50 ms meanwhile:
// when it says false, false (the job may still be under way: stop the
// workers before its memory goes). True once it is done.
bool hash_workers_wait(HashJob* job, bool (*go_on)(void* context), void* context);

// Every job still queued or under way ends as soon as it can, unfinished
// (ok false); then the workers are joined. Harmless without workers.
void hash_workers_stop();

// Every job queued is hashed to its end; then the workers are joined (a
// program is about to be started). Harmless without workers.
void hash_workers_finish();

// The workers running (0: none; a job added is hashed at once).
int hash_workers_count();

// SHA-256 over memory on a few threads of their own, so that a diskette's
// files are hashed while the run's thread reads the next ones. The workers
// only compute: they make no host call and take no signal (every one is
// blocked in them), so the seam's calls, the signals and every decision
// stay on the run's one thread, in one order, and a job's result is the
// same whatever the timing. They live only between hash_workers_start and
// hash_workers_stop, which joins them: no program is started (forked)
// while they run. The memory hashed and what the digests mean are the
// caller's (dos/dos_check_reads.cpp).
#pragma once

#include <array>
#include <cstddef>

// One piece of memory to hash. The caller fills data and size, and leaves
// the job where it is, the memory untouched, until hash_workers_wait said
// it is done or hash_workers_stop returned.
struct HashJob {
    const void* data = nullptr;
    std::size_t size = 0;
    bool ok = false;  // the digest was taken (false: the library failed, or it was stopped)
    std::array<unsigned char, 32> sha256{};
    bool done = false;  // the pool's
    HashJob* next = nullptr;
};

// Starts up to `count` workers, fewer where the machine has fewer cores to
// spare or a thread cannot be made; with none, hash_workers_add hashes each
// job at once on this thread. The crypto library must be ready
// (host/crypto_library.h). The number started.
int hash_workers_start(int count);

// Queues `job`.
void hash_workers_add(HashJob* job);

// Waits until `job` is done, calling `go_on` about every 50 ms meanwhile:
// when it says false, false (the job may still be under way: stop the
// workers before its memory goes). True once it is done.
bool hash_workers_wait(HashJob* job, bool (*go_on)(void* context), void* context);

// Every job still queued or under way ends as soon as it can, unfinished
// (ok false); then the workers are joined. Harmless without workers.
void hash_workers_stop();

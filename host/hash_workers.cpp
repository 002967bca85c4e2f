// The workers of hash_workers.h: a queue under one lock, each job hashed
// by whichever worker takes it (a stream's pieces each in its turn), a
// megabyte at a time so that a stop is seen soon.
#include "host/hash_workers.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "host/crypto_library.h"

namespace {

constexpr int kMostWorkers = 4;
// Hashed between two looks at whether the jobs are given up.
constexpr std::size_t kPiece = 1u << 20;
constexpr auto kLookIn = std::chrono::milliseconds(50);

std::mutex lock;
std::condition_variable work_came, job_done;
HashJob* first = nullptr;  // the queue, oldest first
HashJob* last = nullptr;
bool stopping = false;
std::atomic<bool> giving_up{false};
pthread_t workers[kMostWorkers];
int worker_count = 0;
int under_way = 0;  // jobs taken off the queue and not yet done
bool stop_at_exit = false;

// Hashes `size` bytes at `data` into `d`, in pieces, until the jobs are
// given up. False when the library failed (it freed `d` then) or they were.
bool add_pieces(Digest* d, const void* data, std::size_t size) {
    const unsigned char* at = static_cast<const unsigned char*>(data);
    while (size > 0) {
        if (giving_up.load(std::memory_order_relaxed)) return false;
        std::size_t n = std::min(size, kPiece);
        if (!digest_add(d, at, n)) return false;
        at += n;
        size -= n;
    }
    return true;
}

// A piece of a stream is hashed by whichever worker holds the stream's
// turn: only one at a time, in order.
void hash(HashJob* job) {
    if (job->stream != nullptr) {
        HashStream* s = job->stream;
        s->ok = s->ok && add_pieces(&s->digest, job->data, job->size);
        job->ok = s->ok;
        return;
    }
    Digest d;
    bool ok = digest_begin(&d, DigestKind::sha256) && add_pieces(&d, job->data, job->size);
    job->ok = ok && digest_end(&d, job->sha256.data());
    if (!job->ok) digest_drop(&d);
}

// The first queued job whose turn it is, taken off the queue; null for none.
HashJob* take() {
    HashJob* before = nullptr;
    for (HashJob* job = first; job != nullptr; before = job, job = job->next) {
        if (job->stream != nullptr && job->stream->hashed != job->piece) continue;
        (before != nullptr ? before->next : first) = job->next;
        if (last == job) last = before;
        return job;
    }
    return nullptr;
}

void* work(void*) {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        HashJob* job = nullptr;
        while ((job = take()) == nullptr && !stopping) work_came.wait(hold);
        if (job == nullptr) return nullptr;
        ++under_way;
        hold.unlock();
        hash(job);
        hold.lock();
        --under_way;
        if (job->stream != nullptr) ++job->stream->hashed;
        job->done = true;
        job_done.notify_all();
        // The next piece of its stream may be waiting for its turn.
        if (job->stream != nullptr) work_came.notify_all();
    }
}

}  // namespace

int hash_workers_start(int count) {
    hash_workers_stop();
    // The lock and the conditions outlive no worker at the process's end.
    if (!stop_at_exit) stop_at_exit = std::atexit(hash_workers_stop) == 0;
    unsigned cores = std::thread::hardware_concurrency();
    int spare = cores > 1 ? static_cast<int>(cores) - 1 : 0;
    count = std::clamp(count, 0, std::min(kMostWorkers, spare));
    // A thread starts with the signal mask of the one that makes it.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    while (worker_count < count && pthread_create(&workers[worker_count], nullptr, work, nullptr) == 0) ++worker_count;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return worker_count;
}

bool hash_stream_begin(HashStream* s) {
    *s = HashStream{};
    s->ok = digest_begin(&s->digest, DigestKind::sha256);
    return s->ok;
}

bool hash_stream_end(HashStream* s, unsigned char out[32]) {
    bool ok = s->ok && digest_end(&s->digest, out);
    hash_stream_drop(s);
    return ok;
}

void hash_stream_drop(HashStream* s) {
    digest_drop(&s->digest);
    s->ok = false;
}

void hash_workers_add(HashJob* job) {
    job->ok = false;
    job->done = false;
    job->next = nullptr;
    if (worker_count == 0) {
        hash(job);
        job->done = true;
        return;
    }
    std::lock_guard<std::mutex> hold(lock);
    if (job->stream != nullptr) job->piece = job->stream->added++;
    if (last != nullptr)
        last->next = job;
    else
        first = job;
    last = job;
    work_came.notify_one();
}

bool hash_workers_done(const HashJob* job) {
    std::lock_guard<std::mutex> hold(lock);
    return job->done;
}

bool hash_workers_wait(HashJob* job, bool (*go_on)(void* context), void* context) {
    std::unique_lock<std::mutex> hold(lock);
    auto look_in = std::chrono::steady_clock::now() + kLookIn;
    while (!job->done) {
        job_done.wait_until(hold, look_in);
        if (job->done || std::chrono::steady_clock::now() < look_in) continue;
        hold.unlock();
        bool on = go_on(context);
        hold.lock();
        if (!on) return false;
        look_in = std::chrono::steady_clock::now() + kLookIn;
    }
    return true;
}

void hash_workers_stop() {
    if (worker_count == 0) return;
    HashJob* given_up = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
        giving_up = true;
        given_up = first;
        first = last = nullptr;
        work_came.notify_all();
    }
    for (int i = 0; i < worker_count; ++i) pthread_join(workers[i], nullptr);
    worker_count = 0;
    stopping = false;
    giving_up = false;
    for (HashJob* job = given_up; job != nullptr; job = job->next) {
        job->done = true;
        if (job->stream != nullptr) job->stream->ok = false;  // a piece of it is missing
    }
}

void hash_workers_finish() {
    if (worker_count == 0) return;
    {
        std::unique_lock<std::mutex> hold(lock);
        while (first != nullptr || under_way > 0) job_done.wait(hold);
    }
    hash_workers_stop();
}

int hash_workers_count() { return worker_count; }

// The workers of hash_workers.h: a queue under one lock, each job hashed
// by whichever worker takes it, in pieces so that a stop is seen soon.
#include "host/hash_workers.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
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

void hash(HashJob* job) {
    Digest d;
    bool ok = digest_begin(&d, DigestKind::sha256);
    const unsigned char* at = static_cast<const unsigned char*>(job->data);
    std::size_t left = job->size;
    while (ok && left > 0) {
        if (giving_up.load(std::memory_order_relaxed)) {
            digest_drop(&d);
            ok = false;
            break;
        }
        std::size_t n = std::min(left, kPiece);
        ok = digest_add(&d, at, n);  // a failed add frees it
        at += n;
        left -= n;
    }
    job->ok = ok && digest_end(&d, job->sha256.data());
}

void* work(void*) {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
        while (first == nullptr && !stopping) work_came.wait(hold);
        if (first == nullptr) return nullptr;
        HashJob* job = first;
        first = job->next;
        if (first == nullptr) last = nullptr;
        hold.unlock();
        hash(job);
        hold.lock();
        job->done = true;
        job_done.notify_all();
    }
}

}  // namespace

int hash_workers_start(int count) {
    hash_workers_stop();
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
    if (last != nullptr)
        last->next = job;
    else
        first = job;
    last = job;
    work_came.notify_one();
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
    {
        std::lock_guard<std::mutex> hold(lock);
        stopping = true;
        giving_up = true;
        for (HashJob* job = first; job != nullptr; job = job->next) job->done = true;
        first = last = nullptr;
        work_came.notify_all();
    }
    for (int i = 0; i < worker_count; ++i) pthread_join(workers[i], nullptr);
    worker_count = 0;
    stopping = false;
    giving_up = false;
}

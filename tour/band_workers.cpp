#include "tour/band_workers.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace {

// A worker done with a job spins this many times for the next before it sleeps: the overlay
// and the frame's conversion follow each other closely.
constexpr int32_t spins_before_sleep = 20000;

struct band_pool {
    std::vector<std::thread> threads;
    int32_t count = 1; // the threads, the caller's included
    std::atomic<band_job> job{nullptr};
    std::atomic<void*> context{nullptr};
    std::atomic<uint32_t> generation{0}; // jobs given so far (and one more for the end)
    // The job's generation (high 32 bits), its bands (16 bits) and the next band to take (low 16
    // bits) in one word: a worker that wakes late for a job already done takes nothing, neither
    // of it nor of the next one, and the job and context are read only with a band taken (the
    // job cannot end, nor the next begin, while one of its bands is being drawn).
    std::atomic<uint64_t> claims{0};
    std::atomic<int32_t> done{0}; // bands of this job drawn
    std::atomic<bool> ending{false};
};

// Made once and never destroyed, so that a process that exits without band_workers_end (exit()
// after a failure) ends with its status instead of destroying what its threads wait on.
band_pool& pool = *new band_pool;

// Waits for the generation to move on from `seen`: spinning a while, then asleep on the word
// itself (woken all at once).
uint32_t wait_for_next(uint32_t seen) {
    uint32_t now = pool.generation.load(std::memory_order_acquire);
    for (int32_t spins = 0; now == seen && spins < spins_before_sleep; ++spins)
        now = pool.generation.load(std::memory_order_acquire);
    while (now == seen) {
        pool.generation.wait(seen, std::memory_order_acquire);
        now = pool.generation.load(std::memory_order_acquire);
    }
    return now;
}

// Draws bands of job `generation` while there are any left to take.
void take_bands(uint32_t generation) {
    uint64_t c = pool.claims.load(std::memory_order_acquire);
    for (;;) {
        const int32_t bands = static_cast<int32_t>(c >> 16 & 0xFFFFu);
        const int32_t band = static_cast<int32_t>(c & 0xFFFFu);
        if (static_cast<uint32_t>(c >> 32) != generation || band >= bands) return;
        if (!pool.claims.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel,
                                               std::memory_order_acquire))
            continue;
        pool.job.load(std::memory_order_acquire)(pool.context.load(std::memory_order_acquire), band,
                                                 bands);
        pool.done.fetch_add(1, std::memory_order_acq_rel);
        c = pool.claims.load(std::memory_order_acquire);
    }
}

void band_thread(uint32_t seen) {
    for (;;) {
        seen = wait_for_next(seen);
        if (pool.ending.load(std::memory_order_acquire)) return;
        take_bands(seen);
    }
}

// Moves the generation on and wakes the sleeping threads; returns the new generation.
uint32_t wake_threads() {
    const uint32_t next = pool.generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    pool.generation.notify_all();
    return next;
}

} // namespace

int band_workers_begin(int32_t threads) {
    band_workers_end();
    const int32_t wanted = threads < 1 ? 1 : (threads > 64 ? 64 : threads);
    try {
        pool.threads.reserve(static_cast<size_t>(wanted - 1));
        // Each thread waits for the jobs given after it started.
        for (int32_t b = 1; b < wanted; ++b)
            pool.threads.emplace_back(band_thread, pool.generation.load(std::memory_order_acquire));
    } catch (const std::exception&) {
        band_workers_end();
        return 1;
    }
    pool.count = wanted;
    return 0;
}

int32_t band_workers_threads() {
    return pool.count;
}

void band_workers_run(band_job job, void* context, int32_t bands) {
    if (bands < 1) return;
    bands = bands > 0xFFFF ? 0xFFFF : bands;
    if (pool.threads.empty()) {
        for (int32_t b = 0; b < bands; ++b) job(context, b, bands);
        return;
    }
    // The previous job is done (every band drawn), so no thread still reads what is set here.
    pool.job.store(job, std::memory_order_release);
    pool.context.store(context, std::memory_order_release);
    pool.done.store(0, std::memory_order_release);
    const uint32_t next = pool.generation.load(std::memory_order_acquire) + 1;
    pool.claims.store(uint64_t{next} << 32 | static_cast<uint64_t>(bands) << 16,
                      std::memory_order_release);
    wake_threads();
    take_bands(next);
    while (pool.done.load(std::memory_order_acquire) < bands) std::this_thread::yield();
}

void band_workers_end() {
    pool.ending.store(true, std::memory_order_release);
    wake_threads();
    for (std::thread& t : pool.threads) t.join();
    pool.threads.clear();
    pool.ending.store(false, std::memory_order_release);
    pool.count = 1;
}

#include "tour/band_workers.h"

#include <atomic>
#include <exception>
#include <thread>
#include <vector>

namespace {

// A worker done with a job spins this many times for the next before it sleeps: the overlay
// and the frame's conversion follow each other closely, and a sleeping thread takes far longer
// to wake than the overlay takes to draw.
constexpr int32_t spins_before_sleep = 20000;

struct band_pool {
    std::vector<std::thread> threads;
    band_job job = nullptr;
    void* context = nullptr;
    int32_t bands = 1;
    std::atomic<uint32_t> generation{0}; // jobs given so far (and one more for the end)
    std::atomic<int32_t> pending{0};     // bands of this job not yet drawn by the threads
    std::atomic<bool> ending{false};
};

// Made once and never destroyed, so that a process that exits without band_workers_end (exit()
// after a failure) ends with its status instead of destroying a lock its threads wait on.
band_pool& pool = *new band_pool;

// Waits for the generation to move on from `seen`: spinning a while, then asleep on the word
// itself (woken all at once, no lock to take in turn).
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

void band_thread(int32_t band, uint32_t seen) {
    for (;;) {
        seen = wait_for_next(seen);
        if (pool.ending.load(std::memory_order_acquire)) return;
        pool.job(pool.context, band, pool.bands);
        pool.pending.fetch_sub(1, std::memory_order_acq_rel);
    }
}

// Moves the generation on and wakes the sleeping threads.
void wake_threads() {
    pool.generation.fetch_add(1, std::memory_order_acq_rel);
    pool.generation.notify_all();
}

} // namespace

int band_workers_begin(int32_t threads) {
    band_workers_end();
    pool.bands = 1;
    const int32_t wanted = threads < 1 ? 1 : (threads > 64 ? 64 : threads);
    try {
        pool.threads.reserve(static_cast<size_t>(wanted - 1));
        // Each thread waits for the jobs given after it started.
        for (int32_t b = 1; b < wanted; ++b)
            pool.threads.emplace_back(band_thread, b,
                                      pool.generation.load(std::memory_order_acquire));
    } catch (const std::exception&) {
        band_workers_end();
        return 1;
    }
    pool.bands = wanted;
    return 0;
}

void band_workers_run(band_job job, void* context) {
    const int32_t bands = pool.bands;
    if (bands > 1) {
        pool.job = job;
        pool.context = context;
        pool.pending.store(bands - 1, std::memory_order_release);
        wake_threads();
    }
    job(context, 0, bands);
    if (bands > 1)
        while (pool.pending.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void band_workers_end() {
    pool.ending.store(true, std::memory_order_release);
    wake_threads();
    for (std::thread& t : pool.threads) t.join();
    pool.threads.clear();
    pool.ending.store(false, std::memory_order_release);
    pool.bands = 1;
}

#include "tour/band_workers.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct band_pool {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable start, done;
    band_job job = nullptr;
    void* context = nullptr;
    int32_t bands = 1;
    int64_t generation = 0; // jobs given so far
    int32_t pending = 0;    // bands of this job not yet drawn by the threads
    bool ending = false;
};

// Made once and never destroyed, so that a process that exits without band_workers_end (exit()
// after a failure) ends with its status instead of destroying a lock its threads wait on.
band_pool& pool = *new band_pool;

void band_thread(int32_t band, int64_t seen) {
    for (;;) {
        band_job job;
        void* context;
        int32_t bands;
        {
            std::unique_lock<std::mutex> hold(pool.lock);
            pool.start.wait(hold, [&] { return pool.ending || pool.generation != seen; });
            if (pool.ending) return;
            seen = pool.generation;
            job = pool.job;
            context = pool.context;
            bands = pool.bands;
        }
        job(context, band, bands);
        std::lock_guard<std::mutex> hold(pool.lock);
        if (--pool.pending == 0) pool.done.notify_one();
    }
}

} // namespace

int band_workers_begin(int32_t threads) {
    band_workers_end();
    pool.ending = false;
    pool.bands = 1;
    const int32_t wanted = threads < 1 ? 1 : (threads > 64 ? 64 : threads);
    try {
        pool.threads.reserve(static_cast<size_t>(wanted - 1));
        // Each thread waits for the jobs given after it started.
        for (int32_t b = 1; b < wanted; ++b)
            pool.threads.emplace_back(band_thread, b, pool.generation);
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
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.job = job;
        pool.context = context;
        pool.pending = bands - 1;
        ++pool.generation;
        pool.start.notify_all();
    }
    job(context, 0, bands);
    if (bands > 1) {
        std::unique_lock<std::mutex> hold(pool.lock);
        pool.done.wait(hold, [] { return pool.pending == 0; });
    }
}

void band_workers_end() {
    {
        std::lock_guard<std::mutex> hold(pool.lock);
        pool.ending = true;
        pool.start.notify_all();
    }
    for (std::thread& t : pool.threads) t.join();
    pool.threads.clear();
    pool.ending = false;
    pool.bands = 1;
}

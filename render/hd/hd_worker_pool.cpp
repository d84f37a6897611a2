// The HD renderer's worker pool (hd_worker_pool.h). The threads, the lock and the condition are
// taken once and never destroyed: a process that exits while the workers sleep (a machine ending
// the run with exit(), a fuzzer that never calls hd_end) must not destroy a condition they wait
// on, nor a joinable thread, which would hang or abort the exit.
#include "render/hd/hd_worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace {

constexpr int32_t max_workers = hd_max_threads - 1;
constexpr int32_t spins_before_sleep = 20000;

// The pool: its workers, what they are told and how the stripes are handed out.
struct worker_pool {
    std::thread* const threads = new std::thread[max_workers];
    hd_scratch* scratch[max_workers] = {}; // taken at the start, returned at the stop
    int32_t count = 0;
    std::atomic<uint32_t> generation{0}; // one more for every frame, and for the stop
    std::mutex& sleep_lock = *new std::mutex;
    std::condition_variable& wake = *new std::condition_variable;
    std::atomic<bool> stopping{false};
    // The frame being drawn, set before its generation is published.
    std::atomic<const hd_frame_plan*> plan{nullptr};
    // The frame's stripe count (high 16 bits) and the next stripe to hand out (low 16 bits) in
    // one word: a worker still asking after its frame ended reads that frame's count with its
    // stripe number, never the next frame's.
    std::atomic<uint32_t> stripe_claims{0};
    std::atomic<int32_t> stripes_done{0};
};
worker_pool pool;

// Claims past the count (one per thread and frame) stay far below 2^16.
static_assert(hd_max_stripes + hd_max_threads < 0x8000);

// Draws stripes of the frame until none is left to claim.
void draw_stripes(const hd_frame_plan& plan, hd_scratch* scratch) {
    for (;;) {
        const uint32_t claim = pool.stripe_claims.fetch_add(1, std::memory_order_acq_rel);
        const int32_t s = static_cast<int32_t>(claim & 0xFFFFu);
        if (s >= static_cast<int32_t>(claim >> 16)) return;
        hd_draw_stripe(plan, s, scratch);
        pool.stripes_done.fetch_add(1, std::memory_order_acq_rel);
    }
}

// How a worker waits for the generation to move on from `seen`: spinning a while (a frame
// follows the last one soon while flying), then asleep on the condition. Returns the new one.
uint32_t wait_for_next(uint32_t seen) {
    uint32_t now = pool.generation.load(std::memory_order_acquire);
    for (int32_t spins = 0; now == seen && spins < spins_before_sleep; ++spins) {
        now = pool.generation.load(std::memory_order_acquire);
    }
    if (now == seen) {
        std::unique_lock<std::mutex> lock(pool.sleep_lock);
        pool.wake.wait(lock,
                       [&] { return pool.generation.load(std::memory_order_acquire) != seen; });
        now = pool.generation.load(std::memory_order_acquire);
    }
    return now;
}

// What a worker does: waits for a frame (or the stop) and draws its share of the stripes.
// `seen`: the generation when the worker was started (it may start running only after the
// frames, or the stop, that followed).
void worker_main(hd_scratch* scratch, uint32_t seen) {
    for (;;) {
        seen = wait_for_next(seen);
        if (pool.stopping.load(std::memory_order_acquire)) return;
        draw_stripes(*pool.plan.load(std::memory_order_acquire), scratch);
    }
}

// Tells every worker that the generation moved on: the sleeping ones are woken (taking the lock
// first means no worker is between its test and its sleep).
void wake_workers() {
    pool.generation.fetch_add(1, std::memory_order_acq_rel);
    { const std::lock_guard<std::mutex> lock(pool.sleep_lock); }
    pool.wake.notify_all();
}

// One more worker, its signals blocked from its first instruction on (a new thread takes the
// mask of the thread that creates it), so that a signal sent to the process is always taken by
// a thread of the program's own; false where the system gives no thread or no memory for it.
bool start_worker(int32_t i) {
    hd_scratch* scratch = new (std::nothrow) hd_scratch;
    if (scratch == nullptr) return false;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        pool.threads[i] =
            std::thread(worker_main, scratch, pool.generation.load(std::memory_order_acquire));
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!started) {
        delete scratch;
        return false;
    }
    pool.scratch[i] = scratch;
    return true;
}

} // namespace

int32_t hd_pool_start(int32_t workers) {
    const int32_t wanted = workers < 0 ? 0 : (workers > max_workers ? max_workers : workers);
    while (pool.count < wanted && start_worker(pool.count)) ++pool.count;
    return pool.count;
}

void hd_pool_draw(const hd_frame_plan& plan, hd_scratch* caller) {
    pool.plan.store(&plan, std::memory_order_release);
    pool.stripes_done.store(0, std::memory_order_release);
    pool.stripe_claims.store(static_cast<uint32_t>(plan.stripe_count) << 16,
                             std::memory_order_release);
    if (pool.count > 0) wake_workers();
    draw_stripes(plan, caller);
    while (pool.stripes_done.load(std::memory_order_acquire) < plan.stripe_count) {
        std::this_thread::yield();
    }
}

void hd_pool_stop() {
    pool.stopping.store(true, std::memory_order_release);
    wake_workers();
    for (int32_t i = 0; i < pool.count; ++i) pool.threads[i].join();
    pool.count = 0;
    for (hd_scratch*& scratch : pool.scratch) {
        delete scratch;
        scratch = nullptr;
    }
    pool.stopping.store(false, std::memory_order_release);
}

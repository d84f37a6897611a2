#pragma once
// The overlay's threads: a job drawn in horizontal bands of the frame at once. The threads are
// started once and wait between jobs; the caller's thread and the workers take the bands one by
// one as each is free (a worker slow to wake leaves its share to the others); a job allocates
// nothing. Each pixel belongs to one band, so the picture is the same whoever draws which band
// and whatever the number of threads.
#include <cstdint>

// A job: draw band `band` of `bands` with the job's `context`.
using band_job = void (*)(void* context, int32_t band, int32_t bands);

// Starts `threads` - 1 waiting threads (at most 63). Returns 0, or 1 when they cannot be
// started (then every job runs on the caller's thread).
int band_workers_begin(int32_t threads);

// The threads that draw a job, the caller's included (1 when none were started).
int32_t band_workers_threads();

// Runs the job on each of `bands` bands (1 to 65535) and returns when all are drawn.
void band_workers_run(band_job job, void* context, int32_t bands);

// Ends the threads.
void band_workers_end();

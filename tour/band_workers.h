#pragma once
// The overlay's threads: a job drawn in horizontal bands of the frame at once, one band a
// thread, the caller's thread drawing the first. The threads are started once and wait between
// jobs; a job allocates nothing. Each pixel belongs to one band, so the picture is the same
// whatever the number of bands.
#include <cstdint>

// A job: draw band `band` of `bands` with the job's `context`.
using band_job = void (*)(void* context, int32_t band, int32_t bands);

// Starts `threads` - 1 waiting threads (at most 63). Returns 0, or 1 when they cannot be
// started (then every job runs as one band on the caller's thread).
int band_workers_begin(int32_t threads);

// Runs the job on every band and returns when all are drawn.
void band_workers_run(band_job job, void* context);

// Ends the threads.
void band_workers_end();

#pragma once
// A picture's rows made by several threads, a band ahead of the one being written: while the
// writer takes band k's rows in order, the threads make band k + 1's, each thread a run of
// whole rows. A row is made by one call of `make_row`, which depends on its row alone, so the
// bytes are the same for any number of threads; `make_row` is called from several threads at
// once, for different rows, and must change nothing shared.
//
// One thread makes every row itself, as it is asked for; so do more when a band's memory cannot
// be had (fewer threads are tried first) or a thread cannot start (the writer makes that
// thread's rows before it goes on).
#include <cstddef>
#include <cstdint>
#include <thread>

inline constexpr int32_t row_bands_max_threads = 8;
// The rows each thread makes of a band.
inline constexpr int32_t row_bands_rows_per_thread = 16;

struct row_bands {
    void (*make_row)(const void* context, int32_t y, uint8_t* out);
    const void* context;
    size_t row_bytes;
    int32_t rows;
    int32_t threads;   // 1..row_bands_max_threads
    int32_t band_rows; // threads x row_bands_rows_per_thread, or 1 with one thread
    int32_t ahead;     // the first row of the band being made ahead, -1 when none
    uint8_t* bands[2]; // band k in bands[k % 2], band_rows x row_bytes each
    std::thread workers[row_bands_max_threads];
};

// Readies `b` to make `rows` rows of `row_bytes` bytes with `threads` threads (clamped to
// 1..row_bands_max_threads). Returns 0, or ENOMEM when not even one thread's rows fit.
int row_bands_open(row_bands* b, void (*make_row)(const void*, int32_t, uint8_t*),
                   const void* context, size_t row_bytes, int32_t rows, int32_t threads);

// Row `y`: asked for in order, 0, 1, 2 ... rows - 1. The bytes stay until the next band's
// first row is asked for.
const uint8_t* row_bands_row(row_bands* b, int32_t y);

// Waits for the threads still making a band and frees the bands; `b` may be closed again.
void row_bands_close(row_bands* b);

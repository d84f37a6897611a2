// Rows made a band ahead by several threads, each thread a run of whole rows.
#include "row_bands.h"

#include <cerrno>
#include <new>

namespace {

void make_rows(const row_bands* b, int32_t first, int32_t last, uint8_t* out) {
    for (int32_t y = first; y < last; ++y) {
        b->make_row(b->context, y, out + static_cast<size_t>(y - first) * b->row_bytes);
    }
}

// Starts the threads on the band from row `first` into `out`; a thread that cannot start has
// its rows made here and now.
void start_band(row_bands* b, int32_t first, uint8_t* out) {
    const int32_t count = b->rows - first < b->band_rows ? b->rows - first : b->band_rows;
    for (int32_t t = 0; t < b->threads; ++t) {
        const int32_t from = first + static_cast<int32_t>(int64_t{count} * t / b->threads);
        const int32_t to = first + static_cast<int32_t>(int64_t{count} * (t + 1) / b->threads);
        if (from == to) continue;
        uint8_t* at = out + static_cast<size_t>(from - first) * b->row_bytes;
        try {
            b->workers[t] = std::thread(make_rows, b, from, to, at);
        } catch (...) {
            make_rows(b, from, to, at);
        }
    }
}

void finish_band(row_bands* b) {
    for (std::thread& w : b->workers) {
        if (w.joinable()) w.join();
    }
}

} // namespace

int row_bands_open(row_bands* b, void (*make_row)(const void*, int32_t, uint8_t*),
                   const void* context, size_t row_bytes, int32_t rows, int32_t threads) {
    b->make_row = make_row;
    b->context = context;
    b->row_bytes = row_bytes;
    b->rows = rows;
    b->ahead = -1;
    b->bands[0] = b->bands[1] = nullptr;
    threads = threads < 1 ? 1 : (threads > row_bands_max_threads ? row_bands_max_threads : threads);
    for (;; threads /= 2) {
        int32_t band_rows = threads > 1 ? threads * row_bands_rows_per_thread : 1;
        if (rows >= 1 && band_rows > rows) band_rows = rows;
        const size_t bytes = static_cast<size_t>(band_rows) * row_bytes;
        b->bands[0] = new (std::nothrow) uint8_t[bytes];
        b->bands[1] = threads > 1 ? new (std::nothrow) uint8_t[bytes] : nullptr;
        if (b->bands[0] != nullptr && (threads == 1 || b->bands[1] != nullptr)) {
            b->threads = threads;
            b->band_rows = band_rows;
            return 0;
        }
        delete[] b->bands[0];
        delete[] b->bands[1];
        b->bands[0] = b->bands[1] = nullptr;
        if (threads == 1) return ENOMEM;
    }
}

const uint8_t* row_bands_row(row_bands* b, int32_t y) {
    if (b->threads == 1) { // the writer's own rows, one at a time
        b->make_row(b->context, y, b->bands[0]);
        return b->bands[0];
    }
    uint8_t* band = b->bands[(y / b->band_rows) % 2];
    if (y % b->band_rows == 0) {
        if (b->ahead == y) {
            finish_band(b);
        } else { // the first band: nothing was made ahead
            start_band(b, y, band);
            finish_band(b);
        }
        // The other band's rows were all written: it takes the next band.
        const int32_t next = y + b->band_rows;
        b->ahead = -1;
        if (next < b->rows) {
            start_band(b, next, b->bands[(next / b->band_rows) % 2]);
            b->ahead = next;
        }
    }
    return band + static_cast<size_t>(y % b->band_rows) * b->row_bytes;
}

void row_bands_close(row_bands* b) {
    finish_band(b);
    b->ahead = -1;
    delete[] b->bands[0];
    delete[] b->bands[1];
    b->bands[0] = b->bands[1] = nullptr;
}

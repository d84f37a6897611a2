#pragma once
// Where a group's 16 columns read the true-colour sky's strips (hd_true_sky, hd_geometry.h): a
// vector kernel reads each picture row of the one to three neighbouring strips that hold every
// column's pair of pixels whole (a strip's row is 16 pixels, one 64-byte line) and picks the
// columns' pixels from them; columns farther apart (a narrow frame, or a pair round the turn's
// end) are gathered one by one.
#include <cstdint>

#include "render/hd/hd_geometry.h"
#include "render/hd/hd_kernel_records.h"

struct hd_true_sky_window {
    bool near;      // every column's pair lies in strips first..first + strips - 1
    int32_t first;  // the strip of the least column
    int32_t strips; // 1 to 3 where near
};

inline hd_true_sky_window hd_true_sky_window_of(const hd_sky_job* job) {
    int32_t least = job->left[0], most = job->left[0];
    for (int32_t c = 0; c < hd_lanes; ++c) {
        const int32_t l = job->left[c], r = job->right[c];
        least = l < least ? l : least;
        least = r < least ? r : least;
        most = l > most ? l : most;
        most = r > most ? r : most;
    }
    const int32_t first = least / hd_true_sky_strip;
    const int32_t strips = most / hd_true_sky_strip - first + 1;
    return {strips <= 3, first, strips};
}

// Where pixel (x, 0) of the strips lies (pixel (x, y) is y x hd_true_sky_strip after it).
inline int64_t hd_true_sky_column_at(const hd_sky_job* job, int32_t x) {
    return hd_true_sky_at(hd_true_sky{job->true_colours, job->sky_width, job->sky_height}, x, 0);
}

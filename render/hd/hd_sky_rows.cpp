// The HD frame's sky rows in plain C++: the rows a group's columns share (hd_sky_scalar, the
// plain kernel of the sky slot, and hd_true_sky_scalar, of the true-colour sky's), mixed once per
// picture row and column along x, then per frame row between two picture rows in 16-bit lanes; and
// a column's sky on its own.
#include "render/hd/hd_sky_rows.h"

#include <cstring>

#include "render/hd/hd_level_kernels.h"

namespace {

int64_t clamp_row(int64_t r, int32_t rows) {
    return r < 0 ? 0 : (r >= rows ? rows - 1 : r);
}

// The split plane's row `upper` and the one below it mixed with weight w for the 16 columns:
// the same per component as hd_lerp (each result stays below 2^16), in 16-bit lanes.
void mix_sky_row(const uint16_t* split, int64_t plane_size, int64_t upper, uint32_t w,
                 uint32_t* out) {
    const uint16_t up = static_cast<uint16_t>(256 - w), down = static_cast<uint16_t>(w);
    uint16_t component[3][hd_lanes];
    for (int32_t p = 0; p < 3; ++p) {
        const uint16_t* a = split + p * plane_size + upper * hd_lanes;
        const uint16_t* b = a + hd_lanes;
        for (int32_t c = 0; c < hd_lanes; ++c) {
            component[p][c] =
                static_cast<uint16_t>(static_cast<uint16_t>(a[c] * up + b[c] * down + 128) >> 8);
        }
    }
    for (int32_t c = 0; c < hd_lanes; ++c) {
        out[c] = uint32_t{component[0][c]} << 16 | uint32_t{component[1][c]} << 8 | component[2][c];
    }
}

// The picture's rows first_row..last_row mixed along x into the split plane, each row's 16
// colours from `mixed_at(row, c)` (columns past the group's count black), then each frame row's
// sky from the plane.
template <typename mixed_fn> void draw_rows(const hd_sky_job* job, mixed_fn mixed_at) {
    const int32_t n = job->count;
    const int64_t plane_rows = job->last_row - job->first_row + 1;
    const int64_t plane_size = plane_rows * hd_lanes;
    uint16_t* const split = job->split_plane;
    for (int64_t r = job->first_row; r <= job->last_row; ++r) {
        const int64_t row = clamp_row(r, job->sky_height);
        const int64_t i = (r - job->first_row) * hd_lanes;
        for (int32_t c = 0; c < hd_lanes; ++c) {
            const uint32_t mixed = c < n ? mixed_at(row, c) : 0;
            split[i + c] = static_cast<uint16_t>(mixed >> 16);
            split[plane_size + i + c] = static_cast<uint16_t>(mixed >> 8 & 255);
            split[2 * plane_size + i + c] = static_cast<uint16_t>(mixed & 255);
        }
    }
    uint32_t mixed[hd_lanes];
    for (int32_t y = 0; y < job->least; ++y) {
        const int64_t t = job->base + job->sky_rows[y];
        mix_sky_row(split, plane_size, (t >> 16) - job->first_row,
                    static_cast<uint32_t>(t >> 8 & 255), mixed);
        uint32_t* row = job->frame + int64_t{y} * job->pitch;
        if (n == hd_lanes) {
            std::memcpy(row, mixed, sizeof mixed); // one fixed-size copy, no string move
        } else {
            std::memcpy(row, mixed, sizeof(uint32_t) * n);
        }
    }
    int32_t covered[hd_lanes];
    for (int32_t c = 0; c < hd_lanes; ++c) covered[c] = job->covered[c];
    uint32_t* const columns = job->columns;
    const int32_t stride = job->stride;
    for (int32_t y = job->least; y < job->most; ++y) {
        const int64_t t = job->base + job->sky_rows[y];
        mix_sky_row(split, plane_size, (t >> 16) - job->first_row,
                    static_cast<uint32_t>(t >> 8 & 255), mixed);
        for (int32_t c = 0; c < n; ++c) {
            if (y < covered[c]) columns[c * stride + y] = mixed[c];
        }
    }
}

} // namespace

void hd_sky_scalar(const hd_sky_job* job) {
    const uint32_t* const rgb = job->rgb;
    draw_rows(job, [job, rgb](int64_t r, int32_t c) {
        const uint8_t* row = job->sky + r * job->sky_width;
        return hd_lerp(rgb[row[job->left[c]]], rgb[row[job->right[c]]],
                       static_cast<uint32_t>(job->weight[c]));
    });
}

void hd_true_sky_scalar(const hd_sky_job* job) {
    // Each column's pixels of row 0 in the strips (hd_true_sky, hd_geometry.h); row r's lie r
    // strip widths on.
    const hd_true_sky s{job->true_colours, job->sky_width, job->sky_height};
    int64_t left_at[hd_lanes], right_at[hd_lanes];
    for (int32_t c = 0; c < hd_lanes; ++c) {
        left_at[c] = hd_true_sky_at(s, job->left[c], 0);
        right_at[c] = hd_true_sky_at(s, job->right[c], 0);
    }
    draw_rows(job, [&](int64_t r, int32_t c) {
        const uint32_t* row = s.pixels + r * hd_true_sky_strip;
        return hd_lerp(row[left_at[c]], row[right_at[c]], static_cast<uint32_t>(job->weight[c]));
    });
}

void hd_column_sky(const uint32_t* rgb, hd_sky_columns columns, const int64_t* sky_rows,
                   int64_t bank, int32_t rows, uint32_t* out) {
    for (int32_t y = 0; y < rows; ++y) out[y] = hd_sky_colour(rgb, columns, sky_rows[y] - bank);
}

void hd_column_true_sky(const hd_true_sky& true_sky, hd_sky_columns columns,
                        const int64_t* sky_rows, int64_t bank, int32_t rows, uint32_t* out) {
    for (int32_t y = 0; y < rows; ++y) {
        out[y] = hd_true_sky_colour(true_sky, columns, sky_rows[y] - bank);
    }
}

void hd_true_sky_place(hd_sky_job* job) {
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
    job->first_strip = first;
    job->strips = strips <= 3 ? strips : 0;
}

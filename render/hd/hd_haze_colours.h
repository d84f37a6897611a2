#pragma once
// The haze's colour: the sky picture (or the true-colour sky, render/hd/hd_true_sky.h) softened,
// each of its places the mean of a wide box of the picture about it, so that the far land fades
// into the air's colour about the horizon rather than into the one pixel of a cloud that happens
// to sit on the horizon's row (neighbouring columns through and beside a cloud's edge would take
// very different colours: vertical stripes in the far land). A uniform sky stays exactly itself.
//
// The softened sky is a small grid of nodes: the picture cut into `columns` x `rows` cells (cell
// i of a side of n pixels spans pixels i x n / columns .. (i + 1) x n / columns - 1), each node
// the mean colour (each component rounded) of the 7 x 5 cells about its cell, round the
// picture's width (the sky repeats round the turn) and clipped at its top and bottom. A place
// between nodes mixes the four about it (hd_mix), as the sky picture's pixels are mixed.
#include <cstdint>

#include "render/hd/hd_camera.h"
#include "render/hd/hd_geometry.h"

constexpr int32_t hd_haze_columns = 64; // at most, and at most the picture's width
constexpr int32_t hd_haze_rows = 32;    // at most, and at most the picture's height
constexpr int32_t hd_haze_reach_x = 3;  // cells each side of a node's own, round the width
constexpr int32_t hd_haze_reach_y = 2;  // and above and below it

struct hd_haze_sky {
    uint32_t nodes[hd_haze_rows * hd_haze_columns]; // 0x00RRGGBB, row-major, `columns` a row
    int32_t columns = 0, rows = 0;                  // 0: no sky softened
};

// The 256-colour sky picture (width x height palette indices, row-major) through the palette
// `rgb` softened into `out`; no picture (nullptr or no pixels) leaves none.
void hd_soften_sky(const uint8_t* pixels, int32_t width, int32_t height, const uint32_t* rgb,
                   hd_haze_sky* out);
// The same for a true-colour sky in its strips.
void hd_soften_true_sky(const hd_true_sky& s, hd_haze_sky* out);

// The softened sky the HD picture's haze takes now: the true-colour sky's (made when it was
// handed over, hd_haze_true_sky_changed) where `true_sky` has pixels, else the sky picture's
// through `rgb`, made again only when the picture (its place, size, a sample of its pixels) or
// the palette changed. Not thread-safe: one frame's plan at a time asks for it.
const hd_haze_sky* hd_haze_sky_now(const uint32_t* rgb, const hd_true_sky& true_sky);
// The true-colour sky was handed over (or dropped): its softened copy made again.
void hd_haze_true_sky_changed(const hd_true_sky& s);

// The sky row (16.16, the sky picture's rows) whose softened colour the haze takes: the
// horizon's (hd_horizon_sky_row) while the horizon lies within the frame's rows, else the row
// the sky shows at the frame's edge nearest it (a camera looking steeply down puts the horizon
// several frames above the top, where the picture's top rows have nothing to do with the air
// about the far land).
inline int64_t hd_haze_sky_row(const hd_camera* c) {
    const int64_t bottom = int64_t{c->win_h} << 32;
    const int64_t horizon = c->horizon < 0 ? 0 : (c->horizon > bottom ? bottom : c->horizon);
    return ((int64_t{sky.height / 2} << 32) + horizon) >> 16;
}

// The softened sky's two rows of nodes about sky row `row` (16.16; nodes' rows clamped) and
// the weight between them, for a frame's columns (the same row for all of them), and the nodes
// a sky column spans (columns x 2^26 / the sky picture's width, rounded down: below 2^33).
struct hd_haze_row {
    const uint32_t* above; // nullptr: nothing softened, every colour 0
    const uint32_t* below;
    uint32_t weight; // 0..255 towards `below`
    int32_t columns;
    uint64_t per_column;
};
inline hd_haze_row hd_haze_row_of(const hd_haze_sky* s, int64_t row) {
    if (s == nullptr || s->columns <= 0 || s->rows <= 0 || sky.width <= 0 || sky.height <= 0) {
        return {nullptr, nullptr, 0, 0, 0};
    }
    // Node j's centre lies at (j + 1/2) x height / rows.
    const int64_t gy = hd_floor_div(row * s->rows, sky.height) - 32768;
    int32_t y0 = 0, y1 = 0;
    uint32_t weight = 0;
    if (gy >= int64_t{s->rows - 1} << 16) {
        y0 = y1 = s->rows - 1;
    } else if (gy > 0) {
        y0 = static_cast<int32_t>(gy >> 16);
        y1 = y0 + 1;
        weight = static_cast<uint32_t>(gy >> 8 & 255);
    }
    const uint64_t per_column =
        (uint64_t{static_cast<uint32_t>(s->columns)} << 26) / static_cast<uint32_t>(sky.width);
    return {s->nodes + y0 * s->columns, s->nodes + y1 * s->columns, weight, s->columns, per_column};
}

// The haze's colour of a column's angle on that row: the softened sky at the place the sky
// picture shows there (its column as hd_true_sky_columns_at takes it, 16.16 below 2^32; node
// i's centre at (i + 1/2) x width / columns), 0 where nothing is softened.
inline uint32_t hd_haze_colour(const hd_haze_row& r, int64_t angle) {
    if (r.above == nullptr) return 0;
    const uint32_t place = static_cast<uint32_t>(static_cast<int32_t>(angle >> 16) % sky.width)
                               << 16 |
                           static_cast<uint32_t>(angle & 0xFFFF);
    // The place in 16.16 nodes (below columns x 2^16, as place x columns / width is), without
    // a division per column (the product below columns x 2^42).
    const int64_t gx = static_cast<int64_t>(uint64_t{place} * r.per_column >> 26) - 32768;
    const int32_t x0 = gx < 0 ? r.columns - 1 : static_cast<int32_t>(gx >> 16);
    const int32_t x1 = x0 + 1 >= r.columns ? 0 : x0 + 1;
    return hd_mix(r.above[x0], r.above[x1], r.below[x0], r.below[x1],
                  static_cast<uint32_t>(gx >> 8 & 255), r.weight);
}

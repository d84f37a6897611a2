// The outer silhouette covered between neighbouring columns (hd_edges.h): only the rows of a
// column where the line through the tops is neither all sky nor all terrain change, plus its
// top pixel, which waits for this pass to show its sky.
#include "render/hd/hd_edges.h"

namespace {

uint32_t sky_at(const hd_frame_plan& plan, const hd_column_top& t, int32_t y) {
    if (!plan.have_sky) return 0;
    const int64_t row = plan.sky_rows[y] - t.sky_bank;
    return plan.true_sky.pixels != nullptr ? hd_true_sky_colour(plan.true_sky, t.sky_columns, row)
                                           : hd_sky_colour(plan.rgb, t.sky_columns, row);
}

void cover_column(const hd_frame_plan& plan, int32_t x) {
    const int32_t width = plan.frame.width, height = plan.frame.height;
    const hd_column_top* const tops = plan.tops;
    const hd_column_top& t = tops[x];
    const int32_t left_x = x > 0 ? x - 1 : x, right_x = x + 1 < width ? x + 1 : x;
    const int64_t s = t.top, l = tops[left_x].top, r = tops[right_x].top;
    const int64_t left = hd_edge_middle(l, s), right = hd_edge_middle(s, r);
    const int64_t lo = left < s ? (left < right ? left : right) : (s < right ? s : right);
    const int64_t hi = left > s ? (left > right ? left : right) : (s > right ? s : right);
    // Rows wholly above the line are sky (above the top pixel) and rows wholly below it terrain
    // (below the top pixel): those the pass would leave as they are.
    int32_t y0 = static_cast<int32_t>(lo >> 16);
    int32_t y1 = static_cast<int32_t>((hi + 65535) >> 16); // rows y0..y1 - 1
    if (t.covered < height) {
        y0 = t.covered < y0 ? t.covered : y0;
        y1 = t.covered + 1 > y1 ? t.covered + 1 : y1;
    }
    y1 = y1 > height ? height : y1;
    const uint32_t higher = tops[l <= r ? left_x : right_x].colour;
    const int64_t pitch = plan.frame.pitch;
    uint32_t* const column = plan.frame.pixels + x;
    for (int32_t y = y0; y < y1; ++y) {
        const uint32_t cover = hd_edge_cover(y, left, s, right);
        uint32_t& pixel = column[int64_t{y} * pitch];
        if (y < t.covered) {
            if (cover != 0) pixel = hd_lerp(pixel, higher, cover);
        } else if (y == t.covered) {
            pixel = hd_lerp(t.sky, t.colour, cover);
        } else if (cover != 256) {
            pixel = hd_lerp(sky_at(plan, t, y), pixel, cover);
        }
    }
}

} // namespace

void hd_cover_edges(const hd_frame_plan& plan, int32_t x_begin, int32_t x_end) {
    for (int32_t x = x_begin; x < x_end; ++x) cover_column(plan, x);
}

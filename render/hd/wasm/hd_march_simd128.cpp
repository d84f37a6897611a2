// The HD renderer's march, shared sky rows and transposition with WebAssembly SIMD (128-bit
// vectors). The march moves a group's 16 rays a distance step at a time, four to a vector
// (render/hd/hd_march.cpp's plain march computes the same integers ray by ray): positions in
// 64-bit lanes, a sample's heights loaded straight into the lanes (WebAssembly has no
// gathers), its row and whether it shows. Where a step shows something in lanes of a quad, the
// quad works out what in vectors too, its 16.16 rows clamped into 32-bit lanes: the colours
// (each lit cell read by a load of its own, a map row's two in one 64-bit load, mixed four
// lanes at a time; a step's showing quads all fetched first, so that their loads are in flight
// together), the bands' tops and slopes, the waiting top pixels; only the bands' rows go lane by
// lane, eight at a time from each band's bottom up. The same bytes as the plain march.
#include <wasm_simd128.h>

#include <cstdint>
#include <cstring>

#include "render/hd/hd_level_kernels.h"

namespace {

// render/hd/hd_geometry.h's hd_lerp (a level file includes none of the renderer's headers;
// its other pieces are written again below, four lanes at a time) of four pixels, each with its
// own weight, as a (256 - w) + b w = 256 a + (b - a) w: the same 32-bit words modulo 2^32, so
// the same bytes, with one product a component pair.
inline v128_t lerp_4(v128_t a, v128_t b, v128_t w) {
    const v128_t rb_mask = wasm_i32x4_const_splat(0xFF00FF);
    const v128_t g_mask = wasm_i32x4_const_splat(0xFF00);
    const v128_t a_rb = wasm_v128_and(a, rb_mask), a_g = wasm_v128_and(a, g_mask);
    const v128_t rb = wasm_u32x4_shr(
        wasm_i32x4_add(
            wasm_i32x4_add(wasm_i32x4_shl(a_rb, 8),
                           wasm_i32x4_mul(wasm_i32x4_sub(wasm_v128_and(b, rb_mask), a_rb), w)),
            wasm_i32x4_const_splat(0x800080)),
        8);
    const v128_t g = wasm_u32x4_shr(
        wasm_i32x4_add(
            wasm_i32x4_add(wasm_i32x4_shl(a_g, 8),
                           wasm_i32x4_mul(wasm_i32x4_sub(wasm_v128_and(b, g_mask), a_g), w)),
            wasm_i32x4_const_splat(0x8000)),
        8);
    return wasm_v128_or(wasm_v128_and(rb, rb_mask), wasm_v128_and(g, g_mask));
}

// lerp_4 from `far` towards `near` with its parts that stay the same down a band worked out
// once: band_ramp_rows gives the colours of four rows, each lane's d x slope (16.16) its weight.
struct band_ramp {
    v128_t base_rb, base_g, to_rb, to_g;
};
inline band_ramp band_ramp_of(uint32_t far, uint32_t near) {
    const v128_t rb_mask = wasm_i32x4_const_splat(0xFF00FF);
    const v128_t g_mask = wasm_i32x4_const_splat(0xFF00);
    const v128_t f = wasm_i32x4_splat(static_cast<int32_t>(far));
    const v128_t n = wasm_i32x4_splat(static_cast<int32_t>(near));
    const v128_t f_rb = wasm_v128_and(f, rb_mask), f_g = wasm_v128_and(f, g_mask);
    return {wasm_i32x4_add(wasm_i32x4_shl(f_rb, 8), wasm_i32x4_const_splat(0x800080)),
            wasm_i32x4_add(wasm_i32x4_shl(f_g, 8), wasm_i32x4_const_splat(0x8000)),
            wasm_i32x4_sub(wasm_v128_and(n, rb_mask), f_rb),
            wasm_i32x4_sub(wasm_v128_and(n, g_mask), f_g)};
}
inline v128_t band_ramp_rows(const band_ramp& r, v128_t d_slope) {
    const v128_t rb_mask = wasm_i32x4_const_splat(0xFF00FF);
    const v128_t g_mask = wasm_i32x4_const_splat(0xFF00);
    const v128_t w = wasm_u32x4_shr(d_slope, 16);
    const v128_t rb = wasm_u32x4_shr(wasm_i32x4_add(r.base_rb, wasm_i32x4_mul(r.to_rb, w)), 8);
    const v128_t g = wasm_u32x4_shr(wasm_i32x4_add(r.base_g, wasm_i32x4_mul(r.to_g, w)), 8);
    return wasm_v128_or(wasm_v128_and(rb, rb_mask), wasm_v128_and(g, g_mask));
}

// Rows top..bottom - 1 take one value: four at a time, the last four ending at the bottom
// (written twice where they overlap the ones before).
inline void fill_rows(uint32_t* out, int32_t top, int32_t bottom, uint32_t value) {
    const v128_t v = wasm_i32x4_splat(static_cast<int32_t>(value));
    if (bottom - top < 4) {
        for (int32_t y = top; y < bottom; ++y) out[y] = value;
        return;
    }
    for (int32_t y = top; y + 4 < bottom; y += 4) wasm_v128_store(out + y, v);
    wasm_v128_store(out + bottom - 4, v);
}

// Rows top..bottom - 1 shaded from `far` at the top towards `near`: row top + d takes
// lerp(far, near, d x slope >> 16). Four rows at a time, the last four ending at the bottom.
inline void shade_rows(uint32_t* out, int32_t top, int32_t bottom, uint32_t far, uint32_t near,
                       uint32_t slope) {
    const band_ramp ramp = band_ramp_of(far, near);
    const auto rows_at = [&ramp](v128_t d_slope) { return band_ramp_rows(ramp, d_slope); };
    const uint32_t s = slope;
    if (bottom - top < 4) {
        // 1 to 3 rows: the four weights of rows top..top + 3, as many stored as the band has.
        alignas(16) uint32_t four[4];
        wasm_v128_store(four, rows_at(wasm_u32x4_make(0, s, 2 * s, 3 * s)));
        for (int32_t y = top; y < bottom; ++y) out[y] = four[y - top];
        return;
    }
    v128_t d_slope = wasm_u32x4_make(0, s, 2 * s, 3 * s);
    const v128_t step = wasm_i32x4_splat(static_cast<int32_t>(4 * s));
    for (int32_t y = top; y + 4 < bottom; y += 4) {
        wasm_v128_store(out + y, rows_at(d_slope));
        d_slope = wasm_i32x4_add(d_slope, step);
    }
    const uint32_t last = static_cast<uint32_t>(bottom - 4 - top) * s;
    wasm_v128_store(out + bottom - 4,
                    rows_at(wasm_u32x4_make(last, last + s, last + 2 * s, last + 3 * s)));
}

// Rows top..bottom - 1 (7 <= top < bottom) take one value, eight at a time from the bottom up:
// the last eight reach up to 7 rows above the top.
inline void fill_up(uint32_t* out, int32_t top, int32_t bottom, uint32_t value) {
    const v128_t v = wasm_i32x4_splat(static_cast<int32_t>(value));
    int32_t y = bottom;
    do {
        wasm_v128_store(out + y - 4, v);
        wasm_v128_store(out + y - 8, v);
        y -= 8;
    } while (y > top);
}

// Rows top..bottom - 1 (7 <= top < bottom) shaded as shade_rows shades them, eight at a time
// from the bottom up: the last eight reach up to 7 rows above the top (with weights of no
// meaning there).
inline void shade_up(uint32_t* out, int32_t top, int32_t bottom, uint32_t far, uint32_t near,
                     uint32_t slope) {
    const band_ramp ramp = band_ramp_of(far, near);
    const auto rows_at = [&ramp](v128_t d_slope) { return band_ramp_rows(ramp, d_slope); };
    const uint32_t s = slope;
    const uint32_t d = static_cast<uint32_t>(bottom - 4 - top) * s;
    v128_t d_slope = wasm_u32x4_make(d, d + s, d + 2 * s, d + 3 * s);
    const v128_t four = wasm_i32x4_splat(static_cast<int32_t>(4 * s));
    const v128_t eight = wasm_i32x4_splat(static_cast<int32_t>(8 * s));
    int32_t y = bottom;
    do {
        wasm_v128_store(out + y - 4, rows_at(d_slope));
        wasm_v128_store(out + y - 8, rows_at(wasm_i32x4_sub(d_slope, four)));
        d_slope = wasm_i32x4_sub(d_slope, eight);
        y -= 8;
    } while (y > top);
}

// A sample's place in the maps (render/hd/hd_march.cpp's map_place).
struct map_place {
    int64_t row0, row1;
    int32_t ix0, ix1;
    uint32_t fx, fy;
};

template <bool smooth>
[[gnu::always_inline]] inline map_place place_of(int64_t px, int64_t py, int32_t mw, int32_t mh) {
    const int32_t ix = static_cast<int32_t>(px >> 32), iy = static_cast<int32_t>(py >> 32);
    map_place p;
    p.row0 = int64_t{iy} * mw;
    p.ix0 = ix;
    if constexpr (smooth) {
        p.row1 = iy + 1 == mh ? 0 : p.row0 + mw;
        p.ix1 = ix + 1 == mw ? 0 : ix + 1;
        p.fx = static_cast<uint32_t>(px >> 24 & 255);
        p.fy = static_cast<uint32_t>(py >> 24 & 255);
    } else {
        p.row1 = p.row0;
        p.ix1 = ix;
        p.fx = p.fy = 0;
    }
    return p;
}

// A map row's cell and its right neighbour: one 16-bit load (little-endian) unless the
// neighbour is the row's first cell.
[[gnu::always_inline]] inline void pair_at(const uint8_t* row, int32_t ix0, int32_t ix1, int32_t* a,
                                           int32_t* b) {
    if (ix1 == ix0 + 1) {
        uint16_t two;
        std::memcpy(&two, row + ix0, sizeof two);
        *a = two & 255;
        *b = two >> 8;
    } else {
        *a = row[ix0];
        *b = row[ix1];
    }
}

// The 16.16 rows a step's vectors work with, clamped into +-2^30 so that they fit 32-bit
// lanes: a row above the frame's top stays above it (its band reaches row 0, where its lane
// stops), one below the frame's bottom stays below it, and nothing between changes.
inline constexpr int32_t row_limit = 1 << 30;
// The vector march takes frames of at most this many rows (every 16.16 row of the frame, and
// a band's top pixel's share, within 32 bits); taller ones go to the plain march.
inline constexpr int32_t most_rows = 8192;

// Two vectors of two 64-bit rows each, clamped (row_limit) into one of four 32-bit rows.
inline v128_t narrow_rows(v128_t low, v128_t high) {
    const v128_t least = wasm_i64x2_splat(-row_limit), most = wasm_i64x2_splat(row_limit);
    low = wasm_v128_bitselect(least, low, wasm_i64x2_lt(low, least));
    low = wasm_v128_bitselect(most, low, wasm_i64x2_gt(low, most));
    high = wasm_v128_bitselect(least, high, wasm_i64x2_lt(high, least));
    high = wasm_v128_bitselect(most, high, wasm_i64x2_gt(high, most));
    return wasm_i32x4_shuffle(low, high, 0, 2, 4, 6);
}

// top_row of four 32-bit rows.
inline v128_t top_rows(v128_t row, v128_t height) {
    const v128_t top = wasm_i32x4_shr(wasm_i32x4_add(row, wasm_i32x4_const_splat(32767)), 16);
    return wasm_i32x4_min(wasm_i32x4_max(top, wasm_i32x4_const_splat(0)), height);
}

// A mask of the lanes whose bit is set in bits 0..3.
inline v128_t lanes_of(uint32_t bits) {
    return wasm_i32x4_ne(
        wasm_v128_and(wasm_i32x4_splat(static_cast<int32_t>(bits)), wasm_i32x4_make(1, 2, 4, 8)),
        wasm_i32x4_const_splat(0));
}

// The lit colours of four lanes at their 32.32 positions (x[0..3], y[0..3]) on level `level`
// (render/hd/hd_march.cpp's level_place, then colour_at), each read by a load of its own
// (WebAssembly has no gathers) and mixed in vectors.
template <bool smooth>
[[gnu::always_inline]] inline v128_t colours_at(const uint32_t* lit, const int64_t* x,
                                                const int64_t* y, int32_t level, int32_t mw,
                                                int32_t mh) {
    v128_t x0 = wasm_v128_load(x), x1 = wasm_v128_load(x + 2);
    v128_t y0 = wasm_v128_load(y), y1 = wasm_v128_load(y + 2);
    const int32_t w = mw >> level, h = mh >> level;
    if (level != 0) {
        // ((p + half) >> level) - half, wrapped onto the level's map where it fell below 0
        // (the positions are not negative, so the shift may be an unsigned one).
        const v128_t half = wasm_i64x2_splat(smooth ? int64_t{1} << 31 : 0);
        const v128_t zero = wasm_i64x2_splat(0);
        const v128_t side_x = wasm_i64x2_splat(int64_t{w} << 32);
        const v128_t side_y = wasm_i64x2_splat(int64_t{h} << 32);
        const auto down = [&](v128_t p, v128_t side) {
            const v128_t q = wasm_i64x2_sub(wasm_u64x2_shr(wasm_i64x2_add(p, half), level), half);
            return wasm_i64x2_add(q, wasm_v128_and(side, wasm_i64x2_lt(q, zero)));
        };
        x0 = down(x0, side_x);
        x1 = down(x1, side_x);
        y0 = down(y0, side_y);
        y1 = down(y1, side_y);
    }
    const v128_t ix = wasm_i32x4_shuffle(x0, x1, 1, 3, 5, 7);
    const v128_t iy = wasm_i32x4_shuffle(y0, y1, 1, 3, 5, 7);
    const v128_t width = wasm_i32x4_splat(w);
    const v128_t row0 = wasm_i32x4_mul(iy, width);
    const v128_t i00 = wasm_i32x4_add(row0, ix);
    alignas(16) int32_t at[4][4];
    wasm_v128_store(at[0], i00);
    if constexpr (!smooth) {
        return wasm_u32x4_make(lit[at[0][0]], lit[at[0][1]], lit[at[0][2]], lit[at[0][3]]);
    } else {
        const v128_t fx = wasm_u32x4_shr(wasm_i32x4_shuffle(x0, x1, 0, 2, 4, 6), 24);
        const v128_t fy = wasm_u32x4_shr(wasm_i32x4_shuffle(y0, y1, 0, 2, 4, 6), 24);
        const v128_t one = wasm_i32x4_const_splat(1);
        const v128_t next_x = wasm_i32x4_add(ix, one), next_y = wasm_i32x4_add(iy, one);
        const v128_t at_right = wasm_i32x4_eq(next_x, width);
        const v128_t at_bottom = wasm_i32x4_eq(next_y, wasm_i32x4_splat(h));
        v128_t c00, c10, c01, c11;
        if (!wasm_v128_any_true(wasm_v128_or(at_right, at_bottom))) {
            // A cell and its right neighbour in one 64-bit load, the row below w further on.
            const uint32_t* const p0 = lit + at[0][0];
            const uint32_t* const p1 = lit + at[0][1];
            const uint32_t* const p2 = lit + at[0][2];
            const uint32_t* const p3 = lit + at[0][3];
            const v128_t zero = wasm_i32x4_const_splat(0);
            const v128_t upper_01 =
                wasm_v128_load64_lane(p1, wasm_v128_load64_lane(p0, zero, 0), 1);
            const v128_t upper_23 =
                wasm_v128_load64_lane(p3, wasm_v128_load64_lane(p2, zero, 0), 1);
            const v128_t lower_01 =
                wasm_v128_load64_lane(p1 + w, wasm_v128_load64_lane(p0 + w, zero, 0), 1);
            const v128_t lower_23 =
                wasm_v128_load64_lane(p3 + w, wasm_v128_load64_lane(p2 + w, zero, 0), 1);
            c00 = wasm_i32x4_shuffle(upper_01, upper_23, 0, 2, 4, 6);
            c10 = wasm_i32x4_shuffle(upper_01, upper_23, 1, 3, 5, 7);
            c01 = wasm_i32x4_shuffle(lower_01, lower_23, 0, 2, 4, 6);
            c11 = wasm_i32x4_shuffle(lower_01, lower_23, 1, 3, 5, 7);
        } else {
            // A lane at the level's right or lower edge: its neighbours wrap round the map.
            const v128_t ix1 = wasm_v128_andnot(next_x, at_right);
            const v128_t row1 = wasm_v128_andnot(wasm_i32x4_add(row0, width), at_bottom);
            wasm_v128_store(at[1], wasm_i32x4_add(row0, ix1));
            wasm_v128_store(at[2], wasm_i32x4_add(row1, ix));
            wasm_v128_store(at[3], wasm_i32x4_add(row1, ix1));
            const auto four = [&](const int32_t* i) {
                return wasm_u32x4_make(lit[i[0]], lit[i[1]], lit[i[2]], lit[i[3]]);
            };
            c00 = four(at[0]);
            c10 = four(at[1]);
            c01 = four(at[2]);
            c11 = four(at[3]);
        }
        return lerp_4(lerp_4(c00, c10, fx), lerp_4(c01, c11, fx), fy);
    }
}

// Four colours faded towards the lanes' fog colours by weight f (fade).
inline v128_t fade_4(v128_t colour, v128_t fog, int32_t f) {
    return f >= 256 ? fog : lerp_4(colour, fog, wasm_i32x4_splat(f));
}

// (1 << 24) / span in each lane (band_slope), span 1..most_rows, by one division of floats
// (span and 2^24 are exact in them). A whole quotient q = 2^24 / span (below 2^25) is exact
// too; any other lies at least 1 / span from the whole numbers about it (q x span is whole),
// and with 2^e <= q < 2^(e+1) the division rounds by at most 2^(e-24) < 1 / span (span <
// 2^(24-e)): never onto or across a whole number, so that its integer part is band_slope's.
inline v128_t band_slopes(v128_t span) {
    return wasm_i32x4_trunc_sat_f32x4(
        wasm_f32x4_div(wasm_f32x4_splat(16777216.0f), wasm_f32x4_convert_i32x4(span)));
}

// cover of four 32-bit rows and their tops: the share (top << 16) + 32768 - row clamped into
// 0..65536, then (share + 128) >> 8 (256 from 65408 on, as cover's 256 for the whole pixel).
inline v128_t covers(v128_t row, v128_t top) {
    const v128_t share =
        wasm_i32x4_sub(wasm_i32x4_add(wasm_i32x4_shl(top, 16), wasm_i32x4_const_splat(32768)), row);
    const v128_t rounded =
        wasm_u32x4_shr(wasm_i32x4_add(wasm_i32x4_max(share, wasm_i32x4_const_splat(0)),
                                      wasm_i32x4_const_splat(128)),
                       8);
    return wasm_u32x4_min(rounded, wasm_i32x4_const_splat(256));
}

inline v128_t wrap(v128_t p, v128_t side) {
    p = wasm_i64x2_sub(p, wasm_v128_and(side, wasm_i64x2_ge(p, side)));
    return wasm_i64x2_add(p, wasm_v128_and(side, wasm_i64x2_lt(p, wasm_i64x2_splat(0))));
}

// Each lane's state while the group marches, four lanes to a vector.
struct group_state {
    alignas(16) int64_t places_x[3][hd_lanes], places_y[3][hd_lanes];
    int64_t *px, *py;         // this step's positions (one of the three places)
    int64_t *qx, *qy;         // the step before's
    int64_t *next_x, *next_y; // the next step's
    alignas(16) int64_t step_x[hd_lanes], step_y[hd_lanes], bank[hd_lanes];
    alignas(16) int64_t hidden[hd_lanes];
    alignas(16) int64_t below[hd_lanes]; // a row below this shows something (a band, or the
                                         // band behind a waiting top pixel)
    alignas(16) int64_t rows_a[hd_lanes], rows_b[hd_lanes]; // this step's rows and the one's
                                                            // before, in turns
    int64_t pending_row[hd_lanes]; // the waiting row of a lane that stopped (stopped_row)
    int32_t stopped_row[hd_lanes];
    alignas(16) int32_t waiting_row[hd_lanes]; // the same clamped (row_limit)
    alignas(16) int32_t pending[hd_lanes];     // all ones where it waits
    alignas(16) int32_t covered[hd_lanes];
    alignas(16) int32_t alpha[hd_lanes];
    alignas(16) int32_t first_previous_top[hd_lanes];
    alignas(16) int32_t known_step[hd_lanes]; // smooth: the step whose faded farther colour
    alignas(16) uint32_t known[hd_lanes];     // `known` is (-1: none)
    alignas(16) uint32_t fog_colour[hd_lanes];
    alignas(16) uint32_t near_now[hd_lanes], far_now[hd_lanes]; // this step's bands' colours
    uint32_t* out[hd_lanes];
    uint32_t* depth[hd_lanes];
};

// The least row at which the four lanes' next step shows nothing (64-bit lanes into `below`):
// a row above (covered << 16) - 32767 shows a band, and with smoothing one above a waiting
// pixel's band top the band behind it.
template <bool smooth>
inline void store_below(int64_t* below, v128_t covered, v128_t pending, v128_t waiting_row) {
    const v128_t none = wasm_i32x4_splat(INT32_MIN);
    const v128_t band = wasm_v128_bitselect(
        wasm_i32x4_sub(wasm_i32x4_shl(covered, 16), wasm_i32x4_const_splat(32767)), none,
        wasm_i32x4_gt(covered, wasm_i32x4_const_splat(0)));
    v128_t least = band;
    if constexpr (smooth) {
        least = wasm_i32x4_max(band, wasm_v128_bitselect(waiting_row, none, pending));
    }
    wasm_v128_store(below, wasm_i64x2_extend_low_i32x4(least));
    wasm_v128_store(below + 2, wasm_i64x2_extend_high_i32x4(least));
}

// The colours of the bands of lanes first..first + 3 at step k, where `bits` of them show
// something, into near_now and far_now: the nearer step's colour (the step before's farther
// colour where that showed, else read again), with smoothing the colour of this step's top
// towards which the band is shaded (the first step's bands take their own colour throughout).
template <bool smooth, bool fog>
void quad_colours(group_state& g, int32_t first, uint32_t bits, const hd_ray_step* steps, int32_t k,
                  int32_t previous_step, const hd_march_map* map) {
    const int32_t mw = map->width, mh = map->height;
    const hd_ray_step& s = steps[k];
    const v128_t fog_colour = wasm_v128_load(g.fog_colour + first);
    const bool own = k == 0;
    v128_t colour;
    if (own) {
        colour = colours_at<smooth>(map->lit[s.level], g.px + first, g.py + first, s.level, mw, mh);
        if constexpr (fog) colour = fade_4(colour, fog_colour, s.fog);
    } else {
        const v128_t known = smooth ? wasm_i32x4_eq(wasm_v128_load(g.known_step + first),
                                                    wasm_i32x4_splat(previous_step))
                                    : wasm_i32x4_const_splat(0);
        colour = wasm_v128_load(g.known + first);
        if (!wasm_i32x4_all_true(wasm_v128_or(known, wasm_v128_not(lanes_of(bits))))) {
            const hd_ray_step& nearer = steps[previous_step];
            v128_t fetched = colours_at<smooth>(map->lit[nearer.level], g.qx + first, g.qy + first,
                                                nearer.level, mw, mh);
            if constexpr (fog) fetched = fade_4(fetched, fog_colour, nearer.fog);
            colour = wasm_v128_bitselect(colour, fetched, known);
        }
    }
    v128_t far = colour;
    if (smooth && !own) {
        far = colours_at<smooth>(map->lit[s.level], g.px + first, g.py + first, s.level, mw, mh);
        if constexpr (fog) far = fade_4(far, fog_colour, s.fog);
    }
    wasm_v128_store(g.near_now + first, colour);
    wasm_v128_store(g.far_now + first, far);
}

// a where `lanes` is set, else b; a alone where every lane is.
template <bool every_lane> inline v128_t pick(v128_t a, v128_t b, v128_t lanes) {
    if constexpr (every_lane) {
        return a;
    } else {
        return wasm_v128_bitselect(a, b, lanes);
    }
}

// What the four lanes first..first + 3 do at step k where `bits` of them show something (a
// band, or the band behind a waiting top pixel): the plain march's step, the same integers,
// in vectors but for the bands' rows. Returns the lanes that stop (no farther step of them can
// show).
template <bool smooth, bool fog, bool every_lane>
uint32_t show_quad(group_state& g, int32_t first, uint32_t bits, const hd_ray_step* steps,
                   int32_t k, const int64_t* rows, const int64_t* previous_rows,
                   const hd_march_map* map) {
    const v128_t height = wasm_i32x4_splat(map->rows);
    const hd_ray_step& s = steps[k];
    const v128_t shows = every_lane ? wasm_i32x4_const_splat(-1) : lanes_of(bits);
    const v128_t row = narrow_rows(wasm_v128_load(rows + first), wasm_v128_load(rows + first + 2));
    const v128_t top = top_rows(row, height);
    const v128_t covered = wasm_v128_load(g.covered + first);
    const v128_t paints = every_lane ? wasm_i32x4_lt(top, covered)
                                     : wasm_v128_and(shows, wasm_i32x4_lt(top, covered));
    const bool own = k == 0;
    const v128_t colour = wasm_v128_load(g.near_now + first);
    const v128_t far = wasm_v128_load(g.far_now + first);
    v128_t slope = wasm_i32x4_const_splat(0);
    if (smooth && !own) {
        const v128_t previous_top =
            k == map->first_step ? wasm_v128_load(g.first_previous_top + first)
                                 : top_rows(narrow_rows(wasm_v128_load(previous_rows + first),
                                                        wasm_v128_load(previous_rows + first + 2)),
                                            height);
        const v128_t rises = wasm_i32x4_lt(top, previous_top);
        if (wasm_v128_any_true(wasm_v128_and(rises, shows))) {
            const v128_t span = wasm_v128_bitselect(wasm_i32x4_sub(previous_top, top),
                                                    wasm_i32x4_const_splat(1), rises);
            slope = wasm_v128_and(band_slopes(span), rises);
        }
    }
    alignas(16) int32_t at_top[4], at_covered[4];
    alignas(16) uint32_t at_far[4], at_colour[4], at_slope[4];
    wasm_v128_store(at_top, top);
    wasm_v128_store(at_covered, covered);
    wasm_v128_store(at_far, far);
    wasm_v128_store(at_colour, colour);
    wasm_v128_store(at_slope, slope);
    v128_t pending = wasm_i32x4_const_splat(0);
    v128_t waiting_row = wasm_i32x4_const_splat(0);
    if constexpr (smooth) {
        pending = wasm_v128_load(g.pending + first);
        waiting_row = wasm_v128_load(g.waiting_row + first);
        const v128_t resolves =
            wasm_v128_and(wasm_v128_and(shows, pending), wasm_i32x4_lt(row, waiting_row));
        const uint32_t resolving = static_cast<uint32_t>(wasm_i32x4_bitmask(resolves));
        if (resolving != 0) {
            // The nearer band's top pixel over this band's colour in its row (the other lanes
            // read their row 0 and write it back as it was).
            alignas(16) int32_t at_row[4];
            wasm_v128_store(at_row, wasm_v128_and(covered, resolves));
            alignas(16) uint32_t behind[4];
            for (int32_t c = 0; c < 4; ++c) behind[c] = g.out[first + c][at_row[c]];
            const v128_t weight =
                wasm_u32x4_shr(wasm_i32x4_mul(wasm_i32x4_sub(covered, top), slope), 16);
            const v128_t was = wasm_v128_load(behind);
            alignas(16) uint32_t mixed[4];
            wasm_v128_store(mixed, wasm_v128_bitselect(lerp_4(lerp_4(far, colour, weight), was,
                                                              wasm_v128_load(g.alpha + first)),
                                                       was, resolves));
            for (int32_t c = 0; c < 4; ++c) g.out[first + c][at_row[c]] = mixed[c];
        }
    }
    const uint32_t painting = static_cast<uint32_t>(wasm_i32x4_bitmask(paints));
    if (painting != 0) {
        if (wasm_v128_any_true(
                wasm_v128_and(paints, wasm_i32x4_lt(top, wasm_i32x4_const_splat(7))))) {
            // A band near the frame's top: exactly its rows.
            for (uint32_t m = painting; m != 0; m &= m - 1) {
                const int32_t c = __builtin_ctz(m);
                uint32_t* const out = g.out[first + c];
                if (smooth && !own) {
                    shade_rows(out, at_top[c], at_covered[c], at_far[c], at_colour[c], at_slope[c]);
                } else {
                    fill_rows(out, at_top[c], at_covered[c], at_colour[c]);
                }
                if (g.depth[first + c] != nullptr) {
                    fill_rows(g.depth[first + c], at_top[c], at_covered[c],
                              static_cast<uint32_t>(s.z));
                }
            }
        } else {
            // Every lane's band eight rows at a time from its bottom up, the last eight reaching
            // up to 7 rows above its top (rows that a farther band or the sky paints later);
            // the lanes that paint nothing paint a spare column.
            alignas(16) uint32_t spare[8];
            for (int32_t c = 0; c < 4; ++c) {
                const bool paints_c = (painting >> c & 1u) != 0;
                uint32_t* const out = paints_c ? g.out[first + c] : spare;
                const int32_t band_top = paints_c ? at_top[c] : 7;
                const int32_t bottom = paints_c ? at_covered[c] : 8;
                if (smooth && !own) {
                    shade_up(out, band_top, bottom, at_far[c], at_colour[c], at_slope[c]);
                } else {
                    fill_up(out, band_top, bottom, at_colour[c]);
                }
                if (g.depth[first + c] != nullptr) {
                    fill_up(paints_c ? g.depth[first + c] : spare, band_top, bottom,
                            static_cast<uint32_t>(s.z));
                }
            }
        }
    }
    const v128_t now_covered = wasm_v128_bitselect(top, covered, paints);
    wasm_v128_store(g.covered + first, now_covered);
    v128_t hidden;
    if constexpr (smooth) {
        wasm_v128_store(g.alpha + first,
                        pick<every_lane>(covers(row, top), wasm_v128_load(g.alpha + first), shows));
        waiting_row = pick<every_lane>(row, waiting_row, shows);
        pending = wasm_v128_or(pending, shows);
        wasm_v128_store(g.waiting_row + first, waiting_row);
        wasm_v128_store(g.pending + first, pending);
        if (!own) {
            wasm_v128_store(g.known + first,
                            pick<every_lane>(far, wasm_v128_load(g.known + first), shows));
            wasm_v128_store(
                g.known_step + first,
                pick<every_lane>(wasm_i32x4_splat(k), wasm_v128_load(g.known_step + first), shows));
        }
        hidden = waiting_row;
    } else {
        hidden = wasm_i32x4_sub(wasm_i32x4_shl(top, 16), wasm_i32x4_const_splat(32767));
    }
    // While the top pixel waits, a step rising above its band's top still shows.
    const v128_t low = wasm_i64x2_extend_low_i32x4(shows);
    const v128_t high = wasm_i64x2_extend_high_i32x4(shows);
    wasm_v128_store(g.hidden + first,
                    pick<every_lane>(wasm_i64x2_sub(wasm_i64x2_extend_low_i32x4(hidden),
                                                    wasm_v128_load(g.bank + first)),
                                     wasm_v128_load(g.hidden + first), low));
    wasm_v128_store(g.hidden + first + 2,
                    pick<every_lane>(wasm_i64x2_sub(wasm_i64x2_extend_high_i32x4(hidden),
                                                    wasm_v128_load(g.bank + first + 2)),
                                     wasm_v128_load(g.hidden + first + 2), high));
    store_below<smooth>(g.below + first, now_covered, pending, waiting_row);
    const uint32_t stops = static_cast<uint32_t>(wasm_i32x4_bitmask(
        wasm_v128_and(shows, wasm_i32x4_eq(now_covered, wasm_i32x4_const_splat(0)))));
    // A lane that stops here keeps its waiting row as the step found it (it may lie beyond
    // row_limit); the others' waiting rows are exact in 32 bits.
    if constexpr (smooth) {
        for (uint32_t m = stops; m != 0; m &= m - 1) {
            const int32_t c = first + __builtin_ctz(m);
            g.pending_row[c] = rows[c];
            g.stopped_row[c] = 1;
        }
    }
    return stops;
}

// p wrapped onto 0..side - 1 (one wrap at most).
inline int64_t wrap_one(int64_t p, int64_t side) {
    return p >= side ? p - side : (p < 0 ? p + side : p);
}

// Whether no step of the run from step k can show in any live lane (hd_step_run): each lane's
// samples over the run lie within 2 x 2 blocks of the run's level of the peaks, and that
// peak's rows at the run's first and last steps, less the margin, lie at or below what hides
// the lane. Lane by lane: it is asked once a run, not once a step.
inline bool run_hidden(const group_state& g, const hd_lane_state* lanes, uint32_t live,
                       const hd_step_run& run, const hd_ray_step* steps, int32_t k,
                       const hd_march_map* map) {
    const hd_map_peaks* const peaks = map->peaks;
    const uint8_t* const level = peaks->level[run.level];
    const int32_t blocks_x = peaks->blocks_x[run.level];
    const hd_ray_step& first = steps[k];
    const hd_ray_step& last = steps[run.end - 1];
    for (uint32_t m = live; m != 0; m &= m - 1) {
        const int32_t c = __builtin_ctz(m);
        const int64_t x = g.px[c], y = g.py[c];
        const int64_t to_x = x + lanes->dx[c] * run.span, to_y = y + lanes->dy[c] * run.span;
        int32_t ix = static_cast<int32_t>((x < to_x ? x : to_x) >> 32);
        int32_t iy = static_cast<int32_t>((y < to_y ? y : to_y) >> 32);
        if (ix < 0) ix += map->width;
        if (iy < 0) iy += map->height;
        const int64_t peak = int64_t{level[(iy >> run.level) * blocks_x + (ix >> run.level)]} << 16;
        const int64_t r0 = first.offset - run.margin - ((peak * first.per_height) >> 16);
        const int64_t r1 = last.offset - run.margin - ((peak * last.per_height) >> 16);
        if ((r0 < r1 ? r0 : r1) < g.hidden[c]) return false;
    }
    return true;
}

// The group's 16 rays one distance step at a time, four to a vector: positions, heights and
// rows in vectors, and where a step of a lane shows something, what it shows (show_quad).
// All 16 side by side keep many independent loads of the map in flight at once.
template <bool smooth, bool fog>
void march_group(hd_lane_state* lanes, group_state& g, const hd_ray_step* steps, int32_t step_count,
                 const hd_march_map* map) {
    const int32_t mw = map->width, mh = map->height;
    const uint8_t* const hm = map->heights;
    const v128_t side_x = wasm_i64x2_splat(int64_t{mw} << 32);
    const v128_t side_y = wasm_i64x2_splat(int64_t{mh} << 32);
    const bool sides_of_two = (mw & (mw - 1)) == 0 && (mh & (mh - 1)) == 0;
    const v128_t last_place_x = wasm_i64x2_splat((int64_t{mw} << 32) - 1);
    const v128_t last_place_y = wasm_i64x2_splat((int64_t{mh} << 32) - 1);
    const v128_t width = wasm_i32x4_splat(mw);
    const v128_t last_x = wasm_i32x4_splat(mw - 1), last_y = wasm_i32x4_splat(mh - 1);
    int64_t* rows = g.rows_a;          // this step's rows
    int64_t* previous_rows = g.rows_b; // the step before's
    int32_t length = -1;
    uint32_t live = lanes->live & 0xFFFFu;
    // The next step from which a run of steps may be passed over (hd_step_run).
    int32_t next_try = map->peaks != nullptr && map->runs != nullptr ? map->first_step : step_count;
    for (int32_t k = map->first_step; k < step_count && live != 0; ++k) {
        const hd_ray_step& s = steps[k];
        // Lanes that neither this step nor any farther one can show stop.
        const v128_t reach = wasm_i64x2_splat(s.reach);
        uint32_t showable = 0;
        for (int32_t i = 0; i < hd_lanes; i += 2) {
            showable |= static_cast<uint32_t>(
                            wasm_i64x2_bitmask(wasm_i64x2_gt(wasm_v128_load(g.hidden + i), reach)))
                        << i;
        }
        live &= showable;
        if (live == 0) break;
        if (k == next_try) {
            const hd_step_run& run = map->runs[k];
            next_try = run.end;
            if (run.end > k + 2 && map->peaks->level[run.level] != nullptr &&
                run_hidden(g, lanes, live, run, steps, k, map)) {
                // Steps k..run.end - 1 show nothing: the run's last is marched as any (for its
                // rows and place, which the step after it reads).
                for (int32_t c = 0; c < hd_lanes; ++c) {
                    g.px[c] = wrap_one(g.px[c] + lanes->dx[c] * run.span, int64_t{mw} << 32);
                    g.py[c] = wrap_one(g.py[c] + lanes->dy[c] * run.span, int64_t{mh} << 32);
                }
                k = run.end - 2;
                continue;
            }
        }
        if (s.length != length) {
            length = s.length;
            for (int32_t c = 0; c < hd_lanes; ++c) {
                g.step_x[c] = lanes->dx[c] * length;
                g.step_y[c] = lanes->dy[c] * length;
            }
        }
        const int32_t previous_step = k == map->first_step ? map->first_step : k - 1;
        const v128_t per_height = wasm_i64x2_splat(s.per_height);
        const bool narrow_product = s.per_height >= 0 && s.per_height <= int64_t{UINT32_MAX};
        const v128_t per_height_32 = wasm_u32x4_splat(static_cast<uint32_t>(s.per_height));
        const v128_t offset = wasm_i64x2_splat(s.offset);
        uint32_t showing = 0;
        for (int32_t first = 0; first < hd_lanes; first += 4) {
            if ((live >> first & 15u) == 0) continue;
            const v128_t x0 = wasm_v128_load(g.px + first), x1 = wasm_v128_load(g.px + first + 2);
            const v128_t y0 = wasm_v128_load(g.py + first), y1 = wasm_v128_load(g.py + first + 2);
            // Each lane's cell (the high words of x and y) and, smooth, the fractions (bits
            // 24..31).
            const v128_t ix = wasm_i32x4_shuffle(x0, x1, 1, 3, 5, 7);
            const v128_t iy = wasm_i32x4_shuffle(y0, y1, 1, 3, 5, 7);
            const v128_t i00 = wasm_i32x4_add(wasm_i32x4_mul(iy, width), ix);
            v128_t h;
            if constexpr (smooth) {
                const v128_t fx = wasm_u32x4_shr(wasm_i32x4_shuffle(x0, x1, 0, 2, 4, 6), 24);
                const v128_t fy = wasm_u32x4_shr(wasm_i32x4_shuffle(y0, y1, 0, 2, 4, 6), 24);
                v128_t upper, lower;
                if (!wasm_v128_any_true(
                        wasm_v128_or(wasm_i32x4_eq(ix, last_x), wasm_i32x4_eq(iy, last_y)))) {
                    // Each row's cell and its right neighbour in one 16-bit load, straight into
                    // the low half of the lane.
                    const uint8_t* const p0 = hm + wasm_i32x4_extract_lane(i00, 0);
                    const uint8_t* const p1 = hm + wasm_i32x4_extract_lane(i00, 1);
                    const uint8_t* const p2 = hm + wasm_i32x4_extract_lane(i00, 2);
                    const uint8_t* const p3 = hm + wasm_i32x4_extract_lane(i00, 3);
                    const v128_t zero = wasm_i32x4_const_splat(0);
                    upper = wasm_v128_load16_lane(p0, zero, 0);
                    lower = wasm_v128_load16_lane(p0 + mw, zero, 0);
                    upper = wasm_v128_load16_lane(p1, upper, 2);
                    lower = wasm_v128_load16_lane(p1 + mw, lower, 2);
                    upper = wasm_v128_load16_lane(p2, upper, 4);
                    lower = wasm_v128_load16_lane(p2 + mw, lower, 4);
                    upper = wasm_v128_load16_lane(p3, upper, 6);
                    lower = wasm_v128_load16_lane(p3 + mw, lower, 6);
                } else {
                    // A lane at the map's right or lower edge: its neighbours wrap round the map.
                    alignas(16) int32_t u[4], l[4];
                    for (int32_t c = 0; c < 4; ++c) {
                        const map_place p =
                            place_of<true>(g.px[first + c], g.py[first + c], mw, mh);
                        int32_t a, b, e, d;
                        pair_at(hm + p.row0, p.ix0, p.ix1, &a, &b);
                        pair_at(hm + p.row1, p.ix0, p.ix1, &e, &d);
                        u[c] = a | b << 8;
                        l[c] = e | d << 8;
                    }
                    upper = wasm_v128_load(u);
                    lower = wasm_v128_load(l);
                }
                const v128_t byte = wasm_i32x4_const_splat(255);
                const v128_t a = wasm_v128_and(upper, byte), b = wasm_u32x4_shr(upper, 8);
                const v128_t c = wasm_v128_and(lower, byte), d = wasm_u32x4_shr(lower, 8);
                const v128_t t =
                    wasm_i32x4_add(wasm_i32x4_shl(a, 8), wasm_i32x4_mul(wasm_i32x4_sub(b, a), fx));
                const v128_t bo =
                    wasm_i32x4_add(wasm_i32x4_shl(c, 8), wasm_i32x4_mul(wasm_i32x4_sub(d, c), fx));
                h = wasm_i32x4_add(wasm_i32x4_shl(t, 8), wasm_i32x4_mul(wasm_i32x4_sub(bo, t), fy));
            } else {
                alignas(16) int32_t at[4];
                wasm_v128_store(at, i00);
                h = wasm_i32x4_shl(wasm_i32x4_make(hm[at[0]], hm[at[1]], hm[at[2]], hm[at[3]]), 16);
            }
            // Each lane's row: offset + bank - h x per_height / 65536, and whether it shows.
            // h is below 2^24 and not negative; where per_height fits 32 bits unsigned, as it
            // does but for frames millions of rows high, the product is one of 32 x 32 bits.
            v128_t lifted_low, lifted_high;
            if (narrow_product) {
                lifted_low = wasm_u64x2_shr(wasm_u64x2_extmul_low_u32x4(h, per_height_32), 16);
                lifted_high = wasm_u64x2_shr(wasm_u64x2_extmul_high_u32x4(h, per_height_32), 16);
            } else {
                lifted_low =
                    wasm_i64x2_shr(wasm_i64x2_mul(wasm_i64x2_extend_low_i32x4(h), per_height), 16);
                lifted_high =
                    wasm_i64x2_shr(wasm_i64x2_mul(wasm_i64x2_extend_high_i32x4(h), per_height), 16);
            }
            const v128_t row_low =
                wasm_i64x2_sub(wasm_i64x2_add(offset, wasm_v128_load(g.bank + first)), lifted_low);
            const v128_t row_high = wasm_i64x2_sub(
                wasm_i64x2_add(offset, wasm_v128_load(g.bank + first + 2)), lifted_high);
            wasm_v128_store(rows + first, row_low);
            wasm_v128_store(rows + first + 2, row_high);
            const uint32_t shows =
                static_cast<uint32_t>(
                    wasm_i64x2_bitmask(wasm_i64x2_lt(row_low, wasm_v128_load(g.below + first))) |
                    wasm_i64x2_bitmask(wasm_i64x2_lt(row_high, wasm_v128_load(g.below + first + 2)))
                        << 2) &
                (live >> first & 15u);
            showing |= shows << first;
            // The next step's positions.
            const v128_t moved_x0 = wasm_i64x2_add(x0, wasm_v128_load(g.step_x + first));
            const v128_t moved_x1 = wasm_i64x2_add(x1, wasm_v128_load(g.step_x + first + 2));
            const v128_t moved_y0 = wasm_i64x2_add(y0, wasm_v128_load(g.step_y + first));
            const v128_t moved_y1 = wasm_i64x2_add(y1, wasm_v128_load(g.step_y + first + 2));
            if (sides_of_two) {
                // A side of 2^n cells: the wrap is the position modulo 2^(n + 32).
                wasm_v128_store(g.next_x + first, wasm_v128_and(moved_x0, last_place_x));
                wasm_v128_store(g.next_x + first + 2, wasm_v128_and(moved_x1, last_place_x));
                wasm_v128_store(g.next_y + first, wasm_v128_and(moved_y0, last_place_y));
                wasm_v128_store(g.next_y + first + 2, wasm_v128_and(moved_y1, last_place_y));
            } else {
                wasm_v128_store(g.next_x + first, wrap(moved_x0, side_x));
                wasm_v128_store(g.next_x + first + 2, wrap(moved_x1, side_x));
                wasm_v128_store(g.next_y + first, wrap(moved_y0, side_y));
                wasm_v128_store(g.next_y + first + 2, wrap(moved_y1, side_y));
            }
        }
        if (showing != 0) {
            // The showing lanes' colours first, so that their loads of the lit colours are in
            // flight together, then what they show.
            for (int32_t first = 0; first < hd_lanes; first += 4) {
                const uint32_t shows = showing >> first & 15u;
                if (shows != 0)
                    quad_colours<smooth, fog>(g, first, shows, steps, k, previous_step, map);
            }
            for (int32_t first = 0; first < hd_lanes; first += 4) {
                const uint32_t shows = showing >> first & 15u;
                if (shows == 15u) {
                    live &= ~(show_quad<smooth, fog, true>(g, first, shows, steps, k, rows,
                                                           previous_rows, map)
                              << first);
                } else if (shows != 0) {
                    live &= ~(show_quad<smooth, fog, false>(g, first, shows, steps, k, rows,
                                                            previous_rows, map)
                              << first);
                }
            }
        }
        int64_t* const swap = rows;
        rows = previous_rows;
        previous_rows = swap;
        int64_t* const free_x = g.qx;
        int64_t* const free_y = g.qy;
        g.qx = g.px;
        g.qy = g.py;
        g.px = g.next_x;
        g.py = g.next_y;
        g.next_x = free_x;
        g.next_y = free_y;
    }
}

// Whether the vector march's 32-bit rows hold this group exactly: a frame of at most most_rows
// rows, and every waiting top pixel's band top within row_limit.
bool fits_vectors(const hd_lane_state* lanes, const hd_march_map* map) {
    if (map->rows > most_rows) return false;
    for (int32_t c = 0; c < hd_lanes; ++c) {
        const int64_t row = lanes->pending_row[c];
        if ((lanes->pending >> c & 1u) != 0 && (row <= -row_limit || row >= row_limit)) {
            return false;
        }
    }
    return true;
}

} // namespace

void hd_march_simd128(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
                      const hd_march_map* map) {
    if (!fits_vectors(lanes, map)) {
        hd_march_scalar(lanes, steps, step_count, map);
        return;
    }
    group_state g;
    g.px = g.places_x[0];
    g.py = g.places_y[0];
    g.qx = g.places_x[1];
    g.qy = g.places_y[1];
    g.next_x = g.places_x[2];
    g.next_y = g.places_y[2];
    for (int32_t c = 0; c < hd_lanes; ++c) {
        g.places_x[0][c] = lanes->px[c];
        g.places_y[0][c] = lanes->py[c];
        g.places_x[1][c] = lanes->prev_x[c];
        g.places_y[1][c] = lanes->prev_y[c];
        g.bank[c] = lanes->bank[c];
        g.hidden[c] = lanes->hidden[c];
        g.pending_row[c] = lanes->pending_row[c];
        g.stopped_row[c] = 0;
        g.pending[c] = (lanes->pending >> c & 1u) != 0 ? -1 : 0;
        g.waiting_row[c] = g.pending[c] != 0 ? static_cast<int32_t>(lanes->pending_row[c]) : 0;
        g.covered[c] = lanes->covered[c];
        g.alpha[c] = lanes->alpha[c];
        g.first_previous_top[c] = lanes->previous_top[c];
        g.known_step[c] = -1;
        g.known[c] = 0;
        g.fog_colour[c] = map->fog_colour[c];
        g.out[c] = map->columns + int64_t{c} * map->stride;
        g.depth[c] = map->depths != nullptr ? map->depths + int64_t{c} * map->stride : nullptr;
        g.rows_a[c] = g.rows_b[c] = 0;
    }
    for (int32_t first = 0; first < hd_lanes; first += 4) {
        const v128_t covered = wasm_v128_load(g.covered + first);
        if (map->smooth != 0) {
            store_below<true>(g.below + first, covered, wasm_v128_load(g.pending + first),
                              wasm_v128_load(g.waiting_row + first));
        } else {
            store_below<false>(g.below + first, covered, wasm_v128_load(g.pending + first),
                               wasm_v128_load(g.waiting_row + first));
        }
    }
    if (map->smooth != 0) {
        (map->fog != 0 ? march_group<true, true> : march_group<true, false>)(lanes, g, steps,
                                                                             step_count, map);
    } else {
        (map->fog != 0 ? march_group<false, true> : march_group<false, false>)(lanes, g, steps,
                                                                               step_count, map);
    }
    lanes->pending = 0;
    for (int32_t c = 0; c < hd_lanes; ++c) {
        lanes->covered[c] = g.covered[c];
        lanes->alpha[c] = g.alpha[c];
        if (g.pending[c] != 0) {
            lanes->pending_row[c] = g.stopped_row[c] != 0 ? g.pending_row[c] : g.waiting_row[c];
        }
        if (g.pending[c] != 0) lanes->pending |= 1u << c;
    }
}

void hd_transpose_simd128(const uint32_t* columns, int32_t stride, int32_t y_begin, int32_t y_end,
                          uint32_t* frame, int64_t pitch) {
    int32_t y = y_begin;
    for (; y + 4 <= y_end; y += 4) {
        // Four rows of four columns at a time, turned round in two rounds of shuffles.
        uint32_t* const out = frame + int64_t{y} * pitch;
        for (int32_t c = 0; c < hd_lanes; c += 4) {
            const uint32_t* in = columns + int64_t{c} * stride + y;
            const v128_t a = wasm_v128_load(in), b = wasm_v128_load(in + stride);
            const v128_t e = wasm_v128_load(in + 2 * int64_t{stride});
            const v128_t d = wasm_v128_load(in + 3 * int64_t{stride});
            const v128_t ab_low = wasm_i32x4_shuffle(a, b, 0, 4, 1, 5);
            const v128_t ab_high = wasm_i32x4_shuffle(a, b, 2, 6, 3, 7);
            const v128_t ed_low = wasm_i32x4_shuffle(e, d, 0, 4, 1, 5);
            const v128_t ed_high = wasm_i32x4_shuffle(e, d, 2, 6, 3, 7);
            wasm_v128_store(out + c, wasm_i64x2_shuffle(ab_low, ed_low, 0, 2));
            wasm_v128_store(out + pitch + c, wasm_i64x2_shuffle(ab_low, ed_low, 1, 3));
            wasm_v128_store(out + 2 * pitch + c, wasm_i64x2_shuffle(ab_high, ed_high, 0, 2));
            wasm_v128_store(out + 3 * pitch + c, wasm_i64x2_shuffle(ab_high, ed_high, 1, 3));
        }
    }
    for (; y < y_end; ++y) {
        uint32_t* row = frame + int64_t{y} * pitch;
        for (int32_t c = 0; c < hd_lanes; ++c) row[c] = columns[int64_t{c} * stride + y];
    }
}

namespace {

// Each frame row's sky from the plane's two rows about it (both skies' kernels): rows
// 0..least - 1 straight into the frame, the rest into the columns that do not cover them.
void sky_rows_from_plane(const hd_sky_job* job) {
    for (int32_t y = 0; y < job->most; ++y) {
        const int64_t t = job->base + job->sky_rows[y];
        const uint32_t* const upper = job->plane + ((t >> 16) - job->first_row) * hd_lanes;
        const v128_t w = wasm_i32x4_splat(static_cast<int32_t>(t >> 8 & 255));
        alignas(16) uint32_t mixed[hd_lanes];
        for (int32_t c = 0; c < hd_lanes; c += 4) {
            wasm_v128_store(mixed + c, lerp_4(wasm_v128_load(upper + c),
                                              wasm_v128_load(upper + hd_lanes + c), w));
        }
        if (y < job->least) {
            std::memcpy(job->frame + y * job->pitch, mixed, sizeof mixed);
        } else {
            for (int32_t c = 0; c < hd_lanes; ++c) {
                if (y < job->covered[c]) job->columns[int64_t{c} * job->stride + y] = mixed[c];
            }
        }
    }
}

} // namespace

void hd_sky_simd128(const hd_sky_job* job) {
    // Each picture row's 16 colours mixed along x into the plane (32-bit colours: mixing two
    // rows of them per component is the plain kernel's 16-bit lanes' result, none carrying).
    for (int64_t r = job->first_row; r <= job->last_row; ++r) {
        const int64_t clamped = r < 0 ? 0 : (r >= job->sky_height ? job->sky_height - 1 : r);
        const uint8_t* row = job->sky + clamped * job->sky_width;
        uint32_t* const out = job->plane + (r - job->first_row) * hd_lanes;
        for (int32_t c = 0; c < hd_lanes; c += 4) {
            const v128_t a =
                wasm_u32x4_make(job->rgb[row[job->left[c]]], job->rgb[row[job->left[c + 1]]],
                                job->rgb[row[job->left[c + 2]]], job->rgb[row[job->left[c + 3]]]);
            const v128_t b =
                wasm_u32x4_make(job->rgb[row[job->right[c]]], job->rgb[row[job->right[c + 1]]],
                                job->rgb[row[job->right[c + 2]]], job->rgb[row[job->right[c + 3]]]);
            wasm_v128_store(out + c, lerp_4(a, b, wasm_v128_load(job->weight + c)));
        }
    }
    sky_rows_from_plane(job);
}

void hd_true_sky_simd128(const hd_sky_job* job) {
    // Each picture row's 16 colours read lane by lane from the strips (hd_true_sky_strip columns
    // each, their rows one after the other, hd_kernel_records.h: a group's rows follow each
    // other in memory) and mixed along x into the plane four at a time.
    const int64_t strip_size = int64_t{job->sky_height} * hd_true_sky_strip;
    int64_t left_at[hd_lanes], right_at[hd_lanes];
    for (int32_t c = 0; c < hd_lanes; ++c) {
        left_at[c] =
            job->left[c] / hd_true_sky_strip * strip_size + job->left[c] % hd_true_sky_strip;
        right_at[c] =
            job->right[c] / hd_true_sky_strip * strip_size + job->right[c] % hd_true_sky_strip;
    }
    for (int64_t r = job->first_row; r <= job->last_row; ++r) {
        const int64_t clamped = r < 0 ? 0 : (r >= job->sky_height ? job->sky_height - 1 : r);
        const uint32_t* const row = job->true_colours + clamped * hd_true_sky_strip;
        uint32_t* const out = job->plane + (r - job->first_row) * hd_lanes;
        for (int32_t c = 0; c < hd_lanes; c += 4) {
            const v128_t a = wasm_u32x4_make(row[left_at[c]], row[left_at[c + 1]],
                                             row[left_at[c + 2]], row[left_at[c + 3]]);
            const v128_t b = wasm_u32x4_make(row[right_at[c]], row[right_at[c + 1]],
                                             row[right_at[c + 2]], row[right_at[c + 3]]);
            wasm_v128_store(out + c, lerp_4(a, b, wasm_v128_load(job->weight + c)));
        }
    }
    sky_rows_from_plane(job);
}

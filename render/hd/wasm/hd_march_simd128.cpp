// The HD renderer's march, shared sky rows and transposition with WebAssembly SIMD (128-bit
// vectors). WebAssembly has no gathers,
// so the rays are marched one after the other as the plain march does (render/hd/hd_march.cpp:
// 16 distance steps of each ray at a time, its state in locals meanwhile), and the vectors go
// where the plain march spends its time besides the samples: the band's rows mixed and stored
// four at a time, the depths likewise. Besides, a row's two neighbouring heights are one 16-bit
// load where the ray is not at the map's right edge, and a band's farther colour is kept for the
// next band, whose nearer colour it is. The same integers as the plain march, pixel for pixel.
#include <wasm_simd128.h>

#include <cstdint>
#include <cstring>

#include "render/hd/hd_level_kernels.h"

namespace {

// render/hd/hd_geometry.h's hd_lerp, hd_mix, hd_top_row, hd_cover, hd_band_slope and
// hd_fade, written again here (a level file includes none of the renderer's headers).
inline uint32_t lerp(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t rb = ((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w + 0x800080u) >> 8;
    const uint32_t g = ((a & 0xFF00u) * (256 - w) + (b & 0xFF00u) * w + 0x8000u) >> 8;
    return (rb & 0xFF00FFu) | (g & 0xFF00u);
}
inline uint32_t mix(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx,
                    uint32_t fy) {
    return lerp(lerp(c00, c10, fx), lerp(c01, c11, fx), fy);
}
inline int32_t top_row(int64_t row, int32_t height) {
    const int64_t top = (row + 32767) >> 16;
    return top < 0 ? 0 : (top > height ? height : static_cast<int32_t>(top));
}
inline uint32_t cover(int64_t row, int32_t top) {
    const int64_t share = (int64_t{top} << 16) + 32768 - row;
    return share >= 65536 ? 256u : static_cast<uint32_t>((share < 0 ? 0 : share) + 128) >> 8;
}
inline uint32_t band_slope(int32_t span) {
    return (uint32_t{1} << 24) / static_cast<uint32_t>(span);
}
inline uint32_t fade(uint32_t colour, uint32_t fog, uint32_t f) {
    return f >= 256 ? fog : lerp(colour, fog, f);
}

// lerp of four pixels, each with its own weight.
inline v128_t lerp_4(v128_t a, v128_t b, v128_t w) {
    const v128_t rb_mask = wasm_i32x4_const_splat(0xFF00FF);
    const v128_t g_mask = wasm_i32x4_const_splat(0xFF00);
    const v128_t v = wasm_i32x4_sub(wasm_i32x4_const_splat(256), w);
    const v128_t rb =
        wasm_u32x4_shr(wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_mul(wasm_v128_and(a, rb_mask), v),
                                                     wasm_i32x4_mul(wasm_v128_and(b, rb_mask), w)),
                                      wasm_i32x4_const_splat(0x800080)),
                       8);
    const v128_t g =
        wasm_u32x4_shr(wasm_i32x4_add(wasm_i32x4_add(wasm_i32x4_mul(wasm_v128_and(a, g_mask), v),
                                                     wasm_i32x4_mul(wasm_v128_and(b, g_mask), w)),
                                      wasm_i32x4_const_splat(0x8000)),
                       8);
    return wasm_v128_or(wasm_v128_and(rb, rb_mask), wasm_v128_and(g, g_mask));
}

// Rows top..bottom - 1 take one value.
inline void fill_rows(uint32_t* out, int32_t top, int32_t bottom, uint32_t value) {
    const v128_t v = wasm_i32x4_splat(static_cast<int32_t>(value));
    int32_t y = top;
    for (; y + 4 <= bottom; y += 4) wasm_v128_store(out + y, v);
    for (; y < bottom; ++y) out[y] = value;
}

// Rows top..bottom - 1 shaded from `far` at the top towards `near`: row top + d takes
// lerp(far, near, d x slope >> 16).
inline void shade_rows(uint32_t* out, int32_t top, int32_t bottom, uint32_t far, uint32_t near,
                       uint32_t slope) {
    const v128_t f = wasm_i32x4_splat(static_cast<int32_t>(far));
    const v128_t n = wasm_i32x4_splat(static_cast<int32_t>(near));
    const v128_t s = wasm_i32x4_splat(static_cast<int32_t>(slope));
    v128_t d = wasm_i32x4_make(0, 1, 2, 3);
    int32_t y = top;
    for (; y + 4 <= bottom; y += 4) {
        wasm_v128_store(out + y, lerp_4(f, n, wasm_u32x4_shr(wasm_i32x4_mul(d, s), 16)));
        d = wasm_i32x4_add(d, wasm_i32x4_const_splat(4));
    }
    for (; y < bottom; ++y) {
        out[y] = lerp(far, near, static_cast<uint32_t>(y - top) * slope >> 16);
    }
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

template <bool smooth>
[[gnu::always_inline]] inline uint32_t colour_at(const uint32_t* lit, const map_place& p) {
    if constexpr (smooth) {
        return mix(lit[p.row0 + p.ix0], lit[p.row0 + p.ix1], lit[p.row1 + p.ix0],
                   lit[p.row1 + p.ix1], p.fx, p.fy);
    } else {
        return lit[p.row0 + p.ix0];
    }
}

// render/hd/hd_geometry.h's hd_level_position: a 32.32 position on level `level` of the lit
// colours.
inline int64_t level_position(int64_t p, int32_t level, int32_t cells, bool smooth) {
    if (level == 0) return p;
    const int64_t half = smooth ? int64_t{1} << 31 : 0;
    const int64_t q = ((p + half) >> level) - half;
    return q < 0 ? q + (int64_t{cells >> level} << 32) : q;
}

// The place of a position on level `level` of the lit colours.
template <bool smooth>
[[gnu::always_inline]] inline map_place level_place(int64_t px, int64_t py, int32_t level,
                                                    int32_t mw, int32_t mh) {
    return place_of<smooth>(level_position(px, level, mw, smooth),
                            level_position(py, level, mh, smooth), mw >> level, mh >> level);
}

// One lane's ray, kept in memory while its four rays march side by side (the vectors hold
// what every step needs; this, what a step that shows something needs).
struct ray_state {
    int64_t bank;
    uint32_t* out;
    uint32_t* depth;
    uint32_t fog_colour;
    int32_t covered;
    int32_t first_previous_top; // the step before the first's top row
    uint32_t alpha;
    int64_t pending_row;
    bool pending;
    int32_t known_step; // smooth: the step whose faded farther colour `known` is (-1: none)
    uint32_t known;
};

// What one lane does at step k, which the vectors found to show something (a band, or the
// band behind a waiting top pixel): the plain march's step, the same integers. (px, py) is
// this step's position, (qx, qy) the step before's, previous_top that step's top row, `row`
// this step's row as the vectors found it. Sets
// `hidden` and returns false once no farther step of the lane can show.
template <bool smooth, bool fog>
bool show_step(ray_state& r, const hd_ray_step* steps, int32_t k, int32_t previous_step,
               int32_t previous_top, int64_t px, int64_t py, int64_t qx, int64_t qy, int64_t row,
               uint32_t far_colour, const hd_march_map* map, int64_t* hidden) {
    const uint32_t* const* const lit = map->lit;
    const int32_t height = map->rows, mw = map->width, mh = map->height;
    const hd_ray_step& s = steps[k];
    const int32_t top = top_row(row, height);
    const bool resolves = smooth && r.pending && row < r.pending_row;
    int32_t covered = r.covered;
    if (!(top < covered || resolves)) return true; // (the vectors' test is exact: not reached)
    const bool own = k == 0;
    uint32_t colour;
    if (smooth && !own && r.known_step == previous_step) {
        colour = r.known; // the step before's farther colour, faded with its own fog
    } else {
        const hd_ray_step& nearer = steps[own ? k : previous_step];
        colour = colour_at<smooth>(lit[nearer.level],
                                   own ? level_place<smooth>(px, py, nearer.level, mw, mh)
                                       : level_place<smooth>(qx, qy, nearer.level, mw, mh));
        if constexpr (fog) colour = fade(colour, r.fog_colour, static_cast<uint32_t>(nearer.fog));
    }
    uint32_t far = colour, slope = 0;
    if (smooth && !own) {
        far = far_colour;
        r.known = far;
        r.known_step = k;
        if (top < previous_top) slope = band_slope(previous_top - top);
    }
    if (resolves) {
        r.out[covered] = lerp(lerp(far, colour, static_cast<uint32_t>(covered - top) * slope >> 16),
                              r.out[covered], r.alpha);
    }
    if (top < covered) {
        if (smooth && !own) {
            shade_rows(r.out, top, covered, far, colour, slope);
        } else {
            fill_rows(r.out, top, covered, colour);
        }
        if (r.depth != nullptr) fill_rows(r.depth, top, covered, static_cast<uint32_t>(s.z));
        covered = top;
        r.covered = covered;
    }
    if (smooth) {
        r.alpha = cover(row, top);
        r.pending_row = row;
        r.pending = true;
    }
    if (covered == 0) return false;
    *hidden = (smooth ? r.pending_row : (int64_t{top} << 16) - 32767) - r.bank;
    return true;
}

// The least 16.16 row at which a lane's next step shows nothing: a step shows a band where its
// row lies above (covered << 16) - 32767 (its top row above `covered`), and, with smoothing,
// resolves a waiting top pixel where its row lies above that band's top.
template <bool smooth> int64_t shows_below(const ray_state& r) {
    const int64_t band = r.covered > 0 ? (int64_t{r.covered} << 16) - 32767 : INT64_MIN;
    const int64_t behind = smooth && r.pending ? r.pending_row : INT64_MIN;
    return band > behind ? band : behind;
}

inline v128_t wrap(v128_t p, v128_t side) {
    p = wasm_i64x2_sub(p, wasm_v128_and(side, wasm_i64x2_ge(p, side)));
    return wasm_i64x2_add(p, wasm_v128_and(side, wasm_i64x2_lt(p, wasm_i64x2_splat(0))));
}

// The group's 16 rays one distance step at a time, four to a vector: positions, heights and
// rows in vectors, and a lane's step handed to show_step only where its row shows something.
// All 16 side by side keep many independent loads of the map in flight at once.
template <bool smooth, bool fog>
void march_group(hd_lane_state* lanes, ray_state* rays, const hd_ray_step* steps,
                 int32_t step_count, const hd_march_map* map) {
    const int32_t mw = map->width, mh = map->height;
    const uint8_t* const hm = map->heights;
    const v128_t side_x = wasm_i64x2_splat(int64_t{mw} << 32);
    const v128_t side_y = wasm_i64x2_splat(int64_t{mh} << 32);
    const v128_t width = wasm_i32x4_splat(mw);
    const v128_t last_x = wasm_i32x4_splat(mw - 1), last_y = wasm_i32x4_splat(mh - 1);
    alignas(16) int64_t px[hd_lanes], py[hd_lanes], qx[hd_lanes], qy[hd_lanes];
    alignas(16) int64_t step_x[hd_lanes], step_y[hd_lanes], bank[hd_lanes];
    alignas(16) int64_t hidden[hd_lanes], below[hd_lanes], rows_a[hd_lanes], rows_b[hd_lanes];
    for (int32_t c = 0; c < hd_lanes; ++c) {
        px[c] = lanes->px[c];
        py[c] = lanes->py[c];
        qx[c] = lanes->prev_x[c];
        qy[c] = lanes->prev_y[c];
        bank[c] = lanes->bank[c];
        hidden[c] = lanes->hidden[c];
        below[c] = shows_below<smooth>(rays[c]);
    }
    int64_t* rows = rows_a;          // this step's rows
    int64_t* previous_rows = rows_b; // the step before's
    int32_t length = -1;
    uint32_t live = lanes->live & 0xFFFFu;
    for (int32_t k = map->first_step; k < step_count && live != 0; ++k) {
        const hd_ray_step& s = steps[k];
        // Lanes that neither this step nor any farther one can show stop.
        const v128_t reach = wasm_i64x2_splat(s.reach);
        uint32_t hidden_now = 0;
        for (int32_t i = 0; i < hd_lanes; i += 2) {
            hidden_now |= static_cast<uint32_t>(
                              wasm_i64x2_bitmask(wasm_i64x2_ge(reach, wasm_v128_load(hidden + i))))
                          << i;
        }
        live &= ~hidden_now;
        if (live == 0) break;
        if (s.length != length) {
            length = s.length;
            for (int32_t c = 0; c < hd_lanes; ++c) {
                step_x[c] = lanes->dx[c] * length;
                step_y[c] = lanes->dy[c] * length;
            }
        }
        const v128_t per_height = wasm_i64x2_splat(s.per_height);
        const v128_t offset = wasm_i64x2_splat(s.offset);
        uint32_t shows = 0;
        // With smoothing, the showing lanes' farther colours (lanes far_known in the vectors).
        alignas(16) uint32_t far[hd_lanes];
        uint32_t far_known = 0;
        for (int32_t first = 0; first < hd_lanes; first += 4) {
            if ((live >> first & 15u) == 0) continue;
            const v128_t x0 = wasm_v128_load(px + first), x1 = wasm_v128_load(px + first + 2);
            const v128_t y0 = wasm_v128_load(py + first), y1 = wasm_v128_load(py + first + 2);
            // Each lane's cell (the high words of x and y) and, smooth, the fractions (bits
            // 24..31).
            const v128_t ix = wasm_i32x4_shuffle(x0, x1, 1, 3, 5, 7);
            const v128_t iy = wasm_i32x4_shuffle(y0, y1, 1, 3, 5, 7);
            const v128_t i00 = wasm_i32x4_add(wasm_i32x4_mul(iy, width), ix);
            alignas(16) int32_t at[4];
            wasm_v128_store(at, i00);
            v128_t h;
            v128_t fx = wasm_i32x4_const_splat(0), fy = wasm_i32x4_const_splat(0);
            bool inside = false; // no lane at the map's right or lower edge
            if constexpr (smooth) {
                fx = wasm_u32x4_shr(wasm_i32x4_shuffle(x0, x1, 0, 2, 4, 6), 24);
                fy = wasm_u32x4_shr(wasm_i32x4_shuffle(y0, y1, 0, 2, 4, 6), 24);
                v128_t upper, lower;
                inside = !wasm_v128_any_true(
                    wasm_v128_or(wasm_i32x4_eq(ix, last_x), wasm_i32x4_eq(iy, last_y)));
                if (inside) {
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
                        const map_place p = place_of<true>(px[first + c], py[first + c], mw, mh);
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
                h = wasm_i32x4_shl(wasm_i32x4_make(hm[at[0]], hm[at[1]], hm[at[2]], hm[at[3]]), 16);
            }
            // Each lane's row: offset + bank - h x per_height / 65536, and whether it shows.
            const v128_t row_low = wasm_i64x2_sub(
                wasm_i64x2_add(offset, wasm_v128_load(bank + first)),
                wasm_i64x2_shr(wasm_i64x2_mul(wasm_i64x2_extend_low_i32x4(h), per_height), 16));
            const v128_t row_high = wasm_i64x2_sub(
                wasm_i64x2_add(offset, wasm_v128_load(bank + first + 2)),
                wasm_i64x2_shr(wasm_i64x2_mul(wasm_i64x2_extend_high_i32x4(h), per_height), 16));
            wasm_v128_store(rows + first, row_low);
            wasm_v128_store(rows + first + 2, row_high);
            const uint32_t quad_shows =
                static_cast<uint32_t>(
                    wasm_i64x2_bitmask(wasm_i64x2_lt(row_low, wasm_v128_load(below + first))) |
                    wasm_i64x2_bitmask(wasm_i64x2_lt(row_high, wasm_v128_load(below + first + 2)))
                        << 2) &
                (live >> first & 15u);
            shows |= quad_shows << first;
            if (smooth && inside && k != 0 && s.level == 0 && quad_shows != 0) {
                // The four lanes' farther colours (their own cells' lit colours mixed, faded).
                const uint32_t* const lit = map->lit[0];
                const int32_t i0 = wasm_i32x4_extract_lane(i00, 0);
                const int32_t i1 = wasm_i32x4_extract_lane(i00, 1);
                const int32_t i2 = wasm_i32x4_extract_lane(i00, 2);
                const int32_t i3 = wasm_i32x4_extract_lane(i00, 3);
                const v128_t c00 = wasm_u32x4_make(lit[i0], lit[i1], lit[i2], lit[i3]);
                const v128_t c10 =
                    wasm_u32x4_make(lit[i0 + 1], lit[i1 + 1], lit[i2 + 1], lit[i3 + 1]);
                const v128_t c01 =
                    wasm_u32x4_make(lit[i0 + mw], lit[i1 + mw], lit[i2 + mw], lit[i3 + mw]);
                const v128_t c11 = wasm_u32x4_make(lit[i0 + mw + 1], lit[i1 + mw + 1],
                                                   lit[i2 + mw + 1], lit[i3 + mw + 1]);
                v128_t colour = lerp_4(lerp_4(c00, c10, fx), lerp_4(c01, c11, fx), fy);
                if constexpr (fog) {
                    const v128_t fog_colour = wasm_v128_load(map->fog_colour + first);
                    colour = s.fog >= 256 ? fog_colour
                                          : lerp_4(colour, fog_colour, wasm_i32x4_splat(s.fog));
                }
                wasm_v128_store(far + first, colour);
                far_known |= 15u << first;
            }
        }
        shows &= live;
        if (shows != 0) {
            const int32_t previous_step = k == map->first_step ? map->first_step : k - 1;
            // With smoothing, the lanes' farther colours first, one after the other, so that
            // their loads of the lit colours are in flight together.
            if (smooth && k != 0) {
                const uint32_t* const lit = map->lit[s.level];
                for (uint32_t m = shows & ~far_known; m != 0; m &= m - 1) {
                    const int32_t c = __builtin_ctz(m);
                    uint32_t colour =
                        colour_at<smooth>(lit, level_place<smooth>(px[c], py[c], s.level, mw, mh));
                    if constexpr (fog) {
                        colour = fade(colour, rays[c].fog_colour, static_cast<uint32_t>(s.fog));
                    }
                    far[c] = colour;
                }
            }
            for (uint32_t m = shows; m != 0; m &= m - 1) {
                const int32_t c = __builtin_ctz(m);
                const int32_t previous_top = k == map->first_step
                                                 ? rays[c].first_previous_top
                                                 : top_row(previous_rows[c], map->rows);
                if (!show_step<smooth, fog>(rays[c], steps, k, previous_step, previous_top, px[c],
                                            py[c], qx[c], qy[c], rows[c], far[c], map,
                                            &hidden[c])) {
                    live &= ~(1u << c);
                }
                below[c] = shows_below<smooth>(rays[c]);
            }
        }
        int64_t* const swap = rows;
        rows = previous_rows;
        previous_rows = swap;
        for (int32_t first = 0; first < hd_lanes; first += 4) {
            if ((live >> first & 15u) == 0) continue;
            for (int32_t i = first; i < first + 4; i += 2) {
                const v128_t x = wasm_v128_load(px + i), y = wasm_v128_load(py + i);
                wasm_v128_store(qx + i, x);
                wasm_v128_store(qy + i, y);
                wasm_v128_store(px + i,
                                wrap(wasm_i64x2_add(x, wasm_v128_load(step_x + i)), side_x));
                wasm_v128_store(py + i,
                                wrap(wasm_i64x2_add(y, wasm_v128_load(step_y + i)), side_y));
            }
        }
    }
}

} // namespace

void hd_march_simd128(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
                      const hd_march_map* map) {
    ray_state rays[hd_lanes];
    for (int32_t c = 0; c < hd_lanes; ++c) {
        ray_state& r = rays[c];
        r.bank = lanes->bank[c];
        r.out = map->columns + int64_t{c} * map->stride;
        r.depth = map->depths != nullptr ? map->depths + int64_t{c} * map->stride : nullptr;
        r.fog_colour = map->fog_colour[c];
        r.covered = lanes->covered[c];
        r.first_previous_top = lanes->previous_top[c];
        r.alpha = static_cast<uint32_t>(lanes->alpha[c]);
        r.pending_row = lanes->pending_row[c];
        r.pending = (lanes->pending >> c & 1u) != 0;
        r.known_step = -1;
        r.known = 0;
    }
    if (map->smooth != 0) {
        (map->fog != 0 ? march_group<true, true> : march_group<true, false>)(lanes, rays, steps,
                                                                             step_count, map);
    } else {
        (map->fog != 0 ? march_group<false, true> : march_group<false, false>)(lanes, rays, steps,
                                                                               step_count, map);
    }
    lanes->pending = 0;
    for (int32_t c = 0; c < hd_lanes; ++c) {
        lanes->covered[c] = rays[c].covered;
        lanes->alpha[c] = static_cast<int32_t>(rays[c].alpha);
        lanes->pending_row[c] = rays[c].pending_row;
        if (rays[c].pending) lanes->pending |= 1u << c;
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
    // Each frame row's sky from the plane's two rows about it.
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
    // Each frame row's sky from the plane's two rows about it, as hd_sky_simd128's.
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

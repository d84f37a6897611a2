// The HD renderer's march with AVX-512 (F, BW, VL): the 16 rays of a group in the lanes of one
// vector (positions and rows in two vectors of 64-bit lanes), one distance step of all of them
// at a time, heights gathered from the map. The same integers as the plain march in
// render/hd/hd_march.cpp, lane by lane: a ray's bands, and where it stops, are those it finds
// on its own.
#include <immintrin.h>

#include <cstdint>

#include "render/hd/hd_level_kernels.h"

namespace {

// The map's byte at each of 16 cell indices: a 32-bit gather that never reads before the map's
// start or past its end (the map holds at least 4 cells).
__m512i bytes_at(const uint8_t* base, __m512i index) {
    const __m512i three = _mm512_set1_epi32(3);
    const __mmask16 low = _mm512_cmplt_epi32_mask(index, three);
    const __m512i start =
        _mm512_mask_mov_epi32(_mm512_sub_epi32(index, three), low, _mm512_setzero_si512());
    const __m512i words = _mm512_i32gather_epi32(start, base, 1);
    const __m512i shift = _mm512_slli_epi32(_mm512_sub_epi32(index, start), 3);
    return _mm512_and_si512(_mm512_srlv_epi32(words, shift), _mm512_set1_epi32(255));
}

// The map's bytes at each of 16 cell indices and at the index after each, from one gather that
// never leaves the map (`last_start`: the map's size less 4). `b` is wrong only in lanes whose
// index is the map's last byte.
void byte_pairs(const uint8_t* base, __m512i index, __m512i last_start, __mmask16 lanes, __m512i* a,
                __m512i* b) {
    const __m512i start = _mm512_min_epi32(
        _mm512_max_epi32(_mm512_sub_epi32(index, _mm512_set1_epi32(2)), _mm512_setzero_si512()),
        last_start);
    const __m512i words =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, start, base, 1);
    const __m512i shift = _mm512_slli_epi32(_mm512_sub_epi32(index, start), 3);
    const __m512i byte = _mm512_set1_epi32(255);
    *a = _mm512_and_si512(_mm512_srlv_epi32(words, shift), byte);
    *b = _mm512_and_si512(_mm512_srlv_epi32(words, _mm512_add_epi32(shift, _mm512_set1_epi32(8))),
                          byte);
}

// Lanes 0..7 and 8..15 of 16 32-bit lanes, widened to 64 bits.
__m512i low_half(__m512i v) {
    return _mm512_cvtepi32_epi64(_mm512_castsi512_si256(v));
}
__m512i high_half(__m512i v) {
    return _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(v, 1));
}

// The low 32 bits of the 64-bit lanes of a (lanes 0..7) and b (lanes 8..15), in one
// permutation.
__m512i narrow(__m512i a, __m512i b) {
    const __m512i even =
        _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    return _mm512_permutex2var_epi32(a, even, b);
}
// The same for the high 32 bits.
__m512i narrow_high(__m512i a, __m512i b) {
    const __m512i odd = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    return _mm512_permutex2var_epi32(a, odd, b);
}

// h (0 <= h < 2^31) times a 64-bit p, wrapped to 64 bits (the product fits).
__m512i times(__m512i h, __m512i p_low, __m512i p_high) {
    return _mm512_add_epi64(_mm512_mul_epu32(h, p_low),
                            _mm512_slli_epi64(_mm512_mul_epi32(h, p_high), 32));
}

// The first frame row at or below each 16.16 row, clamped into 0..rows.
__m512i top_rows(__m512i row, __m512i rows) {
    const __m512i top = _mm512_srai_epi64(_mm512_add_epi64(row, _mm512_set1_epi64(32767)), 16);
    return _mm512_min_epi64(_mm512_max_epi64(top, _mm512_setzero_si512()), rows);
}

// p + d x length, wrapped into 0..side - 1 (one wrap at most).
__m512i advance(__m512i p, __m512i d, __m512i length, __m512i side) {
    const __m512i moved = _mm512_add_epi64(p, _mm512_mul_epi32(d, length));
    const __m512i over =
        _mm512_mask_sub_epi64(moved, _mm512_cmpge_epi64_mask(moved, side), moved, side);
    return _mm512_mask_add_epi64(over, _mm512_cmplt_epi64_mask(over, _mm512_setzero_si512()), over,
                                 side);
}

// The mix of two colours per lane with weights w towards b (render/hd/hd_geometry.h's hd_lerp):
// red and blue in one product, green in another.
__m512i lerp(__m512i a, __m512i b, __m512i w) {
    const __m512i rb_mask = _mm512_set1_epi32(0xFF00FF), g_mask = _mm512_set1_epi32(0xFF00);
    const __m512i v = _mm512_sub_epi32(_mm512_set1_epi32(256), w);
    const __m512i rb = _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_and_si512(a, rb_mask), v),
                                          _mm512_mullo_epi32(_mm512_and_si512(b, rb_mask), w)),
                         _mm512_set1_epi32(0x800080)),
        8);
    const __m512i g = _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(_mm512_and_si512(a, g_mask), v),
                                          _mm512_mullo_epi32(_mm512_and_si512(b, g_mask), w)),
                         _mm512_set1_epi32(0x8000)),
        8);
    return _mm512_or_si512(_mm512_and_si512(rb, rb_mask), _mm512_and_si512(g, g_mask));
}

// Rows top..bottom - 1 of a column take one value.
void fill_rows(uint32_t* out, int32_t top, int32_t bottom, __m512i value) {
    int32_t y = top;
    for (; y + 16 <= bottom; y += 16) _mm512_storeu_si512(out + y, value);
    if (y < bottom) {
        const __mmask16 rest = static_cast<__mmask16>((1u << (bottom - y)) - 1);
        _mm512_mask_storeu_epi32(out + y, rest, value);
    }
}

// A map's cells at 32.32 positions (x, y) (two vectors of 8 lanes each): the cell indices, the
// index of the right neighbour and of the one below (wrapping round the map), and the 8-bit
// fractions between them.
struct places {
    __m512i i00, i10, i01, i11, fx, fy;
    __mmask16 wraps; // lanes whose right neighbour is in the map's first column
};
__attribute__((always_inline)) inline places places_at(const __m512i* x, const __m512i* y,
                                                       int32_t mw, int32_t mh, bool smooth) {
    const __m512i ix = narrow_high(x[0], x[1]);
    const __m512i iy = narrow_high(y[0], y[1]);
    const __m512i width = _mm512_set1_epi32(mw);
    const __m512i row0 = _mm512_mullo_epi32(iy, width);
    places p;
    p.i00 = _mm512_add_epi32(row0, ix);
    if (!smooth) {
        p.i10 = p.i01 = p.i11 = p.i00;
        p.fx = p.fy = _mm512_setzero_si512();
        p.wraps = 0;
        return p;
    }
    p.fx = _mm512_srli_epi32(narrow(x[0], x[1]), 24);
    p.fy = _mm512_srli_epi32(narrow(y[0], y[1]), 24);
    p.wraps = _mm512_cmpeq_epi32_mask(ix, _mm512_set1_epi32(mw - 1));
    const __m512i ix1 = _mm512_mask_mov_epi32(_mm512_add_epi32(ix, _mm512_set1_epi32(1)), p.wraps,
                                              _mm512_setzero_si512());
    const __m512i row1 = _mm512_mask_mov_epi32(
        _mm512_add_epi32(row0, width), _mm512_cmpeq_epi32_mask(iy, _mm512_set1_epi32(mh - 1)),
        _mm512_setzero_si512());
    p.i10 = _mm512_add_epi32(row0, ix1);
    p.i01 = _mm512_add_epi32(row1, ix);
    p.i11 = _mm512_add_epi32(row1, ix1);
    return p;
}

// A map's four cells at each lane's place: each row's pair from one gather, the right
// neighbours of the lanes that wrap round the map from gathers of their own.
struct corners {
    __m512i a, b, c, d; // i00, i10, i01, i11
};
__attribute__((always_inline)) inline corners corners_at(const uint8_t* base, const places& p,
                                                         __m512i last_start, __mmask16 lanes) {
    corners k;
    byte_pairs(base, p.i00, last_start, lanes, &k.a, &k.b);
    byte_pairs(base, p.i01, last_start, lanes, &k.c, &k.d);
    if (p.wraps != 0) {
        k.b = _mm512_mask_mov_epi32(k.b, p.wraps, bytes_at(base, p.i10));
        k.d = _mm512_mask_mov_epi32(k.d, p.wraps, bytes_at(base, p.i11));
    }
    return k;
}

// The same from the map of height pairs (hd_map_peaks): a cell's and the cell's below in one
// 16-bit pair, so that one 32-bit gather gives all four (the right neighbours of the lanes that
// wrap round the map from a gather of their own, at the row's first cell).
__attribute__((always_inline)) inline corners paired_corners_at(const uint16_t* pairs,
                                                                const places& p, __mmask16 lanes) {
    const __m512i byte = _mm512_set1_epi32(255);
    const __m512i words =
        _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), lanes, p.i00, pairs, 2);
    corners k;
    k.a = _mm512_and_si512(words, byte);
    k.c = _mm512_and_si512(_mm512_srli_epi32(words, 8), byte);
    k.b = _mm512_and_si512(_mm512_srli_epi32(words, 16), byte);
    k.d = _mm512_srli_epi32(words, 24);
    const __mmask16 wraps = static_cast<__mmask16>(p.wraps & lanes);
    if (wraps != 0) {
        const __m512i first =
            _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), wraps, p.i10, pairs, 2);
        k.b = _mm512_mask_and_epi32(k.b, wraps, first, byte);
        k.d = _mm512_mask_and_epi32(k.d, wraps, _mm512_srli_epi32(first, 8), byte);
    }
    return k;
}

// Positions on level `level` of the lit colours (hd_level_position), wrapped onto that level of
// cells (mw, mh: the map's).
__attribute__((always_inline)) inline places level_places(const __m512i* x, const __m512i* y,
                                                          int32_t level, int32_t mw, int32_t mh,
                                                          bool smooth) {
    if (level == 0) return places_at(x, y, mw, mh, smooth);
    const __m512i half = _mm512_set1_epi64(smooth ? int64_t{1} << 31 : 0);
    const __m128i by = _mm_cvtsi32_si128(level);
    const __m512i side_x = _mm512_set1_epi64(int64_t{mw >> level} << 32);
    const __m512i side_y = _mm512_set1_epi64(int64_t{mh >> level} << 32);
    __m512i lx[2], ly[2];
    for (int32_t h = 0; h < 2; ++h) {
        const __m512i qx =
            _mm512_sub_epi64(_mm512_sra_epi64(_mm512_add_epi64(x[h], half), by), half);
        const __m512i qy =
            _mm512_sub_epi64(_mm512_sra_epi64(_mm512_add_epi64(y[h], half), by), half);
        lx[h] = _mm512_mask_add_epi64(qx, _mm512_cmplt_epi64_mask(qx, _mm512_setzero_si512()), qx,
                                      side_x);
        ly[h] = _mm512_mask_add_epi64(qy, _mm512_cmplt_epi64_mask(qy, _mm512_setzero_si512()), qy,
                                      side_y);
    }
    return places_at(lx, ly, mw >> level, mh >> level, smooth);
}

// A map row's colours at each lane's cell and at the cell to its right, both from one 64-bit
// gather per 8 lanes (`right`: the right neighbours' indices, which the lanes that wrap round
// the map take from gathers of their own).
__attribute__((always_inline)) inline void colour_pairs(const uint32_t* lit, __m512i index,
                                                        __m512i right, __mmask16 wraps,
                                                        __m512i* left_colour,
                                                        __m512i* right_colour) {
    const __m512i zero = _mm512_setzero_si512();
    const __mmask16 inner = static_cast<__mmask16>(~wraps);
    const __m512i low = _mm512_mask_i32gather_epi64(zero, static_cast<__mmask8>(inner),
                                                    _mm512_castsi512_si256(index), lit, 4);
    const __m512i high = _mm512_mask_i32gather_epi64(zero, static_cast<__mmask8>(inner >> 8),
                                                     _mm512_extracti64x4_epi64(index, 1), lit, 4);
    const __m512i evens =
        _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    *left_colour = _mm512_permutex2var_epi32(low, evens, high);
    *right_colour =
        _mm512_permutex2var_epi32(low, _mm512_add_epi32(evens, _mm512_set1_epi32(1)), high);
    if (wraps != 0) {
        *left_colour = _mm512_mask_i32gather_epi32(*left_colour, wraps, index, lit, 4);
        *right_colour = _mm512_mask_i32gather_epi32(*right_colour, wraps, right, lit, 4);
    }
}

// The colour of each lane's place (hd_mix of the four cells' lit colours, or the cell's).
__m512i colours_at(const uint32_t* lit, const places& p, bool smooth) {
    if (!smooth) return _mm512_i32gather_epi32(p.i00, lit, 4);
    __m512i c00, c10, c01, c11;
    colour_pairs(lit, p.i00, p.i10, p.wraps, &c00, &c10);
    colour_pairs(lit, p.i01, p.i11, p.wraps, &c01, &c11);
    return lerp(lerp(c00, c10, p.fx), lerp(c01, c11, p.fx), p.fy);
}

// Each lane's height at its place (8.16): bilinear between the four cells (smooth), or the
// cell's own; heights gathered only in the live lanes.
__attribute__((always_inline)) inline __m512i heights_at(const hd_march_map* map,
                                                         const places& here, __m512i last_start,
                                                         __mmask16 live, bool smooth) {
    if (!smooth) return _mm512_slli_epi32(bytes_at(map->heights, here.i00), 16);
    const corners k4 = map->peaks != nullptr ? paired_corners_at(map->peaks->pairs, here, live)
                                             : corners_at(map->heights, here, last_start, live);
    const __m512i top = _mm512_add_epi32(_mm512_slli_epi32(k4.a, 8),
                                         _mm512_mullo_epi32(_mm512_sub_epi32(k4.b, k4.a), here.fx));
    const __m512i bottom = _mm512_add_epi32(
        _mm512_slli_epi32(k4.c, 8), _mm512_mullo_epi32(_mm512_sub_epi32(k4.d, k4.c), here.fx));
    return _mm512_add_epi32(_mm512_slli_epi32(top, 8),
                            _mm512_mullo_epi32(_mm512_sub_epi32(bottom, top), here.fy));
}

// Each lane's row at this step, offset + bank - h x per_height / 65536 (16.16, before
// clamping), and the first frame row at or below it, both in 64-bit lanes.
__attribute__((always_inline)) inline void step_rows(const hd_ray_step& s, __m512i h,
                                                     const __m512i* bank, __m512i rows64,
                                                     __m512i* row64, __m512i* top64) {
    const __m512i p_low = _mm512_set1_epi64(s.per_height);
    const __m512i p_high = _mm512_srai_epi64(p_low, 32);
    const __m512i offset = _mm512_set1_epi64(s.offset);
    // A height scale below 2^32 (every step but the nearest, as a rule) takes one product.
    const bool small = (s.per_height >> 32) == 0;
    for (int32_t half = 0; half < 2; ++half) {
        const __m512i hh = half == 0 ? low_half(h) : high_half(h);
        row64[half] = _mm512_sub_epi64(
            _mm512_add_epi64(offset, bank[half]),
            _mm512_srai_epi64(small ? _mm512_mul_epu32(hh, p_low) : times(hh, p_low, p_high), 16));
        top64[half] = top_rows(row64[half], rows64);
    }
}

// Every painting lane's slope at once: 2^24 / span in doubles, exact (span <= 2^16, so the
// rounded quotient never crosses a whole number); lanes that paint nothing take span 1.
__attribute__((always_inline)) inline __m512i band_slopes(__mmask16 shows, __m512i previous_top,
                                                          __m512i top) {
    const __m512i span = _mm512_mask_sub_epi32(_mm512_set1_epi32(1), shows, previous_top, top);
    const __m512d scale = _mm512_set1_pd(16777216.0);
    const __m256i slope_low =
        _mm512_cvttpd_epi32(_mm512_div_pd(scale, _mm512_cvtepi32_pd(_mm512_castsi512_si256(span))));
    const __m256i slope_high = _mm512_cvttpd_epi32(
        _mm512_div_pd(scale, _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(span, 1))));
    return _mm512_inserti64x4(_mm512_castsi256_si512(slope_low), slope_high, 1);
}

// The showing lanes' bands shaded from the farther colour at their tops towards the nearer one,
// rows tops[c]..bottoms[c] - 1 of lane c's column.
__attribute__((always_inline)) inline void
paint_shaded_bands(const hd_march_map* map, uint32_t shows, __m512i far_colour, __m512i near_colour,
                   const int32_t* tops, const int32_t* bottoms, const int32_t* slopes) {
    const __m512i iota = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    for (uint32_t m = shows; m != 0; m &= m - 1) {
        const int32_t c = __builtin_ctz(m);
        const __m512i lane = _mm512_set1_epi32(c);
        const __m512i far = _mm512_permutexvar_epi32(lane, far_colour);
        const __m512i near = _mm512_permutexvar_epi32(lane, near_colour);
        uint32_t* out = map->columns + int64_t{c} * map->stride;
        const int32_t t = tops[c], bottom = bottoms[c];
        const __m512i slope = _mm512_set1_epi32(slopes[c]);
        __m512i d = iota;
        int32_t y = t;
        for (; y + 16 <= bottom; y += 16) {
            const __m512i w = _mm512_srli_epi32(_mm512_mullo_epi32(d, slope), 16);
            _mm512_storeu_si512(out + y, lerp(far, near, w));
            d = _mm512_add_epi32(d, _mm512_set1_epi32(16));
        }
        if (y < bottom) {
            const __mmask16 rest = static_cast<__mmask16>((1u << (bottom - y)) - 1);
            const __m512i w = _mm512_srli_epi32(_mm512_mullo_epi32(d, slope), 16);
            _mm512_mask_storeu_epi32(out + y, rest, lerp(far, near, w));
        }
    }
}

// The lanes' bands in one colour each (lane c's colour in rows tops[c]..bottoms[c] - 1 of
// `plane`, the columns or their depths).
__attribute__((always_inline)) inline void paint_flat_bands(uint32_t* plane, int32_t stride,
                                                            uint32_t lanes, __m512i colours,
                                                            const int32_t* tops,
                                                            const int32_t* bottoms) {
    for (uint32_t m = lanes; m != 0; m &= m - 1) {
        const int32_t c = __builtin_ctz(m);
        const __m512i fill = _mm512_permutexvar_epi32(_mm512_set1_epi32(c), colours);
        fill_rows(plane + int64_t{c} * stride, tops[c], bottoms[c], fill);
    }
}

// Smooth: the waiting top pixels (row `covered` of the resolving lanes, whose colours the march
// holds in `waiting`) over this step's band's colour in their rows (lanes that reach into the
// row only take span 1, their weight being 0 anyway), into the columns and `waiting`.
__attribute__((always_inline)) inline void
cover_waiting_tops(const hd_march_map* map, __mmask16 resolves, __m512i covered, __m512i top,
                   __m512i slopes, __m512i far_colour, __m512i near_colour, __m512i alpha,
                   __m512i lane_rows, __m512i* waiting) {
    const __m512i w =
        _mm512_srli_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(covered, top), slopes), 16);
    const __m512i behind = lerp(far_colour, near_colour, w);
    const __m512i at = _mm512_add_epi32(lane_rows, covered);
    const __m512i mixed = lerp(behind, *waiting, alpha);
    _mm512_mask_i32scatter_epi32(map->columns, resolves, at, mixed, 4);
    *waiting = _mm512_mask_mov_epi32(*waiting, resolves, mixed);
}

// Smooth: the moved lanes' new top pixels: how much of each its band covers (hd_cover, into
// alpha), that band's top (pending_row), and what is hidden behind it.
__attribute__((always_inline)) inline void
wait_on_new_tops(__mmask16 moved, const __m512i* top64, const __m512i* row64, const __m512i* bank,
                 __m512i* pending_row, __m512i* hidden, __m512i* alpha) {
    __m512i share[2];
    for (int32_t half = 0; half < 2; ++half) {
        const __mmask8 part = static_cast<__mmask8>(moved >> (8 * half));
        const __m512i sh = _mm512_sub_epi64(
            _mm512_add_epi64(_mm512_slli_epi64(top64[half], 16), _mm512_set1_epi64(32768)),
            row64[half]);
        share[half] = _mm512_min_epi64(_mm512_max_epi64(sh, _mm512_setzero_si512()),
                                       _mm512_set1_epi64(65536));
        pending_row[half] = _mm512_mask_mov_epi64(pending_row[half], part, row64[half]);
        hidden[half] =
            _mm512_mask_mov_epi64(hidden[half], part, _mm512_sub_epi64(row64[half], bank[half]));
    }
    const __m512i covers = narrow(share[0], share[1]);
    const __m512i a = _mm512_mask_mov_epi32(
        _mm512_srli_epi32(_mm512_add_epi32(covers, _mm512_set1_epi32(128)), 8),
        _mm512_cmpeq_epi32_mask(covers, _mm512_set1_epi32(65536)), _mm512_set1_epi32(256));
    *alpha = _mm512_mask_mov_epi32(*alpha, moved, a);
}

// Without smoothing: the showing lanes hide what is at or above their new top.
__attribute__((always_inline)) inline void hide_behind_tops(__mmask16 shows, const __m512i* top64,
                                                            const __m512i* bank, __m512i* hidden) {
    for (int32_t half = 0; half < 2; ++half) {
        const __mmask8 part = static_cast<__mmask8>(shows >> (8 * half));
        const __m512i row = _mm512_sub_epi64(
            _mm512_sub_epi64(_mm512_slli_epi64(top64[half], 16), _mm512_set1_epi64(32767)),
            bank[half]);
        hidden[half] = _mm512_mask_mov_epi64(hidden[half], part, row);
    }
}

// Whether no step of the run from step k can show in any live lane: each lane's samples over
// the run lie within 2 x 2 blocks of the run's level, and that peak's rows at the run's first
// and last steps, less the margin, lie at or below what hides the lane.
__attribute__((always_inline)) inline bool
run_hidden(const hd_step_run& run, const hd_ray_step* steps, int32_t k, const hd_map_peaks* peaks,
           const __m512i* px, const __m512i* py, const __m512i* dx, const __m512i* dy,
           const __m512i* hidden, __mmask16 live, int32_t mw, int32_t mh) {
    const __m512i span = _mm512_set1_epi64(run.span);
    __m512i lx[2], ly[2];
    for (int32_t half = 0; half < 2; ++half) {
        lx[half] = _mm512_srai_epi64(
            _mm512_min_epi64(px[half],
                             _mm512_add_epi64(px[half], _mm512_mul_epi32(dx[half], span))),
            32);
        ly[half] = _mm512_srai_epi64(
            _mm512_min_epi64(py[half],
                             _mm512_add_epi64(py[half], _mm512_mul_epi32(dy[half], span))),
            32);
    }
    const __m512i zero = _mm512_setzero_si512();
    __m512i ix = narrow(lx[0], lx[1]), iy = narrow(ly[0], ly[1]);
    ix = _mm512_mask_add_epi32(ix, _mm512_cmplt_epi32_mask(ix, zero), ix, _mm512_set1_epi32(mw));
    iy = _mm512_mask_add_epi32(iy, _mm512_cmplt_epi32_mask(iy, zero), iy, _mm512_set1_epi32(mh));
    const __m128i by = _mm_cvtsi32_si128(run.level);
    const __m512i index = _mm512_add_epi32(
        _mm512_mullo_epi32(_mm512_srl_epi32(iy, by), _mm512_set1_epi32(peaks->blocks_x[run.level])),
        _mm512_srl_epi32(ix, by));
    const __m512i peak = _mm512_slli_epi32(
        _mm512_and_si512(_mm512_mask_i32gather_epi32(zero, live, index, peaks->level[run.level], 1),
                         _mm512_set1_epi32(255)),
        16);
    const hd_ray_step& first = steps[k];
    const hd_ray_step& last = steps[run.end - 1];
    const __m512i p0 = _mm512_set1_epi64(first.per_height), p1 = _mm512_set1_epi64(last.per_height);
    const __m512i p0_high = _mm512_srai_epi64(p0, 32), p1_high = _mm512_srai_epi64(p1, 32);
    const __m512i o0 = _mm512_set1_epi64(first.offset - run.margin);
    const __m512i o1 = _mm512_set1_epi64(last.offset - run.margin);
    __mmask16 clear = 0;
    for (int32_t half = 0; half < 2; ++half) {
        const __m512i h = half == 0 ? low_half(peak) : high_half(peak);
        const __m512i r0 = _mm512_sub_epi64(o0, _mm512_srai_epi64(times(h, p0, p0_high), 16));
        const __m512i r1 = _mm512_sub_epi64(o1, _mm512_srai_epi64(times(h, p1, p1_high), 16));
        clear = static_cast<__mmask16>(
            clear | _mm512_cmpge_epi64_mask(_mm512_min_epi64(r0, r1), hidden[half]) << (8 * half));
    }
    return (live & ~clear) == 0;
}

// The march, with the bands' depths or without (a frame that wants none pays nothing for them).
template <bool with_depths>
void march(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
           const hd_march_map* map) {
    const int32_t mw = map->width, mh = map->height;
    const __m512i side_x = _mm512_set1_epi64(int64_t{mw} << 32);
    const __m512i side_y = _mm512_set1_epi64(int64_t{mh} << 32);
    const __m512i rows64 = _mm512_set1_epi64(map->rows);
    const __m512i fog_colour = _mm512_loadu_si512(map->fog_colour);
    const bool smooth = map->smooth != 0, fog = map->fog != 0;
    const __m512i last_start = _mm512_set1_epi32(mw * mh - 4);
    __m512i px[2] = {_mm512_loadu_si512(lanes->px), _mm512_loadu_si512(lanes->px + 8)};
    __m512i py[2] = {_mm512_loadu_si512(lanes->py), _mm512_loadu_si512(lanes->py + 8)};
    __m512i qx[2] = {_mm512_loadu_si512(lanes->prev_x), _mm512_loadu_si512(lanes->prev_x + 8)};
    __m512i qy[2] = {_mm512_loadu_si512(lanes->prev_y), _mm512_loadu_si512(lanes->prev_y + 8)};
    const __m512i dx[2] = {_mm512_loadu_si512(lanes->dx), _mm512_loadu_si512(lanes->dx + 8)};
    const __m512i dy[2] = {_mm512_loadu_si512(lanes->dy), _mm512_loadu_si512(lanes->dy + 8)};
    const __m512i bank[2] = {_mm512_loadu_si512(lanes->bank), _mm512_loadu_si512(lanes->bank + 8)};
    __m512i hidden[2] = {_mm512_loadu_si512(lanes->hidden), _mm512_loadu_si512(lanes->hidden + 8)};
    __m512i covered = _mm512_loadu_si512(lanes->covered);
    __m512i previous_top = _mm512_loadu_si512(lanes->previous_top);
    __m512i alpha = _mm512_loadu_si512(lanes->alpha);
    __mmask16 pending = static_cast<__mmask16>(lanes->pending);
    __m512i pending_row[2] = {_mm512_loadu_si512(lanes->pending_row),
                              _mm512_loadu_si512(lanes->pending_row + 8)};
    const __m512i lane_rows =
        _mm512_mullo_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                           _mm512_set1_epi32(map->stride));
    // With smoothing, the faded colours of step `known_step` at every lane (a band's farther
    // colour, which is the next band's nearer one when the next step shows too).
    __m512i known = _mm512_setzero_si512();
    int32_t known_step = -1;
    __mmask16 live = static_cast<__mmask16>(lanes->live);
    // Smooth: the colour of each lane's pixel in row `covered` while it waits (kept here, not
    // read back from the columns).
    __m512i waiting = _mm512_mask_i32gather_epi32(
        _mm512_setzero_si512(), pending, _mm512_add_epi32(lane_rows, covered), map->columns, 4);
    // The next step from which a run of steps may be passed over.
    int32_t next_try = map->peaks != nullptr ? map->first_step : step_count;
    for (int32_t k = map->first_step; k < step_count && live != 0; ++k) {
        const hd_ray_step& s = steps[k];
        // Lanes that neither this step nor any farther one can show stop.
        const __m512i reach = _mm512_set1_epi64(s.reach);
        const __mmask16 hidden_now =
            static_cast<__mmask16>(_mm512_cmpge_epi64_mask(reach, hidden[0]) |
                                   (_mm512_cmpge_epi64_mask(reach, hidden[1]) << 8));
        live = static_cast<__mmask16>(live & ~hidden_now);
        if (live == 0) break;
        if (k == next_try) {
            const hd_step_run& run = map->runs[k];
            next_try = run.end;
            if (run.end > k + 2 && map->peaks->level[run.level] != nullptr &&
                run_hidden(run, steps, k, map->peaks, px, py, dx, dy, hidden, live, mw, mh)) {
                // Steps k..run.end - 1 show nothing: the run's last is marched as any (for
                // its rows and place, which the step after it reads).
                const __m512i span = _mm512_set1_epi64(run.span);
                for (int32_t half = 0; half < 2; ++half) {
                    px[half] = advance(px[half], dx[half], span, side_x);
                    py[half] = advance(py[half], dy[half], span, side_y);
                }
                k = run.end - 2;
                continue;
            }
        }

        const places here = places_at(px, py, mw, mh, smooth);
        const __m512i h = heights_at(map, here, last_start, live, smooth);
        __m512i top64[2], row64[2];
        step_rows(s, h, bank, rows64, row64, top64);
        const __m512i top = narrow(top64[0], top64[1]);
        const __mmask16 shows =
            static_cast<__mmask16>(_mm512_cmplt_epi32_mask(top, covered) & live);
        // Smooth: lanes whose nearer band's top pixel waits and that rise above its top.
        const __mmask16 resolves =
            smooth ? static_cast<__mmask16>(
                         (_mm512_cmplt_epi64_mask(row64[0], pending_row[0]) |
                          (_mm512_cmplt_epi64_mask(row64[1], pending_row[1]) << 8)) &
                         live & pending)
                   : __mmask16{0};
        if ((shows | resolves) != 0) {
            // The bands' colours: the step before's place (the first step's own), faded.
            const bool own = k == map->first_step;
            const auto faded = [&](__m512i colour, int32_t f) {
                if (!fog) return colour;
                return f >= 256 ? fog_colour : lerp(colour, fog_colour, _mm512_set1_epi32(f));
            };
            __m512i colour;
            if (smooth && !own && known_step == k - 1) {
                colour = known;
            } else {
                const __m512i* cx = own ? px : qx;
                const __m512i* cy = own ? py : qy;
                const hd_ray_step& nearer = steps[own ? k : k - 1];
                colour =
                    faded(colours_at(map->lit[nearer.level],
                                     level_places(cx, cy, nearer.level, mw, mh, smooth), smooth),
                          nearer.fog);
            }
            alignas(64) int32_t tops[hd_lanes], bottoms[hd_lanes], slopes[hd_lanes];
            _mm512_store_si512(tops, top);
            _mm512_store_si512(bottoms, covered);
            __m512i far_colour = colour, slope_all = _mm512_setzero_si512();
            if (smooth && !own) {
                // Shaded from this step's colour at its top towards the nearer step's.
                known = faded(
                    colours_at(map->lit[s.level],
                               s.level == 0 ? here : level_places(px, py, s.level, mw, mh, smooth),
                               smooth),
                    s.fog);
                known_step = k;
                slope_all = band_slopes(shows, previous_top, top);
                _mm512_store_si512(slopes, slope_all);
                far_colour = known;
                paint_shaded_bands(map, shows, known, colour, tops, bottoms, slopes);
            }
            if (resolves != 0) {
                cover_waiting_tops(map, resolves, covered, top, slope_all, far_colour, colour,
                                   alpha, lane_rows, &waiting);
                pending = static_cast<__mmask16>(pending & ~resolves);
            }
            if (with_depths) {
                paint_flat_bands(map->depths, map->stride, shows, _mm512_set1_epi32(s.z), tops,
                                 bottoms);
            }
            if (!smooth || own) {
                paint_flat_bands(map->columns, map->stride, shows, colour, tops, bottoms);
            }
            covered = _mm512_mask_mov_epi32(covered, shows, top);
            // A band's top pixel is its farther colour (its weight there is 0).
            waiting = _mm512_mask_mov_epi32(waiting, shows, far_colour);
            const __mmask16 moved = static_cast<__mmask16>(shows | resolves);
            if (smooth) {
                wait_on_new_tops(moved, top64, row64, bank, pending_row, hidden, &alpha);
                pending = static_cast<__mmask16>(pending | moved);
            } else {
                hide_behind_tops(shows, top64, bank, hidden);
            }
            // Full columns stop.
            live = static_cast<__mmask16>(
                live & ~_mm512_mask_cmpeq_epi32_mask(shows, top, _mm512_setzero_si512()));
        }

        previous_top = top;
        const __m512i length = _mm512_set1_epi64(s.length);
        for (int32_t half = 0; half < 2; ++half) {
            qx[half] = px[half];
            qy[half] = py[half];
            px[half] = advance(px[half], dx[half], length, side_x);
            py[half] = advance(py[half], dy[half], length, side_y);
        }
    }
    _mm512_storeu_si512(lanes->covered, covered);
    _mm512_storeu_si512(lanes->alpha, alpha);
    _mm512_storeu_si512(lanes->pending_row, pending_row[0]);
    _mm512_storeu_si512(lanes->pending_row + 8, pending_row[1]);
    lanes->live = live;
    lanes->pending = pending;
}

} // namespace

void hd_march_avx512(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
                     const hd_march_map* map) {
    if (map->depths != nullptr) {
        march<true>(lanes, steps, step_count, map);
    } else {
        march<false>(lanes, steps, step_count, map);
    }
}

void hd_transpose_avx512(const uint32_t* columns, int32_t stride, int32_t y_begin, int32_t y_end,
                         uint32_t* frame, int64_t pitch) {
    int32_t y = y_begin;
    for (; y + 16 <= y_end; y += 16) {
        // 16 rows of each column in, 16 columns of each row out: pairs of 32-bit lanes, then of
        // 64-bit lanes, then two rounds of 128-bit quarters.
        __m512i r[16], t[16], u[16], v[16];
        for (int32_t c = 0; c < 16; ++c) {
            r[c] = _mm512_loadu_si512(columns + int64_t{c} * stride + y);
        }
        for (int32_t i = 0; i < 16; i += 2) {
            t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
            t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
        }
        for (int32_t i = 0; i < 16; i += 4) {
            u[i] = _mm512_unpacklo_epi64(t[i], t[i + 2]);
            u[i + 1] = _mm512_unpackhi_epi64(t[i], t[i + 2]);
            u[i + 2] = _mm512_unpacklo_epi64(t[i + 1], t[i + 3]);
            u[i + 3] = _mm512_unpackhi_epi64(t[i + 1], t[i + 3]);
        }
        for (int32_t i = 0; i < 16; i += 8) {
            for (int32_t j = 0; j < 4; ++j) {
                v[i + j] = _mm512_shuffle_i32x4(u[i + j], u[i + 4 + j], 0x88);
                v[i + 4 + j] = _mm512_shuffle_i32x4(u[i + j], u[i + 4 + j], 0xdd);
            }
        }
        for (int32_t j = 0; j < 8; ++j) {
            _mm512_storeu_si512(frame + (y + j) * pitch,
                                _mm512_shuffle_i32x4(v[j], v[8 + j], 0x88));
            _mm512_storeu_si512(frame + (y + 8 + j) * pitch,
                                _mm512_shuffle_i32x4(v[j], v[8 + j], 0xdd));
        }
    }
    for (; y < y_end; ++y) {
        uint32_t* row = frame + y * pitch;
        for (int32_t c = 0; c < 16; ++c) row[c] = columns[int64_t{c} * stride + y];
    }
}

namespace {

// The least of the 16 columns' picture columns, and whether every column's pair lies within 16
// pixels from it (as they do unless the frame is narrow or they wrap round the picture).
bool near_columns(const hd_sky_job* job, int32_t* least) {
    int32_t least_left = job->left[0];
    for (int32_t c = 1; c < hd_lanes; ++c) {
        least_left = job->left[c] < least_left ? job->left[c] : least_left;
    }
    bool near = least_left + hd_lanes <= job->sky_width;
    for (int32_t c = 0; c < hd_lanes; ++c) {
        near = near && job->left[c] - least_left < hd_lanes && job->right[c] >= least_left &&
               job->right[c] - least_left < hd_lanes;
    }
    *least = least_left;
    return near;
}

int64_t clamped_row(const hd_sky_job* job, int64_t r) {
    return r < 0 ? 0 : (r >= job->sky_height ? job->sky_height - 1 : r);
}

// Each frame row's sky mixed from the plane's two rows about it, into the frame or the columns.
void spread_rows(const hd_sky_job* job) {
    const __m512i covered = _mm512_loadu_si512(job->covered);
    const __m512i offsets =
        _mm512_mullo_epi32(_mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0),
                           _mm512_set1_epi32(job->stride));
    for (int32_t y = 0; y < job->most; ++y) {
        const int64_t t = job->base + job->sky_rows[y];
        const uint32_t* upper = job->plane + ((t >> 16) - job->first_row) * hd_lanes;
        const __m512i mixed = lerp(_mm512_loadu_si512(upper), _mm512_loadu_si512(upper + hd_lanes),
                                   _mm512_set1_epi32(static_cast<int32_t>(t >> 8 & 255)));
        if (y < job->least) {
            _mm512_storeu_si512(job->frame + y * job->pitch, mixed);
        } else {
            const __mmask16 open = _mm512_cmpgt_epi32_mask(covered, _mm512_set1_epi32(y));
            _mm512_mask_i32scatter_epi32(job->columns + y, open, offsets, mixed, 4);
        }
    }
}

} // namespace

void hd_sky_avx512(const hd_sky_job* job) {
    const __m512i left = _mm512_loadu_si512(job->left), right = _mm512_loadu_si512(job->right);
    const __m512i weight = _mm512_loadu_si512(job->weight);
    // Where the columns lie near each other, each picture row's 16 pixels from the least of
    // them are read at once and their colours spread to the columns.
    int32_t least_left = 0;
    const bool near = near_columns(job, &least_left);
    if (near) {
        const __m512i from_left = _mm512_sub_epi32(left, _mm512_set1_epi32(least_left));
        const __m512i from_right = _mm512_sub_epi32(right, _mm512_set1_epi32(least_left));
        for (int64_t r = job->first_row; r <= job->last_row; ++r) {
            const int64_t row = clamped_row(job, r);
            const __m128i pixels = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(job->sky + row * job->sky_width + least_left));
            const __m512i colours =
                _mm512_i32gather_epi32(_mm512_cvtepu8_epi32(pixels), job->rgb, 4);
            const __m512i a = _mm512_permutexvar_epi32(from_left, colours);
            const __m512i b = _mm512_permutexvar_epi32(from_right, colours);
            _mm512_storeu_si512(job->plane + (r - job->first_row) * hd_lanes, lerp(a, b, weight));
        }
    }
    for (int64_t r = job->first_row; r <= job->last_row && !near; ++r) {
        const int64_t row = clamped_row(job, r);
        const __m512i at = _mm512_set1_epi32(static_cast<int32_t>(row * job->sky_width));
        const __m512i a =
            _mm512_i32gather_epi32(bytes_at(job->sky, _mm512_add_epi32(at, left)), job->rgb, 4);
        const __m512i b =
            _mm512_i32gather_epi32(bytes_at(job->sky, _mm512_add_epi32(at, right)), job->rgb, 4);
        _mm512_storeu_si512(job->plane + (r - job->first_row) * hd_lanes, lerp(a, b, weight));
    }
    spread_rows(job);
}

void hd_true_sky_avx512(const hd_sky_job* job) {
    const __m512i left = _mm512_loadu_si512(job->left), right = _mm512_loadu_si512(job->right);
    const __m512i weight = _mm512_loadu_si512(job->weight);
    // The true colours themselves, from the strips (hd_true_sky_place): where the lanes lie in
    // three strips or fewer, each row's line of each of them loaded (a strip's rows follow each
    // other, so the rows ahead stream in) and the pixels picked from the first two and the
    // third; else gathered.
    const int* const pixels = reinterpret_cast<const int*>(job->true_colours);
    const int32_t strips = job->strips;
    const int64_t strip_size = int64_t{job->sky_height} * hd_true_sky_strip;
    const int* const strip = pixels + job->first_strip * strip_size;
    const __m512i base = _mm512_set1_epi32(job->first_strip * hd_true_sky_strip);
    const __m512i from_left = _mm512_sub_epi32(left, base);
    const __m512i from_right = _mm512_sub_epi32(right, base);
    const __m512i two_strips = _mm512_set1_epi32(2 * hd_true_sky_strip - 1);
    const __mmask16 third_left = _mm512_cmpgt_epi32_mask(from_left, two_strips);
    const __mmask16 third_right = _mm512_cmpgt_epi32_mask(from_right, two_strips);
    // Each lane's pixels of row 0 in the strips, for the gathers (below 2^31, hd_frame_plan).
    const auto row_0 = [&](__m512i x) {
        const __m512i in_strip = _mm512_and_si512(x, _mm512_set1_epi32(hd_true_sky_strip - 1));
        return _mm512_add_epi32(
            _mm512_mullo_epi32(_mm512_srli_epi32(x, 4),
                               _mm512_set1_epi32(static_cast<int32_t>(strip_size))),
            in_strip);
    };
    static_assert(hd_true_sky_strip == 16, "the strip of a column is its index >> 4");
    const __m512i gather_left = row_0(left), gather_right = row_0(right);
    for (int64_t r = job->first_row; r <= job->last_row; ++r) {
        const int64_t row = clamped_row(job, r);
        __m512i a, b;
        if (strips != 0) {
            const int* at = strip + row * hd_true_sky_strip;
            const __m512i first = _mm512_loadu_si512(at);
            const __m512i second = strips > 1 ? _mm512_loadu_si512(at + strip_size) : first;
            a = _mm512_permutex2var_epi32(first, from_left, second);
            b = _mm512_permutex2var_epi32(first, from_right, second);
            if (strips > 2) {
                const __m512i third = _mm512_loadu_si512(at + 2 * strip_size);
                a = _mm512_mask_permutexvar_epi32(a, third_left, from_left, third);
                b = _mm512_mask_permutexvar_epi32(b, third_right, from_right, third);
            }
        } else {
            const __m512i at = _mm512_set1_epi32(static_cast<int32_t>(row * hd_true_sky_strip));
            a = _mm512_i32gather_epi32(_mm512_add_epi32(at, gather_left), pixels, 4);
            b = _mm512_i32gather_epi32(_mm512_add_epi32(at, gather_right), pixels, 4);
        }
        _mm512_storeu_si512(job->plane + (r - job->first_row) * hd_lanes, lerp(a, b, weight));
    }
    spread_rows(job);
}

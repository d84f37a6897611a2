// The HD renderer's march, shared sky rows and transposition with AVX2. The march: the 16 rays
// of a group as two sets of 8, each set's rays in
// the lanes of one vector (positions and rows in two vectors of 64-bit lanes), one distance step
// of all of them at a time, heights gathered from the map. The same integers as the plain march
// in render/hd/hd_march.cpp, lane by lane: a ray's bands, and where it stops, are those it finds
// on its own. Where AVX-512 has a mask register this file keeps a mask vector (all ones in a
// lane that is set) or, to walk the lanes, its bits as an integer.
#include <immintrin.h>

#include <cstdint>

#include "render/hd/hd_level_kernels.h"

namespace {

constexpr int32_t set_lanes = 8;

// The 8 lanes' bits of a 32-bit mask vector.
uint32_t bits_of(__m256i mask) {
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(mask)));
}

// The 8 lanes' bits of a 64-bit mask vector of lanes 0..3 (a) and one of lanes 4..7 (b).
uint32_t bits_of(__m256i a, __m256i b) {
    return static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(a)) |
                                 _mm256_movemask_pd(_mm256_castsi256_pd(b)) << 4);
}

// A 32-bit mask vector from 8 lanes' bits.
__m256i mask_of(uint32_t bits) {
    const __m256i bit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    const __m256i set = _mm256_and_si256(_mm256_set1_epi32(static_cast<int32_t>(bits)), bit);
    return _mm256_cmpeq_epi32(set, bit);
}

// The map's byte at each of 8 cell indices: a 32-bit gather that never reads before the map's
// start or past its end (the map holds at least 4 cells).
__attribute__((always_inline)) inline __m256i bytes_at(const uint8_t* base, __m256i index) {
    const __m256i three = _mm256_set1_epi32(3);
    const __m256i low = _mm256_cmpgt_epi32(three, index);
    const __m256i start =
        _mm256_blendv_epi8(_mm256_sub_epi32(index, three), _mm256_setzero_si256(), low);
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(base), start, 1);
    const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(index, start), 3);
    return _mm256_and_si256(_mm256_srlv_epi32(words, shift), _mm256_set1_epi32(255));
}

// The map's bytes at each of 8 cell indices and at the index after each, from one gather that
// never leaves the map (`last_start`: the map's size less 4), in the lanes of `lanes` (0 in the
// others). `b` is wrong only in lanes whose index is the map's last byte.
__attribute__((always_inline)) inline void byte_pairs(const uint8_t* base, __m256i index,
                                                      __m256i last_start, __m256i lanes, __m256i* a,
                                                      __m256i* b) {
    const __m256i start = _mm256_min_epi32(
        _mm256_max_epi32(_mm256_sub_epi32(index, _mm256_set1_epi32(2)), _mm256_setzero_si256()),
        last_start);
    const __m256i words = _mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), reinterpret_cast<const int*>(base), start, lanes, 1);
    const __m256i shift = _mm256_slli_epi32(_mm256_sub_epi32(index, start), 3);
    const __m256i byte = _mm256_set1_epi32(255);
    *a = _mm256_and_si256(_mm256_srlv_epi32(words, shift), byte);
    *b = _mm256_and_si256(_mm256_srlv_epi32(words, _mm256_add_epi32(shift, _mm256_set1_epi32(8))),
                          byte);
}

// Lanes 0..3 and 4..7 of 8 32-bit lanes, widened to 64 bits (with their sign).
__m256i low_half(__m256i v) {
    return _mm256_cvtepi32_epi64(_mm256_castsi256_si128(v));
}
__m256i high_half(__m256i v) {
    return _mm256_cvtepi32_epi64(_mm256_extracti128_si256(v, 1));
}

// The low 32 bits of the 64-bit lanes of a (lanes 0..3) and b (lanes 4..7).
__m256i narrow(__m256i a, __m256i b) {
    const __m256 evens =
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(evens), _MM_SHUFFLE(3, 1, 2, 0));
}

// The high 32 bits of the 64-bit lanes of a (lanes 0..3) and b (lanes 4..7).
__m256i narrow_high(__m256i a, __m256i b) {
    const __m256 odds =
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(odds), _MM_SHUFFLE(3, 1, 2, 0));
}

// h (0 <= h < 2^31) times a 64-bit p (p_high: p's upper 32 bits, below 2^31), wrapped to 64
// bits (the product fits).
__m256i times(__m256i h, __m256i p_low, __m256i p_high) {
    return _mm256_add_epi64(_mm256_mul_epu32(h, p_low),
                            _mm256_slli_epi64(_mm256_mul_epi32(h, p_high), 32));
}

// The first frame row at or below each 16.16 row, clamped into 0..rows: (row + 32767) >> 16
// taken as 0 where it is negative (so that the shift may be a logical one), then at most rows.
__m256i top_rows(__m256i row, __m256i rows) {
    const __m256i t = _mm256_add_epi64(row, _mm256_set1_epi64x(32767));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i top =
        _mm256_srli_epi64(_mm256_blendv_epi8(t, zero, _mm256_cmpgt_epi64(zero, t)), 16);
    return _mm256_blendv_epi8(top, rows, _mm256_cmpgt_epi64(top, rows));
}

// One axis of 8 lanes' 32.32 positions in two vectors of 32-bit lanes: the cell (the whole
// part, signed) and the fraction (unsigned).
struct axis {
    __m256i cell, fraction;
};

// The 32.32 positions of lanes 0..3 (a) and 4..7 (b) of one axis, in halves.
axis axis_of(__m256i a, __m256i b) {
    return {narrow_high(a, b), narrow(a, b)};
}

// A move along one axis, d x length (d: two vectors of 4 lanes, |d| < 2^31), in halves: the
// fraction and the whole part plus 1 (what the cell takes where the fraction carries).
struct axis_move {
    __m256i fraction, whole_1;
};
__attribute__((always_inline)) inline axis_move move_of(const __m256i* d, int32_t length) {
    const __m256i by = _mm256_set1_epi64x(length);
    const __m256i a = _mm256_mul_epi32(d[0], by), b = _mm256_mul_epi32(d[1], by);
    return {narrow(a, b), _mm256_add_epi32(narrow_high(a, b), _mm256_set1_epi32(1))};
}

// The cell p + m reaches, unwrapped.
__attribute__((always_inline)) inline __m256i moved_cell(axis p, axis_move m, __m256i* fraction) {
    *fraction = _mm256_add_epi32(p.fraction, m.fraction);
    // All ones where the fraction does not carry (the sum is at least the fraction it started
    // from), which takes the 1 back.
    const __m256i no_carry = _mm256_cmpeq_epi32(_mm256_max_epu32(p.fraction, *fraction), *fraction);
    return _mm256_add_epi32(_mm256_add_epi32(p.cell, m.whole_1), no_carry);
}

// p + m, wrapped into cells 0..side - 1 (one wrap at most; side_1: side - 1).
__attribute__((always_inline)) inline axis advance(axis p, axis_move m, __m256i side,
                                                   __m256i side_1) {
    axis q;
    __m256i cell = moved_cell(p, m, &q.fraction);
    cell = _mm256_sub_epi32(cell, _mm256_and_si256(_mm256_cmpgt_epi32(cell, side_1), side));
    q.cell = _mm256_add_epi32(cell, _mm256_and_si256(_mm256_srai_epi32(cell, 31), side));
    return q;
}

// The mix of two colours per lane with weights w towards b (render/hd/hd_geometry.h's hd_lerp):
// red and blue in one product, green in another.
__attribute__((always_inline)) inline __m256i lerp(__m256i a, __m256i b, __m256i w) {
    const __m256i rb_mask = _mm256_set1_epi32(0xFF00FF), g_mask = _mm256_set1_epi32(0xFF00);
    const __m256i v = _mm256_sub_epi32(_mm256_set1_epi32(256), w);
    const __m256i rb = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(a, rb_mask), v),
                                          _mm256_mullo_epi32(_mm256_and_si256(b, rb_mask), w)),
                         _mm256_set1_epi32(0x800080)),
        8);
    const __m256i g = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(_mm256_and_si256(a, g_mask), v),
                                          _mm256_mullo_epi32(_mm256_and_si256(b, g_mask), w)),
                         _mm256_set1_epi32(0x8000)),
        8);
    return _mm256_or_si256(_mm256_and_si256(rb, rb_mask), _mm256_and_si256(g, g_mask));
}

// Rows top..bottom - 1 of a column take one value.
__attribute__((always_inline)) inline void fill_rows(uint32_t* out, int32_t top, int32_t bottom,
                                                     __m256i value) {
    int32_t y = top;
    for (; y + set_lanes <= bottom; y += set_lanes) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + y), value);
    }
    if (y < bottom) {
        const __m256i rest = _mm256_cmpgt_epi32(_mm256_set1_epi32(bottom - y),
                                                _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        _mm256_maskstore_epi32(reinterpret_cast<int*>(out + y), rest, value);
    }
}

// A map's cells at 32.32 positions (x, y) (in halves): the cell indices, the
// index of the right neighbour and of the one below (wrapping round the map), and the 8-bit
// fractions between them.
struct places {
    __m256i i00, i10, i01, i11, fx, fy;
    __m256i wraps; // lanes whose right neighbour is in the map's first column
};
// Without `neighbours` (where the height pairs give the four heights), only i00, the fractions
// and `wraps` (the other indices are i00).
__attribute__((always_inline)) inline places places_at(axis x, axis y, int32_t mw, int32_t mh,
                                                       bool smooth, bool neighbours = true) {
    const __m256i ix = x.cell;
    const __m256i iy = y.cell;
    const __m256i width = _mm256_set1_epi32(mw);
    const __m256i row0 = _mm256_mullo_epi32(iy, width);
    places p;
    p.i00 = _mm256_add_epi32(row0, ix);
    p.i10 = p.i01 = p.i11 = p.i00;
    if (!smooth) {
        p.fx = p.fy = _mm256_setzero_si256();
        p.wraps = _mm256_setzero_si256();
        return p;
    }
    p.fx = _mm256_srli_epi32(x.fraction, 24);
    p.fy = _mm256_srli_epi32(y.fraction, 24);
    p.wraps = _mm256_cmpeq_epi32(ix, _mm256_set1_epi32(mw - 1));
    if (!neighbours) return p;
    const __m256i ix1 = _mm256_blendv_epi8(_mm256_add_epi32(ix, _mm256_set1_epi32(1)),
                                           _mm256_setzero_si256(), p.wraps);
    const __m256i row1 = _mm256_blendv_epi8(_mm256_add_epi32(row0, width), _mm256_setzero_si256(),
                                            _mm256_cmpeq_epi32(iy, _mm256_set1_epi32(mh - 1)));
    p.i10 = _mm256_add_epi32(row0, ix1);
    p.i01 = _mm256_add_epi32(row1, ix);
    p.i11 = _mm256_add_epi32(row1, ix1);
    return p;
}

// A map's four cells at each lane's place: each row's pair from one gather, the right
// neighbours of the lanes that wrap round the map from gathers of their own.
struct corners {
    __m256i a, b, c, d; // i00, i10, i01, i11
};
__attribute__((always_inline)) inline corners corners_at(const uint8_t* base, const places& p,
                                                         __m256i last_start, __m256i lanes) {
    corners k;
    byte_pairs(base, p.i00, last_start, lanes, &k.a, &k.b);
    byte_pairs(base, p.i01, last_start, lanes, &k.c, &k.d);
    if (bits_of(p.wraps) != 0) {
        k.b = _mm256_blendv_epi8(k.b, bytes_at(base, p.i10), p.wraps);
        k.d = _mm256_blendv_epi8(k.d, bytes_at(base, p.i11), p.wraps);
    }
    return k;
}

// The same from the map of height pairs (hd_map_peaks): a cell's and the cell's below in one
// 16-bit pair, so that one 32-bit gather gives all four, a | c << 8 | b << 16 | d << 24 (the
// right neighbours of the lanes that wrap round the map from a gather of their own, at the
// row's first cell: mw - 1 before theirs).
__attribute__((always_inline)) inline __m256i
paired_corners_at(const uint16_t* pairs, const places& p, __m256i lanes, int32_t mw) {
    const int* const base = reinterpret_cast<const int*>(pairs);
    const __m256i words =
        _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, p.i00, lanes, 2);
    const __m256i wraps = _mm256_and_si256(p.wraps, lanes);
    if (bits_of(wraps) == 0) return words;
    const __m256i first = _mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), base, _mm256_sub_epi32(p.i00, _mm256_set1_epi32(mw - 1)), wraps, 2);
    const __m256i joined = _mm256_or_si256(_mm256_and_si256(words, _mm256_set1_epi32(0xFFFF)),
                                           _mm256_slli_epi32(first, 16));
    return _mm256_blendv_epi8(words, joined, wraps);
}

__attribute__((always_inline)) inline __m256i lit_at(const uint32_t* lit, __m256i index) {
    return _mm256_i32gather_epi32(reinterpret_cast<const int*>(lit), index, 4);
}

// One axis's positions on level `level` (1..31) of the lit colours (hd_level_position):
// ((p + half) >> level) - half, half being half a cell where smooth (else 0), wrapped onto the
// level's `side` cells. p + half is never negative, so the shifts are logical ones.
__attribute__((always_inline)) inline axis level_axis(axis p, int32_t level, int32_t side,
                                                      bool smooth) {
    const __m128i by = _mm_cvtsi32_si128(level), back = _mm_cvtsi32_si128(32 - level);
    if (!smooth) return {_mm256_srl_epi32(p.cell, by), _mm256_setzero_si256()};
    const __m256i top = _mm256_set1_epi32(INT32_MIN);
    // Plus half: the fraction's top bit flips, and carries into the cell where it was set.
    const __m256i cell = _mm256_add_epi32(p.cell, _mm256_srli_epi32(p.fraction, 31));
    const __m256i low = _mm256_or_si256(_mm256_sll_epi32(cell, back),
                                        _mm256_srl_epi32(_mm256_xor_si256(p.fraction, top), by));
    // Less half: the low half's top bit flips, and borrows from the cell where it was clear.
    const __m256i whole =
        _mm256_add_epi32(_mm256_srl_epi32(cell, by),
                         _mm256_sub_epi32(_mm256_srli_epi32(low, 31), _mm256_set1_epi32(1)));
    return {_mm256_add_epi32(
                whole, _mm256_and_si256(_mm256_srai_epi32(whole, 31), _mm256_set1_epi32(side))),
            _mm256_xor_si256(low, top)};
}

// Positions on level `level` of the lit colours, wrapped onto that level of cells (mw, mh: the
// map's).
__attribute__((always_inline)) inline places level_places(axis x, axis y, int32_t level, int32_t mw,
                                                          int32_t mh, bool smooth) {
    if (level == 0) return places_at(x, y, mw, mh, smooth);
    return places_at(level_axis(x, level, mw >> level, smooth),
                     level_axis(y, level, mh >> level, smooth), mw >> level, mh >> level, smooth);
}

// A map row's colours at each lane's cell and at the cell to its right, both from one 64-bit
// gather per 4 lanes (`right`: the right neighbours' indices, which the lanes that wrap round
// the map, `wraps`, take from gathers of their own).
__attribute__((always_inline)) inline void colour_pairs(const uint32_t* lit, __m256i index,
                                                        __m256i right, __m256i wraps,
                                                        __m256i* left_colour,
                                                        __m256i* right_colour) {
    const long long* const base = reinterpret_cast<const long long*>(lit);
    const __m256i inner = _mm256_xor_si256(wraps, _mm256_set1_epi32(-1));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low =
        _mm256_mask_i64gather_epi64(zero, base, low_half(index), low_half(inner), 4);
    const __m256i high =
        _mm256_mask_i64gather_epi64(zero, base, high_half(index), high_half(inner), 4);
    *left_colour = narrow(low, high);
    *right_colour = narrow_high(low, high);
    if (bits_of(wraps) != 0) {
        const int* const colours = reinterpret_cast<const int*>(lit);
        *left_colour = _mm256_mask_i32gather_epi32(*left_colour, colours, index, wraps, 4);
        *right_colour = _mm256_mask_i32gather_epi32(*right_colour, colours, right, wraps, 4);
    }
}

// The colour of each lane's place (hd_mix of the four cells' lit colours, or the cell's).
__attribute__((always_inline)) inline __m256i colours_at(const uint32_t* lit, const places& p,
                                                         bool smooth) {
    if (!smooth) return lit_at(lit, p.i00);
    __m256i c00, c10, c01, c11;
    colour_pairs(lit, p.i00, p.i10, p.wraps, &c00, &c10);
    colour_pairs(lit, p.i01, p.i11, p.wraps, &c01, &c11);
    return lerp(lerp(c00, c10, p.fx), lerp(c01, c11, p.fx), p.fy);
}

// The least and the most of two vectors of 64-bit lanes.
__m256i min_64(__m256i a, __m256i b) {
    return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi64(a, b));
}
__m256i max_64(__m256i a, __m256i b) {
    return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi64(b, a));
}

// The 64-bit lanes of a 32-bit mask vector's lanes 0..3 (half 0) or 4..7 (half 1).
__m256i wide_mask(__m256i mask, int32_t half) {
    return half == 0 ? low_half(mask) : high_half(mask);
}

__m256i load(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// Each painting lane's slope, 2^24 / span, in doubles: exact (span <= 2^16, so the rounded
// quotient never crosses a whole number); lanes that paint nothing take span 1.
__attribute__((always_inline)) inline __m256i slopes_of(__m256i shows, __m256i previous_top,
                                                        __m256i top) {
    const __m256i span =
        _mm256_blendv_epi8(_mm256_set1_epi32(1), _mm256_sub_epi32(previous_top, top), shows);
    const __m256d scale = _mm256_set1_pd(16777216.0);
    const __m128i low =
        _mm256_cvttpd_epi32(_mm256_div_pd(scale, _mm256_cvtepi32_pd(_mm256_castsi256_si128(span))));
    const __m128i high = _mm256_cvttpd_epi32(
        _mm256_div_pd(scale, _mm256_cvtepi32_pd(_mm256_extracti128_si256(span, 1))));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

// Each lane's height at its place (8.16): bilinear between the four cells (smooth), or the
// cell's own; heights gathered only in the live lanes.
__attribute__((always_inline)) inline __m256i heights_at(const hd_march_map* map,
                                                         const places& here, __m256i last_start,
                                                         __m256i live, bool smooth) {
    if (!smooth) return _mm256_slli_epi32(bytes_at(map->heights, here.i00), 16);
    if (map->peaks != nullptr) {
        // The pairs (a, b) and (c, d) as 16-bit halves, each mixed by one multiply-add with
        // (256 - fx, fx): a x 256 + (b - a) x fx, as below.
        const __m256i words = paired_corners_at(map->peaks->pairs, here, live, map->width);
        const __m256i w = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(256), here.fx),
                                          _mm256_slli_epi32(here.fx, 16));
        const __m256i top =
            _mm256_madd_epi16(_mm256_and_si256(words, _mm256_set1_epi32(0x00FF00FF)), w);
        const __m256i bottom = _mm256_madd_epi16(_mm256_srli_epi16(words, 8), w);
        return _mm256_add_epi32(_mm256_slli_epi32(top, 8),
                                _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), here.fy));
    }
    const corners k4 = corners_at(map->heights, here, last_start, live);
    const __m256i top = _mm256_add_epi32(_mm256_slli_epi32(k4.a, 8),
                                         _mm256_mullo_epi32(_mm256_sub_epi32(k4.b, k4.a), here.fx));
    const __m256i bottom = _mm256_add_epi32(
        _mm256_slli_epi32(k4.c, 8), _mm256_mullo_epi32(_mm256_sub_epi32(k4.d, k4.c), here.fx));
    return _mm256_add_epi32(_mm256_slli_epi32(top, 8),
                            _mm256_mullo_epi32(_mm256_sub_epi32(bottom, top), here.fy));
}

// Each lane's row at this step, offset + bank - h x per_height / 65536 (16.16, before
// clamping; h x per_height >= 0), and the first frame row at or below it, in 64-bit lanes.
__attribute__((always_inline)) inline void step_rows(const hd_ray_step& s, __m256i h,
                                                     const __m256i* bank, __m256i rows64,
                                                     __m256i* row64, __m256i* top64) {
    const __m256i p_low = _mm256_set1_epi64x(s.per_height);
    const __m256i p_high = _mm256_set1_epi64x(s.per_height >> 32);
    const __m256i offset = _mm256_set1_epi64x(s.offset);
    // A height scale below 2^32 (every step but the nearest, as a rule) takes one product.
    const bool small = (s.per_height >> 32) == 0;
    for (int32_t half = 0; half < 2; ++half) {
        const __m256i hh = half == 0 ? low_half(h) : high_half(h);
        row64[half] = _mm256_sub_epi64(
            _mm256_add_epi64(offset, bank[half]),
            _mm256_srli_epi64(small ? _mm256_mul_epu32(hh, p_low) : times(hh, p_low, p_high), 16));
        top64[half] = top_rows(row64[half], rows64);
    }
}

// The showing lanes' bands shaded from the farther colour at their tops towards the nearer one,
// rows tops[c]..bottoms[c] - 1 of lane c's column (columns + c x stride).
__attribute__((always_inline)) inline void
paint_shaded_bands(uint32_t* columns, int32_t stride, uint32_t shows, __m256i far_colour,
                   __m256i near_colour, const int32_t* tops, const int32_t* bottoms,
                   const int32_t* slopes) {
    const __m256i iota = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (uint32_t m = shows; m != 0; m &= m - 1) {
        const int32_t c = __builtin_ctz(m);
        const __m256i lane = _mm256_set1_epi32(c);
        const __m256i far = _mm256_permutevar8x32_epi32(far_colour, lane);
        const __m256i near = _mm256_permutevar8x32_epi32(near_colour, lane);
        uint32_t* out = columns + int64_t{c} * stride;
        const int32_t bottom = bottoms[c];
        const __m256i slope = _mm256_set1_epi32(slopes[c]);
        __m256i d = iota;
        int32_t y = tops[c];
        for (; y + set_lanes <= bottom; y += set_lanes) {
            const __m256i w = _mm256_srli_epi32(_mm256_mullo_epi32(d, slope), 16);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + y), lerp(far, near, w));
            d = _mm256_add_epi32(d, _mm256_set1_epi32(set_lanes));
        }
        if (y < bottom) {
            const __m256i rest = _mm256_cmpgt_epi32(_mm256_set1_epi32(bottom - y), iota);
            const __m256i w = _mm256_srli_epi32(_mm256_mullo_epi32(d, slope), 16);
            _mm256_maskstore_epi32(reinterpret_cast<int*>(out + y), rest, lerp(far, near, w));
        }
    }
}

// The lanes' bands in one colour each (lane c's value in rows tops[c]..bottoms[c] - 1 of
// `plane`, the columns or their depths).
__attribute__((always_inline)) inline void paint_flat_bands(uint32_t* plane, int32_t stride,
                                                            uint32_t lanes, __m256i values,
                                                            const int32_t* tops,
                                                            const int32_t* bottoms) {
    for (uint32_t m = lanes; m != 0; m &= m - 1) {
        const int32_t c = __builtin_ctz(m);
        const __m256i fill = _mm256_permutevar8x32_epi32(values, _mm256_set1_epi32(c));
        fill_rows(plane + int64_t{c} * stride, tops[c], bottoms[c], fill);
    }
}

// Smooth: the waiting top pixels (row `covered` of the resolving lanes, whose colours the march
// holds in `waiting`) over this step's band's colour in their rows (lanes that reach into the
// row only take span 1, their weight being 0 anyway), into the columns and `waiting`.
__attribute__((always_inline)) inline void cover_waiting_tops(uint32_t* columns, uint32_t resolves,
                                                              __m256i covered, __m256i top,
                                                              __m256i slopes, __m256i far_colour,
                                                              __m256i near_colour, __m256i alpha,
                                                              __m256i lane_rows, __m256i* waiting) {
    const __m256i w =
        _mm256_srli_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(covered, top), slopes), 16);
    const __m256i behind = lerp(far_colour, near_colour, w);
    const __m256i at = _mm256_add_epi32(lane_rows, covered);
    const __m256i mixed = lerp(behind, *waiting, alpha);
    *waiting = _mm256_blendv_epi8(*waiting, mixed, mask_of(resolves));
    alignas(32) uint32_t values[set_lanes];
    alignas(32) int32_t where[set_lanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(values), mixed);
    _mm256_store_si256(reinterpret_cast<__m256i*>(where), at);
    for (uint32_t m = resolves; m != 0; m &= m - 1) {
        const int32_t c = __builtin_ctz(m);
        columns[where[c]] = values[c];
    }
}

// Smooth: the moved lanes' new top pixels: how much of each its band covers (hd_cover, into
// alpha), that band's top (pending_row), and what is hidden behind it.
__attribute__((always_inline)) inline void
wait_on_new_tops(uint32_t moved, const __m256i* top64, const __m256i* row64, const __m256i* bank,
                 __m256i* pending_row, __m256i* hidden, __m256i* alpha) {
    const __m256i moved_mask = mask_of(moved);
    __m256i share[2];
    for (int32_t half = 0; half < 2; ++half) {
        const __m256i part = wide_mask(moved_mask, half);
        const __m256i sh = _mm256_sub_epi64(
            _mm256_add_epi64(_mm256_slli_epi64(top64[half], 16), _mm256_set1_epi64x(32768)),
            row64[half]);
        share[half] = min_64(max_64(sh, _mm256_setzero_si256()), _mm256_set1_epi64x(65536));
        pending_row[half] = _mm256_blendv_epi8(pending_row[half], row64[half], part);
        hidden[half] =
            _mm256_blendv_epi8(hidden[half], _mm256_sub_epi64(row64[half], bank[half]), part);
    }
    const __m256i covers = narrow(share[0], share[1]);
    const __m256i a = _mm256_blendv_epi8(
        _mm256_srli_epi32(_mm256_add_epi32(covers, _mm256_set1_epi32(128)), 8),
        _mm256_set1_epi32(256), _mm256_cmpeq_epi32(covers, _mm256_set1_epi32(65536)));
    *alpha = _mm256_blendv_epi8(*alpha, a, moved_mask);
}

// Without smoothing: the showing lanes hide what is at or above their new top.
__attribute__((always_inline)) inline void
hide_behind_tops(__m256i shows_mask, const __m256i* top64, const __m256i* bank, __m256i* hidden) {
    for (int32_t half = 0; half < 2; ++half) {
        const __m256i row = _mm256_sub_epi64(
            _mm256_sub_epi64(_mm256_slli_epi64(top64[half], 16), _mm256_set1_epi64x(32767)),
            bank[half]);
        hidden[half] = _mm256_blendv_epi8(hidden[half], row, wide_mask(shows_mask, half));
    }
}

// Whether no step of the run from step k can show in any live lane (`live_mask`): each lane's
// samples over the run lie within 2 x 2 blocks of the run's level, and that peak's rows at the
// run's first and last steps, less the margin, lie at or below what hides the lane.
__attribute__((always_inline)) inline bool
run_hidden(const hd_step_run& run, const hd_ray_step* steps, int32_t k, const hd_map_peaks* peaks,
           axis px, axis py, axis_move mx, axis_move my, const __m256i* hidden, __m256i live_mask,
           int32_t mw, int32_t mh) {
    __m256i unused;
    const __m256i zero = _mm256_setzero_si256();
    // The cells of the lesser of the run's first and last places, rounded down (a move to the
    // left or up may leave the map).
    __m256i ix = _mm256_min_epi32(px.cell, moved_cell(px, mx, &unused));
    __m256i iy = _mm256_min_epi32(py.cell, moved_cell(py, my, &unused));
    ix =
        _mm256_add_epi32(ix, _mm256_and_si256(_mm256_cmpgt_epi32(zero, ix), _mm256_set1_epi32(mw)));
    iy =
        _mm256_add_epi32(iy, _mm256_and_si256(_mm256_cmpgt_epi32(zero, iy), _mm256_set1_epi32(mh)));
    const __m128i by = _mm_cvtsi32_si128(run.level);
    const __m256i index = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_srl_epi32(iy, by), _mm256_set1_epi32(peaks->blocks_x[run.level])),
        _mm256_srl_epi32(ix, by));
    const __m256i peak = _mm256_slli_epi32(
        _mm256_and_si256(
            _mm256_mask_i32gather_epi32(zero, reinterpret_cast<const int*>(peaks->level[run.level]),
                                        index, live_mask, 1),
            _mm256_set1_epi32(255)),
        16);
    const hd_ray_step& first = steps[k];
    const hd_ray_step& last = steps[run.end - 1];
    const __m256i p0 = _mm256_set1_epi64x(first.per_height);
    const __m256i p1 = _mm256_set1_epi64x(last.per_height);
    const __m256i p0_high = _mm256_set1_epi64x(first.per_height >> 32);
    const __m256i p1_high = _mm256_set1_epi64x(last.per_height >> 32);
    const __m256i o0 = _mm256_set1_epi64x(first.offset - run.margin);
    const __m256i o1 = _mm256_set1_epi64x(last.offset - run.margin);
    __m256i seen[2];
    for (int32_t half = 0; half < 2; ++half) {
        const __m256i h = half == 0 ? low_half(peak) : high_half(peak);
        const __m256i r0 = _mm256_sub_epi64(o0, _mm256_srli_epi64(times(h, p0, p0_high), 16));
        const __m256i r1 = _mm256_sub_epi64(o1, _mm256_srli_epi64(times(h, p1, p1_high), 16));
        seen[half] = _mm256_cmpgt_epi64(hidden[half], min_64(r0, r1));
    }
    return _mm256_testz_si256(narrow(seen[0], seen[1]), live_mask) != 0;
}

// One set of 8 lanes (first..first + 7 of the group) while the group marches.
struct ray_set {
    axis px, py, qx, qy; // this step's place and the step before's
    // The move of a step of length `move_length` (quarter cells).
    axis_move mx, my;
    int32_t move_length;
    __m256i dx[2], dy[2], bank[2], hidden[2], pending_row[2];
    __m256i covered, previous_top, alpha, fog_colour;
    // Smooth: the colour of each lane's pixel in row `covered` while it waits (kept here, not
    // read back from the columns).
    __m256i waiting;
    // With smoothing, the faded colours of step `known_step` at every lane (a band's farther
    // colour, which is the next band's nearer one when the next step shows too).
    __m256i known;
    int32_t known_step;
    uint32_t pending, live;
    int32_t first;
    uint32_t* columns;
};

__attribute__((always_inline)) inline void load_set(const hd_lane_state* lanes, int32_t first,
                                                    const hd_march_map* map, ray_set* set) {
    ray_set& r = *set;
    for (int32_t half = 0; half < 2; ++half) {
        const int32_t at = first + 4 * half;
        r.dx[half] = load(lanes->dx + at);
        r.dy[half] = load(lanes->dy + at);
        r.bank[half] = load(lanes->bank + at);
        r.hidden[half] = load(lanes->hidden + at);
        r.pending_row[half] = load(lanes->pending_row + at);
    }
    r.px = axis_of(load(lanes->px + first), load(lanes->px + first + 4));
    r.py = axis_of(load(lanes->py + first), load(lanes->py + first + 4));
    r.qx = axis_of(load(lanes->prev_x + first), load(lanes->prev_x + first + 4));
    r.qy = axis_of(load(lanes->prev_y + first), load(lanes->prev_y + first + 4));
    r.move_length = -1;
    r.mx = r.my = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    r.covered = load(lanes->covered + first);
    r.previous_top = load(lanes->previous_top + first);
    r.alpha = load(lanes->alpha + first);
    r.fog_colour = load(map->fog_colour + first);
    r.known = _mm256_setzero_si256();
    r.known_step = -1;
    r.pending = lanes->pending >> first & 0xFFu;
    r.live = lanes->live >> first & 0xFFu;
    r.first = first;
    r.columns = map->columns + int64_t{first} * map->stride;
    const __m256i at =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                            _mm256_set1_epi32(map->stride)),
                         r.covered);
    r.waiting = _mm256_mask_i32gather_epi32(
        _mm256_setzero_si256(), reinterpret_cast<const int*>(r.columns), at, mask_of(r.pending), 4);
}

// What the march of a group holds for every step.
struct march_frame {
    const hd_march_map* map;
    const hd_ray_step* steps;
    int32_t mw, mh;
    bool smooth, fog;
    __m256i side_x, side_y, side_x1, side_y1; // the map's sides in cells, and less 1
    __m256i rows64, last_start, lane_rows;
};

// Step k of one set's live lanes (`live_mask`): their rows, the bands they paint, and their
// places moved on to the next step.
template <bool with_depths>
__attribute__((always_inline)) inline void march_step(const march_frame& f, int32_t k,
                                                      __m256i live_mask, ray_set& r) {
    const hd_march_map* const map = f.map;
    const hd_ray_step* const steps = f.steps;
    const hd_ray_step& s = steps[k];
    const int32_t mw = f.mw, mh = f.mh;
    const bool smooth = f.smooth, fog = f.fog;
    const __m256i side_x = f.side_x, side_y = f.side_y, rows64 = f.rows64,
                  last_start = f.last_start, lane_rows = f.lane_rows;
    // With the height pairs, the neighbours' indices only for the colours, where a band shows.
    const places here = places_at(r.px, r.py, mw, mh, smooth, map->peaks == nullptr);
    const __m256i h = heights_at(map, here, last_start, live_mask, smooth);
    __m256i top64[2], row64[2];
    step_rows(s, h, r.bank, rows64, row64, top64);
    const __m256i top = narrow(top64[0], top64[1]);
    const uint32_t shows = bits_of(_mm256_cmpgt_epi32(r.covered, top)) & r.live;
    // Smooth: lanes whose nearer band's top pixel waits and that rise above its top.
    const uint32_t resolves = smooth ? bits_of(_mm256_cmpgt_epi64(r.pending_row[0], row64[0]),
                                               _mm256_cmpgt_epi64(r.pending_row[1], row64[1])) &
                                           r.live & r.pending
                                     : 0u;
    if ((shows | resolves) != 0) {
        const __m256i shows_mask = mask_of(shows);
        // The bands' colours: the step before's place (the first step's own), faded.
        const bool own = k == map->first_step;
        const auto faded = [&](__m256i colour, int32_t weight) {
            if (!fog) return colour;
            return weight >= 256 ? r.fog_colour
                                 : lerp(colour, r.fog_colour, _mm256_set1_epi32(weight));
        };
        __m256i colour;
        if (smooth && !own && r.known_step == k - 1) {
            colour = r.known;
        } else {
            const axis cx = own ? r.px : r.qx;
            const axis cy = own ? r.py : r.qy;
            const hd_ray_step& nearer = steps[own ? k : k - 1];
            colour = faded(colours_at(map->lit[nearer.level],
                                      level_places(cx, cy, nearer.level, mw, mh, smooth), smooth),
                           nearer.fog);
        }
        alignas(32) int32_t tops[set_lanes], bottoms[set_lanes], slopes[set_lanes];
        _mm256_store_si256(reinterpret_cast<__m256i*>(tops), top);
        _mm256_store_si256(reinterpret_cast<__m256i*>(bottoms), r.covered);
        __m256i far_colour = colour, slope_all = _mm256_setzero_si256();
        if (smooth && !own) {
            // Shaded from this step's colour at its top towards the nearer step's.
            r.known = faded(colours_at(map->lit[s.level],
                                       level_places(r.px, r.py, s.level, mw, mh, smooth), smooth),
                            s.fog);
            r.known_step = k;
            slope_all = slopes_of(shows_mask, r.previous_top, top);
            _mm256_store_si256(reinterpret_cast<__m256i*>(slopes), slope_all);
            far_colour = r.known;
            paint_shaded_bands(r.columns, map->stride, shows, r.known, colour, tops, bottoms,
                               slopes);
        }
        if (resolves != 0) {
            cover_waiting_tops(r.columns, resolves, r.covered, top, slope_all, far_colour, colour,
                               r.alpha, lane_rows, &r.waiting);
            r.pending &= ~resolves;
        }
        if (with_depths) {
            paint_flat_bands(map->depths + int64_t{r.first} * map->stride, map->stride, shows,
                             _mm256_set1_epi32(s.z), tops, bottoms);
        }
        if (!smooth || own) {
            paint_flat_bands(r.columns, map->stride, shows, colour, tops, bottoms);
        }
        r.covered = _mm256_blendv_epi8(r.covered, top, shows_mask);
        // A band's top pixel is its farther colour (its weight there is 0).
        r.waiting = _mm256_blendv_epi8(r.waiting, far_colour, shows_mask);
        const uint32_t moved = shows | resolves;
        if (smooth) {
            wait_on_new_tops(moved, top64, row64, r.bank, r.pending_row, r.hidden, &r.alpha);
            r.pending |= moved;
        } else {
            hide_behind_tops(shows_mask, top64, r.bank, r.hidden);
        }
        // Full r.columns stop.
        r.live &= ~(bits_of(_mm256_cmpeq_epi32(top, _mm256_setzero_si256())) & shows);
    }

    r.previous_top = top;
    if (s.length != r.move_length) {
        // The steps' lengths change only now and then (they double with the distance).
        r.move_length = s.length;
        r.mx = move_of(r.dx, s.length);
        r.my = move_of(r.dy, s.length);
    }
    r.qx = r.px;
    r.qy = r.py;
    r.px = advance(r.px, r.mx, side_x, f.side_x1);
    r.py = advance(r.py, r.my, side_y, f.side_y1);
}

// The group's two sets of 8 lanes marched side by side, a step of both at a time (the one's
// gathers overlap the other's arithmetic), from the map's first step to the last or until no
// lane is live; with the bands' depths or without.
template <bool with_depths>
void march(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
           const hd_march_map* map) {
    march_frame f;
    f.map = map;
    f.steps = steps;
    f.mw = map->width;
    f.mh = map->height;
    f.smooth = map->smooth != 0;
    f.fog = map->fog != 0;
    f.side_x = _mm256_set1_epi32(f.mw);
    f.side_y = _mm256_set1_epi32(f.mh);
    f.side_x1 = _mm256_set1_epi32(f.mw - 1);
    f.side_y1 = _mm256_set1_epi32(f.mh - 1);
    f.rows64 = _mm256_set1_epi64x(map->rows);
    f.last_start = _mm256_set1_epi32(f.mw * f.mh - 4);
    f.lane_rows = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                     _mm256_set1_epi32(map->stride));
    ray_set sets[2];
    load_set(lanes, 0, map, &sets[0]);
    load_set(lanes, set_lanes, map, &sets[1]);
    // The next step from which a run of steps may be passed over.
    int32_t next_try = map->peaks != nullptr ? map->first_step : step_count;
    for (int32_t k = map->first_step; k < step_count; ++k) {
        // Lanes that neither this step nor any farther one can show stop (reach >= hidden).
        const __m256i reach = _mm256_set1_epi64x(steps[k].reach);
        __m256i live_mask[2];
        for (ray_set& r : sets) {
            r.live &= bits_of(_mm256_cmpgt_epi64(r.hidden[0], reach),
                              _mm256_cmpgt_epi64(r.hidden[1], reach));
        }
        if ((sets[0].live | sets[1].live) == 0) break;
        for (int32_t i = 0; i < 2; ++i) live_mask[i] = mask_of(sets[i].live);
        if (k == next_try) {
            const hd_step_run& run = map->runs[k];
            next_try = run.end;
            bool quiet = run.end > k + 2 && map->peaks->level[run.level] != nullptr;
            axis_move mx[2], my[2];
            for (int32_t i = 0; i < 2 && quiet; ++i) {
                const ray_set& r = sets[i];
                mx[i] = move_of(r.dx, run.span);
                my[i] = move_of(r.dy, run.span);
                quiet = r.live == 0 || run_hidden(run, steps, k, map->peaks, r.px, r.py, mx[i],
                                                  my[i], r.hidden, live_mask[i], f.mw, f.mh);
            }
            if (quiet) {
                // Steps k..run.end - 1 show nothing: the run's last is marched as any (for
                // its rows and place, which the step after it reads).
                for (int32_t i = 0; i < 2; ++i) {
                    ray_set& r = sets[i];
                    r.px = advance(r.px, mx[i], f.side_x, f.side_x1);
                    r.py = advance(r.py, my[i], f.side_y, f.side_y1);
                }
                k = run.end - 2;
                continue;
            }
        }
        for (int32_t i = 0; i < 2; ++i) {
            if (sets[i].live != 0) march_step<with_depths>(f, k, live_mask[i], sets[i]);
        }
    }
    for (const ray_set& r : sets) {
        const int32_t first = r.first;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes->covered + first), r.covered);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes->alpha + first), r.alpha);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes->pending_row + first),
                            r.pending_row[0]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes->pending_row + first + 4),
                            r.pending_row[1]);
        lanes->pending = (lanes->pending & ~(0xFFu << first)) | r.pending << first;
    }
}

} // namespace

void hd_march_avx2(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
                   const hd_march_map* map) {
    if (map->depths != nullptr) {
        march<true>(lanes, steps, step_count, map);
    } else {
        march<false>(lanes, steps, step_count, map);
    }
}

namespace {

// An 8 x 8 block of 32-bit values transposed: r[i]'s element j becomes r[j]'s element i.
void transpose_8x8(__m256i* r) {
    __m256i t[8], u[8];
    for (int32_t i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
    }
    for (int32_t i = 0; i < 8; i += 4) {
        u[i] = _mm256_unpacklo_epi64(t[i], t[i + 2]);
        u[i + 1] = _mm256_unpackhi_epi64(t[i], t[i + 2]);
        u[i + 2] = _mm256_unpacklo_epi64(t[i + 1], t[i + 3]);
        u[i + 3] = _mm256_unpackhi_epi64(t[i + 1], t[i + 3]);
    }
    for (int32_t i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
    }
}

// 16 colours from a picture row's 16 pixels (their palette colours in two vectors), picked by
// 16 indices 0..15 in two vectors: lanes whose index is 8 or more take it from the second.
void pick_16(__m256i low, __m256i high, const __m256i* index, __m256i* out) {
    const __m256i seven = _mm256_set1_epi32(7);
    for (int32_t h = 0; h < 2; ++h) {
        const __m256i i = _mm256_and_si256(index[h], seven);
        out[h] = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(low, i),
                                    _mm256_permutevar8x32_epi32(high, i),
                                    _mm256_cmpgt_epi32(index[h], seven));
    }
}

} // namespace

void hd_transpose_avx2(const uint32_t* columns, int32_t stride, int32_t y_begin, int32_t y_end,
                       uint32_t* frame, int64_t pitch) {
    int32_t y = y_begin;
    for (; y + 8 <= y_end; y += 8) {
        // Rows y..y + 7 of columns 0-7 and of columns 8-15, each an 8 x 8 block turned round.
        __m256i left[8], right[8];
        for (int32_t c = 0; c < 8; ++c) {
            left[c] = load(columns + int64_t{c} * stride + y);
            right[c] = load(columns + int64_t{c + 8} * stride + y);
        }
        transpose_8x8(left);
        transpose_8x8(right);
        for (int32_t j = 0; j < 8; ++j) {
            uint32_t* row = frame + (y + j) * pitch;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), left[j]);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 8), right[j]);
        }
    }
    for (; y < y_end; ++y) {
        uint32_t* row = frame + y * pitch;
        for (int32_t c = 0; c < 16; ++c) row[c] = columns[int64_t{c} * stride + y];
    }
}

namespace {

// Each frame row's sky mixed from the plane's two rows about it, into the frame or the columns.
void spread_rows(const hd_sky_job* job) {
    for (int32_t y = 0; y < job->most; ++y) {
        const int64_t t = job->base + job->sky_rows[y];
        const uint32_t* upper = job->plane + ((t >> 16) - job->first_row) * hd_lanes;
        const __m256i w = _mm256_set1_epi32(static_cast<int32_t>(t >> 8 & 255));
        alignas(32) uint32_t mixed[hd_lanes];
        for (int32_t h = 0; h < 2; ++h) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(mixed + 8 * h),
                               lerp(load(upper + 8 * h), load(upper + hd_lanes + 8 * h), w));
        }
        if (y < job->least) {
            uint32_t* row = job->frame + y * job->pitch;
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), load(mixed));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + 8), load(mixed + 8));
        } else {
            for (int32_t c = 0; c < hd_lanes; ++c) {
                if (y < job->covered[c]) job->columns[int64_t{c} * job->stride + y] = mixed[c];
            }
        }
    }
}

} // namespace

void hd_sky_avx2(const hd_sky_job* job) {
    const __m256i left[2] = {load(job->left), load(job->left + 8)};
    const __m256i right[2] = {load(job->right), load(job->right + 8)};
    const __m256i weight[2] = {load(job->weight), load(job->weight + 8)};
    // Where the 16 columns' picture columns lie within 16 of each other (as they do unless the
    // frame is narrow or they wrap round the picture), each picture row's 16 pixels from the
    // least of them are read at once and their colours spread to the columns.
    int32_t least_left = job->left[0];
    for (int32_t c = 1; c < hd_lanes; ++c) {
        least_left = job->left[c] < least_left ? job->left[c] : least_left;
    }
    bool near = least_left + hd_lanes <= job->sky_width;
    for (int32_t c = 0; c < hd_lanes; ++c) {
        near = near && job->left[c] - least_left < hd_lanes && job->right[c] >= least_left &&
               job->right[c] - least_left < hd_lanes;
    }
    const int* rgb = reinterpret_cast<const int*>(job->rgb);
    for (int64_t r = job->first_row; r <= job->last_row; ++r) {
        const int64_t row = r < 0 ? 0 : (r >= job->sky_height ? job->sky_height - 1 : r);
        __m256i a[2], b[2];
        if (near) {
            const __m128i bytes = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(job->sky + row * job->sky_width + least_left));
            const __m256i low = _mm256_i32gather_epi32(rgb, _mm256_cvtepu8_epi32(bytes), 4);
            const __m256i high =
                _mm256_i32gather_epi32(rgb, _mm256_cvtepu8_epi32(_mm_srli_si128(bytes, 8)), 4);
            const __m256i base = _mm256_set1_epi32(least_left);
            const __m256i from_left[2] = {_mm256_sub_epi32(left[0], base),
                                          _mm256_sub_epi32(left[1], base)};
            const __m256i from_right[2] = {_mm256_sub_epi32(right[0], base),
                                           _mm256_sub_epi32(right[1], base)};
            pick_16(low, high, from_left, a);
            pick_16(low, high, from_right, b);
        } else {
            // Indices into the whole picture, so that no read leaves it (at least 4 pixels).
            const __m256i at = _mm256_set1_epi32(static_cast<int32_t>(row * job->sky_width));
            for (int32_t h = 0; h < 2; ++h) {
                a[h] = _mm256_i32gather_epi32(rgb,
                                              bytes_at(job->sky, _mm256_add_epi32(at, left[h])), 4);
                b[h] = _mm256_i32gather_epi32(
                    rgb, bytes_at(job->sky, _mm256_add_epi32(at, right[h])), 4);
            }
        }
        uint32_t* plane = job->plane + (r - job->first_row) * hd_lanes;
        for (int32_t h = 0; h < 2; ++h) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + 8 * h),
                                lerp(a[h], b[h], weight[h]));
        }
    }
    spread_rows(job);
}

namespace {

// 16 colours picked by 16 indices 0..47 (in two vectors) from a row of `strips` strips, 8 pixels
// a vector (strip k's in v[2k] and v[2k + 1]).
template <int32_t strips>
[[gnu::always_inline]] inline void pick_strips(const __m256i* v, const __m256i* index,
                                               __m256i* out) {
    const __m256i seven = _mm256_set1_epi32(7), eight = _mm256_set1_epi32(8),
                  sixteen = _mm256_set1_epi32(16), two_strips = _mm256_set1_epi32(31);
    for (int32_t h = 0; h < 2; ++h) {
        const __m256i i = _mm256_and_si256(index[h], seven);
        const __m256i odd = _mm256_cmpeq_epi32(_mm256_and_si256(index[h], eight), eight);
        out[h] = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(v[0], i),
                                    _mm256_permutevar8x32_epi32(v[1], i), odd);
        if constexpr (strips > 1) {
            const __m256i second = _mm256_cmpeq_epi32(_mm256_and_si256(index[h], sixteen), sixteen);
            const __m256i in_second = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(v[2], i),
                                                         _mm256_permutevar8x32_epi32(v[3], i), odd);
            out[h] = _mm256_blendv_epi8(out[h], in_second, second);
        }
        if constexpr (strips > 2) {
            const __m256i in_third = _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(v[4], i),
                                                        _mm256_permutevar8x32_epi32(v[5], i), odd);
            out[h] = _mm256_blendv_epi8(out[h], in_third, _mm256_cmpgt_epi32(index[h], two_strips));
        }
    }
}

// What the AVX2 true-colour sky kernel's rows share.
struct true_sky_rows {
    const hd_sky_job* job;
    const int* pixels;
    const int* strip; // the first strip's row 0
    int64_t strip_size;
    __m256i from_left[2], from_right[2];     // the lanes' pixels from the first strip's column 0
    __m256i gather_left[2], gather_right[2]; // the lanes' pixels of row 0 in the strips
    __m256i weight[2];
};

// Rows first_row..last_row mixed along x into the plane: each row's line of `strips` strips
// loaded and the pixels picked from them, or with no strips (the lanes farther apart) gathered.
template <int32_t strips> void true_sky_plane(const true_sky_rows& t) {
    const hd_sky_job* const job = t.job;
    for (int64_t r = job->first_row; r <= job->last_row; ++r) {
        const int64_t row = r < 0 ? 0 : (r >= job->sky_height ? job->sky_height - 1 : r);
        __m256i a[2], b[2];
        if constexpr (strips > 0) {
            const int* at = t.strip + row * hd_true_sky_strip;
            __m256i v[2 * strips];
            for (int32_t k = 0; k < strips; ++k) {
                v[2 * k] = load(at + k * t.strip_size);
                v[2 * k + 1] = load(at + k * t.strip_size + 8);
            }
            pick_strips<strips>(v, t.from_left, a);
            pick_strips<strips>(v, t.from_right, b);
        } else {
            const __m256i at = _mm256_set1_epi32(static_cast<int32_t>(row * hd_true_sky_strip));
            for (int32_t h = 0; h < 2; ++h) {
                a[h] = _mm256_i32gather_epi32(t.pixels, _mm256_add_epi32(at, t.gather_left[h]), 4);
                b[h] = _mm256_i32gather_epi32(t.pixels, _mm256_add_epi32(at, t.gather_right[h]), 4);
            }
        }
        uint32_t* plane = job->plane + (r - job->first_row) * hd_lanes;
        for (int32_t h = 0; h < 2; ++h) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + 8 * h),
                                lerp(a[h], b[h], t.weight[h]));
        }
    }
}

} // namespace

void hd_true_sky_avx2(const hd_sky_job* job) {
    // The true colours themselves, from the strips (hd_true_sky_place): where the lanes lie in
    // three strips or fewer, each row's line of each of them loaded (a strip's rows follow each
    // other, so the rows ahead stream in) and the pixels picked from them; else gathered.
    true_sky_rows t{};
    t.job = job;
    t.pixels = reinterpret_cast<const int*>(job->true_colours);
    t.strip_size = int64_t{job->sky_height} * hd_true_sky_strip;
    t.strip = t.pixels + job->first_strip * t.strip_size;
    const __m256i base = _mm256_set1_epi32(job->first_strip * hd_true_sky_strip);
    // Each lane's pixels of row 0 in the strips, for the gathers (below 2^31, hd_frame_plan).
    const auto row_0 = [&](__m256i x) {
        const __m256i in_strip = _mm256_and_si256(x, _mm256_set1_epi32(hd_true_sky_strip - 1));
        return _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_srli_epi32(x, 4),
                               _mm256_set1_epi32(static_cast<int32_t>(t.strip_size))),
            in_strip);
    };
    static_assert(hd_true_sky_strip == 16, "the strip of a column is its index >> 4");
    for (int32_t h = 0; h < 2; ++h) {
        const __m256i l = load(job->left + 8 * h), r = load(job->right + 8 * h);
        t.from_left[h] = _mm256_sub_epi32(l, base);
        t.from_right[h] = _mm256_sub_epi32(r, base);
        t.gather_left[h] = row_0(l);
        t.gather_right[h] = row_0(r);
        t.weight[h] = load(job->weight + 8 * h);
    }
    switch (job->strips) {
    case 1:
        true_sky_plane<1>(t);
        break;
    case 2:
        true_sky_plane<2>(t);
        break;
    case 3:
        true_sky_plane<3>(t);
        break;
    default:
        true_sky_plane<0>(t);
        break;
    }
    spread_rows(job);
}

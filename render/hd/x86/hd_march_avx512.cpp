// The HD renderer's march with AVX-512 (F, BW, VL): the 16 rays of a group in the lanes of one
// vector (positions and rows in two vectors of 64-bit lanes), one distance step of all of them
// at a time, heights gathered from the map. The same integers as the plain march in
// render/hd/hd_render.cpp, lane by lane: a ray's bands, and where it stops, are those it finds
// on its own.
#include <immintrin.h>

#include <cstdint>

#include "render/hd/hd_kernel_records.h"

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

// Lanes 0..7 and 8..15 of 16 32-bit lanes, widened to 64 bits.
__m512i low_half(__m512i v) {
    return _mm512_cvtepi32_epi64(_mm512_castsi512_si256(v));
}
__m512i high_half(__m512i v) {
    return _mm512_cvtepi32_epi64(_mm512_extracti64x4_epi64(v, 1));
}

// The low 32 bits of the 64-bit lanes of a (lanes 0..7) and b (lanes 8..15).
__m512i narrow(__m512i a, __m512i b) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(a)),
                              _mm512_cvtepi64_epi32(b), 1);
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

} // namespace

int32_t hd_march_avx512(hd_lane_state* lanes, const hd_ray_step* steps, int32_t begin, int32_t end,
                        const hd_march_map* map, hd_band* bands) {
    const int32_t mw = map->width, mh = map->height;
    const __m512i side_x = _mm512_set1_epi64(int64_t{mw} << 32);
    const __m512i side_y = _mm512_set1_epi64(int64_t{mh} << 32);
    const __m512i width = _mm512_set1_epi32(mw), last_x = _mm512_set1_epi32(mw - 1);
    const __m512i last_y = _mm512_set1_epi32(mh - 1);
    const __m512i rows64 = _mm512_set1_epi64(map->rows);
    const __m512i byte = _mm512_set1_epi32(255);
    const __m512i ones = _mm512_set1_epi32(1);
    const bool smooth = map->smooth != 0;
    __m512i px[2] = {_mm512_loadu_si512(lanes->px), _mm512_loadu_si512(lanes->px + 8)};
    __m512i py[2] = {_mm512_loadu_si512(lanes->py), _mm512_loadu_si512(lanes->py + 8)};
    __m512i qx[2] = {_mm512_loadu_si512(lanes->prev_x), _mm512_loadu_si512(lanes->prev_x + 8)};
    __m512i qy[2] = {_mm512_loadu_si512(lanes->prev_y), _mm512_loadu_si512(lanes->prev_y + 8)};
    const __m512i dx[2] = {_mm512_loadu_si512(lanes->dx), _mm512_loadu_si512(lanes->dx + 8)};
    const __m512i dy[2] = {_mm512_loadu_si512(lanes->dy), _mm512_loadu_si512(lanes->dy + 8)};
    const __m512i bank[2] = {_mm512_loadu_si512(lanes->bank), _mm512_loadu_si512(lanes->bank + 8)};
    __m512i hidden[2] = {_mm512_loadu_si512(lanes->hidden), _mm512_loadu_si512(lanes->hidden + 8)};
    __m512i covered = _mm512_loadu_si512(lanes->covered);
    __mmask16 live = static_cast<__mmask16>(lanes->live);
    int32_t found = 0;
    for (int32_t k = begin; k < end && live != 0; ++k) {
        const hd_ray_step& s = steps[k];
        // Lanes that neither this step nor any farther one can show stop.
        const __m512i reach = _mm512_set1_epi64(s.reach);
        const __mmask16 hidden_now =
            static_cast<__mmask16>(_mm512_cmpge_epi64_mask(reach, hidden[0]) |
                                   (_mm512_cmpge_epi64_mask(reach, hidden[1]) << 8));
        live = static_cast<__mmask16>(live & ~hidden_now);
        if (live == 0) break;

        // Cells and fractions.
        const __m512i ix = narrow(_mm512_srli_epi64(px[0], 32), _mm512_srli_epi64(px[1], 32));
        const __m512i iy = narrow(_mm512_srli_epi64(py[0], 32), _mm512_srli_epi64(py[1], 32));
        const __m512i row0 = _mm512_mullo_epi32(iy, width);
        __m512i h;
        if (smooth) {
            const __m512i fx = _mm512_and_si512(
                narrow(_mm512_srli_epi64(px[0], 24), _mm512_srli_epi64(px[1], 24)), byte);
            const __m512i fy = _mm512_and_si512(
                narrow(_mm512_srli_epi64(py[0], 24), _mm512_srli_epi64(py[1], 24)), byte);
            const __m512i ix1 =
                _mm512_mask_mov_epi32(_mm512_add_epi32(ix, ones),
                                      _mm512_cmpeq_epi32_mask(ix, last_x), _mm512_setzero_si512());
            const __m512i row1 =
                _mm512_mask_mov_epi32(_mm512_add_epi32(row0, width),
                                      _mm512_cmpeq_epi32_mask(iy, last_y), _mm512_setzero_si512());
            const __m512i a = bytes_at(map->heights, _mm512_add_epi32(row0, ix));
            const __m512i b = bytes_at(map->heights, _mm512_add_epi32(row0, ix1));
            const __m512i c = bytes_at(map->heights, _mm512_add_epi32(row1, ix));
            const __m512i d = bytes_at(map->heights, _mm512_add_epi32(row1, ix1));
            const __m512i top = _mm512_add_epi32(_mm512_slli_epi32(a, 8),
                                                 _mm512_mullo_epi32(_mm512_sub_epi32(b, a), fx));
            const __m512i bottom = _mm512_add_epi32(_mm512_slli_epi32(c, 8),
                                                    _mm512_mullo_epi32(_mm512_sub_epi32(d, c), fx));
            h = _mm512_add_epi32(_mm512_slli_epi32(top, 8),
                                 _mm512_mullo_epi32(_mm512_sub_epi32(bottom, top), fy));
        } else {
            h = _mm512_slli_epi32(bytes_at(map->heights, _mm512_add_epi32(row0, ix)), 16);
        }

        // Each lane's top row: offset + bank - h x per_height / 65536.
        const __m512i p_low = _mm512_set1_epi64(s.per_height);
        const __m512i p_high = _mm512_srai_epi64(p_low, 32);
        const __m512i offset = _mm512_set1_epi64(s.offset);
        __m512i top64[2];
        for (int32_t half = 0; half < 2; ++half) {
            const __m512i hh = half == 0 ? low_half(h) : high_half(h);
            const __m512i row = _mm512_sub_epi64(_mm512_add_epi64(offset, bank[half]),
                                                 _mm512_srai_epi64(times(hh, p_low, p_high), 16));
            top64[half] = top_rows(row, rows64);
        }
        const __m512i top = narrow(top64[0], top64[1]);
        const __mmask16 shows =
            static_cast<__mmask16>(_mm512_cmplt_epi32_mask(top, covered) & live);
        if (shows != 0) {
            alignas(64) int32_t tops[hd_lanes], bottoms[hd_lanes];
            alignas(64) int64_t xs[hd_lanes], ys[hd_lanes];
            _mm512_store_si512(tops, top);
            _mm512_store_si512(bottoms, covered);
            _mm512_store_si512(xs, qx[0]);
            _mm512_store_si512(xs + 8, qx[1]);
            _mm512_store_si512(ys, qy[0]);
            _mm512_store_si512(ys + 8, qy[1]);
            const int32_t fog_step = k > map->first_step ? k - 1 : k;
            for (uint32_t m = shows; m != 0; m &= m - 1) {
                const int32_t c = __builtin_ctz(m);
                hd_band& band = bands[found++];
                band.x = xs[c];
                band.y = ys[c];
                band.lane = c;
                band.top = tops[c];
                band.bottom = bottoms[c];
                band.fog_step = fog_step;
            }
            covered = _mm512_mask_mov_epi32(covered, shows, top);
            // Full columns stop; the others hide what is at or above their new top.
            live = static_cast<__mmask16>(
                live & ~_mm512_mask_cmpeq_epi32_mask(shows, top, _mm512_setzero_si512()));
            for (int32_t half = 0; half < 2; ++half) {
                const __mmask8 part = static_cast<__mmask8>(shows >> (8 * half));
                const __m512i row = _mm512_sub_epi64(
                    _mm512_sub_epi64(_mm512_slli_epi64(top64[half], 16), _mm512_set1_epi64(32767)),
                    bank[half]);
                hidden[half] = _mm512_mask_mov_epi64(hidden[half], part, row);
            }
        }

        const __m512i length = _mm512_set1_epi64(s.length);
        for (int32_t half = 0; half < 2; ++half) {
            qx[half] = px[half];
            qy[half] = py[half];
            px[half] = advance(px[half], dx[half], length, side_x);
            py[half] = advance(py[half], dy[half], length, side_y);
        }
    }
    for (int32_t half = 0; half < 2; ++half) {
        _mm512_storeu_si512(lanes->px + 8 * half, px[half]);
        _mm512_storeu_si512(lanes->py + 8 * half, py[half]);
        _mm512_storeu_si512(lanes->prev_x + 8 * half, qx[half]);
        _mm512_storeu_si512(lanes->prev_y + 8 * half, qy[half]);
        _mm512_storeu_si512(lanes->hidden + 8 * half, hidden[half]);
    }
    _mm512_storeu_si512(lanes->covered, covered);
    lanes->live = live;
    return found;
}

// The column caster's kernels with AVX-512 (F, BW, VL): the march 32 steps per vector in
// 16-bit lanes and the projection 64 steps per vector. The outline and the painter are AVX2's
// (see fill_avx512 in kernels.cpp).
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "render/level_kernels.h"

namespace {

// The march's offsets of 32 steps, as steps 0-15 and 16-31.
struct offsets_32 {
    __m512i near;
    __m512i far;
};

struct march_lanes {
    __m512i wrap_x, wrap_y; // the wrap's correction
    __m512i dx_low, dy_low; // low 16 bits of one step
    __m512i base_x_step, base_y_step;
    __m512i pair_weights; // x * 1 + y * width
};

offsets_32 march_32(const march_lanes& m, __m512i k, __m512i base_x, __m512i base_y) {
    __m512i cx = _mm512_add_epi16(base_x, _mm512_mulhi_epu16(k, m.dx_low));
    __m512i cy = _mm512_add_epi16(base_y, _mm512_mulhi_epu16(k, m.dy_low));
    cx = _mm512_min_epu16(cx, _mm512_add_epi16(cx, m.wrap_x));
    cy = _mm512_min_epu16(cy, _mm512_add_epi16(cy, m.wrap_y));
    return {_mm512_madd_epi16(_mm512_unpacklo_epi16(cx, cy), m.pair_weights),
            _mm512_madd_epi16(_mm512_unpackhi_epi16(cx, cy), m.pair_weights)};
}

// 16-bit rows of the 32 steps from k on (see prepare_step_tables), whose heights are `bytes`.
__m512i rows_32(const step_tables& t, __m256i bytes, __m512i altitude, __m512i bank, int32_t k) {
    const __m512i h = _mm512_cvtepu8_epi16(bytes);
    const __m512i d = _mm512_sub_epi16(h, altitude);
    const __m512i high = _mm512_load_si512(t.scale_high + k - 1);
    const __m512i low = _mm512_load_si512(t.scale_low + k - 1);
    const __m512i g = _mm512_load_si512(t.ground_row16 + k - 1);
    const __m512i lift = _mm512_add_epi16(_mm512_mullo_epi16(d, high), _mm512_mulhi_epi16(d, low));
    return _mm512_sub_epi16(_mm512_add_epi16(g, bank), lift);
}

// 32-bit rows of 16 steps from k on, before the clamp.
__m512i rows_16(const step_tables& t, const uint8_t* heights, __m512i altitude, __m512i bank,
                int32_t k) {
    const __m512i h =
        _mm512_cvtepu8_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(heights + k)));
    const __m512i s = _mm512_loadu_si512(t.scale + k);
    const __m512i g = _mm512_loadu_si512(t.ground_row + k);
    const __m512i lift =
        _mm512_srai_epi32(_mm512_mullo_epi32(_mm512_sub_epi32(h, altitude), s), 16);
    return _mm512_sub_epi32(_mm512_add_epi32(g, bank), lift);
}

} // namespace

// As march_avx2, 32 steps per vector: the lanes of quarter q hold steps 4q..4q + 3 and
// 16 + 4q..16 + 4q + 3, so that interleaving x and y within each quarter gives steps 0-15 and
// 16-31 in order. The heights are loaded one by one as AVX2's are: gathers, sixteen offsets
// per instruction, measured slower on Zen 5 than the byte loads.
void march_avx512(const march_job& job, ray_samples* out) {
    const int32_t dx = job.dx;
    const int32_t dy = job.dy;
    const int32_t w = job.map_w;
    const int32_t h = job.map_h;
    const __m512i lane_steps =
        _mm512_set_epi16(31, 30, 29, 28, 15, 14, 13, 12, 27, 26, 25, 24, 11, 10, 9, 8, //
                         23, 22, 21, 20, 7, 6, 5, 4, 19, 18, 17, 16, 3, 2, 1, 0);
    march_lanes m;
    m.wrap_x = _mm512_set1_epi16(static_cast<int16_t>(dx < 0 ? w : -w));
    m.wrap_y = _mm512_set1_epi16(static_cast<int16_t>(dy < 0 ? h : -h));
    m.dx_low = _mm512_set1_epi16(static_cast<int16_t>(dx & 0xFFFF));
    m.dy_low = _mm512_set1_epi16(static_cast<int16_t>(dy & 0xFFFF));
    __m512i base_x = _mm512_set1_epi16(static_cast<int16_t>(job.pos_x));
    __m512i base_y = _mm512_set1_epi16(static_cast<int16_t>(job.pos_y));
    if (dx < 0) base_x = _mm512_sub_epi16(base_x, lane_steps);
    if (dy < 0) base_y = _mm512_sub_epi16(base_y, lane_steps);
    m.base_x_step = dx < 0 ? _mm512_set1_epi16(-32) : _mm512_setzero_si512();
    m.base_y_step = dy < 0 ? _mm512_set1_epi16(-32) : _mm512_setzero_si512();
    m.pair_weights = _mm512_set1_epi32(1 | (w << 16));
    const __m512i thirty_two = _mm512_set1_epi16(32);
    const int32_t steps = job.steps;
    __m512i k = lane_steps;
    for (int32_t first = 0; first < steps; first += 32) {
        const offsets_32 o = march_32(m, k, base_x, base_y);
        k = _mm512_add_epi16(k, thirty_two);
        base_x = _mm512_add_epi16(base_x, m.base_x_step);
        base_y = _mm512_add_epi16(base_y, m.base_y_step);
        _mm512_store_si512(out->offset + first, o.near);
        _mm512_store_si512(out->offset + first + 16, o.far);
    }
    // Padding lanes' offsets may lie off the map: the fetch's last round reads the last
    // step's cell for them, up to 31 past it.
    const __m512i last_cell = _mm512_set1_epi32(out->offset[steps - 1]);
    _mm512_storeu_si512(out->offset + steps, last_cell);
    _mm512_storeu_si512(out->offset + steps + 16, last_cell);
    fetch_heights_avx2(job.heights, out->offset, out->height, steps);
    // The fetch has filled the heights up to its end with the last step's; the rest of the
    // padding follows them.
    const __m512i padding = _mm512_set1_epi8(static_cast<char>(out->height[steps - 1]));
    const int32_t fetched = 1 + ((steps - 1 + 31) & ~31);
    _mm512_storeu_si512(out->height + fetched, padding);
    _mm512_storeu_si512(out->height + fetched + 64, padding);
}

// 64 steps per round, in 16-bit lanes where the view allows (see prepare_step_tables), in
// 32-bit lanes otherwise; the clamp into 0..win_h is the saturation of the packing into
// unsigned bytes followed by a minimum with win_h. The 64 rows past the last step, as far as
// the outline reads, are the last step's row.
bool project_avx512(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                    uint8_t* rows) {
    const __m512i bottom = _mm512_set1_epi8(static_cast<char>(t.win_h));
    const int32_t steps = t.steps;
    if (bank_offset >= -t.narrow_bank_room && bank_offset <= t.narrow_bank_room) {
        const __m512i altitude = _mm512_set1_epi16(static_cast<int16_t>(t.altitude));
        const __m512i bank = _mm512_set1_epi16(static_cast<int16_t>(bank_offset));
        // The packing leaves quarters a0 b0 a1 b1 a2 b2 a3 b3 (8 bytes each).
        const __m512i step_order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
        // 32 heights as the fetch stored them (steps 1-32, 33-64, ...).
        const auto heights_32 = [heights](int32_t from) {
            return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(heights + from));
        };
        for (int32_t k = 1; k < steps; k += 64) {
            const __m512i a = rows_32(t, heights_32(k), altitude, bank, k);
            const __m512i b = rows_32(t, heights_32(k + 32), altitude, bank, k + 32);
            const __m512i bytes = _mm512_permutexvar_epi64(step_order, _mm512_packus_epi16(a, b));
            _mm512_store_si512(rows + k, _mm512_min_epu8(bytes, bottom));
        }
    } else if (t.rows_fit_32_bits && bank_offset >= -row_limit_32_bits &&
               bank_offset <= row_limit_32_bits) {
        const __m512i altitude = _mm512_set1_epi32(t.altitude);
        const __m512i bank = _mm512_set1_epi32(bank_offset);
        // Packing 32-bit to 16-bit to 8-bit lanes leaves dwords 0 4 8 12 | 1 5 9 13 | ...
        const __m512i step_order =
            _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        for (int32_t k = 1; k < steps; k += 64) {
            const __m512i a = _mm512_packs_epi32(rows_16(t, heights, altitude, bank, k),
                                                 rows_16(t, heights, altitude, bank, k + 16));
            const __m512i b = _mm512_packs_epi32(rows_16(t, heights, altitude, bank, k + 32),
                                                 rows_16(t, heights, altitude, bank, k + 48));
            const __m512i bytes = _mm512_permutexvar_epi32(step_order, _mm512_packus_epi16(a, b));
            _mm512_store_si512(rows + k, _mm512_min_epu8(bytes, bottom));
        }
    } else {
        return false;
    }
    // The last round's rows past steps - 1 are already the last step's (its heights and tables
    // are padded so); one aligned vector after it finishes the padding.
    const int32_t projected = 1 + ((steps - 1 + 63) & ~63);
    _mm512_store_si512(rows + projected, _mm512_set1_epi8(static_cast<char>(rows[steps - 1])));
    return true;
}

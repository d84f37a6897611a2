// The column caster's kernels with AVX2 (and BMI1, BMI2): the march sixteen steps per vector
// in 16-bit lanes, the projection and the outline sixteen steps per vector, the painter's
// blocks one broadcast and one store each.
#include <immintrin.h>

#include <cstring>

#include "render/level_kernels.h"

namespace {

int32_t last_chunk(int32_t steps) {
    return (steps - 3) / 16;
}

__m128i rows_4(const step_tables& t, const uint8_t* heights, __m128i altitude, __m128i bank,
               int32_t k) {
    int32_t four;
    std::memcpy(&four, heights + k, 4);
    const __m128i h = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.scale + k));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.ground_row + k));
    const __m128i lifted = _mm_srai_epi32(_mm_mullo_epi32(_mm_sub_epi32(h, altitude), s), 16);
    return _mm_sub_epi32(_mm_add_epi32(g, bank), lifted);
}

uint8_t horizontal_max(__m128i x) {
    x = _mm_max_epu8(x, _mm_srli_si128(x, 8));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 4));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 2));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 1));
    return static_cast<uint8_t>(_mm_cvtsi128_si32(x));
}

} // namespace

// Sixteen steps at a time in 16-bit lanes. With d = -65536 h + l (h = 0 or 1, l = the low 16
// bits of d), (k * d) >> 16 = -k h + ((k * l) >> 16), an unsigned 16 x 16-bit high product. A
// cell coordinate before its wrap lies in 0..2 size - 1 when the ray moves forward along its
// axis (d >= 0) and in -size..size - 1 when it moves back (for the steps of the ray; padding
// lanes mean nothing). As unsigned 16-bit numbers, the wrapped coordinate is then the lesser
// of c and c - size, or of c and c + size (size <= 32000 keeps c + size below 2^16). The
// lanes hold steps 0-3, 8-11 | 4-7, 12-15, so that interleaving x and y within each half gives
// steps 0-7 and 8-15 in order.
void march_avx2(const march_job& job, ray_samples* out) {
    const int32_t dx = job.dx;
    const int32_t dy = job.dy;
    const int32_t w = job.map_w;
    const int32_t h = job.map_h;
    const __m256i lane_steps =
        _mm256_setr_epi16(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    // The wrap's correction: back by one map size when moving forward, on by one when back.
    const __m256i wrap_x = _mm256_set1_epi16(static_cast<int16_t>(dx < 0 ? w : -w));
    const __m256i wrap_y = _mm256_set1_epi16(static_cast<int16_t>(dy < 0 ? h : -h));
    const __m256i dx_low = _mm256_set1_epi16(static_cast<int16_t>(dx & 0xFFFF));
    const __m256i dy_low = _mm256_set1_epi16(static_cast<int16_t>(dy & 0xFFFF));
    const __m256i sixteen = _mm256_set1_epi16(16);
    // pos - k h for the lanes' steps, and its change per 16 steps.
    __m256i base_x = _mm256_set1_epi16(static_cast<int16_t>(job.pos_x));
    __m256i base_y = _mm256_set1_epi16(static_cast<int16_t>(job.pos_y));
    if (dx < 0) base_x = _mm256_sub_epi16(base_x, lane_steps);
    if (dy < 0) base_y = _mm256_sub_epi16(base_y, lane_steps);
    const __m256i base_x_step = dx < 0 ? _mm256_set1_epi16(-16) : _mm256_setzero_si256();
    const __m256i base_y_step = dy < 0 ? _mm256_set1_epi16(-16) : _mm256_setzero_si256();
    const __m256i pair_weights = _mm256_set1_epi32(1 | (w << 16)); // x * 1 + y * width
    __m256i k = lane_steps;
    for (int32_t first = 0; first < job.steps; first += 16) {
        __m256i cx = _mm256_add_epi16(base_x, _mm256_mulhi_epu16(k, dx_low));
        __m256i cy = _mm256_add_epi16(base_y, _mm256_mulhi_epu16(k, dy_low));
        cx = _mm256_min_epu16(cx, _mm256_add_epi16(cx, wrap_x));
        cy = _mm256_min_epu16(cy, _mm256_add_epi16(cy, wrap_y));
        const __m256i near = _mm256_madd_epi16(_mm256_unpacklo_epi16(cx, cy), pair_weights);
        const __m256i far = _mm256_madd_epi16(_mm256_unpackhi_epi16(cx, cy), pair_weights);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->offset + first), near);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->offset + first + 8), far);
        k = _mm256_add_epi16(k, sixteen);
        base_x = _mm256_add_epi16(base_x, base_x_step);
        base_y = _mm256_add_epi16(base_y, base_y_step);
    }
    fetch_heights(job.heights, job.steps, out);
}

bool project_avx2(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                  uint8_t* rows) {
    if (!t.moderate || bank_offset < -moderate_limit || bank_offset > moderate_limit) return false;
    const __m128i altitude = _mm_set1_epi32(t.altitude);
    const __m128i bank = _mm_set1_epi32(bank_offset);
    const __m128i bottom = _mm_set1_epi8(static_cast<char>(t.win_h));
    const int32_t end = t.steps + widest_steps - 1;
    for (int32_t k = 1; k < end; k += 16) {
        const __m128i r0 = rows_4(t, heights, altitude, bank, k);
        const __m128i r1 = rows_4(t, heights, altitude, bank, k + 4);
        const __m128i r2 = rows_4(t, heights, altitude, bank, k + 8);
        const __m128i r3 = rows_4(t, heights, altitude, bank, k + 12);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + k), _mm_min_epu8(bytes, bottom));
    }
    return true;
}

// As outline_sse2, with one byte shuffle to spread the carried maximum.
column_outline outline_avx2(const uint8_t* rows, int32_t steps, int32_t win_h) {
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bottom = _mm_set1_epi8(static_cast<char>(~win_h));
    const __m128i last_byte = _mm_set1_epi8(15);
    __m128i top = zero;
    __m128i lowest = ones;
    __m128i full = zero;
    __m128i carry = zero;
    column_outline o{};
    const int32_t chunks = last_chunk(steps) + 1;
    __m128i here = _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(rows + 1)), ones);
    for (int32_t c = 0; c < chunks; ++c) {
        const __m128i next = _mm_xor_si128(
            _mm_load_si128(reinterpret_cast<const __m128i*>(rows + 16 * c + 17)), ones);
        const __m128i farther = _mm_or_si128(_mm_srli_si128(here, 1), _mm_slli_si128(next, 15));
        __m128i most = _mm_max_epu8(here, _mm_slli_si128(here, 1));
        most = _mm_max_epu8(most, _mm_slli_si128(most, 2));
        most = _mm_max_epu8(most, _mm_slli_si128(most, 4));
        most = _mm_max_epu8(most, _mm_slli_si128(most, 8));
        most = _mm_max_epu8(most, carry);
        carry = _mm_shuffle_epi8(most, last_byte);
        const __m128i kept = _mm_cmpeq_epi8(_mm_subs_epu8(farther, most), zero);
        const uint16_t lowering = static_cast<uint16_t>(~_mm_movemask_epi8(kept));
        std::memcpy(reinterpret_cast<uint8_t*>(o.lowering) + 2 * c, &lowering, 2);
        const __m128i no_band = _mm_cmpeq_epi8(_mm_subs_epu8(farther, here), zero);
        top = _mm_max_epu8(top, _mm_andnot_si128(no_band, here));
        lowest = _mm_min_epu8(lowest, farther);
        const __m128i reaches =
            _mm_and_si128(_mm_cmpeq_epi8(here, bottom), _mm_cmpeq_epi8(farther, ones));
        full = _mm_or_si128(full, _mm_andnot_si128(no_band, reaches));
        here = next;
    }
    const int32_t least_top = 255 - horizontal_max(top);
    o.top_row = least_top < win_h ? least_top : win_h;
    o.lowest_far = horizontal_max(_mm_xor_si128(lowest, ones));
    o.full_height_band = _mm_movemask_epi8(full) != 0;
    return o;
}

int32_t paint_avx2(const paint_job& job, uint8_t* strip) {
    const int64_t limit = job.limit;
    int64_t mark = job.rows[1];
    if (mark <= limit) return static_cast<int32_t>(mark);
    for (int32_t w = 0; w < lowering_words; ++w) {
        const int32_t* const offsets = job.offsets + 1 + 64 * w;
        const uint8_t* const farther_rows = job.rows + 2 + 64 * w;
        for (uint64_t bits = job.lowering[w]; bits != 0; bits = _blsr_u64(bits)) {
            const uint32_t i = static_cast<uint32_t>(_tzcnt_u64(bits));
            const int64_t farther = farther_rows[i];
            const __m128i colour = _mm_set1_epi8(static_cast<char>(job.colours[offsets[i]]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(strip + mark - 16), colour);
            if (farther <= limit) {
                for (int64_t end = mark - 16; end > limit; end -= 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(strip + end - 16), colour);
                return static_cast<int32_t>(limit);
            }
            for (int64_t end = mark - 16; end > farther; end -= 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(strip + end - 16), colour);
            mark = farther;
        }
    }
    return static_cast<int32_t>(mark);
}

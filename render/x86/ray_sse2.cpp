// The column caster's kernels with SSE2, the x86-64 baseline: the projection and the outline
// sixteen steps per vector. The march and the painter are the scalar level's.
#include <emmintrin.h>

#include <cstring>

#include "render/level_kernels.h"

namespace {

// The last 16-step chunk that the outline reads as nearer rows; chunk last_chunk + 1 is read
// for the farther row of its last step.
int32_t last_chunk(int32_t steps) {
    return (steps - 3) / 16;
}

__m128i mullo(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Rows of four steps from k on, in 32-bit lanes, before the clamp.
__m128i rows_4(const step_tables& t, __m128i h, __m128i altitude, __m128i bank, int32_t k) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.scale + k));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.ground_row + k));
    const __m128i lifted = _mm_srai_epi32(mullo(_mm_sub_epi32(h, altitude), s), 16);
    return _mm_sub_epi32(_mm_add_epi32(g, bank), lifted);
}

// Byte 15 of `x` in every lane.
__m128i spread_last_byte(__m128i x) {
    x = _mm_unpackhi_epi8(x, x);
    x = _mm_unpackhi_epi16(x, x);
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3));
}

uint8_t horizontal_max(__m128i x) {
    x = _mm_max_epu8(x, _mm_srli_si128(x, 8));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 4));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 2));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 1));
    return static_cast<uint8_t>(_mm_cvtsi128_si32(x));
}

} // namespace

// Sixteen steps per round, in 16-bit lanes where the view allows (see prepare_step_tables), in
// 32-bit lanes otherwise; the clamp into 0..win_h is the saturation of the packing into
// unsigned 8-bit lanes followed by a minimum with win_h.
bool project_sse2(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                  uint8_t* rows) {
    const __m128i bottom = _mm_set1_epi8(static_cast<char>(t.win_h));
    const __m128i zero = _mm_setzero_si128();
    const int32_t end = t.steps + widest_steps - 1;
    if (bank_offset >= -t.narrow_bank_room && bank_offset <= t.narrow_bank_room) {
        const __m128i altitude = _mm_set1_epi16(static_cast<int16_t>(t.altitude));
        const __m128i bank = _mm_set1_epi16(static_cast<int16_t>(bank_offset));
        // Rows of the eight steps from k on, their heights h in 16-bit lanes.
        const auto rows_8 = [&t, altitude, bank](__m128i h, int32_t k) {
            const auto table = [k](const int16_t* entries) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries + k - 1));
            };
            const __m128i d = _mm_sub_epi16(h, altitude);
            const __m128i lift = _mm_add_epi16(_mm_mullo_epi16(d, table(t.scale_high)),
                                               _mm_mulhi_epi16(d, table(t.scale_low)));
            return _mm_sub_epi16(_mm_add_epi16(table(t.ground_row16), bank), lift);
        };
        for (int32_t k = 1; k < end; k += 16) {
            const __m128i h8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(heights + k));
            const __m128i bytes = _mm_packus_epi16(rows_8(_mm_unpacklo_epi8(h8, zero), k),
                                                   rows_8(_mm_unpackhi_epi8(h8, zero), k + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + k), _mm_min_epu8(bytes, bottom));
        }
        return true;
    }
    if (!t.rows_fit_32_bits || bank_offset < -row_limit_32_bits || bank_offset > row_limit_32_bits)
        return false;
    const __m128i altitude = _mm_set1_epi32(t.altitude);
    const __m128i bank = _mm_set1_epi32(bank_offset);
    for (int32_t k = 1; k < end; k += 16) {
        const __m128i h8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(heights + k));
        const __m128i lo = _mm_unpacklo_epi8(h8, zero);
        const __m128i hi = _mm_unpackhi_epi8(h8, zero);
        const __m128i r0 = rows_4(t, _mm_unpacklo_epi16(lo, zero), altitude, bank, k);
        const __m128i r1 = rows_4(t, _mm_unpackhi_epi16(lo, zero), altitude, bank, k + 4);
        const __m128i r2 = rows_4(t, _mm_unpacklo_epi16(hi, zero), altitude, bank, k + 8);
        const __m128i r3 = rows_4(t, _mm_unpackhi_epi16(hi, zero), altitude, bank, k + 12);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + k), _mm_min_epu8(bytes, bottom));
    }
    return true;
}

// Sixteen steps per vector: lane i of chunk c is step 16c + 1 + i. Every load is one of the
// aligned chunks the projection stored; the farther rows are the chunk shifted by one lane
// with the next chunk's first row moved in. The rows are complemented (255 - row), so that
// the running minimum of the nearer rows is a running maximum, and a maximum with the zeros
// that shifts move in changes nothing: four shifted maximums within the vector, and one with
// the carried maximum of the chunks before.
column_outline outline_sse2(const uint8_t* rows, int32_t steps, int32_t win_h) {
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bottom = _mm_set1_epi8(static_cast<char>(~win_h)); // complemented win_h
    __m128i top = zero;    // complemented: the largest complemented lower end of a band
    __m128i lowest = ones; // complemented: the smallest complemented farther row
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
        carry = spread_last_byte(most);
        // Lowering: the farther row lies above the running minimum, its complement above the
        // running maximum.
        const __m128i kept = _mm_cmpeq_epi8(_mm_subs_epu8(farther, most), zero);
        // Bits 16c..16c + 15 of the mask are bytes 2c and 2c + 1 (x86-64 is little-endian).
        const uint16_t shown = static_cast<uint16_t>(~_mm_movemask_epi8(kept));
        std::memcpy(reinterpret_cast<uint8_t*>(o.shown) + 2 * c, &shown, 2);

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
    o.longest_run = 255;
    return o;
}

#include "render/step_projection.h"

#include <cstdint>
#include <cstring>

#include "render/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The vector paths compute ground_row[k] + bank_offset - t in 32 bits. t is a 32-bit value
// shifted right by 16, so |t| <= 2^15; with |ground_row[k]| and |bank_offset| at most 2^20 no
// sum leaves 32 bits and the clamped row is the one a 64-bit sum gives. Other tables and
// offsets (only a caller of cast_column with tables of its own can make them) take the
// portable path, which sums in 64 bits. The product is the low 32 bits of the unsigned
// product in every path. The clamp into 0..win_h is the saturation of the packing into
// 16-bit and then unsigned 8-bit lanes followed by a minimum with win_h.
//
// The vector paths project 16 steps per chunk, chunk c holding steps 16c + 1..16c + 16, one
// chunk past the last one the outline reads as nearer rows (it supplies their farther rows).
// Padding steps have the last step's height and tables, so they project to its row.
//
// The outline works on the byte rows, 16 steps per vector. The mask of lowering steps needs no
// trimming at the far end: the rows past the last step repeat its row, and a row equal to one
// already in the running minimum lowers nothing. The differential test's short rays (steps
// 1..199, so every remainder modulo 16) check that, on every path.

namespace {
constexpr int32_t moderate_limit = 1 << 20;

// The last chunk the outline reads as nearer rows; chunk last_chunk + 1 is read for the
// farther row of its last step.
int32_t last_chunk(int32_t steps) {
    return (steps - 3) / 16;
}

uint8_t clamp_row(int64_t row, int32_t win_h) {
    row = row < 0 ? 0 : row;
    row = row > win_h ? win_h : row;
    return static_cast<uint8_t>(row);
}

// One step's projected row, clamped into 0..win_h: the height product wraps in 32 bits and is
// shifted arithmetically; the sum is formed in 64 bits before the clamp.
uint8_t project_step(const view* v, const uint8_t* heights, int32_t bank_offset, int32_t k) {
    const uint32_t product =
        (static_cast<uint32_t>(heights[k]) - static_cast<uint32_t>(v->altitude)) *
        static_cast<uint32_t>(v->scale[k]);
    const int32_t t = static_cast<int32_t>(product) >> 16;
    return clamp_row(int64_t{v->ground_row[k]} - t + bank_offset, v->win_h);
}

void project_scalar(const view* v, const uint8_t* heights, int32_t bank_offset, uint8_t* rows) {
    for (int32_t k = 1; k < v->steps; ++k) rows[k] = project_step(v, heights, bank_offset, k);
    const int32_t padded_end = 16 * (last_chunk(v->steps) + 2) + 1;
    std::memset(rows + v->steps, rows[v->steps - 1], static_cast<size_t>(padded_end - v->steps));
}

// Bands: step k (1 <= k <= steps - 2) has one when rows[k] > rows[k + 1]; its lower end is
// rows[k]. It reaches over the whole window when rows[k] - rows[k + 1] == win_h.
column_outline outline_scalar(int32_t steps, int32_t win_h, const uint8_t* rows) {
    // Without a branch per step: bands come and go at random along a ray.
    int32_t top = win_h;
    int32_t lowest = 0;
    int32_t full = 0;
    column_outline o{};
    int32_t least = rows[1]; // min(rows[1..k])
    for (int32_t k = 1; k <= steps - 2; ++k) {
        const int32_t here = rows[k];
        const int32_t farther = rows[k + 1];
        const bool band = here > farther;
        const int32_t lower = band ? here : win_h;
        top = lower < top ? lower : top;
        full |= static_cast<int32_t>(band) & static_cast<int32_t>(here - farther == win_h);
        lowest = farther > lowest ? farther : lowest;
        o.lowering[(k - 1) >> 6] |= uint64_t{farther < least} << ((k - 1) & 63);
        least = farther < least ? farther : least;
    }
    o.top_row = top;
    o.lowest_far = lowest;
    o.full_height_band = full != 0;
    return o;
}

#if defined(__x86_64__)
__m128i mullo_sse2(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Rows of four steps from k on, in 32-bit lanes, before the clamp.
inline __attribute__((always_inline)) __m128i
rows_4_sse2(const step_tables* t, __m128i h, __m128i altitude, __m128i bank, int32_t k) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t->scale + k));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t->ground_row + k));
    const __m128i lifted = _mm_srai_epi32(mullo_sse2(_mm_sub_epi32(h, altitude), s), 16);
    return _mm_sub_epi32(_mm_add_epi32(g, bank), lifted);
}

void project_sse2(const view* v, const step_tables* t, const uint8_t* heights, int32_t bank_offset,
                  uint8_t* rows) {
    const __m128i altitude = _mm_set1_epi32(v->altitude);
    const __m128i bank = _mm_set1_epi32(bank_offset);
    const __m128i bottom = _mm_set1_epi8(static_cast<char>(v->win_h));
    const __m128i zero = _mm_setzero_si128();
    const int32_t end = 16 * (last_chunk(v->steps) + 2) + 1;
    for (int32_t k = 1; k < end; k += 16) {
        const __m128i h8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(heights + k));
        const __m128i lo = _mm_unpacklo_epi8(h8, zero);
        const __m128i hi = _mm_unpackhi_epi8(h8, zero);
        const __m128i r0 = rows_4_sse2(t, _mm_unpacklo_epi16(lo, zero), altitude, bank, k);
        const __m128i r1 = rows_4_sse2(t, _mm_unpackhi_epi16(lo, zero), altitude, bank, k + 4);
        const __m128i r2 = rows_4_sse2(t, _mm_unpacklo_epi16(hi, zero), altitude, bank, k + 8);
        const __m128i r3 = rows_4_sse2(t, _mm_unpackhi_epi16(hi, zero), altitude, bank, k + 12);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
        _mm_store_si128(reinterpret_cast<__m128i*>(rows + k), _mm_min_epu8(bytes, bottom));
    }
}

__attribute__((target("avx2"))) inline __m128i rows_4_avx2(const step_tables* t,
                                                           const uint8_t* heights, __m128i altitude,
                                                           __m128i bank, int32_t k) {
    int32_t four;
    std::memcpy(&four, heights + k, 4);
    const __m128i h = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(four));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t->scale + k));
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t->ground_row + k));
    const __m128i lifted = _mm_srai_epi32(_mm_mullo_epi32(_mm_sub_epi32(h, altitude), s), 16);
    return _mm_sub_epi32(_mm_add_epi32(g, bank), lifted);
}

__attribute__((target("avx2"))) void project_avx2(const view* v, const step_tables* t,
                                                  const uint8_t* heights, int32_t bank_offset,
                                                  uint8_t* rows) {
    const __m128i altitude = _mm_set1_epi32(v->altitude);
    const __m128i bank = _mm_set1_epi32(bank_offset);
    const __m128i bottom = _mm_set1_epi8(static_cast<char>(v->win_h));
    const int32_t end = 16 * (last_chunk(v->steps) + 2) + 1;
    for (int32_t k = 1; k < end; k += 16) {
        const __m128i r0 = rows_4_avx2(t, heights, altitude, bank, k);
        const __m128i r1 = rows_4_avx2(t, heights, altitude, bank, k + 4);
        const __m128i r2 = rows_4_avx2(t, heights, altitude, bank, k + 8);
        const __m128i r3 = rows_4_avx2(t, heights, altitude, bank, k + 12);
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
        _mm_store_si128(reinterpret_cast<__m128i*>(rows + k), _mm_min_epu8(bytes, bottom));
    }
}

// Byte 15 of `x` in every lane.
inline __attribute__((always_inline)) __m128i spread_last_byte_sse2(__m128i x) {
    x = _mm_unpackhi_epi8(x, x);
    x = _mm_unpackhi_epi16(x, x);
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3));
}

__attribute__((target("avx2"))) inline __m128i spread_last_byte_avx2(__m128i x) {
    return _mm_shuffle_epi8(x, _mm_set1_epi8(15));
}

inline __attribute__((always_inline)) uint8_t horizontal_max(__m128i x) {
    x = _mm_max_epu8(x, _mm_srli_si128(x, 8));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 4));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 2));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 1));
    return static_cast<uint8_t>(_mm_cvtsi128_si32(x));
}

// Sixteen steps per vector: lane i of chunk c is step 16c + 1 + i. Every load is one of the
// aligned chunks the projection stored; the farther rows are the chunk shifted by one lane
// with the next chunk's first row moved in. The rows are complemented (255 - row), so that
// the running minimum of the nearer rows is a running maximum, and a maximum with the zeros
// that shifts move in changes nothing: four shifted maximums within the vector, and one with
// the carried maximum of the chunks before.
template <__m128i (*spread_last_byte)(__m128i)>
inline __attribute__((always_inline)) column_outline outline_vector(int32_t steps, int32_t win_h,
                                                                    const uint8_t* rows) {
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

column_outline outline_sse2(int32_t steps, int32_t win_h, const uint8_t* rows) {
    return outline_vector<spread_last_byte_sse2>(steps, win_h, rows);
}

__attribute__((target("avx2"))) column_outline outline_avx2(int32_t steps, int32_t win_h,
                                                            const uint8_t* rows) {
    return outline_vector<spread_last_byte_avx2>(steps, win_h, rows);
}
#endif
} // namespace

void prepare_step_tables(const view* v, step_tables* t) {
    const int32_t last = v->steps < 1 ? 0 : (v->steps > 200 ? 199 : v->steps - 1);
    bool moderate = true;
    for (int32_t k = 0; k < step_store_size; ++k) {
        const int32_t from = k < last ? k : last;
        t->scale[k] = v->scale[from];
        t->ground_row[k] = v->ground_row[from];
        moderate &= t->ground_row[k] >= -moderate_limit && t->ground_row[k] <= moderate_limit;
    }
    t->moderate = moderate;
}

column_outline project_steps(const view* v, const step_tables* t, const uint8_t* heights,
                             int32_t bank_offset, step_rows* out) {
    uint8_t* const rows = out->rows();
    [[maybe_unused]] const bool vectors_fit =
        t->moderate && bank_offset >= -moderate_limit && bank_offset <= moderate_limit;
    switch (vector_level_in_use()) {
#if defined(__x86_64__)
    case vector_avx2:
        if (vectors_fit)
            project_avx2(v, t, heights, bank_offset, rows);
        else
            project_scalar(v, heights, bank_offset, rows);
        return outline_avx2(v->steps, v->win_h, rows);
    case vector_sse2:
        if (vectors_fit)
            project_sse2(v, t, heights, bank_offset, rows);
        else
            project_scalar(v, heights, bank_offset, rows);
        return outline_sse2(v->steps, v->win_h, rows);
#endif
    default:
        project_scalar(v, heights, bank_offset, rows);
        return outline_scalar(v->steps, v->win_h, rows);
    }
}

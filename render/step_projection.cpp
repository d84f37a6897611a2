#include "render/step_projection.h"

#include <cstdint>

#include "render/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The vector paths compute ground_row[k] + bank_offset - t in 32 bits. t is a 32-bit value
// shifted right by 16, so |t| <= 2^15; with |ground_row[k]| and |bank_offset| at most 2^20 no
// sum leaves 32 bits and the clamped row is the one a 64-bit sum gives. Other tables and
// offsets (only a caller of cast_column with tables of its own can make them) take the
// portable path, which sums in 64 bits. The product is the low 32 bits of the unsigned
// product in every path. The differential test runs every path, including hand-made tables
// with rows and scales anywhere in 32 bits and bank offsets up to the ends of 32 bits.
// The outline's mask of lowering steps needs no trimming at the far end: the rows past the
// last step repeat its row, and a row equal to one already in the running minimum lowers
// nothing. The differential test's short rays (steps 1..199, so every remainder modulo 8)
// check that.

namespace {
constexpr int32_t moderate_limit = 1 << 20;

int32_t clamp_row(int64_t row, int32_t win_h) {
    row = row < 0 ? 0 : row;
    row = row > win_h ? win_h : row;
    return static_cast<int32_t>(row);
}

// One step's projected row, clamped into 0..win_h: the height product wraps in 32 bits and is
// shifted arithmetically; the sum is formed in 64 bits before the clamp.
int32_t project_step(const view* v, const int32_t* heights, int32_t bank_offset, int32_t k) {
    const uint32_t product =
        (static_cast<uint32_t>(heights[k]) - static_cast<uint32_t>(v->altitude)) *
        static_cast<uint32_t>(v->scale[k]);
    const int32_t t = static_cast<int32_t>(product) >> 16;
    return clamp_row(int64_t{v->ground_row[k]} - t + bank_offset, v->win_h);
}

void project_scalar(const view* v, const int32_t* heights, int32_t bank_offset, int32_t* rows) {
    for (int32_t k = 1; k < v->steps; ++k) rows[k] = project_step(v, heights, bank_offset, k);
}

void pad_rows(int32_t steps, int32_t* rows) {
    if (steps < 2) return;
    for (int32_t k = steps; k < steps + 8; ++k) rows[k] = rows[steps - 1];
}

#if defined(__x86_64__)
__m128i mullo_sse2(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

__m128i select_sse2(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

void project_sse2(const view* v, const int32_t* heights, int32_t bank_offset, int32_t* rows) {
    const __m128i altitude = _mm_set1_epi32(v->altitude);
    const __m128i bank = _mm_set1_epi32(bank_offset);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bottom = _mm_set1_epi32(v->win_h);
    int32_t k = 1;
    for (; k + 4 <= v->steps; k += 4) {
        const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(heights + k));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v->scale + k));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v->ground_row + k));
        const __m128i t = _mm_srai_epi32(mullo_sse2(_mm_sub_epi32(h, altitude), s), 16);
        __m128i row = _mm_sub_epi32(_mm_add_epi32(g, bank), t);
        row = _mm_and_si128(row, _mm_cmpgt_epi32(row, zero));
        row = select_sse2(_mm_cmpgt_epi32(row, bottom), bottom, row);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rows + k), row);
    }
    for (; k < v->steps; ++k) rows[k] = project_step(v, heights, bank_offset, k);
}

__attribute__((target("avx2"))) void project_avx2(const view* v, const int32_t* heights,
                                                  int32_t bank_offset, int32_t* rows) {
    const __m256i altitude = _mm256_set1_epi32(v->altitude);
    const __m256i bank = _mm256_set1_epi32(bank_offset);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i bottom = _mm256_set1_epi32(v->win_h);
    int32_t k = 1;
    for (; k + 8 <= v->steps; k += 8) {
        const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(heights + k));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v->scale + k));
        const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(v->ground_row + k));
        const __m256i t =
            _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(h, altitude), s), 16);
        const __m256i row = _mm256_sub_epi32(_mm256_add_epi32(g, bank), t);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows + k),
                            _mm256_min_epi32(_mm256_max_epi32(row, zero), bottom));
    }
    for (; k < v->steps; ++k) rows[k] = project_step(v, heights, bank_offset, k);
}

#endif

// Bands: step k (1 <= k <= steps - 2) has one when rows[k] > rows[k + 1]; its lower end is
// rows[k]. It reaches over the whole window when rows[k] - rows[k + 1] == win_h.
column_outline outline_scalar(int32_t steps, int32_t win_h, const int32_t* rows) {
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
// Folds the per-lane results of a vector outline (top rows, lowest farther rows, full-height
// flags) into the column's outline.
void fold_lanes(const int32_t* t, const int32_t* l, const int32_t* f, int32_t lanes,
                column_outline* o) {
    for (int32_t i = 0; i < lanes; ++i) {
        if (t[i] < o->top_row) o->top_row = t[i];
        if (l[i] > o->lowest_far) o->lowest_far = l[i];
        if (f[i] != 0) o->full_height_band = true;
    }
}

__m128i min_sse2(__m128i a, __m128i b) {
    return select_sse2(_mm_cmpgt_epi32(a, b), b, a);
}

// Running minimum of four rows: lane i gets min(carry, here[0..i]); the carry for the next
// four is its last lane. A lane's bit says that the farther row lowers it. Lanes past the last
// step compare padding rows equal to the last step's, which lower nothing.
template <__m128i (*minimum)(__m128i, __m128i)>
inline __attribute__((always_inline)) uint64_t lowering_4(__m128i here, __m128i farther,
                                                          __m128i* carry) {
    const __m128i first_lane_top = _mm_setr_epi32(INT32_MAX, 0, 0, 0);
    const __m128i two_lanes_top = _mm_setr_epi32(INT32_MAX, INT32_MAX, 0, 0);
    __m128i m = minimum(here, _mm_or_si128(_mm_slli_si128(here, 4), first_lane_top));
    m = minimum(m, _mm_or_si128(_mm_slli_si128(m, 8), two_lanes_top));
    m = minimum(m, *carry);
    *carry = _mm_shuffle_epi32(m, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i lowered = _mm_cmpgt_epi32(m, minimum(m, farther));
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(lowered)));
}

column_outline outline_sse2(int32_t steps, int32_t win_h, const int32_t* rows) {
    const __m128i bottom = _mm_set1_epi32(win_h);
    __m128i top = bottom;
    __m128i lowest = _mm_setzero_si128();
    __m128i full = _mm_setzero_si128();
    __m128i carry = _mm_set1_epi32(INT32_MAX);
    column_outline o{win_h, 0, false, {}};
    for (int32_t k = 1; k <= steps - 2; k += 4) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + k));
        const __m128i farther = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + k + 1));
        o.lowering[(k - 1) >> 6] |= lowering_4<min_sse2>(here, farther, &carry) << ((k - 1) & 63);
        const __m128i band = _mm_cmpgt_epi32(here, farther);
        top = min_sse2(top, select_sse2(band, here, bottom));
        lowest = select_sse2(_mm_cmpgt_epi32(farther, lowest), farther, lowest);
        full = _mm_or_si128(
            full, _mm_and_si128(band, _mm_cmpeq_epi32(_mm_sub_epi32(here, farther), bottom)));
    }
    alignas(16) int32_t t[4], l[4], f[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), top);
    _mm_store_si128(reinterpret_cast<__m128i*>(l), lowest);
    _mm_store_si128(reinterpret_cast<__m128i*>(f), full);
    fold_lanes(t, l, f, 4, &o);
    return o;
}

__attribute__((target("avx2"))) __m128i min_epi32_avx2(__m128i a, __m128i b) {
    return _mm_min_epi32(a, b);
}

__attribute__((target("avx2"))) column_outline outline_avx2(int32_t steps, int32_t win_h,
                                                            const int32_t* rows) {
    const __m256i bottom = _mm256_set1_epi32(win_h);
    __m256i top = bottom;
    __m256i lowest = _mm256_setzero_si256();
    __m256i full = _mm256_setzero_si256();
    __m128i carry = _mm_set1_epi32(INT32_MAX);
    column_outline o{win_h, 0, false, {}};
    for (int32_t k = 1; k <= steps - 2; k += 8) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + k));
        const __m256i farther = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + k + 1));
        const uint64_t low = lowering_4<min_epi32_avx2>(_mm256_castsi256_si128(here),
                                                        _mm256_castsi256_si128(farther), &carry);
        const uint64_t high = lowering_4<min_epi32_avx2>(
            _mm256_extracti128_si256(here, 1), _mm256_extracti128_si256(farther, 1), &carry);
        o.lowering[(k - 1) >> 6] |= (low | high << 4) << ((k - 1) & 63);
        const __m256i band = _mm256_cmpgt_epi32(here, farther);
        top = _mm256_min_epi32(top, _mm256_blendv_epi8(bottom, here, band));
        lowest = _mm256_max_epi32(lowest, farther);
        full = _mm256_or_si256(
            full,
            _mm256_and_si256(band, _mm256_cmpeq_epi32(_mm256_sub_epi32(here, farther), bottom)));
    }
    alignas(32) int32_t t[8], l[8], f[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(t), top);
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), lowest);
    _mm256_store_si256(reinterpret_cast<__m256i*>(f), full);
    fold_lanes(t, l, f, 8, &o);
    return o;
}
#endif
} // namespace

bool ground_rows_are_moderate(const view* v) {
    bool moderate = true;
    for (int32_t k = 0; k < v->steps; ++k) {
        moderate &= v->ground_row[k] >= -moderate_limit && v->ground_row[k] <= moderate_limit;
    }
    return moderate;
}

column_outline project_steps(const view* v, const int32_t* heights, int32_t bank_offset,
                             bool moderate, int32_t* rows) {
    const bool vectors_fit =
        moderate && bank_offset >= -moderate_limit && bank_offset <= moderate_limit;
    const vector_level level = vectors_fit ? vector_level_in_use() : vector_scalar;
    switch (level) {
#if defined(__x86_64__)
    case vector_avx2:
        project_avx2(v, heights, bank_offset, rows);
        pad_rows(v->steps, rows);
        return outline_avx2(v->steps, v->win_h, rows);
    case vector_sse2:
        project_sse2(v, heights, bank_offset, rows);
        pad_rows(v->steps, rows);
        return outline_sse2(v->steps, v->win_h, rows);
#endif
    default:
        project_scalar(v, heights, bank_offset, rows);
        pad_rows(v->steps, rows);
        return outline_scalar(v->steps, v->win_h, rows);
    }
}

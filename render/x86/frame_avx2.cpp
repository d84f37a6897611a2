// The frame composer's kernels with AVX2: the straight sky rows, 32 bytes of a sky row loaded
// once and two byte shuffles per 16 frame bytes.
#include <immintrin.h>

#include <cstddef>
#include <cstring>

#include "render/level_kernels.h"

void sky_rows_avx2(const sky_block& b) {
    // pick_low_* takes frame bytes 0..15 and 16..31 from the low 16 sky bytes, pick_high_*
    // from the high 16; 0x80 picks zero.
    const __m256i pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.pick));
    const __m256i in_low = _mm256_cmpgt_epi8(_mm256_set1_epi8(16), pick);
    const __m256i low = _mm256_or_si256(pick, _mm256_andnot_si256(in_low, _mm256_set1_epi8(-128)));
    const __m256i high = _mm256_or_si256(_mm256_sub_epi8(pick, _mm256_set1_epi8(16)),
                                         _mm256_and_si256(in_low, _mm256_set1_epi8(-128)));
    const __m128i pick_low_0 = _mm256_castsi256_si128(low);
    const __m128i pick_low_1 = _mm256_extracti128_si256(low, 1);
    const __m128i pick_high_0 = _mm256_castsi256_si128(high);
    const __m128i pick_high_1 = _mm256_extracti128_si256(high, 1);
    for (int32_t r = 0; r < b.rows; ++r) {
        int32_t row = b.first + r;
        row = row < 0 ? 0 : (row >= b.sky_height ? b.sky_height - 1 : row);
        const uint8_t* src = b.sky + std::ptrdiff_t{row} * b.sky_width;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i out0 =
            _mm_or_si128(_mm_shuffle_epi8(lo, pick_low_0), _mm_shuffle_epi8(hi, pick_high_0));
        const __m128i out1 =
            _mm_or_si128(_mm_shuffle_epi8(lo, pick_low_1), _mm_shuffle_epi8(hi, pick_high_1));
        uint8_t* dst = b.row_ptr[r] + b.first_column;
        if (b.bytes == 32) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), out1);
        } else {
            alignas(16) uint8_t part[32];
            _mm_store_si128(reinterpret_cast<__m128i*>(part), out0);
            _mm_store_si128(reinterpret_cast<__m128i*>(part + 16), out1);
            std::memcpy(dst, part, static_cast<size_t>(b.bytes));
        }
    }
}

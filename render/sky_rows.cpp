#include "render/sky_rows.h"

#include <cstddef>
#include <cstring>

#include "assets/image.h"
#include "render/column_strips.h"
#include "render/cpu_features.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// When every column of a block starts its sky at the same sky row, frame row r of the block
// shows one sky row, clamped into the picture, sampled at the block's sky columns. When those
// columns lie within 32 bytes of the row, the row's 32 bytes there are loaded once and two
// byte shuffles per 16 frame bytes pick each column's byte: no byte goes through the strips.
// The columns' order does not matter, nor do repeats (interlaced pairs, narrow fields of
// view). The differential test covers sky pictures of 1, 3 and 2048 columns, banked views
// (different first rows) and every field of view.

namespace {
[[maybe_unused]] constexpr int32_t span = 32; // sky bytes loaded per row

#if defined(__x86_64__)
__attribute__((target("avx2"))) void shuffle_rows(view* v, int32_t first_column, int32_t bytes,
                                                  int32_t rows, int32_t first, int32_t base,
                                                  const uint8_t* index) {
    const __m128i pick_low_0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index));
    const __m128i pick_high_0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + 16));
    const __m128i pick_low_1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + 32));
    const __m128i pick_high_1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(index + 48));
    const uint8_t* const pixels = sky.pixels + base;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t row = first + r;
        row = row < 0 ? 0 : (row >= sky.height ? sky.height - 1 : row);
        const uint8_t* src = pixels + std::ptrdiff_t{row} * sky.width;
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i out0 =
            _mm_or_si128(_mm_shuffle_epi8(low, pick_low_0), _mm_shuffle_epi8(high, pick_high_0));
        const __m128i out1 =
            _mm_or_si128(_mm_shuffle_epi8(low, pick_low_1), _mm_shuffle_epi8(high, pick_high_1));
        uint8_t* dst = v->row_ptr[r] + first_column;
        if (bytes == 32) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), out0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), out1);
        } else {
            alignas(16) uint8_t part[32];
            _mm_store_si128(reinterpret_cast<__m128i*>(part), out0);
            _mm_store_si128(reinterpret_cast<__m128i*>(part + 16), out1);
            std::memcpy(dst, part, static_cast<size_t>(bytes));
        }
    }
}
#endif
} // namespace

int32_t write_sky_rows(view* v, bool interlaced, const sky_slice* slices, int32_t first_slot,
                       int32_t slots) {
#if defined(__x86_64__)
    if (vector_level_in_use() < vector_avx2 || sky.width < span) return 0;
    int32_t rows = slices[0].top_row;
    int32_t least_column = slices[0].sky_column;
    int32_t most_column = slices[0].sky_column;
    for (int32_t j = 1; j < slots; ++j) {
        if (slices[j].first != slices[0].first) return 0;
        rows = slices[j].top_row < rows ? slices[j].top_row : rows;
        least_column = slices[j].sky_column < least_column ? slices[j].sky_column : least_column;
        most_column = slices[j].sky_column > most_column ? slices[j].sky_column : most_column;
    }
    const int32_t base = least_column < sky.width - span ? least_column : sky.width - span;
    if (rows <= 0 || most_column - base >= span) return 0;

    const int32_t first_column = strip_first_column(first_slot, interlaced);
    const int32_t end_column = strip_first_column(first_slot + slots, interlaced);
    const int32_t bytes = (end_column < v->win_w ? end_column : v->win_w) - first_column;
    // index[0..15] and [32..47] pick frame bytes 0..15 and 16..31 from the low 16 sky bytes,
    // index[16..31] and [48..63] from the high 16; 0x80 picks zero.
    uint8_t index[64];
    std::memset(index, 0x80, sizeof index);
    for (int32_t b = 0; b < bytes; ++b) {
        const int32_t column = first_column + b;
        const int32_t slot = !interlaced ? column : (column + 1) / 2;
        const int32_t d = slices[slot - first_slot].sky_column - base;
        const int32_t half = b < 16 ? 0 : 32;
        index[half + (d < 16 ? 0 : 16) + (b & 15)] = static_cast<uint8_t>(d & 15);
    }
    shuffle_rows(v, first_column, bytes, rows, slices[0].first, base, index);
    return rows;
#else
    (void)v, (void)interlaced, (void)slices, (void)first_slot, (void)slots;
    return 0;
#endif
}

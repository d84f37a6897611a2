// The frame composer's and the window copy's kernels with SSE2, the x86-64 baseline: strips
// transposed into the frame in blocks of 16 by 16 bytes, and the window's rows copied in
// 16-byte stores.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/level_kernels.h"

namespace {

// rows[q] = byte q of every one of the 16 segments, in segment order: four rounds of byte
// interleaving.
void transpose_16x16(const __m128i* segments, __m128i* rows) {
    __m128i x[16];
    __m128i y[16];
    for (int32_t i = 0; i < 16; ++i) x[i] = segments[i];
    for (int32_t round = 0; round < 4; ++round) {
        for (int32_t i = 0; i < 8; ++i) {
            y[2 * i] = _mm_unpacklo_epi8(x[i], x[i + 8]);
            y[2 * i + 1] = _mm_unpackhi_epi8(x[i], x[i + 8]);
        }
        for (int32_t i = 0; i < 16; ++i) x[i] = y[i];
    }
    for (int32_t i = 0; i < 16; ++i) rows[i] = x[i];
}

void store_part(uint8_t* dst, const __m128i* values, int32_t vectors, int32_t bytes) {
    if (bytes >= vectors * 16) {
        for (int32_t i = 0; i < vectors; ++i)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * i), values[i]);
        return;
    }
    alignas(16) uint8_t part[32];
    for (int32_t i = 0; i < vectors; ++i)
        _mm_store_si128(reinterpret_cast<__m128i*>(part + 16 * i), values[i]);
    std::memcpy(dst, part, static_cast<size_t>(bytes));
}

} // namespace

// Without a byte shuffle, the sky over the strips' rows is laid one byte at a time.
void write_strips_sse2(const strip_block& b) {
    for (int32_t row0 = b.from_row; row0 < b.to_row; row0 += 16) {
        const int32_t rows = b.to_row - row0 < 16 ? b.to_row - row0 : 16;
        __m128i segments[16];
        for (int32_t j = 0; j < 16; ++j)
            segments[j] = _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(b.strips + j * strip_stride + row0));
        __m128i out[16];
        transpose_16x16(segments, out);
        for (int32_t q = 0; q < rows; ++q) {
            uint8_t* dst = b.row_ptr[row0 + q] + b.first_column;
            if (b.doubled) {
                const __m128i pair[2] = {_mm_unpacklo_epi8(out[q], out[q]),
                                         _mm_unpackhi_epi8(out[q], out[q])};
                store_part(dst, pair, 2, b.bytes);
            } else {
                store_part(dst, &out[q], 1, b.bytes);
            }
        }
    }
    if (b.sky == nullptr) return;
    const sky_block& sky = *b.sky;
    for (int32_t r = b.from_row; r < b.sky_end; ++r) {
        int32_t row = sky.first + r;
        row = row < 0 ? 0 : (row >= sky.sky_height ? sky.sky_height - 1 : row);
        const uint8_t* const src = sky.sky + std::ptrdiff_t{row} * sky.sky_width;
        uint8_t* const dst = b.row_ptr[r] + b.first_column;
        for (int32_t i = 0; i < b.bytes; ++i) {
            if (r < b.sky_until[i]) dst[i] = sky_byte(sky, src, i);
        }
    }
}

// Rows of at least 16 bytes in 16-byte stores of which only the first and the last of a row
// may straddle a cache line. The default window's rows start 10 bytes past a 16-byte boundary,
// and a straddling store costs about twice as much as one that does not: the default window
// took twice as long by one memcpy per row as it takes here. Each row is one unaligned store
// over its first 16 bytes, aligned stores from the first boundary after the row's start, and
// one unaligned store over its last 16 bytes; these overlap by up to 15 bytes, which get the
// same values twice. The frame is read with unaligned loads, never past the row. Display rows
// are max_win_w bytes apart, a multiple of 16, so every display row starts at the same offset
// from a boundary and has the same number of aligned stores.
//
// The aligned stores go four to a loop pass: with one store per pass, the copy took a third
// longer again whenever the loop happened to lie across a 64-byte boundary of the code.
static_assert(max_win_w % 16 == 0);

void copy_rows_sse2(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows) {
    const size_t first_aligned = 16 - (reinterpret_cast<uintptr_t>(dst) & 15); // 1..16
    const size_t last = width - 16;
    // Aligned stores at first_aligned, first_aligned + 16, ... below last; the store at last
    // covers the rest.
    const size_t aligned_stores = last > first_aligned ? (last - first_aligned + 15) / 16 : 0;
    const size_t groups = aligned_stores / 4;
    const size_t singles = aligned_stores % 4;
    for (int32_t r = 0; r < rows; ++r) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + last));
        uint8_t* to = dst + first_aligned;
        const uint8_t* from = src + first_aligned;
        for (size_t g = 0; g < groups; ++g) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
            _mm_store_si128(reinterpret_cast<__m128i*>(to), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 16), b);
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 32), c);
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 48), d);
            to += 64;
            from += 64;
        }
        for (size_t i = 0; i < singles; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(to),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            to += 16;
            from += 16;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + last), tail);
        dst += max_win_w;
        src += width;
    }
}

// The frame composer's and the window copy's kernels with AVX-512 (F, BW, VL, VBMI): a sky
// row's frame bytes are one byte permutation of the 32 bytes loaded from it, the strips are
// transposed 16 strips by 64 rows at a time, and every partial row is one masked store.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "render/level_kernels.h"
#include "render/x86/avx2_shared.h"

namespace {

// The first `bytes` (0..64) bytes.
__mmask64 first_bytes(int32_t bytes) {
    return bytes >= 64 ? ~__mmask64{0} : (__mmask64{1} << bytes) - 1;
}

const uint8_t* sky_row(const sky_block& s, int32_t r) {
    int32_t row = s.first + r;
    row = row < 0 ? 0 : (row >= s.sky_height ? s.sky_height - 1 : row);
    return s.sky + std::ptrdiff_t{row} * s.sky_width;
}

__m256i sky_bytes(const uint8_t* src, __m256i pick) {
    return _mm256_permutexvar_epi8(pick, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src)));
}

// The frame bytes of one sky row, either way.
__m256i row_bytes(const sky_block& s, const uint8_t* src, __m256i pick) {
    return s.scattered ? scattered_sky_avx2(s, src) : sky_bytes(src, pick);
}

// x[q] = rows q, q + 16, q + 32 and q + 48 of the 16 strips (one 16-byte quarter each), in
// strip order: four rounds of byte interleaving within each quarter.
void transpose_16x64(const uint8_t* strips, int32_t row0, __m512i* x) {
    __m512i y[16];
    for (int32_t j = 0; j < 16; ++j) x[j] = _mm512_loadu_si512(strips + j * strip_stride + row0);
    for (int32_t round = 0; round < 4; ++round) {
        for (int32_t i = 0; i < 8; ++i) {
            y[2 * i] = _mm512_unpacklo_epi8(x[i], x[i + 8]);
            y[2 * i + 1] = _mm512_unpackhi_epi8(x[i], x[i + 8]);
        }
        for (int32_t i = 0; i < 16; ++i) x[i] = y[i];
    }
}

// The first `bytes` (1..32) bytes of x: a plain store when that is all 32 of them (masked
// stores take longer).
void store_bytes(uint8_t* dst, __m256i x, int32_t bytes, __mmask32 mask) {
    if (bytes == 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), x);
    else
        _mm256_mask_storeu_epi8(dst, mask, x);
}

void store_bytes(uint8_t* dst, __m128i x, int32_t bytes, __mmask16 mask) {
    if (bytes == 16)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), x);
    else
        _mm_mask_storeu_epi8(dst, mask, x);
}

// One frame row of the block: the strips' bytes, the sky over them where it reaches.
struct row_writer {
    const strip_block& b;
    __m256i pick;
    __m256i until;
    __mmask32 bytes;

    void put(int32_t r, __m256i row) const {
        if (r < b.sky_end) {
            const __mmask32 sky =
                _mm256_cmpgt_epu8_mask(until, _mm256_set1_epi8(static_cast<char>(r)));
            row = _mm256_mask_blend_epi8(sky, row, row_bytes(*b.sky, sky_row(*b.sky, r), pick));
        }
        store_bytes(b.row_ptr[r] + b.first_column, row, b.bytes, bytes);
    }
    void put(int32_t r, __m128i row) const {
        if (r < b.sky_end) {
            const __mmask16 sky = _mm_cmpgt_epu8_mask(_mm256_castsi256_si128(until),
                                                      _mm_set1_epi8(static_cast<char>(r)));
            row = _mm_mask_blend_epi8(
                sky, row, _mm256_castsi256_si128(row_bytes(*b.sky, sky_row(*b.sky, r), pick)));
        }
        store_bytes(b.row_ptr[r] + b.first_column, row, b.bytes, static_cast<__mmask16>(bytes));
    }
};

template <bool doubled> void write_block(const strip_block& b) {
    row_writer w{b, _mm256_setzero_si256(), _mm256_setzero_si256(),
                 static_cast<__mmask32>(first_bytes(b.bytes))};
    if (b.sky != nullptr) {
        w.pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.sky->pick));
        w.until = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.sky_until));
    }
    // Rows q and q + 16 of each pair of quarters, for the doubled rows' two halves.
    const __m512i first_pair = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i second_pair = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
    __m512i x[16];
    for (int32_t row0 = b.from_row; row0 < b.to_row; row0 += 64) {
        transpose_16x64(b.strips, row0, x);
        const int32_t rows = b.to_row - row0;
        for (int32_t q = 0; q < 16 && q < rows; ++q) {
            if constexpr (doubled) {
                const __m512i low = _mm512_unpacklo_epi8(x[q], x[q]);
                const __m512i high = _mm512_unpackhi_epi8(x[q], x[q]);
                const __m512i near = _mm512_permutex2var_epi64(low, first_pair, high);
                w.put(row0 + q, _mm512_castsi512_si256(near));
                if (q + 16 < rows) w.put(row0 + q + 16, _mm512_extracti64x4_epi64(near, 1));
                if (q + 32 >= rows) continue;
                const __m512i far = _mm512_permutex2var_epi64(low, second_pair, high);
                w.put(row0 + q + 32, _mm512_castsi512_si256(far));
                if (q + 48 < rows) w.put(row0 + q + 48, _mm512_extracti64x4_epi64(far, 1));
            } else {
                w.put(row0 + q, _mm512_castsi512_si128(x[q]));
                if (q + 16 < rows) w.put(row0 + q + 16, _mm512_extracti32x4_epi32(x[q], 1));
                if (q + 32 < rows) w.put(row0 + q + 32, _mm512_extracti32x4_epi32(x[q], 2));
                if (q + 48 < rows) w.put(row0 + q + 48, _mm512_extracti32x4_epi32(x[q], 3));
            }
        }
    }
}

} // namespace

// Rows above the picture repeat its top row, rows below it its bottom row; the rows inside
// advance through the picture one row at a time.
void sky_rows_avx512(const sky_block& b) {
    const __m256i pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.pick));
    const __mmask32 bytes = static_cast<__mmask32>(first_bytes(b.bytes));
    uint8_t* const* const row_ptr = b.row_ptr;
    const int32_t column = b.first_column;
    const int32_t rows = b.rows;
    const int32_t width = b.sky_width;
    const int32_t above = -b.first < rows ? -b.first : rows;
    const int32_t inside = b.sky_height - b.first < rows ? b.sky_height - b.first : rows;
    int32_t r = 0;
    const __m256i top = row_bytes(b, b.sky, pick);
    for (; r < above; ++r) store_bytes(row_ptr[r] + column, top, b.bytes, bytes);
    const uint8_t* src = b.sky + std::ptrdiff_t{b.first + r} * width;
    if (b.scattered) {
        for (; r < inside; ++r, src += width)
            store_bytes(row_ptr[r] + column, scattered_sky_avx2(b, src), b.bytes, bytes);
    } else if (b.bytes == 32) {
        for (; r < inside; ++r, src += width)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row_ptr[r] + column),
                                sky_bytes(src, pick));
    } else {
        for (; r < inside; ++r, src += width)
            _mm256_mask_storeu_epi8(row_ptr[r] + column, bytes, sky_bytes(src, pick));
    }
    if (r < rows) {
        const __m256i bottom = row_bytes(b, b.sky + std::ptrdiff_t{b.sky_height - 1} * width, pick);
        for (; r < rows; ++r) store_bytes(row_ptr[r] + column, bottom, b.bytes, bytes);
    }
}

void write_strips_avx512(const strip_block& b) {
    if (b.doubled)
        write_block<true>(b);
    else
        write_block<false>(b);
}

// Each display row as the 64-byte blocks of display memory it touches, every store aligned:
// the first and the last block take only the row's bytes (a masked store), and the frame is
// read with loads masked the same way, never past the row. Display rows are max_win_w bytes
// apart, a multiple of 64, so every row has the same masks.
static_assert(max_win_w % 64 == 0);

void copy_rows_avx512(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows) {
    const int32_t head = static_cast<int32_t>(reinterpret_cast<uintptr_t>(dst) & 63);
    const int32_t span = head + static_cast<int32_t>(width);
    const int32_t blocks = (span + 63) / 64;
    const __mmask64 first = ~__mmask64{0} << head;
    const __mmask64 last = first_bytes(span - 64 * (blocks - 1));
    for (int32_t r = 0; r < rows; ++r) {
        uint8_t* const to = dst - head;
        const uint8_t* const from = src - head;
        for (int32_t i = 0; i < blocks; ++i) {
            __mmask64 m = i == 0 ? first : ~__mmask64{0};
            if (i == blocks - 1) m &= last;
            _mm512_mask_storeu_epi8(to + 64 * i, m, _mm512_maskz_loadu_epi8(m, from + 64 * i));
        }
        dst += max_win_w;
        src += width;
    }
}

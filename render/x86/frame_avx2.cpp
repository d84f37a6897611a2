// The frame composer's kernels with AVX2: the sky's rows from 32 bytes of a sky row, loaded
// as two 16-byte halves each broadcast to both halves of a vector and one byte shuffle each;
// the strips transposed 16 strips by 32 rows at a time, the sky laid over them with one blend.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/level_kernels.h"

namespace {

// Shuffle controls that pick frame byte b's sky byte from the low and from the high 16 bytes
// of the sky's span: bit 7 set (zero) where the byte lies in the other half.
struct sky_picks {
    __m256i low;
    __m256i high;
};

sky_picks picks_of(const sky_block& s) {
    const __m256i pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.pick));
    const __m256i in_high = _mm256_cmpgt_epi8(pick, _mm256_set1_epi8(15));
    // pick - 16 is negative (bit 7 set) for the low bytes.
    return {_mm256_or_si256(pick, _mm256_and_si256(in_high, _mm256_set1_epi8(-128))),
            _mm256_sub_epi8(pick, _mm256_set1_epi8(16))};
}

// The frame bytes of one sky row.
__m256i sky_bytes(const uint8_t* src, const sky_picks& p) {
    const __m256i low =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    const __m256i high =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)));
    return _mm256_or_si256(_mm256_shuffle_epi8(low, p.low), _mm256_shuffle_epi8(high, p.high));
}

// The frame bytes of one sky row where the block's sky columns are scattered: each byte
// loaded and inserted into a vector lane, a doubled block's bytes then doubled.
__m256i scattered_sky(const sky_block& s, const uint8_t* src) {
    const int32_t* const c = s.columns;
    __m128i a = _mm_insert_epi8(_mm_setzero_si128(), src[c[0]], 0);
    __m128i b = _mm_insert_epi8(_mm_setzero_si128(), src[c[8]], 8);
    a = _mm_insert_epi8(a, src[c[1]], 1);
    b = _mm_insert_epi8(b, src[c[9]], 9);
    a = _mm_insert_epi8(a, src[c[2]], 2);
    b = _mm_insert_epi8(b, src[c[10]], 10);
    a = _mm_insert_epi8(a, src[c[3]], 3);
    b = _mm_insert_epi8(b, src[c[11]], 11);
    a = _mm_insert_epi8(a, src[c[4]], 4);
    b = _mm_insert_epi8(b, src[c[12]], 12);
    a = _mm_insert_epi8(a, src[c[5]], 5);
    b = _mm_insert_epi8(b, src[c[13]], 13);
    a = _mm_insert_epi8(a, src[c[6]], 6);
    b = _mm_insert_epi8(b, src[c[14]], 14);
    a = _mm_insert_epi8(a, src[c[7]], 7);
    b = _mm_insert_epi8(b, src[c[15]], 15);
    const __m128i x = _mm_or_si128(a, b);
    if (!s.doubled) return _mm256_castsi128_si256(x);
    return _mm256_set_m128i(_mm_unpackhi_epi8(x, x), _mm_unpacklo_epi8(x, x));
}

// The frame bytes of one sky row, either way.
__m256i row_bytes(const sky_block& s, const uint8_t* src, const sky_picks& p) {
    return s.scattered ? scattered_sky(s, src) : sky_bytes(src, p);
}

const uint8_t* sky_row(const sky_block& s, int32_t r) {
    int32_t row = s.first + r;
    row = row < 0 ? 0 : (row >= s.sky_height ? s.sky_height - 1 : row);
    return s.sky + std::ptrdiff_t{row} * s.sky_width;
}

// The first `bytes` (1..32) of the 32 bytes of `part`, as two stores that overlap where the bytes
// are fewer than twice their width: no call, and no store past the bytes.
void store_part(uint8_t* dst, const uint8_t* part, int32_t bytes) {
    if (bytes >= 16) {
        std::memcpy(dst, part, 16);
        std::memcpy(dst + bytes - 16, part + bytes - 16, 16);
    } else if (bytes >= 8) {
        std::memcpy(dst, part, 8);
        std::memcpy(dst + bytes - 8, part + bytes - 8, 8);
    } else if (bytes >= 4) {
        std::memcpy(dst, part, 4);
        std::memcpy(dst + bytes - 4, part + bytes - 4, 4);
    } else {
        for (int32_t i = 0; i < bytes; ++i) dst[i] = part[i];
    }
}

// The first `bytes` bytes of x, all 32 when there are that many.
void store_bytes(uint8_t* dst, __m256i x, int32_t bytes) {
    if (bytes == 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), x);
        return;
    }
    alignas(32) uint8_t part[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(part), x);
    store_part(dst, part, bytes);
}

void store_bytes(uint8_t* dst, __m128i x, int32_t bytes) {
    if (bytes == 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), x);
        return;
    }
    alignas(32) uint8_t part[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(part), _mm256_castsi128_si256(x));
    store_part(dst, part, bytes);
}

// x[q] = row q (low half) and row q + 16 (high half) of the 16 strips, in strip order: four
// rounds of byte interleaving within each half.
void transpose_16x32(const uint8_t* strips, int32_t row0, __m256i* x) {
    __m256i y[16];
    for (int32_t j = 0; j < 16; ++j)
        x[j] =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(strips + j * strip_stride + row0));
    for (int32_t round = 0; round < 4; ++round) {
        for (int32_t i = 0; i < 8; ++i) {
            y[2 * i] = _mm256_unpacklo_epi8(x[i], x[i + 8]);
            y[2 * i + 1] = _mm256_unpackhi_epi8(x[i], x[i + 8]);
        }
        for (int32_t i = 0; i < 16; ++i) x[i] = y[i];
    }
}

// One frame row of the block: the strips' bytes, the sky over them where it reaches.
struct row_writer {
    const strip_block& b;
    sky_picks picks;
    __m256i until; // sky_until with bit 7 flipped, for signed compares

    __m256i sky_mask(int32_t r) const {
        return _mm256_cmpgt_epi8(until, _mm256_set1_epi8(static_cast<char>(r ^ 0x80)));
    }
    void put(int32_t r, __m256i bytes) const {
        if (r < b.sky_end) {
            bytes = _mm256_blendv_epi8(bytes, row_bytes(*b.sky, sky_row(*b.sky, r), picks),
                                       sky_mask(r));
        }
        store_bytes(b.row_ptr[r] + b.first_column, bytes, b.bytes);
    }
    void put(int32_t r, __m128i bytes) const {
        if (r < b.sky_end) {
            const __m128i sky =
                _mm256_castsi256_si128(row_bytes(*b.sky, sky_row(*b.sky, r), picks));
            bytes = _mm_blendv_epi8(bytes, sky, _mm256_castsi256_si128(sky_mask(r)));
        }
        store_bytes(b.row_ptr[r] + b.first_column, bytes, b.bytes);
    }
};

template <bool doubled> void write_block(const strip_block& b) {
    row_writer w{b, {}, _mm256_setzero_si256()};
    if (b.sky != nullptr) {
        w.picks = picks_of(*b.sky);
        w.until =
            _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.sky_until)),
                             _mm256_set1_epi8(-128));
    }
    __m256i x[16];
    for (int32_t row0 = b.from_row; row0 < b.to_row; row0 += 32) {
        transpose_16x32(b.strips, row0, x);
        const int32_t rows = b.to_row - row0;
        for (int32_t q = 0; q < 16 && q < rows; ++q) {
            if constexpr (doubled) {
                const __m256i low = _mm256_unpacklo_epi8(x[q], x[q]);
                const __m256i high = _mm256_unpackhi_epi8(x[q], x[q]);
                w.put(row0 + q, _mm256_permute2x128_si256(low, high, 0x20));
                if (q + 16 < rows) w.put(row0 + q + 16, _mm256_permute2x128_si256(low, high, 0x31));
            } else {
                w.put(row0 + q, _mm256_castsi256_si128(x[q]));
                if (q + 16 < rows) w.put(row0 + q + 16, _mm256_extracti128_si256(x[q], 1));
            }
        }
    }
}

} // namespace

// Rows above the picture repeat its top row, rows below it its bottom row; the rows inside
// advance through the picture one row at a time.
void sky_rows_avx2(const sky_block& b) {
    const sky_picks picks = picks_of(b);
    uint8_t* const* const row_ptr = b.row_ptr;
    const int32_t column = b.first_column;
    const int32_t bytes = b.bytes;
    const int32_t rows = b.rows;
    const int32_t width = b.sky_width;
    const int32_t above = -b.first < rows ? -b.first : rows; // sky rows < 0
    const int32_t inside = b.sky_height - b.first < rows ? b.sky_height - b.first : rows;
    int32_t r = 0;
    if (above > 0) {
        const __m256i top = row_bytes(b, b.sky, picks);
        for (; r < above; ++r) store_bytes(row_ptr[r] + column, top, bytes);
    }
    const uint8_t* src = b.sky + std::ptrdiff_t{b.first + r} * width;
    if (b.scattered) {
        for (; r < inside; ++r, src += width)
            store_bytes(row_ptr[r] + column, scattered_sky(b, src), bytes);
    } else if (bytes == 32) {
        for (; r < inside; ++r, src += width)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row_ptr[r] + column),
                                sky_bytes(src, picks));
    } else {
        for (; r < inside; ++r, src += width)
            store_bytes(row_ptr[r] + column, sky_bytes(src, picks), bytes);
    }
    if (r < rows) {
        const __m256i bottom =
            row_bytes(b, b.sky + std::ptrdiff_t{b.sky_height - 1} * width, picks);
        for (; r < rows; ++r) store_bytes(row_ptr[r] + column, bottom, bytes);
    }
}

void write_strips_avx2(const strip_block& b) {
    if (b.doubled)
        write_block<true>(b);
    else
        write_block<false>(b);
}

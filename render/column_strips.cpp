#include "render/column_strips.h"

#include <cstring>

#include "render/cpu_features.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

// The transposition works on blocks of 16 strips by 16 rows: four rounds of byte interleaving
// turn 16 strip segments into 16 frame row segments. Rows past win_h and strips past the last
// column are read (the store has room for them) but never written to the frame. The
// differential test covers windows whose sizes are not multiples of 16, with and without
// interlacing.

namespace {
alignas(64) uint8_t strip_store[strip_count * strip_stride];

const uint8_t* strip_at(int32_t slot) {
    return strip_store + slot * strip_stride + strip_above;
}

// Sixteen rows at a time, so that the strips' bytes for those rows (one cache line per
// strip) and the frame's sixteen rows stay at hand.
void write_scalar(view* v, bool interlaced, int32_t first_slot, int32_t slots, int32_t from_row) {
    const int32_t stride = v->win_w;
    const int32_t from = strip_first_column(first_slot, interlaced);
    int32_t to = strip_first_column(first_slot + slots, interlaced);
    to = to < v->win_w ? to : v->win_w;
    for (int32_t row0 = from_row; row0 < v->win_h; row0 += 16) {
        const int32_t rows = v->win_h - row0 < 16 ? v->win_h - row0 : 16;
        uint8_t* const first = v->row_ptr[row0];
        for (int32_t i = from; i < to; ++i) {
            const int32_t slot = !interlaced ? i : (i + 1) >> 1;
            const uint8_t* src = strip_at(slot) + row0;
            uint8_t* dst = first + i;
            for (int32_t q = 0; q < rows; ++q, dst += stride) *dst = src[q];
        }
    }
}

#if defined(__x86_64__)
// rows[q] = byte q of every one of the 16 segments, in segment order.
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

// Strips first_slot..first_slot + 15 into the frame from column first_column on (as far as
// the window reaches); with `doubled` each strip byte goes to two neighbouring columns.
void write_block_sse2(view* v, int32_t first_slot, int32_t first_column, bool doubled,
                      int32_t from_row) {
    const int32_t bytes = v->win_w - first_column;
    for (int32_t row0 = from_row; row0 < v->win_h; row0 += 16) {
        const int32_t rows = v->win_h - row0 < 16 ? v->win_h - row0 : 16;
        __m128i segments[16];
        for (int32_t j = 0; j < 16; ++j)
            segments[j] =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(strip_at(first_slot + j) + row0));
        __m128i out[16];
        transpose_16x16(segments, out);
        for (int32_t q = 0; q < rows; ++q) {
            uint8_t* dst = v->row_ptr[row0 + q] + first_column;
            if (doubled) {
                const __m128i pair[2] = {_mm_unpacklo_epi8(out[q], out[q]),
                                         _mm_unpackhi_epi8(out[q], out[q])};
                store_part(dst, pair, 2, bytes);
            } else {
                store_part(dst, &out[q], 1, bytes);
            }
        }
    }
}
#endif
} // namespace

uint8_t* column_strip(int32_t slot) {
    return strip_store + slot * strip_stride + strip_above;
}

int32_t strip_first_column(int32_t slot, bool interlaced) {
    return !interlaced || slot == 0 ? slot : 2 * slot - 1;
}

void write_strips_to_frame(view* v, bool interlaced, int32_t first_slot, int32_t slots,
                           int32_t from_row) {
#if defined(__x86_64__)
    if (vector_level_in_use() >= vector_sse2) {
        if (interlaced && first_slot == 0) { // column 0: no neighbour to copy to
            const uint8_t* first = strip_at(0);
            for (int32_t r = from_row; r < v->win_h; ++r) v->row_ptr[r][0] = first[r];
            ++first_slot;
            --slots;
        }
        for (int32_t slot = first_slot; slot < first_slot + slots; slot += 16) {
            const int32_t column = strip_first_column(slot, interlaced);
            if (column < v->win_w) write_block_sse2(v, slot, column, interlaced, from_row);
        }
        return;
    }
#endif
    write_scalar(v, interlaced, first_slot, slots, from_row);
}

#include "render/column_strips.h"

#include "render/level_kernels.h"

// The vector kernels transpose blocks of 16 strips by 16 (or more) rows with rounds of byte
// interleaving. Rows past win_h and strips past the last column are read (the store has room
// for them) but never written to the frame. The differential test covers windows whose sizes
// are not multiples of 16, with and without interlacing.

namespace {
alignas(64) uint8_t strip_store[strip_count * strip_stride];
} // namespace

// Sixteen rows at a time, so that the strips' bytes for those rows (one cache line per
// strip) and the frame's sixteen rows stay at hand.
void write_strips_scalar(const strip_block& b) {
    for (int32_t row0 = b.from_row; row0 < b.to_row; row0 += 16) {
        const int32_t rows = b.to_row - row0 < 16 ? b.to_row - row0 : 16;
        for (int32_t q = 0; q < rows; ++q) {
            uint8_t* const dst = b.row_ptr[row0 + q] + b.first_column;
            const uint8_t* src = b.strips + row0 + q;
            if (b.doubled) {
                for (int32_t i = 0; i < b.bytes; ++i) dst[i] = src[(i >> 1) * strip_stride];
            } else {
                for (int32_t i = 0; i < b.bytes; ++i) dst[i] = src[i * strip_stride];
            }
        }
    }
}

uint8_t* column_strip(int32_t slot) {
    return strip_store + slot * strip_stride + strip_above;
}

int32_t strip_first_column(int32_t slot, bool interlaced) {
    return !interlaced || slot == 0 ? slot : 2 * slot - 1;
}

void write_strips_to_frame(view* v, const render_kernels& k, bool interlaced, int32_t first_slot,
                           int32_t slots, int32_t from_row) {
    if (interlaced && first_slot == 0) { // column 0: no neighbour to copy to
        const uint8_t* first = column_strip(0);
        for (int32_t r = from_row; r < v->win_h; ++r) v->row_ptr[r][0] = first[r];
        ++first_slot;
        --slots;
    }
    const int32_t per_strip = interlaced ? 2 : 1;
    for (int32_t slot = first_slot; slot < first_slot + slots; slot += strips_per_block) {
        const int32_t column = strip_first_column(slot, interlaced);
        if (column >= v->win_w) break;
        const int32_t room = v->win_w - column;
        const int32_t block_bytes = per_strip * strips_per_block;
        const strip_block b{
            v->row_ptr, column_strip(slot), column,    room < block_bytes ? room : block_bytes,
            from_row,   v->win_h,           interlaced};
        k.write_strips(b);
    }
}

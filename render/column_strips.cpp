#include "render/column_strips.h"

#include <cstddef>
#include <cstring>

#include "render/level_kernels.h"

// The vector kernels transpose blocks of 16 strips by 16 (or more) rows with rounds of byte
// interleaving. Rows past win_h and strips past the last column are read (the store has room
// for them) but never written to the frame. The differential test covers windows whose sizes
// are not multiples of 16, with and without interlacing.

namespace {
alignas(64) uint8_t strip_store[strip_count * strip_stride];
} // namespace

// Row by row, the strips' bytes picked one at a time (a doubled one written as a pair).
void write_strips_scalar(const strip_block& b) {
    const uint8_t* const until = b.sky_until;
    const int32_t strips = b.doubled ? b.bytes / 2 : b.bytes;
    for (int32_t r = b.from_row; r < b.to_row; ++r) {
        uint8_t* dst = b.row_ptr[r] + b.first_column;
        const uint8_t* src = b.strips + r;
        if (b.doubled) {
            for (int32_t j = 0; j < strips; ++j, dst += 2, src += strip_stride) {
                const uint16_t pair = static_cast<uint16_t>(*src * 0x0101u);
                std::memcpy(dst, &pair, 2);
            }
            if (b.bytes & 1) *dst = *src; // a window's last column, with no neighbour
        } else {
            for (int32_t j = 0; j < strips; ++j, ++dst, src += strip_stride) *dst = *src;
        }
        if (b.sky == nullptr || r >= b.sky_end) continue;
        int32_t row = b.sky->first + r;
        row = row < 0 ? 0 : (row >= b.sky->sky_height ? b.sky->sky_height - 1 : row);
        const uint8_t* const sky = b.sky->sky + std::ptrdiff_t{row} * b.sky->sky_width;
        uint8_t* const line = b.row_ptr[r] + b.first_column;
        for (int32_t i = 0; i < b.bytes; ++i) {
            if (r < until[i]) line[i] = sky_byte(*b.sky, sky, i);
        }
    }
}

uint8_t* column_strip(int32_t slot) {
    return strip_store + slot * strip_stride + strip_above;
}

int32_t strip_first_column(int32_t slot, bool interlaced) {
    return !interlaced || slot == 0 ? slot : 2 * slot - 1;
}

strip_block block_of_strips(const view* v, bool interlaced, int32_t first_slot, int32_t slots) {
    strip_block b{};
    const bool doubled = interlaced && first_slot != 0;
    b.row_ptr = v->row_ptr;
    b.strips = column_strip(first_slot);
    b.first_column = strip_first_column(first_slot, interlaced);
    const int32_t room = v->win_w - b.first_column;
    const int32_t bytes = doubled ? 2 * slots : slots;
    b.bytes = room < bytes ? room : bytes;
    b.from_row = 0;
    b.to_row = v->win_h;
    b.doubled = doubled;
    b.sky = nullptr;
    b.sky_end = 0;
    return b;
}

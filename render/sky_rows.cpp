#include "render/sky_rows.h"

#include <cstddef>
#include <cstring>

#include "assets/image.h"
#include "render/column_strips.h"
#include "render/level_kernels.h"

// When every column of a block starts its sky at the same sky row, frame row r of the block
// shows one sky row, clamped into the picture, sampled at the block's sky columns. When those
// columns lie within sky_span bytes of the row, the kernels load the row's bytes there once
// and pick each column's byte from them (the vector levels with byte shuffles): no byte goes
// through the strips. The columns' order does not matter, nor do repeats (interlaced pairs,
// narrow fields of view). The differential test covers sky pictures of 1, 3 and 2048 columns,
// banked views (different first rows) and every field of view.

void sky_rows_scalar(const sky_block& b) {
    for (int32_t r = 0; r < b.rows; ++r) {
        int32_t row = b.first + r;
        row = row < 0 ? 0 : (row >= b.sky_height ? b.sky_height - 1 : row);
        const uint8_t* src = b.sky + std::ptrdiff_t{row} * b.sky_width;
        uint8_t* dst = b.row_ptr[r] + b.first_column;
        for (int32_t i = 0; i < b.bytes; ++i) dst[i] = src[b.pick[i]];
    }
}

int32_t write_sky_rows(view* v, const render_kernels& k, bool interlaced, const sky_slice* slices,
                       int32_t first_slot, int32_t slots) {
    if (sky.width < sky_span) return 0;
    int32_t rows = slices[0].top_row;
    int32_t least_column = slices[0].sky_column;
    int32_t most_column = slices[0].sky_column;
    for (int32_t j = 1; j < slots; ++j) {
        if (slices[j].first != slices[0].first) return 0;
        rows = slices[j].top_row < rows ? slices[j].top_row : rows;
        least_column = slices[j].sky_column < least_column ? slices[j].sky_column : least_column;
        most_column = slices[j].sky_column > most_column ? slices[j].sky_column : most_column;
    }
    const int32_t base = least_column < sky.width - sky_span ? least_column : sky.width - sky_span;
    if (rows <= 0 || most_column - base >= sky_span) return 0;

    sky_block b{};
    b.row_ptr = v->row_ptr;
    b.first_column = strip_first_column(first_slot, interlaced);
    const int32_t end_column = strip_first_column(first_slot + slots, interlaced);
    b.bytes = (end_column < v->win_w ? end_column : v->win_w) - b.first_column;
    b.rows = rows;
    b.first = slices[0].first;
    b.sky = sky.pixels + base;
    b.sky_width = sky.width;
    b.sky_height = sky.height;
    for (int32_t i = 0; i < b.bytes; ++i) {
        const int32_t column = b.first_column + i;
        const int32_t slot = !interlaced ? column : (column + 1) / 2;
        b.pick[i] = static_cast<uint8_t>(slices[slot - first_slot].sky_column - base);
    }
    k.sky_rows(b);
    return rows;
}

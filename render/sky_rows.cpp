#include "render/sky_rows.h"

#include <cstddef>

#include "assets/image.h"
#include "render/level_kernels.h"

// When every column of a block starts its sky at the same sky row, frame row r of the block
// shows one sky row, clamped into the picture, sampled at the block's sky columns. When those
// columns lie within sky_span bytes of the row, the kernels load the row's bytes there once
// and pick each column's byte from them (the vector levels with byte shuffles): no sky byte
// goes through the strips. The rows that are sky in every column of the block go straight
// into the frame (sky_rows); the rows below them, sky in some columns and terrain in others,
// are the strips' rows with the sky laid over them as the transposition writes them
// (write_strips). The columns' order does not matter, nor do repeats (interlaced pairs,
// narrow fields of view). The differential test covers sky pictures of 1, 3, 40 and 2048
// columns, banked views (different first rows) and every field of view.

// Frame byte i's sky byte in the picture's row `src` (from the block's `sky` on).
uint8_t sky_byte(const sky_block& b, const uint8_t* src, int32_t i) {
    return b.scattered ? src[b.columns[b.doubled ? i >> 1 : i]] : src[b.pick[i]];
}

void sky_rows_scalar(const sky_block& b) {
    // Each frame byte's offset in the picture's row, found once for all rows. The block's
    // figures are copied out first: the frame's bytes are written through a byte pointer, which
    // may point anywhere, so the compiler would read them again after every byte.
    const int32_t bytes = b.bytes;
    int32_t from[sky_span];
    for (int32_t i = 0; i < bytes; ++i) {
        from[i] = b.scattered ? b.columns[b.doubled ? i >> 1 : i] : b.pick[i];
    }
    const int32_t rows = b.rows;
    const int32_t first = b.first;
    const int32_t sky_height = b.sky_height;
    const std::ptrdiff_t sky_width = b.sky_width;
    const uint8_t* const sky = b.sky;
    uint8_t* const* const row_ptr = b.row_ptr;
    const int32_t first_column = b.first_column;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t row = first + r;
        row = row < 0 ? 0 : (row >= sky_height ? sky_height - 1 : row);
        const uint8_t* src = sky + row * sky_width;
        uint8_t* dst = row_ptr[r] + first_column;
#pragma GCC unroll 8
        for (int32_t i = 0; i < bytes; ++i) dst[i] = src[from[i]];
    }
}

bool straight_sky(const view* v, const sky_slice* slices, int32_t slots, sky_block* sky_out,
                  strip_block* strips) {
    int32_t least_top = slices[0].top_row;
    int32_t most_top = slices[0].top_row;
    int32_t least_column = slices[0].sky_column;
    int32_t most_column = slices[0].sky_column;
    for (int32_t j = 1; j < slots; ++j) {
        const sky_slice& s = slices[j];
        if (s.first != slices[0].first) return false;
        least_top = s.top_row < least_top ? s.top_row : least_top;
        most_top = s.top_row > most_top ? s.top_row : most_top;
        least_column = s.sky_column < least_column ? s.sky_column : least_column;
        most_column = s.sky_column > most_column ? s.sky_column : most_column;
    }
    const int32_t base = least_column < sky.width - sky_span ? least_column : sky.width - sky_span;
    const bool scattered = sky.width < sky_span || most_column - base >= sky_span;

    sky_block& b = *sky_out;
    b.row_ptr = v->row_ptr;
    b.first_column = strips->first_column;
    b.bytes = strips->bytes;
    b.rows = least_top;
    b.first = slices[0].first;
    b.sky = scattered ? sky.pixels : sky.pixels + base;
    b.sky_width = sky.width;
    b.sky_height = sky.height;
    b.scattered = scattered;
    b.column_span = most_column - least_column;
    b.doubled = strips->doubled;
    for (int32_t j = 0; j < strips_per_block; ++j)
        b.columns[j] = slices[j < slots ? j : slots - 1].sky_column;
    // Frame byte i shows strip i, or strip i / 2 of a block that doubles its columns; bytes
    // past the block's columns show no sky.
    const int32_t per_strip = strips->doubled ? 2 : 1;
    for (int32_t j = 0; j < slots; ++j) {
        const uint8_t pick = static_cast<uint8_t>(scattered ? 0 : slices[j].sky_column - base);
        const uint8_t until = static_cast<uint8_t>(slices[j].top_row);
        b.pick[per_strip * j] = pick;
        b.pick[per_strip * j + per_strip - 1] = pick;
        strips->sky_until[per_strip * j] = until;
        strips->sky_until[per_strip * j + per_strip - 1] = until;
    }
    for (int32_t i = per_strip * slots; i < sky_span; ++i) b.pick[i] = b.pick[0];
    for (int32_t i = b.bytes; i < sky_span; ++i) strips->sky_until[i] = 0;
    strips->sky = &b;
    strips->sky_end = most_top;
    return true;
}

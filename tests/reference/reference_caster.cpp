#include "reference_renderer.h"

#include "assets/image.h"
#include "render/tables.h"

namespace {
// (a * b) as a 32-bit two's-complement product, then shifted right arithmetically by 16
// (rounding toward minus infinity). The product wraps to its low 32 bits when it is too large.
int32_t wrapped_product_shift16(int32_t a, int32_t b) {
    const uint32_t low_bits = static_cast<uint32_t>(a) * static_cast<uint32_t>(b);
    return static_cast<int32_t>(low_bits) >> 16;
}
} // namespace

// Marches one ray from the camera, one map cell per step, then paints the steps from the
// farthest to the nearest as bands of terrain colour in window column `column`.
int32_t reference_cast_column(view* v, int32_t column, int32_t angle, int32_t bank_offset) {
    int32_t map_offset[200];                           // map cell of each distance step
    const int32_t dx = cos_table[angle];               // one step along the map's x axis, 16.16
    const int32_t dy = sin_table[angle];               // one step along the map's y axis, 16.16
    int32_t x = v->pos_x * 65536;                      // ray position, 16.16 map columns
    int32_t y = v->pos_y * 65536;                      // ray position, 16.16 map rows
    const int32_t map_w = altitude_map.width * 65536;  // one map width, 16.16
    const int32_t map_h = altitude_map.height * 65536; // one map height, 16.16

    for (int32_t k = 0; k < v->steps; ++k) {
        if (x >= map_w)
            x -= map_w;
        else if (x < 0)
            x += map_w;
        if (y >= map_h)
            y -= map_h;
        else if (y < 0)
            y += map_h;
        map_offset[k] = row_offset[y >> 16] + (x >> 16);
        x += dx;
        y += dy;
    }

    int32_t prev_row = v->win_h; // row of the farther step: the upper end of the next band
    int32_t top_row = v->win_h;  // smallest lower end of any band so far
    for (int32_t k = v->steps - 1; k >= 1; --k) {
        const int32_t h = altitude_map.pixels[map_offset[k]]; // terrain height
        const int32_t t =
            wrapped_product_shift16(h - v->altitude, v->scale[k]); // rows above ground_row
        // This step's terrain top in window rows, clamped into 0..win_h (64-bit before the
        // clamp, so that no bank_offset can overflow it).
        const int64_t projected = int64_t{v->ground_row[k]} - t + bank_offset;
        const int32_t row = projected > v->win_h ? v->win_h
                            : projected < 0      ? 0
                                                 : static_cast<int32_t>(projected);
        if (row > prev_row) {
            const uint8_t colour = color_map.pixels[map_offset[k]]; // the nearer step's colour
            const int32_t n = row - prev_row;                       // rows in the band
            if (n < v->win_h) { // a band of the whole window height is not painted
                uint8_t* p = v->row_ptr[prev_row] + column;
                for (int32_t i = 0; i < n; ++i, p += v->win_w) *p = colour;
            }
            if (row < top_row) top_row = row;
        }
        prev_row = row;
    }
    return top_row;
}

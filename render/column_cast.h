#pragma once
// The column caster as the frame composer drives it, and the column writes both share.
#include <cstdint>
#include <cstring>

#include "render/view.h"

struct column_job {
    int32_t column;      // window column to draw
    int32_t angle;       // ray direction, 0..2047
    int32_t bank_offset; // rows added to every projected row
    bool copy_right;     // column + 1 is a copy of this column (interlacing): write it too
    bool sky_follows;    // sky will cover rows 0..top_row - 1 if 0 < top_row < win_h
    bool moderate;       // ground_rows_are_moderate(v), found once per frame
};

// Paints exactly what cast_column paints (rows that sky will cover may be skipped when
// sky_follows) and returns its top_row. With copy_right, column + 1 then equals the column
// in every row.
int32_t cast_column_job(view* v, const column_job& job);

// Rows from..to - 1 of `column` (and of column + 1 with `pair`) get `colour`.
inline void fill_column_rows(const view* v, int32_t column, bool pair, int32_t from, int32_t to,
                             uint8_t colour) {
    if (from >= to) return;
    uint8_t* p = v->row_ptr[from] + column;
    const int32_t stride = v->win_w;
    if (pair) {
        const uint16_t two = static_cast<uint16_t>(colour * 0x0101u);
        for (int32_t r = from; r < to; ++r, p += stride) std::memcpy(p, &two, 2);
    } else {
        for (int32_t r = from; r < to; ++r, p += stride) *p = colour;
    }
}

// Rows from..to - 1 of column + 1 get the pixels of `column`.
inline void copy_column_rows_right(const view* v, int32_t column, int32_t from, int32_t to) {
    if (from >= to) return;
    uint8_t* p = v->row_ptr[from] + column;
    const int32_t stride = v->win_w;
    for (int32_t r = from; r < to; ++r, p += stride) p[1] = p[0];
}

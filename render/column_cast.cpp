// The column caster's parts around the nearest-first painter that column_cast.h declares: the
// frame's own pixels of a column into its strip, and the far-to-near painter of the columns the
// nearest-first one does not serve (render/caster.cpp's top says which, and why the two paint
// the same pixels).
#include "render/column_cast.h"

#include <cstring>

// Rows from..to - 1 of the strip get the frame's pixels of the column.
void copy_frame_rows(const view* v, int32_t column, int32_t from, int32_t to, uint8_t* strip) {
    if (from >= to) return;
    const uint8_t* p = v->row_ptr[from] + column;
    for (int32_t r = from; r < to; ++r, p += v->win_w) strip[r] = *p;
}

// The strip of a column that the nearest-first painter does not serve (see the top of
// render/caster.cpp), or that has no bands at all: the frame's pixels, then every band far to near.
int32_t paint_far_to_near(const view* v, int32_t column, const uint8_t* rows,
                          const int32_t* offsets, const uint8_t* colours, int32_t top_row,
                          uint8_t* strip) {
    const int32_t win_h = v->win_h;
    copy_frame_rows(v, column, 0, win_h, strip);
    if (rows == nullptr) return win_h;
    int32_t prev_row = win_h;
    for (int32_t k = v->steps - 1; k >= 1; --k) {
        const int32_t row = rows[k];
        if (row > prev_row && row - prev_row < win_h) {
            std::memset(strip + prev_row, colours[offsets[k]], static_cast<size_t>(row - prev_row));
        }
        prev_row = row;
    }
    return top_row;
}

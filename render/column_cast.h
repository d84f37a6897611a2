#pragma once
// The column caster as the frame composer drives it: into a strip of contiguous bytes.
#include <cstdint>

#include "render/kernels.h"
#include "render/ray_march.h"
#include "render/view.h"

// What every cast column of a frame shares, made once per frame.
struct frame_casting {
    view* v;
    const render_kernels* kernels;
    const step_tables* tables; // prepare_step_tables(v)
    ray_plan rays;             // plan_rays(v)
    const uint8_t* colours;    // the colour map's pixels
    int32_t steps;             // v->steps
    int32_t win_h;             // v->win_h
    bool sky_follows;          // sky will cover rows 0..top_row - 1 if 0 < top_row < win_h
};

// Puts into strip[0..win_h - 1] the pixels that window column `column` of the frame buffer
// would hold after cast_column(v, column, angle, bank_offset): terrain where it paints, the
// frame buffer's current pixel of the column where it does not. When sky follows, rows
// 0..top_row - 1 are left for the sky. Returns top_row, as cast_column does.
int32_t cast_column_to_strip(const frame_casting& f, int32_t column, int32_t angle,
                             int32_t bank_offset, uint8_t* strip);

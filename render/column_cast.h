#pragma once
// The column caster as the frame composer drives it: into a strip of contiguous bytes (the
// functions that are not inline are in column_cast.cpp).
#include <cstdint>

#include "render/kernels.h"
#include "render/ray_march.h"
#include "render/step_projection.h"
#include "render/view.h"

// What every cast column of a frame shares, made once per frame (the march's job takes each
// ray's direction in turn).
struct frame_casting {
    view* v;
    const render_kernels* kernels;
    const step_tables* tables; // prepare_step_tables(v)
    ray_plan rays;             // plan_rays(v)
    const uint8_t* colours;    // the colour map's pixels, or the map window's (rays.job's)
    int32_t steps;             // v->steps
    int32_t win_h;             // v->win_h
    bool sky_follows;          // sky will cover rows 0..top_row - 1 if 0 < top_row < win_h
};

// Rows from..to - 1 of the strip get the frame's pixels of the column.
void copy_frame_rows(const view* v, int32_t column, int32_t from, int32_t to, uint8_t* strip);

// The strip of a column that the nearest-first painter does not serve (see caster.cpp), or
// that has no bands at all (rows null): the frame's pixels, then every band far to near, in the
// colours at the steps' offsets.
int32_t paint_far_to_near(const view* v, int32_t column, const uint8_t* rows,
                          const int32_t* offsets, const uint8_t* colours, int32_t top_row,
                          uint8_t* strip);

// Whether the nearest-first painter serves a column (see caster.cpp).
inline bool nearest_first_works(const column_outline& o, const uint8_t* rows) {
    return !o.full_height_band && o.lowest_far <= rows[1];
}

// Puts into strip[0..win_h - 1] the pixels that window column `column` of the frame buffer
// would hold after cast_column(v, column, angle, bank_offset): terrain where it paints, the
// frame buffer's current pixel of the column where it does not. When sky follows, rows
// 0..top_row - 1 are left for the sky. Returns top_row, as cast_column does. Inline: the
// composer calls it for every cast column.
__attribute__((always_inline)) inline int32_t cast_column_to_strip(frame_casting& f, int32_t column,
                                                                   int32_t angle,
                                                                   int32_t bank_offset,
                                                                   uint8_t* strip) {
    const view* const v = f.v;
    if (f.steps < 3)
        return paint_far_to_near(v, column, nullptr, nullptr, nullptr, 0, strip); // no band
    const render_kernels& k = *f.kernels;
    ray_samples ray;
    march_ray(&f.rays, k, angle, &ray);
    step_rows projected;
    const column_outline o = project_steps(k, *f.tables, ray.height, bank_offset, &projected);
    const uint8_t* const rows = projected.rows();
    const int32_t top_row = o.top_row;
    if (!nearest_first_works(o, rows))
        return paint_far_to_near(v, column, rows, ray.offset, f.colours, top_row, strip);

    const int32_t win_h = f.win_h;
    const bool sky_over = f.sky_follows && top_row > 0 && top_row < win_h;
    const int32_t limit = sky_over ? top_row : 0;
    const int32_t nearest = rows[1];
    if (nearest < win_h) copy_frame_rows(v, column, nearest, win_h, strip);
    const int32_t mark =
        k.paint({rows, ray.offset, o.shown, f.colours, limit, o.longest_run}, strip);
    if (!sky_over) copy_frame_rows(v, column, 0, mark, strip);
    return top_row;
}

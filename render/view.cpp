#include "render/view.h"

#include <cstdio>
#include <cstdlib>

void view_init(view* v) {
    v->pos_x = 0;
    v->pos_y = 0;
    v->heading = 0;
    v->horizon = v->win_h / 2;
    v->altitude = 260;
    v->speed = 3;
    v->bank = 0;

    // The frame buffer lives until the process ends; it is cleared here and never again.
    const size_t bytes = static_cast<size_t>(v->win_w) * static_cast<size_t>(v->win_h);
    v->frame = bytes == 0 ? nullptr : static_cast<uint8_t*>(std::calloc(bytes, 1));
    if (v->frame == nullptr) {
        std::printf("Unable to allocate the %dx%d frame buffer\n", v->win_w, v->win_h);
        std::exit(1);
    }
    view_recompute(v);
}

void view_recompute(view* v) {
    v->persp[0] = 500;
    for (int32_t k = 1; k < v->steps; ++k) v->persp[k] = v->persp[0] / k;

    for (int32_t r = 0; r < v->win_h; ++r) v->row_ptr[r] = v->frame + r * v->win_w;

    // Rows per height unit at distance k: (win_h / height_div) in floating point, times the
    // integer 16.0 / k, truncated.
    v->scale[0] = 1048576;
    const double rows_per_unit = static_cast<double>(v->win_h) / static_cast<double>(v->height_div);
    for (int32_t k = 1; k < v->steps; ++k) {
        v->scale[k] = static_cast<int32_t>(rows_per_unit * static_cast<double>(v->scale[0] / k));
    }

    // 16.16 angle units per column; 2048 / win_w is an integer division.
    const double turns = static_cast<double>(v->fov) / 360.0;
    const double units_per_column = turns * static_cast<double>(2048 / v->win_w);
    v->angle_step = static_cast<int32_t>(units_per_column * 65536.0);

    view_update_ground(v);
}

void view_update_ground(view* v) {
    for (int32_t k = 0; k < v->steps; ++k) v->ground_row[k] = v->persp[k] + v->horizon;
}

#pragma once
// The HD picture's camera: where it stands and looks, and the view's settings that shape the
// picture, in fixed-point integers finer than the view record's whole cells and angle units, so
// that a camera may move smoothly between them (a tour, a replay at another pace). A view
// record's camera (hd_camera_of_view) draws exactly the frames the view record drew before.
//
// Units: positions and altitudes 32.32 (cells, height units), angles 32.32 classic angle units
// (2048 a turn), the horizon 32.32 classic window rows; the bank and the angle from one classic
// column to the next 16.16, as in the view record (their products with a frame's columns and
// rows must stay within 64 bits); the ray's reach in quarter cells.
#include <cstdint>

#include "render/view.h"

struct hd_camera {
    int64_t x, y;       // the map position, 32.32 cells, anywhere (taken modulo the map)
    int64_t heading;    // the centre's direction, 32.32 angle units, any (taken modulo a turn)
    int64_t altitude;   // 32.32 height units, within +-10^6
    int64_t horizon;    // the classic window's row of the horizon, 32.32, within +-10^6
    int32_t bank;       // roll, 16.16 classic rows (the window's left edge is `bank` higher)
    int32_t angle_step; // the field of view: 16.16 angle units from one classic column to the next
    int32_t win_w;      // the classic window whose picture the frame's middle spans, 1..320
    int32_t win_h;      //   x 1..200 (a 2:1 frame spans it exactly)
    int32_t height_div; // flattens the terrain, >= 1
    int32_t reach;      // the ray's end, quarter cells, hd_min_reach..hd_max_reach
};

// A view's ray reaches `steps` x hd_reach cells (8 times the classic window's); a camera's
// reaches hd_max_reach quarter cells at most (the view's longest rays, 200 steps).
inline constexpr int32_t hd_reach = 8;
inline constexpr int32_t hd_max_reach = 200 * hd_reach * 4;
inline constexpr int32_t hd_min_reach = 4; // one cell: the rays' first sample

// The camera of a view record. A view whose steps are out of 1..200 gets a reach of 0, which no
// frame is drawn for.
inline hd_camera hd_camera_of_view(const view* v) {
    const int32_t reach = v->steps >= 1 && v->steps <= 200 ? v->steps * hd_reach * 4 : 0;
    return hd_camera{int64_t{v->pos_x} * (int64_t{1} << 32),
                     int64_t{v->pos_y} * (int64_t{1} << 32),
                     int64_t{v->heading} * (int64_t{1} << 32),
                     int64_t{v->altitude} * (int64_t{1} << 32),
                     int64_t{v->horizon} * (int64_t{1} << 32),
                     v->bank,
                     v->angle_step,
                     v->win_w,
                     v->win_h,
                     v->height_div,
                     reach};
}

// Whether the camera is one the HD picture is drawn for: a classic window of 1..320 x 1..200,
// height_div >= 1, a reach of hd_min_reach..hd_max_reach, and altitude and horizon within
// a million (the controls keep them far smaller), which keeps every product of
// render/hd/hd_geometry.h in 64 bits.
inline bool hd_camera_ok(const hd_camera* c) {
    const auto within = [](int64_t value, int64_t lo, int64_t hi) {
        return value >= lo && value <= hi;
    };
    constexpr int64_t million = int64_t{1000000} << 32;
    return within(c->win_w, 1, 320) && within(c->win_h, 1, 200) && c->height_div >= 1 &&
           within(c->reach, hd_min_reach, hd_max_reach) && within(c->altitude, -million, million) &&
           within(c->horizon, -million, million);
}

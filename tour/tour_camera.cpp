/*
 * Converts a tour camera into the HD renderer's fixed-point camera, and works out where places of
 * the map fall on its frame. The projector inverts the renderer's own column and row formulas, so
 * the two must change together or drawn places drift off the terrain. Ground heights are
 * interpolated from the loaded altitude map, which repeats past its edges.
 */
#include "tour/tour_camera.h"

#include <cmath>

#include "assets/image.h"

namespace {
constexpr double two_pi = 6.283185307179586;
constexpr double units_per_radian = 2048.0 / two_pi; // the view's heading units

// The % of a negative number is negative or zero in C++, so -1 on a side of 512 gives -1 and then
// 511. `side` must be above 0.
int32_t wrapped(int64_t v, int32_t side) {
    const int64_t r = v % side;
    return static_cast<int32_t>(r < 0 ? r + side : r);
}

// The renderer's constant in rows per height unit at one cell (hd_rows_at: q).
double rows_per_unit_at_one_cell(const view& v) {
    return 16.0 * static_cast<double>(v.win_h) / static_cast<double>(v.height_div);
}
} // namespace

hd_camera tour_hd_camera(const tour_camera& c, const view& base, bool smooth) {
    const double one = 4294967296.0;
    const double shift = smooth ? 0.5 : 0.0;
    // remainder leaves -0.5 to 0.5 turns, and negative ones get a whole turn added: a heading of
    // -pi/2 is -0.25, then 0.75, or 1536 of the 2048 units.
    const double turns = std::remainder(c.heading, two_pi) / two_pi;
    return hd_camera{
        static_cast<int64_t>(std::llround((c.x + shift) * one)),
        static_cast<int64_t>(std::llround((c.y + shift) * one)),
        static_cast<int64_t>(std::llround((turns < 0 ? turns + 1 : turns) * 2048.0 * one)),
        static_cast<int64_t>(std::llround(c.altitude * one)),
        static_cast<int64_t>(std::llround(c.horizon * one)),
        0,
        base.angle_step,
        base.win_w,
        base.win_h,
        base.height_div,
        hd_max_reach};
}

double tour_columns_per_radian(const view& v, int32_t height) {
    // hd_column_angle: one frame column turns by angle_step x win_h / height (16.16 units).
    const double units_per_column =
        static_cast<double>(v.angle_step) / 65536.0 * v.win_h / static_cast<double>(height);
    return units_per_radian / units_per_column;
}

// The height, in map units, that looks as tall as one cell looks wide at the same distance.
double tour_units_per_cell(const view& v) {
    return tour_columns_per_radian(v, v.win_h) / rows_per_unit_at_one_cell(v);
}

tour_projector tour_projector_of(const tour_camera& c, const view& base, int32_t width,
                                 int32_t height) {
    // The renderer's flat projection: a column's ray goes `tangent` across for each cell ahead
    // (hd_column_tangent), and a place's row follows its distance straight ahead (hd_rows_at).
    // hd_column_tangent inverted: tangent = k ((column - W / 2) win_h / H - 1/2).
    const double step = base.angle_step / 65536.0 * (two_pi / 2048.0);
    const double rows = static_cast<double>(base.win_h) / height;
    const double edge = width / 2.0 * rows + 0.5;
    // Keeps the tangent at the frame's edge from passing 1, which is 45 degrees. With angle_step
    // 65536, win_h 480 and a 1920x1080 frame, edge is 427.2 and step x edge 1.31, so k becomes 1 /
    // 427.2.
    const double k = step * edge > 1.0 ? 1.0 / edge : step;
    // hd_rows_at: row = (horizon + (500 + (altitude - h) q) / z) x H / win_h.
    const double scale = static_cast<double>(height) / base.win_h;
    const double q = rows_per_unit_at_one_cell(base);
    return tour_projector{c.x,
                          c.y,
                          std::cos(c.heading),
                          std::sin(c.heading),
                          1.0 / (k * rows),
                          0.5 / rows + width / 2.0,
                          c.horizon * scale,
                          (500.0 + c.altitude * q) * scale,
                          q * scale};
}

bool tour_project(const tour_camera& c, const view& base, int32_t width, int32_t height, double x,
                  double y, double h, frame_place* out) {
    // Builds the projector anew on each call; for many places of one camera, make it once and use
    // tour_place.
    return tour_place(tour_projector_of(c, base, width, height), x, y, h, out);
}

double tour_ground(double x, double y) {
    if (!altitude_map.pixels || altitude_map.width <= 0 || altitude_map.height <= 0) return 0;
    // floor, unlike a cast, rounds down below zero too, keeping tx and ty from 0 to under 1. At x
    // = -0.25 the last column weighs a quarter and column 0 three quarters.
    const double fx = std::floor(x), fy = std::floor(y);
    const int64_t ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
    const double tx = x - fx, ty = y - fy;
    const int32_t w = altitude_map.width, hgt = altitude_map.height;
    const auto at = [&](int64_t cx, int64_t cy) {
        return static_cast<double>(
            altitude_map.pixels[static_cast<size_t>(wrapped(cy, hgt)) * static_cast<size_t>(w) +
                                static_cast<size_t>(wrapped(cx, w))]);
    };
    const double top = at(ix, iy) * (1 - tx) + at(ix + 1, iy) * tx;
    const double bottom = at(ix, iy + 1) * (1 - tx) + at(ix + 1, iy + 1) * tx;
    return top * (1 - ty) + bottom * ty;
}

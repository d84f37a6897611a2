#include "viewer_track/frame_projection.h"

#include "render/hd/hd_geometry.h"

frame_projection frame_projection_of(const hd_camera& c, int32_t width, int32_t height,
                                     int32_t map_width, int32_t map_height) {
    constexpr double fraction = 1.0 / 4294967296.0;
    frame_projection p{};
    // The march holds the place half a cell back (with smoothing the cells' heights stand at
    // whole numbers of it; without, each cell fills the cell from its corner): a height of
    // the map's cell (i, j) stands half a cell on from the camera's own coordinates.
    p.x = static_cast<double>(hd_map_position(c.x, map_width)) * fraction - 0.5;
    p.y = static_cast<double>(hd_map_position(c.y, map_height)) * fraction - 0.5;
    const hd_heading h = hd_heading_of(&c);
    p.cos = h.cos;
    p.sin = h.sin;
    // hd_column_tangent: t = k ((x + 0.5 - width / 2) rows - 0.5), inverted for the column.
    const double step = static_cast<double>(c.angle_step) / 65536.0 * (6.283185307179586 / 2048.0);
    const double rows = static_cast<double>(c.win_h) / static_cast<double>(height);
    const double edge = static_cast<double>(width) / 2.0 * rows + 0.5;
    const double k = step * edge > 1.0 ? 1.0 / edge : step;
    p.columns_per_t = 1.0 / (k * rows);
    p.middle = 0.5 / rows + static_cast<double>(width) / 2.0;
    // hd_rows_at: row = (horizon + (500 + (altitude - h) q) / z) x height / win_h.
    p.rows_per_classic = static_cast<double>(height) / static_cast<double>(c.win_h);
    p.horizon = static_cast<double>(c.horizon) * fraction;
    p.altitude = static_cast<double>(c.altitude) * fraction;
    p.rows_per_unit = 16.0 * static_cast<double>(c.win_h) / static_cast<double>(c.height_div);
    // hd_bank_rows: (2x + 1 - width) x bank / win_w (16.16 rows) at column x, whose centre is
    // at x + 0.5.
    p.bank = 2.0 * static_cast<double>(c.bank) / 65536.0 / static_cast<double>(c.win_w);
    p.reach = static_cast<double>(hd_ray_end(&c)) / 4.0;
    p.width = width;
    p.height = height;
    return p;
}

bool frame_place_of(const frame_projection& p, double x, double y, double h, frame_place* out) {
    const double dx = x - p.x, dy = y - p.y;
    const double ahead = dx * p.cos + dy * p.sin;
    if (!(ahead >= 1.0) || ahead > p.reach) return false;
    const double across = dy * p.cos - dx * p.sin;
    const double column = across / ahead * p.columns_per_t + p.middle;
    const double row =
        (p.horizon + (500.0 + (p.altitude - h) * p.rows_per_unit) / ahead) * p.rows_per_classic +
        (column - static_cast<double>(p.width) / 2.0) * p.bank;
    *out = frame_place{column, row, ahead};
    return true;
}

double frame_pixels_per_cell(const frame_projection& p, double distance) {
    return p.columns_per_t / distance;
}

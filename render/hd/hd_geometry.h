#pragma once
// The numbers that define the HD picture, one function each, shared by the fast HD renderer and
// the plain one in tests/reference: where each column looks, how far its ray goes and in which
// steps, where a height at a distance lands on the frame, how the bank tilts it, the fog and the
// colours. Floating point is used only here, per frame set-up (one value per column or per
// distance step, in double precision, in one fixed order); everything per sample and per pixel
// is integer, so the picture is the same at every thread count and on every processor level.
//
// Units: angles in 16.16 units of 1/2048 turn (as the classic sweep's accumulator); map
// positions in 32.32 cells; distances along a ray in quarter cells; frame rows in 16.16.
#include <cmath>
#include <cstdint>

#include "assets/image.h"
#include "render/hd/hd_camera.h"
#include "render/hd/hd_kernel_records.h"

inline constexpr int64_t hd_one_turn = int64_t{2048} * 65536;
inline constexpr int32_t hd_first_distance = 4; // the first sample, one cell out (quarter cells)
inline constexpr int32_t hd_detail = 32;        // a step is at most 1/32 of its distance
// Samples of a ray at most: every step is at least a quarter cell, from the first distance to
// the longest reach.
inline constexpr int32_t hd_max_ray_samples = hd_max_reach;

// a / b rounded toward minus infinity, for b > 0.
inline int64_t hd_floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

static_assert(hd_first_distance == hd_min_reach);

// The camera's place on a map axis of `cells` cells, as a 32.32 position on the map (the
// classic rays start at the camera cell's corner, which is where a view's camera stands).
inline int64_t hd_map_position(int64_t position, int32_t cells) {
    const int64_t side = int64_t{cells} << 32;
    const int64_t r = position % side;
    return r < 0 ? r + side : r;
}

// Where HD column x looks. The frame is a flat (rectilinear) picture: column x's centre lies at
// u = win_w / 2 + (x + 0.5 - width / 2) x win_h / height classic columns (square pixels, the same
// vertical angle, the same centre), and its ray leaves at tan(angle - heading) = k x (u - 0.5 -
// win_w / 2), k being the classic angle step in radians, so that the frame's middle keeps the
// classic window's scale (and a 2:1 frame spans nearly the classic window). Where that would turn
// the frame's outermost column more than 45 degrees off the heading (a wide frame, a wide field
// of view), k shrinks so that it turns exactly 45 degrees.
inline double hd_column_tangent(const hd_camera* c, int32_t width, int32_t height, int32_t x) {
    const double step = static_cast<double>(c->angle_step) / 65536.0 * (6.283185307179586 / 2048.0);
    const double rows = static_cast<double>(c->win_h) / static_cast<double>(height);
    const double edge = static_cast<double>(width) / 2.0 * rows + 0.5;
    const double k = step * edge > 1.0 ? 1.0 / edge : step;
    return k * ((static_cast<double>(x) + 0.5 - static_cast<double>(width) / 2.0) * rows - 0.5);
}
// The column's turn off the heading (16.16 angle units), and its angle from the camera's
// heading.
inline int64_t hd_column_turn(double tangent) {
    return std::llround(std::atan(tangent) * (134217728.0 / 6.283185307179586));
}
inline int64_t hd_column_angle(const hd_camera* c, int64_t turn) {
    const int64_t angle = ((c->heading >> 16) % hd_one_turn + turn) % hd_one_turn;
    return angle < 0 ? angle + hd_one_turn : angle;
}

// The ray of the column of that tangent: a quarter cell of distance straight ahead (along the
// heading) moves the 32.32 position by (dx, dy) = the heading's direction plus tangent times
// the direction at right angles to it (2.30, rounded to nearest; |dx|, |dy| < 2^31, the
// tangent being at most 1). Every column's sample at distance z lies on one line across the
// ground at right angles to the heading, so that straight lines on the ground stay straight.
// The unit is a hair short of 2^30, so that a ray straight along a map axis meets each cell edge
// just before it (as the classic rays, whose cosines are below 1, do) instead of exactly on it.
struct hd_heading {
    double cos, sin;
};
inline hd_heading hd_heading_of(const hd_camera* c) {
    const double unit = 6.283185307179586 / 134217728.0; // radians per 16.16 angle unit
    const double radians = static_cast<double>(c->heading % (hd_one_turn << 16)) / 65536.0 * unit;
    return {std::cos(radians), std::sin(radians)};
}
inline void hd_column_direction(const hd_heading& h, double tangent, int64_t* dx, int64_t* dy) {
    const double x = h.cos - tangent * h.sin, y = h.sin + tangent * h.cos;
    *dx = static_cast<int64_t>(std::llround(x * 1073741823.0));
    *dy = static_cast<int64_t>(std::llround(y * 1073741823.0));
}

// The bank's shift of column x, in 16.16 frame rows: the classic window shifts its left edge by
// -bank rows and its right edge by about +bank, a straight tilt about the centre; HD keeps that
// slope per pixel (square pixels) without rounding to whole rows.
inline int64_t hd_bank_rows(const hd_camera* c, int32_t width, int32_t x) {
    return hd_floor_div(int64_t{2 * x + 1 - width} * c->bank, c->win_w);
}
// The same shift in classic rows (16.16), which is what moves the sky picture.
inline int64_t hd_bank_classic_rows(const hd_camera* c, int32_t width, int32_t height, int32_t x) {
    return hd_floor_div(int64_t{2 * x + 1 - width} * c->bank * c->win_h,
                        int64_t{height} * c->win_w);
}

// The ray's end, in quarter cells (a view's: the classic ray length times hd_reach).
inline int32_t hd_ray_end(const hd_camera* c) {
    return c->reach;
}

// The step after a sample at distance z: the largest power of two (quarter cells) that is at
// most z / hd_detail, and shorter than half the smaller side of the map (a ray moves at most
// sqrt 2 times as far as straight ahead, so that one wrap per step keeps a position on the
// map). At least one quarter cell.
inline int32_t hd_step_length(int32_t z, int32_t map_side) {
    int32_t length = 1;
    while (length * 2 * hd_detail <= z && length * 2 < 2 * map_side) length *= 2;
    return length;
}

// Where terrain of height h (8.16 height units) at distance z lands, before the bank:
// row = offset - h x per_height / 65536 (16.16 frame rows). The classic window draws height h at
// distance k cells at horizon + (persp0 - (h - altitude) x scale0 x win_h / height_div) / k rows
// (persp0 = 500, scale0 = 16); HD draws the same at height / win_h times that.
struct hd_step_rows {
    int64_t offset;
    int64_t per_height;
};
inline hd_step_rows hd_rows_at(const hd_camera* c, int32_t height, int32_t z) {
    // 32.32 to double: exact for whole values (below 2^21, hd_camera_ok), as a view's are.
    const double fraction = 1.0 / 4294967296.0;
    const double altitude = static_cast<double>(c->altitude) * fraction;
    const double horizon = static_cast<double>(c->horizon) * fraction;
    const double cells = static_cast<double>(z) / 4.0;
    const double rows_per_classic = static_cast<double>(height) / static_cast<double>(c->win_h);
    const double q = 16.0 * static_cast<double>(c->win_h) / static_cast<double>(c->height_div);
    const double ground = (500.0 + altitude * q) / cells;
    const double offset = (horizon + ground) * rows_per_classic * 65536.0;
    const double per_height = q / cells * rows_per_classic * 65536.0;
    return {static_cast<int64_t>(std::llround(offset)),
            static_cast<int64_t>(std::llround(per_height))};
}

// The first frame row at or below a 16.16 row (the rows whose centres lie at or below it),
// clamped into 0..height.
inline int32_t hd_top_row(int64_t row, int32_t height) {
    const int64_t top = (row + 32767) >> 16;
    return top < 0 ? 0 : (top > height ? height : static_cast<int32_t>(top));
}

// Haze at distance z, 0 (none) .. 256 (all haze), as the air makes it: the land's light fades
// as exp(-depth), the depth growing a little faster than the distance (a level view's far air
// is lower and denser) and less the higher the camera flies (thinner air); over the ray's last
// quarter it closes to all haze at the ray's end, so that the land's end melts into the sky's
// horizon colour instead of being cut off.
inline int32_t hd_fog_weight(int32_t z, int32_t ray_end, const hd_camera* c) {
    if (z >= ray_end) return 256;
    const double altitude = static_cast<double>(c->altitude) / 4294967296.0;
    const double s = static_cast<double>(z) / static_cast<double>(ray_end);
    const double thin = std::exp(-(altitude < 0 ? 0 : altitude) / 700.0);
    const double depth = 4.5 * thin * std::pow(s, 1.2);
    const double e = s <= 0.75 ? 0.0 : (s - 0.75) / 0.25;
    const double close = e * e * (3.0 - 2.0 * e);
    const double haze = 1.0 - (1.0 - close) * std::exp(-depth);
    return static_cast<int32_t>(std::lround(haze * 256.0));
}

// Which level of the lit colours (render/hd/hd_light.h) a step of this length (quarter cells)
// reads: the cells' own while a step moves less than 2 cells, the 2 x 2 cells' mean while it
// moves less than 8, the 4 x 4 cells' mean beyond, so that the far steps, which skip cells,
// neither shimmer nor streak from column to column.
// (`levels`: how many the map has, hd_levels_of.)
inline int32_t hd_colour_level(int32_t length, int32_t levels) {
    const int32_t level = length < 8 ? 0 : (length < 32 ? 1 : 2);
    return level < levels ? level : levels - 1;
}

// A 32.32 position on a map axis of `cells` cells, as the march holds it (with smoothing half a
// cell back, the cell centres at whole numbers), on level `level` of the colours (cells >> level
// cells, their centres at whole numbers there too), wrapped onto that level.
inline int64_t hd_level_position(int64_t p, int32_t level, int32_t cells, bool smooth) {
    if (level == 0) return p;
    const int64_t half = smooth ? int64_t{1} << 31 : 0;
    const int64_t q = ((p + half) >> level) - half;
    return q < 0 ? q + (int64_t{cells >> level} << 32) : q;
}

// A palette entry as 0x00RRGGBB: 6-bit components widened to 8 bits (63 becomes 255).
inline uint32_t hd_palette_rgb(int32_t index) {
    uint32_t rgb = 0;
    for (int32_t c = 0; c < 3; ++c) {
        const uint32_t six = palette[3 * index + c] & 63u;
        rgb = rgb << 8 | (six << 2 | six >> 4);
    }
    return rgb;
}

// The mix of two colours (0x00RRGGBB) with an 8-bit weight w towards b, each component rounded
// to nearest: red and blue side by side in one product, green in another (each component's
// result stays below 2^16, so none carries into the next).
inline uint32_t hd_lerp(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t rb = ((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w + 0x800080u) >> 8;
    const uint32_t g = ((a & 0xFF00u) * (256 - w) + (b & 0xFF00u) * w + 0x8000u) >> 8;
    return (rb & 0xFF00FFu) | (g & 0xFF00u);
}

// The bilinear mix of four colours with 8-bit weights fx (towards the right pair) and fy
// (towards the lower pair): each pair along x, then the two results along y.
inline uint32_t hd_mix(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t fx,
                       uint32_t fy) {
    return hd_lerp(hd_lerp(c00, c10, fx), hd_lerp(c01, c11, fx), fy);
}

// With smoothing, a band shades from its farther step's colour at its top row towards the nearer
// step's colour at the nearer step's top row (both clamped into the frame, span rows apart,
// span >= 1): row top + d (0 <= d < span) takes hd_lerp(far, near, hd_band_weight(d, slope)),
// slope = hd_band_slope(span), a weight below 256. Without smoothing a band is the nearer
// step's colour throughout.
inline uint32_t hd_band_slope(int32_t span) {
    return (uint32_t{1} << 24) / static_cast<uint32_t>(span);
}
inline uint32_t hd_band_weight(int32_t d, uint32_t slope) {
    return static_cast<uint32_t>(d) * slope >> 16; // d x slope < 2^24
}

// With smoothing, the top pixel of a band is covered only in part. Pixel y spans 16.16 rows
// y x 65536 .. (y + 1) x 65536 and the terrain every row from its top R down, so a band's rows
// are those from the one R lies in: with smoothing every step's row offset is taken half a row
// higher (hd_smooth_lift), so that hd_top_row gives that row, and `row` = R - 1/2. The share of
// the top pixel covered, 0..256 (a band whose top lies above the frame covers its top pixel
// whole); the pixel is that share of the band's colour over whatever shows behind it (the first
// farther step reaching into that row; where none does, the column's top pixel waits for the
// cover between the columns, hd_edge_cover, which mixes it over the sky).
inline constexpr int64_t hd_smooth_lift = 32768;
inline uint32_t hd_cover(int64_t row, int32_t top) {
    const int64_t share = (int64_t{top} << 16) + 32768 - row;
    return share >= 65536 ? 256u : static_cast<uint32_t>((share < 0 ? 0 : share) + 128) >> 8;
}

// With smoothing, the outer silhouette (the terrain's top against the sky) is also covered
// between neighbouring columns. Column x's top S(x) (16.16 rows: the terrain covers every row
// from S down; its band's `row` + 1/2, at least 0; the frame's height where the column shows no
// terrain) stands at the column's centre, and the line between neighbouring columns' tops at
// their common edge passes through the mean of theirs (hd_edge_middle, rounded down). Pixel
// (x, y) is covered by the share of its area under that line: the mean over its two halves
// (each from an edge to the centre, or back) of how far the line's terrain reaches into the
// row, hd_edge_cover, 0..256. The pixel is that share of the terrain's colour over the sky's:
// below the column's own top pixel its own colour; in that pixel the colour its band gave it;
// above it the top pixel's colour of the neighbour whose top is higher (the left one where the
// two are alike), which is the terrain reaching over there.
inline int64_t hd_edge_middle(int64_t a, int64_t b) {
    return (a + b) >> 1;
}
// Over a stretch of one half pixel where the line runs from row a to row b (16.16, 0 .. 2^29):
// the mean of clamp(y + 1 - line, 0, 1) along it, 0..65536, exactly (the integral of the clamped
// ramp, F(u) = u^2 / 2 on 0..1, divided by the ramp's rise).
inline int64_t hd_half_cover(int32_t y, int64_t a, int64_t b) {
    const int64_t bottom = (int64_t{y} + 1) << 16;
    const int64_t u0 = bottom - a, u1 = bottom - b;
    const auto ramp = [](int64_t u) -> int64_t { // F(u) in 32.32
        return u <= 0 ? 0 : (u >= 65536 ? (u << 16) - (int64_t{1} << 31) : u * u / 2);
    };
    if (u0 <= 0 && u1 <= 0) return 0; // the quotient's value where the ramp is flat
    if (u0 >= 65536 && u1 >= 65536) return 65536;
    if (u0 == u1) return u0;
    return (ramp(u1) - ramp(u0)) / (u1 - u0);
}
// Pixel y's share under the line from `left` (the column's left edge) through `top` (its
// centre) to `right` (its right edge), 0..256.
inline uint32_t hd_edge_cover(int32_t y, int64_t left, int64_t top, int64_t right) {
    const int64_t sum = hd_half_cover(y, left, top) + hd_half_cover(y, top, right);
    return static_cast<uint32_t>((sum + 256) >> 9);
}

// A colour faded towards the fog colour by weight f (0..256).
inline uint32_t hd_fade(uint32_t colour, uint32_t fog, uint32_t f) {
    if (f >= 256) return fog;
    return hd_lerp(colour, fog, f);
}

// The sky picture's coordinates for a column's angle: sky column (angle mod 2048) mod width as
// the classic sky takes it, and the next angle's, with the fraction of the angle as weight.
struct hd_sky_columns {
    int32_t left, right;
    uint32_t weight; // 0..255 towards `right`
};
inline hd_sky_columns hd_sky_columns_at(int64_t angle) {
    const int32_t unit = static_cast<int32_t>(angle >> 16);
    return {unit % sky.width, (unit + 1) % 2048 % sky.width,
            static_cast<uint32_t>(angle >> 8 & 255)};
}

// The sky row (16.16) that frame row y of column x shows: the classic window's row r shows sky
// row sky.height / 2 - bank_offset + r, and frame row y's centre lies at classic row
// (y + 0.5) x win_h / height.
inline int64_t hd_sky_row(const hd_camera* c, int32_t height, int64_t bank_classic, int32_t y) {
    return int64_t{sky.height / 2} * 65536 - bank_classic +
           hd_floor_div(int64_t{2 * y + 1} * c->win_h * 65536, 2 * int64_t{height}) - 32768;
}

// The sky row (16.16) of the horizon: sky.height / 2 + horizon (the haze takes its colour about
// it, render/hd/hd_haze_colours.h).
inline int64_t hd_horizon_sky_row(const hd_camera* c) {
    return ((int64_t{sky.height / 2} << 32) + c->horizon) >> 16;
}

// The sky's colour at sky row `row` (16.16) between two sky columns, rows outside the picture
// repeating its top or bottom row.
inline uint32_t hd_sky_colour(const uint32_t* sky_rgb, hd_sky_columns columns, int64_t row) {
    const int64_t whole = row >> 16;
    const auto clamp_row = [](int64_t r) {
        return r < 0 ? 0 : (r >= sky.height ? sky.height - 1 : static_cast<int32_t>(r));
    };
    const int64_t r0 = int64_t{clamp_row(whole)} * sky.width;
    const int64_t r1 = int64_t{clamp_row(whole + 1)} * sky.width;
    return hd_mix(sky_rgb[sky.pixels[r0 + columns.left]], sky_rgb[sky.pixels[r0 + columns.right]],
                  sky_rgb[sky.pixels[r1 + columns.left]], sky_rgb[sky.pixels[r1 + columns.right]],
                  columns.weight, static_cast<uint32_t>(row >> 8 & 255));
}

// The true-colour sky (SKY.PNG, render/hd/hd_true_sky.h), where the landscape has one: the same
// sky as the sky picture over its whole width and height at its own size, so that pixel (X, Y)
// looks where the sky picture's (X x sky.width / width, Y x sky.height / height) does. Every
// place on the sky picture (16.16, pixel centres at whole numbers) is scaled so, rounded down,
// and mixed between the true-colour pixels about it as the sky picture's are.
// Its pixels are kept in strips of 16 columns, each strip's rows one after the other (a group of
// columns walks down a few strips, not across the picture's rows): pixel (X, Y) is
// s.pixels[hd_true_sky_at(s, X, Y)], the last strip's columns past the width unused (black).
struct hd_true_sky {
    const uint32_t* pixels; // 0x00RRGGBB in strips, or nullptr: the sky picture's colours
    int32_t width, height;  // at least 1 x 1 where there are pixels
};
inline int64_t hd_true_sky_at(const hd_true_sky& s, int32_t x, int64_t y) {
    return (int64_t{x / hd_true_sky_strip} * s.height + y) * hd_true_sky_strip +
           x % hd_true_sky_strip;
}

// The true-colour sky's coordinates for a column's angle: the sky picture's column (as
// hd_sky_columns_at takes it, with the angle's fraction) scaled to the true-colour width, and
// the pixel after it (round the turn).
inline hd_sky_columns hd_true_sky_columns_at(const hd_true_sky& s, int64_t angle) {
    const int64_t place = (int64_t{static_cast<int32_t>(angle >> 16) % sky.width} << 16) |
                          (angle & 0xFFFF); // below 2^32
    const int64_t x = place * s.width / sky.width;
    const int32_t left = static_cast<int32_t>(x >> 16);
    return {left, left + 1 == s.width ? 0 : left + 1, static_cast<uint32_t>(x >> 8 & 255)};
}

// A sky picture row (16.16) as a true-colour row (16.16).
inline int64_t hd_true_sky_row(const hd_true_sky& s, int64_t row) {
    return hd_floor_div(row * s.height, sky.height);
}

// The true-colour row (16.16) that frame row y of a column shows: the row of the bank-free
// column (hd_sky_row) and the bank's shift, each scaled on its own and added.
inline int64_t hd_true_sky_frame_row(const hd_true_sky& s, const hd_camera* c, int32_t height,
                                     int64_t bank_classic, int32_t y) {
    return hd_true_sky_row(s, hd_sky_row(c, height, 0, y)) + hd_true_sky_row(s, -bank_classic);
}

// The true-colour sky at row `row` (16.16) between two of its columns, rows outside the picture
// repeating its top or bottom row.
inline uint32_t hd_true_sky_colour(const hd_true_sky& s, hd_sky_columns columns, int64_t row) {
    const int64_t whole = row >> 16;
    const auto clamp_row = [&s](int64_t r) {
        return r < 0 ? 0 : (r >= s.height ? s.height - 1 : static_cast<int32_t>(r));
    };
    const int32_t r0 = clamp_row(whole), r1 = clamp_row(whole + 1);
    const auto at = [&s](int32_t x, int32_t y) { return s.pixels[hd_true_sky_at(s, x, y)]; };
    return hd_mix(at(columns.left, r0), at(columns.right, r0), at(columns.left, r1),
                  at(columns.right, r1), columns.weight, static_cast<uint32_t>(row >> 8 & 255));
}

// The plain HD renderer: each frame column by column, each column's ray marched front to back
// at every distance the ray takes to its end, each sample's heights and colours read and mixed
// as they are defined (render/hd/hd_geometry.h), each pixel written on its own. No early end,
// no tables, no threads: what the fast renderer must match byte for byte.
#include "hd_reference.h"

#include <vector>

#include "assets/image.h"
#include "render/hd/hd_geometry.h"
#include "render/hd/hd_haze_colours.h"
#include "render/hd/hd_light.h"
#include "render/hd/hd_true_sky.h"

namespace {
uint32_t rgb[256];          // the palette as 0x00RRGGBB, filled at the start of each frame
std::vector<uint32_t> lit;  // each cell's lit colour, baked at the start of each frame,
std::vector<uint32_t> lit1; // and its pre-filtered levels (hd_filter_levels)
std::vector<uint32_t> lit2;
hd_haze_sky haze; // the softened sky of the haze's colour, made at each frame

int64_t wrap(int64_t p, int64_t side) {
    const int64_t r = p % side;
    return r < 0 ? r + side : r;
}

// A column's outer silhouette, for the cover between neighbouring columns: its top (16.16,
// hd_edge_cover's S), the row of its top pixel and that pixel's colour before the sky shows
// through it.
struct column_top {
    int64_t top;
    int32_t covered;
    uint32_t colour;
};
std::vector<column_top> tops;

// The sky of column x at frame row y (black without a sky picture).
uint32_t sky_of(const hd_camera* v, const hd_frame* f, int32_t x, int32_t y) {
    if (sky.pixels == nullptr || sky.width <= 0 || sky.height <= 0) return 0;
    const double tangent = hd_column_tangent(v, f->width, f->height, x);
    const int64_t angle = hd_column_angle(v, hd_column_turn(tangent));
    const int64_t bank_classic = hd_bank_classic_rows(v, f->width, f->height, x);
    const hd_true_sky true_sky = hd_true_sky_now();
    if (true_sky.pixels != nullptr) {
        return hd_true_sky_colour(true_sky, hd_true_sky_columns_at(true_sky, angle),
                                  hd_true_sky_frame_row(true_sky, v, f->height, bank_classic, y));
    }
    return hd_sky_colour(rgb, hd_sky_columns_at(angle), hd_sky_row(v, f->height, bank_classic, y));
}

// Smooth: every pixel of the frame covered by the line through the columns' tops
// (hd_edge_cover) over its column's sky; the columns' pixels as drawn, each top pixel without
// its sky, and `tops`.
void cover_edges(const hd_camera* v, hd_frame* f) {
    const int32_t width = f->width;
    for (int32_t x = 0; x < width; ++x) {
        const int32_t left_x = x > 0 ? x - 1 : x, right_x = x + 1 < width ? x + 1 : x;
        const int64_t s = tops[x].top, l = tops[left_x].top, r = tops[right_x].top;
        const int32_t higher = l <= r ? left_x : right_x;
        for (int32_t y = 0; y < f->height; ++y) {
            uint32_t& pixel = f->pixels[int64_t{y} * f->pitch + x];
            const uint32_t terrain =
                y > tops[x].covered ? pixel
                                    : (y == tops[x].covered ? tops[x].colour : tops[higher].colour);
            pixel = hd_lerp(sky_of(v, f, x, y), terrain,
                            hd_edge_cover(y, hd_edge_middle(l, s), s, hd_edge_middle(s, r)));
        }
    }
}

void draw_column(const hd_camera* v, hd_frame* f, int32_t x, bool smooth, bool fog) {
    const int32_t width = f->width, height = f->height;
    const double tangent = hd_column_tangent(v, width, height, x);
    const int64_t angle = hd_column_angle(v, hd_column_turn(tangent));
    const int64_t bank = hd_bank_rows(v, width, x);
    const bool have_sky = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    const bool have_map = altitude_map.pixels != nullptr && color_map.pixels != nullptr &&
                          altitude_map.width > 0 && altitude_map.height > 0;
    const hd_true_sky true_sky = hd_true_sky_now(); // its pixels, or none
    const uint32_t fog_colour =
        have_sky ? hd_haze_colour(hd_haze_row_of(&haze, hd_haze_sky_row(v)), angle) : 0;
    const hd_sky_columns columns = !have_sky ? hd_sky_columns{}
                                   : true_sky.pixels != nullptr
                                       ? hd_true_sky_columns_at(true_sky, angle)
                                       : hd_sky_columns_at(angle);
    int32_t covered = height; // rows covered..height - 1 are drawn
    uint32_t alpha = 256;     // how much of row `covered` its band covers (smooth)
    bool pending = false;     // row `covered` waits for what shows behind its band,
    int64_t pending_row = 0;  // whose top (with the lift) is this
    if (have_map) {
        int64_t dx = 0, dy = 0;
        hd_column_direction(hd_heading_of(v), tangent, &dx, &dy);
        const int32_t mw = altitude_map.width, mh = altitude_map.height;
        const int64_t side_x = int64_t{mw} << 32, side_y = int64_t{mh} << 32;
        const int64_t half = smooth ? int64_t{1} << 31 : 0;
        const int32_t end = hd_ray_end(v);
        const int32_t map_side = mw < mh ? mw : mh;
        uint32_t previous = 0;
        int32_t previous_top = height; // the step before's top row
        for (int32_t z = hd_first_distance; z <= end; z += hd_step_length(z, map_side)) {
            // The lit colours at the level of this step's length, and the sample's place there.
            const int32_t level =
                hd_colour_level(hd_step_length(z, map_side), hd_levels_of(mw, mh));
            const uint32_t* colours =
                level == 0 ? lit.data() : (level == 1 ? lit1.data() : lit2.data());
            const int64_t px =
                wrap(hd_map_position(v->x, altitude_map.width) - half + dx * z, side_x);
            const int64_t py =
                wrap(hd_map_position(v->y, altitude_map.height) - half + dy * z, side_y);
            const int32_t ix = static_cast<int32_t>(px >> 32), iy = static_cast<int32_t>(py >> 32);
            int64_t h = 0;
            uint32_t colour = 0;
            if (smooth) {
                const int32_t ix1 = ix + 1 == mw ? 0 : ix + 1, iy1 = iy + 1 == mh ? 0 : iy + 1;
                const uint32_t fx = static_cast<uint32_t>(px >> 24 & 255);
                const uint32_t fy = static_cast<uint32_t>(py >> 24 & 255);
                const int64_t r0 = int64_t{iy} * mw, r1 = int64_t{iy1} * mw;
                const uint8_t* hm = altitude_map.pixels;
                const uint32_t top = hm[r0 + ix] * (256 - fx) + hm[r0 + ix1] * fx;
                const uint32_t bottom = hm[r1 + ix] * (256 - fx) + hm[r1 + ix1] * fx;
                h = top * (256 - fy) + bottom * fy;
                const int32_t lw = mw >> level, lh = mh >> level;
                const int64_t qx = hd_level_position(px, level, mw, true);
                const int64_t qy = hd_level_position(py, level, mh, true);
                const int32_t cx = static_cast<int32_t>(qx >> 32),
                              cy = static_cast<int32_t>(qy >> 32);
                const int32_t cx1 = cx + 1 == lw ? 0 : cx + 1, cy1 = cy + 1 == lh ? 0 : cy + 1;
                const uint32_t gx = static_cast<uint32_t>(qx >> 24 & 255);
                const uint32_t gy = static_cast<uint32_t>(qy >> 24 & 255);
                const int64_t s0 = int64_t{cy} * lw, s1 = int64_t{cy1} * lw;
                colour = hd_mix(colours[s0 + cx], colours[s0 + cx1], colours[s1 + cx],
                                colours[s1 + cx1], gx, gy);
            } else {
                const int64_t cell = int64_t{iy} * mw + ix;
                h = int64_t{altitude_map.pixels[cell]} << 16;
                const int64_t qx = hd_level_position(px, level, mw, false);
                const int64_t qy = hd_level_position(py, level, mh, false);
                colour = colours[(qy >> 32) * (mw >> level) + (qx >> 32)];
            }
            if (fog) colour = hd_fade(colour, fog_colour, hd_fog_weight(z, end, v));
            hd_step_rows rows = hd_rows_at(v, height, z);
            if (smooth) rows.offset -= hd_smooth_lift;
            const int64_t row = rows.offset + bank - ((h * rows.per_height) >> 16);
            const int32_t top = hd_top_row(row, height);
            // A step's rows take the colour of the nearer step before it (smooth: shaded from
            // this step's colour at its top towards it); the first step's rows (the ground in
            // front of the camera) its own.
            const bool own = z == hd_first_distance;
            const uint32_t band = own ? colour : previous;
            const uint32_t slope = top < previous_top ? hd_band_slope(previous_top - top) : 0;
            const auto band_at = [&](int32_t y) {
                return smooth && !own ? hd_lerp(colour, previous, hd_band_weight(y - top, slope))
                                      : band;
            };
            // Smooth: the nearer band's top pixel, covered in part, shows over it the first
            // farther step that rises above that band's top, in the colour this step's band
            // would have in that row (or else the sky); when that step's top lies in the same
            // pixel, the pixel waits on with that step's share. A column whose top row is
            // covered is done.
            const bool resolves = pending && row < pending_row && covered > 0;
            if (resolves) {
                uint32_t& partial = f->pixels[int64_t{covered} * f->pitch + x];
                partial = hd_lerp(band_at(covered), partial, alpha);
            }
            if (top < covered) {
                for (int32_t y = top; y < covered; ++y) {
                    f->pixels[int64_t{y} * f->pitch + x] = band_at(y);
                    if (f->depth != nullptr) {
                        f->depth[int64_t{y} * f->pitch + x] = static_cast<uint32_t>(z);
                    }
                }
            }
            if (smooth && (resolves || top < covered)) {
                alpha = hd_cover(row, top);
                pending_row = row;
                pending = true;
            }
            if (top < covered) covered = top;
            previous = colour;
            previous_top = top;
        }
    }
    const int64_t bank_classic = hd_bank_classic_rows(v, width, height, x);
    const auto sky_at = [&](int32_t y) -> uint32_t {
        if (!have_sky) return 0;
        if (true_sky.pixels != nullptr) {
            return hd_true_sky_colour(true_sky, columns,
                                      hd_true_sky_frame_row(true_sky, v, height, bank_classic, y));
        }
        return hd_sky_colour(rgb, columns, hd_sky_row(v, height, bank_classic, y));
    };
    for (int32_t y = 0; y < covered; ++y) {
        f->pixels[int64_t{y} * f->pitch + x] = sky_at(y);
        if (f->depth != nullptr) f->depth[int64_t{y} * f->pitch + x] = UINT32_MAX;
    }
    // Smooth: the top pixel waits for the cover between the columns (cover_edges).
    tops[x] = {int64_t{height} << 16, height, 0};
    if (pending) {
        const int64_t top = pending_row + hd_smooth_lift;
        tops[x] = {top < 0 ? 0 : top, covered, f->pixels[int64_t{covered} * f->pitch + x]};
    }
}
} // namespace

void reference_hd_render_camera(const hd_camera* c, hd_frame* f, bool smooth, bool fog,
                                const hd_light* light) {
    if (!hd_camera_ok(c)) return;
    for (int32_t i = 0; i < 256; ++i) rgb[i] = hd_palette_rgb(i);
    if (altitude_map.pixels != nullptr && color_map.pixels != nullptr && altitude_map.width > 0 &&
        altitude_map.height > 0) {
        lit.resize(static_cast<size_t>(int64_t{altitude_map.width} * altitude_map.height));
        const hd_ground ground = hd_ground_now(rgb, hd_cells_per_unit(c));
        hd_bake_ground(&ground, light, lit.data());
        lit1.resize(lit.size() / 4 + 1);
        lit2.resize(lit.size() / 16 + 1);
        hd_filter_levels(lit.data(), altitude_map.width, altitude_map.height, lit1.data(),
                         lit2.data());
    }
    // The haze's softened sky made from the sky in use, every frame.
    const hd_true_sky true_sky = hd_true_sky_now();
    if (true_sky.pixels != nullptr) {
        hd_soften_true_sky(true_sky, &haze);
    } else {
        hd_soften_sky(sky.pixels, sky.width, sky.height, rgb, &haze);
    }
    tops.resize(static_cast<size_t>(f->width));
    for (int32_t x = 0; x < f->width; ++x) draw_column(c, f, x, smooth, fog);
    if (smooth) cover_edges(c, f);
}

void reference_hd_render_frame(const view* v, hd_frame* f, bool smooth, bool fog,
                               const hd_light* light) {
    const hd_camera c = hd_camera_of_view(v);
    reference_hd_render_camera(&c, f, smooth, fog, light);
}

void reference_hd_render_sky_view(hd_frame* f) {
    for (int32_t i = 0; i < 256; ++i) rgb[i] = hd_palette_rgb(i);
    const bool have_sky = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    const hd_true_sky true_sky = hd_true_sky_now();
    int32_t sw = sky.width < 320 ? sky.width : 320, sh = sky.height < 200 ? sky.height : 200;
    if (true_sky.pixels != nullptr) {
        // The same part of the sky in the true-colour picture's pixels.
        const auto scaled = [](int32_t n, int32_t to, int32_t from) {
            const int64_t m = int64_t{n} * to / from;
            return m < 1 ? 1 : static_cast<int32_t>(m);
        };
        sw = scaled(sw, true_sky.width, sky.width);
        sh = scaled(sh, true_sky.height, sky.height);
    }
    for (int32_t y = 0; y < f->height; ++y) {
        for (int32_t x = 0; x < f->width; ++x) {
            uint32_t colour = 0;
            if (have_sky) {
                // The pixel's centre in the picture's texels, whose centres are at whole numbers;
                // edges repeat the outermost texels.
                const int64_t tx =
                    hd_floor_div(int64_t{2 * x + 1} * sw * 65536, 2 * int64_t{f->width}) - 32768;
                const int64_t ty =
                    hd_floor_div(int64_t{2 * y + 1} * sh * 65536, 2 * int64_t{f->height}) - 32768;
                const auto clamp = [](int64_t t, int32_t n) {
                    return t < 0 ? 0 : (t >= n ? n - 1 : static_cast<int32_t>(t));
                };
                const int32_t x0 = clamp(tx >> 16, sw), x1 = clamp((tx >> 16) + 1, sw);
                const int32_t y0 = clamp(ty >> 16, sh), y1 = clamp((ty >> 16) + 1, sh);
                const uint32_t fx = tx < 0 ? 0 : static_cast<uint32_t>(tx >> 8 & 255);
                const uint32_t fy = ty < 0 ? 0 : static_cast<uint32_t>(ty >> 8 & 255);
                const auto texel = [&](int32_t px, int32_t py) {
                    if (true_sky.pixels != nullptr) {
                        return true_sky.pixels[hd_true_sky_at(true_sky, px, py)];
                    }
                    return rgb[sky.pixels[int64_t{py} * sky.width + px]];
                };
                colour = hd_mix(texel(x0, y0), texel(x1, y0), texel(x0, y1), texel(x1, y1), fx, fy);
            }
            f->pixels[int64_t{y} * f->pitch + x] = colour;
        }
    }
}

// A frame's plan (hd_frame_plan.h): the distance steps of every ray with their projection and
// the first step that can show anywhere, the sky rows of the frame rows, the palette, the
// kernels, and how the columns are cut into stripes.
#include "render/hd/hd_frame_plan.h"

#include <new>

#include "assets/image.h"
#include "render/hd/hd_kernels.h"
#include "render/hd/hd_level_kernels.h"
#include "render/hd/hd_true_sky.h"

namespace {

// The kernels for this frame: the level in use's, and the plain march and sky where the maps
// are beyond what a vector kernel reads (fewer than 4 cells, or a cell index beyond an int32).
hd_frame_kernels kernels_for_frame() {
    const hd_kernels& in_use = hd_kernels_in_use();
    const auto fits_lanes = [](int64_t width, int64_t height) {
        const int64_t cells = width * height;
        return cells >= 4 && cells < (int64_t{1} << 31);
    };
    const hd_true_sky true_sky = hd_true_sky_now();
    return {fits_lanes(altitude_map.width, altitude_map.height) ? in_use.march : hd_march_scalar,
            fits_lanes(sky.width, sky.height) ? in_use.sky : hd_sky_scalar, in_use.transpose,
            in_use.true_sky != nullptr &&
                    fits_lanes((int64_t{true_sky.width} + hd_true_sky_strip - 1) /
                                   hd_true_sky_strip * hd_true_sky_strip,
                               true_sky.height)
                ? in_use.true_sky
                : hd_true_sky_scalar};
}

// A run of steps holds at most this many, and its samples of a ray lie within blocks of at most
// 2^run_level cells.
inline constexpr int32_t run_steps = 9;
inline constexpr int32_t run_level = 6;

// The least level whose blocks are as long as a ray moves along either axis over `span`
// quarter cells (at most half a cell a quarter cell: |dx|, |dy| < 2^31), at least 1.
int32_t run_level_for(int32_t span) {
    const int32_t cells = (span + 1) / 2;
    int32_t level = 1;
    while ((int32_t{1} << level) < cells) ++level;
    return level;
}

// The run of steps from each step (hd_step_run): as many as run_steps, within blocks of
// run_level, and moving a ray less than the map's side (so that one wrap takes its position
// past them).
void plan_runs(const hd_ray_step* steps, int32_t count, int32_t map_side, hd_step_run* runs) {
    // The rows of one height at two distances are exact to half a unit each, plus half a unit
    // per height unit from the rounded height scale, plus the floor: 1024 units, and more where
    // the rows are so large that their doubles were rounded.
    int64_t largest = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int64_t o = steps[k].offset < 0 ? -steps[k].offset : steps[k].offset;
        largest = o > largest ? o : largest;
        largest = steps[k].per_height * 256 > largest ? steps[k].per_height * 256 : largest;
    }
    const int64_t margin = 1024 + (largest >> 40);
    for (int32_t k = 0; k < count; ++k) {
        int32_t end = k + 1, span = 0;
        while (end < count && end - k < run_steps) {
            const int32_t next = span + steps[end - 1].length;
            if (run_level_for(next) > run_level || next >= 2 * map_side) break;
            span = next;
            ++end;
        }
        runs[k] = {end, run_level_for(span), span, margin};
    }
}

// The distance steps of the frame's rays (with smoothing lifted half a row, hd_smooth_lift),
// made again where what they follow from changed; returns their count.
int32_t plan_steps(const hd_camera* cam, int32_t height, bool smooth, hd_frame_tables* tables) {
    const int32_t end = hd_ray_end(cam);
    const int32_t map_side =
        altitude_map.width < altitude_map.height ? altitude_map.width : altitude_map.height;
    const int32_t levels = hd_levels_of(altitude_map.width, altitude_map.height);
    const hd_step_key key{cam->altitude, cam->horizon, cam->height_div, cam->win_h, height,
                          end,           map_side,     levels,          smooth};
    if (tables->have_steps && tables->steps_for == key) return tables->step_count;
    hd_ray_step* const steps = tables->steps;
    int32_t count = 0;
    for (int32_t z = hd_first_distance; z <= end; ++count) {
        hd_step_rows rows = hd_rows_at(cam, height, z);
        if (smooth) rows.offset -= hd_smooth_lift;
        hd_ray_step& s = steps[count];
        s.offset = rows.offset;
        s.per_height = rows.per_height;
        s.reach = rows.offset - ((int64_t{255} << 16) * rows.per_height >> 16);
        s.z = z;
        s.length = hd_step_length(z, map_side);
        s.fog = hd_fog_weight(z, end, cam);
        s.level = hd_colour_level(s.length, levels);
        z += s.length;
    }
    for (int32_t k = count - 2; k >= 0; --k) {
        if (steps[k + 1].reach < steps[k].reach) steps[k].reach = steps[k + 1].reach;
    }
    plan_runs(steps, count, map_side, tables->runs);
    tables->step_count = count;
    tables->steps_for = key;
    tables->have_steps = true;
    return count;
}

// Each column's tangent and turn off the heading, made again where the frame's shape or the
// field of view changed.
void plan_columns(const hd_camera* cam, const hd_frame* f, hd_frame_tables* tables) {
    const hd_column_key key{f->width, f->height, cam->win_h, cam->angle_step};
    if (tables->have_columns && tables->columns_for == key) return;
    for (int32_t x = 0; x < f->width; ++x) {
        tables->tangent[x] = hd_column_tangent(cam, f->width, f->height, x);
        tables->turn[x] = hd_column_turn(tables->tangent[x]);
    }
    tables->columns_for = key;
    tables->have_columns = true;
}

bool have_map() {
    return altitude_map.pixels != nullptr && color_map.pixels != nullptr &&
           altitude_map.width > 0 && altitude_map.height > 0;
}

// The landscape's lit colours at this height scale and light (the palette in tables->rgb), at
// each level.
const uint32_t* const* lit_ground(double cells_per_unit, const hd_light* light,
                                  hd_frame_tables* tables) {
    const hd_ground ground = hd_ground_now(tables->rgb, cells_per_unit);
    return hd_lit_ground_of(&tables->lit, &ground, light) != nullptr ? tables->lit.level : nullptr;
}

// The peaks of the landscape's heights, made again when the lit colours were made for another
// landscape (the same key).
const hd_map_peaks* map_peaks(hd_frame_tables* tables) {
    return hd_peaks_of(&tables->peaks, altitude_map.pixels, altitude_map.width, altitude_map.height,
                       tables->lit.sample);
}

// The steps before the first that terrain of height 255 could raise above the frame's bottom
// row, in the column banked highest, are not marched (the one before it is, for the colour of
// its rows).
int32_t first_marched_step(const hd_camera* cam, const hd_frame* f, const hd_ray_step* steps,
                           int32_t count) {
    const int64_t left = hd_bank_rows(cam, f->width, 0),
                  right = hd_bank_rows(cam, f->width, f->width - 1);
    const int64_t highest = left < right ? left : right;
    int32_t k = 0;
    while (k < count && hd_top_row(steps[k].offset + highest -
                                       ((int64_t{255} << 16) * steps[k].per_height >> 16),
                                   f->height) >= f->height) {
        ++k;
    }
    return k > 0 ? k - 1 : 0;
}

} // namespace

void hd_plan_frame(const hd_camera* camera, const hd_settings* settings, const hd_frame* frame,
                   hd_frame_tables* tables, hd_frame_plan* plan) {
    hd_frame_plan& p = *plan;
    const hd_frame* f = frame;
    p.camera = *camera;
    p.settings = *settings;
    p.frame = *f;
    p.kernels = kernels_for_frame();
    p.steps = tables->steps;
    p.sky_rows = tables->sky_rows;
    p.rgb = tables->rgb;
    static const uint32_t* const no_colours[hd_colour_levels] = {};
    p.lit = no_colours;
    p.tangent = tables->tangent;
    p.turn = tables->turn;
    p.runs = tables->runs;
    p.peaks = nullptr;
    p.tops = tables->tops;
    p.heading = hd_heading_of(camera);
    p.have_sky = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    p.true_sky = p.have_sky ? hd_true_sky_now() : hd_true_sky{nullptr, 0, 0};
    p.have_map = have_map();
    const int32_t height = f->height;
    const int32_t rounded = (height + 15) / 16 * 16;
    p.stride = rounded % 256 == 0 ? rounded + 16 : rounded;
    for (int32_t i = 0; i < 256; ++i) tables->rgb[i] = hd_palette_rgb(i);
    p.haze = hd_haze_row_of(p.have_sky ? hd_haze_sky_now(tables->rgb, p.true_sky) : nullptr,
                            hd_haze_sky_row(camera));
    for (int32_t y = 0; y < height; ++y) {
        const int64_t row = hd_sky_row(camera, height, 0, y);
        tables->sky_rows[y] = p.true_sky.pixels != nullptr ? hd_true_sky_row(p.true_sky, row) : row;
    }

    // Stripes other than the first start on a 64-byte line where every row starts on the same
    // offset in its line (a pitch of whole lines), so that no two threads write the same line.
    const uintptr_t line_offset = reinterpret_cast<uintptr_t>(f->pixels) % 64;
    const bool rows_alike = (int64_t{f->pitch} * 4) % 64 == 0 && line_offset % 4 == 0;
    const int32_t to_line = rows_alike ? static_cast<int32_t>((64 - line_offset) % 64 / 4) : 0;
    p.stripe_lead = to_line + hd_stripe_columns;
    p.stripe_count =
        f->width <= p.stripe_lead
            ? 1
            : 1 + (f->width - p.stripe_lead + hd_stripe_columns - 1) / hd_stripe_columns;

    plan_columns(camera, f, tables);
    if (p.have_map) {
        // Without room for the landscape's lit colours, the frame shows its sky alone.
        const uint32_t* const* lit =
            lit_ground(hd_cells_per_unit(camera), &settings->light, tables);
        p.have_map = lit != nullptr;
        if (lit != nullptr) p.lit = lit;
        if (lit != nullptr) p.peaks = map_peaks(tables);
    }
    p.step_count = p.have_map ? plan_steps(camera, height, settings->smooth != 0, tables) : 0;
    p.first_step = p.have_map ? first_marched_step(camera, f, tables->steps, p.step_count) : 0;
}

const hd_map_peaks* hd_peaks_of(hd_peak_tables* tables, const uint8_t* heights, int32_t width,
                                int32_t height, uint64_t sample) {
    hd_peak_tables& t = *tables;
    if (t.made && t.heights == heights && t.width == width && t.height == height &&
        t.sample == sample) {
        return &t.peaks;
    }
    t.made = false;
    const uint8_t* const hm = heights;
    const int32_t w = width, h = height;
    int32_t levels = 1;
    size_t total = 0;
    while (levels < hd_peak_levels && w % (2 << (levels - 1)) == 0 &&
           h % (2 << (levels - 1)) == 0 && (2 << (levels - 1)) < w && (2 << (levels - 1)) < h) {
        total += static_cast<size_t>(w >> levels) * static_cast<size_t>(h >> levels) + 3;
        ++levels;
    }
    try {
        t.bytes.resize(total);
        t.spare.resize(total);
        t.pairs.resize(static_cast<size_t>(w) * static_cast<size_t>(h) + 1);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    t.peaks = {};
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* const row = hm + int64_t{y} * w;
        const uint8_t* const below = hm + int64_t{(y + 1) % h} * w;
        uint16_t* const out = t.pairs.data() + int64_t{y} * w;
        for (int32_t x = 0; x < w; ++x) out[x] = static_cast<uint16_t>(row[x] | below[x] << 8);
    }
    t.pairs[static_cast<size_t>(w) * h] = 0;
    t.peaks.pairs = t.pairs.data();
    // spare: each level's highest of the 2^L + 1 cells along each axis from a block's first
    // (wrapping round the map); bytes: the highest of 2 x 2 of those.
    size_t at = 0, below = 0;
    for (int32_t level = 1; level < levels; ++level) {
        const int32_t bx = w >> level, by = h >> level;
        uint8_t* const e = t.spare.data() + at;
        if (level == 1) {
            for (int32_t y = 0; y < by; ++y) {
                for (int32_t x = 0; x < bx; ++x) {
                    uint8_t m = 0;
                    for (int32_t j = 0; j < 3; ++j) {
                        const int64_t row = int64_t{(2 * y + j) % h} * w;
                        for (int32_t i = 0; i < 3; ++i) {
                            const uint8_t v = hm[row + (2 * x + i) % w];
                            m = v > m ? v : m;
                        }
                    }
                    e[int64_t{y} * bx + x] = m;
                }
            }
        } else {
            const uint8_t* const f = t.spare.data() + below; // the level below, 2 bx wide
            for (int32_t y = 0; y < by; ++y) {
                for (int32_t x = 0; x < bx; ++x) {
                    const int64_t a = int64_t{2 * y} * (2 * bx) + 2 * x;
                    const uint8_t m0 = f[a] > f[a + 1] ? f[a] : f[a + 1];
                    const uint8_t m1 =
                        f[a + 2 * bx] > f[a + 2 * bx + 1] ? f[a + 2 * bx] : f[a + 2 * bx + 1];
                    e[int64_t{y} * bx + x] = m0 > m1 ? m0 : m1;
                }
            }
        }
        uint8_t* const d = t.bytes.data() + at;
        for (int32_t y = 0; y < by; ++y) {
            const int64_t r0 = int64_t{y} * bx, r1 = int64_t{(y + 1) % by} * bx;
            for (int32_t x = 0; x < bx; ++x) {
                const int32_t x1 = (x + 1) % bx;
                const uint8_t m0 = e[r0 + x] > e[r0 + x1] ? e[r0 + x] : e[r0 + x1];
                const uint8_t m1 = e[r1 + x] > e[r1 + x1] ? e[r1 + x] : e[r1 + x1];
                d[r0 + x] = m0 > m1 ? m0 : m1;
            }
        }
        d[int64_t{bx} * by] = d[int64_t{bx} * by + 1] = d[int64_t{bx} * by + 2] = 0;
        t.peaks.level[level] = d;
        t.peaks.blocks_x[level] = bx;
        below = at;
        at += static_cast<size_t>(bx) * static_cast<size_t>(by) + 3;
    }
    t.heights = heights;
    t.width = width;
    t.height = height;
    t.sample = sample;
    t.made = true;
    return &t.peaks;
}

void hd_bake_ahead(const hd_light* light, hd_frame_tables* tables) {
    if (!have_map()) return;
    for (int32_t i = 0; i < 256; ++i) tables->rgb[i] = hd_palette_rgb(i);
    if (lit_ground(hd_default_cells_per_unit(), light, tables) != nullptr) map_peaks(tables);
}

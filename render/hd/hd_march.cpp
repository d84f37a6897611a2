// The plain march (hd_march_scalar): a group's rays one after the other, 16 distance steps of
// each at a time (neighbouring rays read neighbouring cells, which stay in the cache from one
// ray to the next), each ray until no farther step of it can show, its state in registers
// meanwhile. The vector marches (render/hd/x86/) compute the same integers lane by lane.
#include <cstdint>

#include "render/hd/hd_geometry.h"
#include "render/hd/hd_level_kernels.h"

namespace {

// A sample's place in the maps: cells (ix, iy) and the ones to their right and below, with the
// 8-bit fractions between them (smooth), or the one cell (not smooth).
struct map_place {
    int64_t row0, row1; // offsets of the two map rows
    int32_t ix0, ix1;
    uint32_t fx, fy;
};

template <bool smooth>
[[gnu::always_inline]] inline map_place place_of(int64_t px, int64_t py, int32_t mw, int32_t mh) {
    const int32_t ix = static_cast<int32_t>(px >> 32), iy = static_cast<int32_t>(py >> 32);
    map_place p;
    p.row0 = int64_t{iy} * mw;
    p.ix0 = ix;
    if constexpr (smooth) {
        p.row1 = iy + 1 == mh ? 0 : p.row0 + mw;
        p.ix1 = ix + 1 == mw ? 0 : ix + 1;
        p.fx = static_cast<uint32_t>(px >> 24 & 255);
        p.fy = static_cast<uint32_t>(py >> 24 & 255);
    } else {
        p.row1 = p.row0;
        p.ix1 = ix;
        p.fx = p.fy = 0;
    }
    return p;
}

template <bool smooth>
[[gnu::always_inline]] inline int64_t height_at(const uint8_t* hm, const map_place& p) {
    if constexpr (smooth) {
        // a (256 - f) + b f as 256 a + (b - a) f: the same integers, one product each.
        const int32_t a = hm[p.row0 + p.ix0], b = hm[p.row0 + p.ix1];
        const int32_t c = hm[p.row1 + p.ix0], d = hm[p.row1 + p.ix1];
        const int32_t fx = static_cast<int32_t>(p.fx), fy = static_cast<int32_t>(p.fy);
        const int32_t top = a * 256 + (b - a) * fx, bottom = c * 256 + (d - c) * fx;
        return int64_t{top} * 256 + int64_t{bottom - top} * fy;
    } else {
        return int64_t{hm[p.row0 + p.ix0]} << 16;
    }
}

template <bool smooth>
[[gnu::always_inline]] inline uint32_t colour_at(const uint32_t* lit, const map_place& p) {
    if constexpr (smooth) {
        return hd_mix(lit[p.row0 + p.ix0], lit[p.row0 + p.ix1], lit[p.row1 + p.ix0],
                      lit[p.row1 + p.ix1], p.fx, p.fy);
    } else {
        return lit[p.row0 + p.ix0];
    }
}

// The place of a position on level `level` of the lit colours (hd_level_position).
template <bool smooth>
[[gnu::always_inline]] inline map_place level_place(int64_t px, int64_t py, int32_t level,
                                                    int32_t mw, int32_t mh) {
    return place_of<smooth>(hd_level_position(px, level, mw, smooth),
                            hd_level_position(py, level, mh, smooth), mw >> level, mh >> level);
}

// One lane's ray while the group marches.
struct ray_state {
    int64_t px, py;                 // this step's position (wrapped onto the map)
    int64_t dx, dy;                 // one quarter cell along the ray
    int64_t previous_x, previous_y; // the step before's position
    int64_t bank;                   // the bank's shift of this column, 16.16 rows
    int64_t hidden;                 // a step at or above this 16.16 row (before the bank) is hidden
    uint32_t* out;                  // the column's scratch, rows top to bottom
    uint32_t* depth;                // the column's depths, or nullptr
    uint32_t fog_colour;
    int32_t previous_step;
    int32_t previous_top; // the step before's top row
    int32_t covered;      // rows covered..height - 1 are painted
    uint32_t alpha;       // smooth: how much of row `covered` its band covers, 0..256
    int64_t pending_row;  // smooth: that band's top (16.16, lifted)
    bool pending;         // smooth: row `covered` waits for what shows behind its band
};

// Marches one ray over steps begin..end - 1 (its state in registers meanwhile) and paints what
// they show; false once no farther step of it can show.
template <bool smooth, bool fog>
bool march_steps(ray_state& r, const hd_ray_step* steps, int32_t end, int32_t begin,
                 const hd_march_map* map) {
    const uint32_t* const* const lit = map->lit;
    const int32_t height = map->rows;
    const uint8_t* const hm = map->heights;
    const int32_t mw = map->width, mh = map->height;
    const int64_t side_x = int64_t{mw} << 32;
    const int64_t side_y = int64_t{mh} << 32;
    const int64_t dx = r.dx, dy = r.dy, bank = r.bank;
    int64_t px = r.px, py = r.py, previous_x = r.previous_x, previous_y = r.previous_y;
    int64_t hidden = r.hidden;
    int32_t covered = r.covered, previous_step = r.previous_step, previous_top = r.previous_top;
    uint32_t alpha = r.alpha;
    int64_t pending_row = r.pending_row;
    bool pending = r.pending;
    bool going = true;
    for (int32_t k = begin; k < end; ++k) {
        const hd_ray_step& s = steps[k];
        if (s.reach >= hidden) { // neither this step nor any farther one shows
            going = false;
            break;
        }
        const map_place here = place_of<smooth>(px, py, mw, mh);
        const int64_t h = height_at<smooth>(hm, here);
        const int64_t row = s.offset + bank - ((h * s.per_height) >> 16);
        const int32_t top = hd_top_row(row, height);
        const bool resolves = smooth && pending && row < pending_row;
        if (top < covered || resolves) {
            // The rows take the nearer step's colour (smooth: shaded towards it from this
            // step's); the first step's rows its own.
            const bool own = k == 0;
            const hd_ray_step& nearer = steps[own ? k : previous_step];
            uint32_t colour = colour_at<smooth>(
                lit[nearer.level],
                own ? level_place<smooth>(px, py, nearer.level, mw, mh)
                    : level_place<smooth>(previous_x, previous_y, nearer.level, mw, mh));
            if constexpr (fog) {
                colour = hd_fade(colour, r.fog_colour, static_cast<uint32_t>(nearer.fog));
            }
            uint32_t far = colour, slope = 0;
            if (smooth && !own) {
                // Shaded from this step's colour at its top towards the nearer step's.
                far = colour_at<smooth>(lit[s.level], level_place<smooth>(px, py, s.level, mw, mh));
                if constexpr (fog) {
                    far = hd_fade(far, r.fog_colour, static_cast<uint32_t>(s.fog));
                }
                if (top < previous_top) slope = hd_band_slope(previous_top - top);
            }
            if (resolves) {
                // The nearer band's top pixel over this band's colour in its row.
                r.out[covered] = hd_lerp(hd_lerp(far, colour, hd_band_weight(covered - top, slope)),
                                         r.out[covered], alpha);
            }
            if (top < covered) {
                if (smooth && !own) {
                    for (int32_t y = top; y < covered; ++y) {
                        r.out[y] = hd_lerp(far, colour, hd_band_weight(y - top, slope));
                    }
                } else {
                    for (int32_t y = top; y < covered; ++y) r.out[y] = colour;
                }
                if (r.depth != nullptr) {
                    for (int32_t y = top; y < covered; ++y) r.depth[y] = static_cast<uint32_t>(s.z);
                }
                covered = top;
            }
            if (smooth) {
                alpha = hd_cover(row, top);
                pending_row = row;
                pending = true;
            }
            if (covered == 0) {
                going = false;
                break;
            }
            // While the top pixel waits, a step rising above its band's top still shows.
            hidden = (smooth ? pending_row : (int64_t{top} << 16) - 32767) - bank;
        }
        previous_x = px;
        previous_y = py;
        previous_step = k;
        previous_top = top;
        px += dx * s.length;
        if (px >= side_x)
            px -= side_x;
        else if (px < 0)
            px += side_x;
        py += dy * s.length;
        if (py >= side_y)
            py -= side_y;
        else if (py < 0)
            py += side_y;
    }
    r.px = px;
    r.py = py;
    r.previous_x = previous_x;
    r.previous_y = previous_y;
    r.previous_step = previous_step;
    r.previous_top = previous_top;
    r.hidden = hidden;
    r.covered = covered;
    r.alpha = alpha;
    r.pending_row = pending_row;
    r.pending = pending;
    return going;
}

template <bool smooth, bool fog>
void march_rays(ray_state* rays, uint32_t live, const hd_ray_step* steps, int32_t step_count,
                const hd_march_map* map) {
    constexpr int32_t steps_at_once = 16;
    int32_t active[hd_lanes];
    int32_t active_count = 0;
    for (int32_t c = 0; c < hd_lanes; ++c) {
        if ((live >> c & 1u) != 0) active[active_count++] = c;
    }
    for (int32_t k = map->first_step; k < step_count && active_count > 0; k += steps_at_once) {
        const int32_t end = k + steps_at_once < step_count ? k + steps_at_once : step_count;
        int32_t kept = 0;
        for (int32_t a = 0; a < active_count; ++a) {
            if (march_steps<smooth, fog>(rays[active[a]], steps, end, k, map))
                active[kept++] = active[a];
        }
        active_count = kept;
    }
}

} // namespace

void hd_march_scalar(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
                     const hd_march_map* map) {
    ray_state rays[hd_lanes];
    for (int32_t c = 0; c < hd_lanes; ++c) {
        ray_state& r = rays[c];
        r.px = lanes->px[c];
        r.py = lanes->py[c];
        r.dx = lanes->dx[c];
        r.dy = lanes->dy[c];
        r.previous_x = lanes->prev_x[c];
        r.previous_y = lanes->prev_y[c];
        r.bank = lanes->bank[c];
        r.hidden = lanes->hidden[c];
        r.out = map->columns + int64_t{c} * map->stride;
        r.depth = map->depths != nullptr ? map->depths + int64_t{c} * map->stride : nullptr;
        r.fog_colour = map->fog_colour[c];
        r.previous_step = map->first_step;
        r.previous_top = lanes->previous_top[c];
        r.covered = lanes->covered[c];
        r.alpha = static_cast<uint32_t>(lanes->alpha[c]);
        r.pending_row = lanes->pending_row[c];
        r.pending = (lanes->pending >> c & 1u) != 0;
    }
    const uint32_t live = lanes->live;
    if (map->smooth != 0) {
        (map->fog != 0 ? march_rays<true, true> : march_rays<true, false>)(rays, live, steps,
                                                                           step_count, map);
    } else {
        (map->fog != 0 ? march_rays<false, true> : march_rays<false, false>)(rays, live, steps,
                                                                             step_count, map);
    }
    lanes->pending = 0;
    for (int32_t c = 0; c < hd_lanes; ++c) {
        lanes->covered[c] = rays[c].covered;
        lanes->alpha[c] = static_cast<int32_t>(rays[c].alpha);
        lanes->pending_row[c] = rays[c].pending_row;
        if (rays[c].pending) lanes->pending |= 1u << c;
    }
}

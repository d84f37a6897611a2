// The true-colour sky: make_sky's gradient, glow and clouds at sub-unit positions, coloured from
// the ramps' entries mixed by the exact position along them instead of dithered between them.
#include "sky_true_colour.h"

#include "fixed_math.h"
#include "noise.h"
#include "palette.h"

namespace {

constexpr int cloud_plane_period = 8192; // as make_sky's
constexpr int64_t cloud_height = 600;

// Q16 mix of two 8-bit components.
inline uint8_t mix8(int a, int b, int64_t f) {
    return static_cast<uint8_t>((a * (one_q16 - f) + b * f + one_q16 / 2) >> 16);
}

struct rgb {
    uint8_t r, g, b;
};

rgb mix(rgb a, rgb b, int64_t f) {
    return rgb{mix8(a.r, b.r, f), mix8(a.g, b.g, f), mix8(a.b, b.b, f)};
}

// The colour at `v` (Q16 0..1) along the ramp of `count` entries from `first`.
rgb along_ramp(const uint8_t* palette, int first, int count, int64_t v) {
    const int64_t pos = clamp64(v, 0, one_q16) * (count - 1);
    const int i = static_cast<int>(pos >> 16);
    auto entry = [&](int k) {
        const uint8_t* p = palette + 3 * (first + k);
        return rgb{p[0], p[1], p[2]};
    };
    if (i >= count - 1) return entry(count - 1);
    return mix(entry(i), entry(i + 1), pos & 0xffff);
}

// The ground distance to the cloud plane for an elevation of `elevation` units (Q16, > 0), Q16
// cloud-plane units; 0 where the elevation is too small to meet it.
int64_t cloud_distance_q16(int64_t elevation) {
    const uint32_t e = static_cast<uint32_t>(elevation >> 11); // 1/65536 turn
    const int32_t s = sin_q30(e);
    return s > 0 ? cloud_height * cos_q30(e) * 65536 / s : 0;
}

} // namespace

sky_true_colour make_sky_true_colour(const sky_recipe& recipe, uint32_t salt,
                                     const uint8_t* palette_rgb8, int32_t units_wide,
                                     int32_t units_high, int32_t scale) {
    sky_true_colour sky;
    sky.recipe = recipe;
    for (int i = 0; i < 768; ++i) sky.ramps[i] = palette_rgb8[i];
    sky.scale = scale;
    sky.units_wide = units_wide;
    sky.units_high = units_high;
    sky.width = units_wide * scale;
    sky.height = units_high * scale;
    // The cloud density at every unit column and row above the horizon, as make_sky takes it.
    const noise_stack clouds =
        make_noise_stack(cloud_plane_period, recipe.cloud_scale, 6, 34000, salt);
    const noise_stack wisps =
        make_noise_stack(cloud_plane_period, recipe.cloud_scale / 3, 4, 30000, salt + 7);
    sky.density.assign(static_cast<size_t>(units_high + 1) * static_cast<size_t>(units_wide), 0);
    for (int row = 0; row <= units_high && row < sky_horizon_row; ++row) {
        const int64_t distance = cloud_distance_q16(int64_t{sky_horizon_row - row} << 16);
        // Clouds fade out by 9000 units away (as make_sky's); the rows beyond 20000, near the
        // horizon, are never mixed into a cloud, and their distances would overflow below.
        if (distance >> 16 >= 20000) continue;
        for (int col = 0; col < units_wide; ++col) {
            const uint32_t a =
                static_cast<uint32_t>(static_cast<int64_t>(col) * 65536 / units_wide);
            const int64_t px = distance * cos_q30(a) >> 30;
            const int64_t py = distance * sin_q30(a) >> 30;
            sky.density[static_cast<size_t>(row) * static_cast<size_t>(units_wide) +
                        static_cast<size_t>(col)] =
                fbm(clouds, px, py) + (fbm(wisps, px + (9000LL << 16), py) >> 2);
        }
    }
    return sky;
}

void sky_true_colour_row(const sky_true_colour& sky, int32_t y, uint8_t* out) {
    const sky_recipe& recipe = sky.recipe;
    const int64_t v = int64_t{y} * one_q16 / sky.scale; // the row in units, Q16
    const int64_t elevation = (int64_t{sky_horizon_row} << 16) - v;
    int64_t g = one_q16;
    if (elevation > 0) {
        const int64_t up = elevation / sky_horizon_row; // 0..1
        const int64_t down =
            one_q16 - clamp64(up * one_q16 / (one_q16 + recipe.haze_q16), 0, one_q16);
        g = ((down * down >> 16) * down >> 16);
    }
    const int64_t distance = elevation > 0 ? cloud_distance_q16(elevation) : 0;
    const int64_t fade = distance > 0 ? one_q16 - smooth_between(distance >> 16, 1500, 9000) : 0;
    // The two unit rows whose densities are mixed, and the weight of the lower.
    const int32_t row0 = static_cast<int32_t>(v >> 16);
    const int32_t row1 = row0 + 1 <= sky.units_high ? row0 + 1 : row0;
    const int64_t fy = v & 0xffff;
    const int32_t* d0 = sky.density.data() + static_cast<size_t>(row0) * sky.units_wide;
    const int32_t* d1 = sky.density.data() + static_cast<size_t>(row1) * sky.units_wide;
    const int64_t turn = int64_t{sky.units_wide} << 16;
    const int64_t sun_u =
        ((int64_t{recipe.sun_azimuth} % sky.units_wide + sky.units_wide) % sky.units_wide) << 16;
    const int64_t dr = v - (int64_t{sky_horizon_row - recipe.sun_elevation} << 16);
    const int64_t threshold = (one_q16 - 2 * recipe.coverage_q16) / 2;
    const rgb sun_disc = along_ramp(sky.ramps, cloud_first, cloud_shades, one_q16);
    for (int32_t x = 0; x < sky.width; ++x) {
        const int64_t u = int64_t{x} * one_q16 / sky.scale; // the column in units, Q16
        int64_t dc = u - sun_u;                             // within one turn either way
        if (dc < 0) dc += turn;
        if (dc >= turn) dc -= turn;
        if (dc > turn / 2) dc = turn - dc;
        // The glow reaches 160 units from the sun: beyond that in either direction, none.
        const bool near_sun =
            dc < (int64_t{160} << 16) && dr < (int64_t{160} << 16) && -dr < (int64_t{160} << 16);
        const int64_t dist =
            near_sun ? isqrt64(static_cast<uint64_t>(dc * dc + dr * dr)) : int64_t{160} << 16;
        int64_t glow = dist < (160 << 16) ? ((160 << 16) - dist) / 160 : 0;
        glow = glow * glow >> 16;
        const int64_t gs = g + ((one_q16 - g) * glow >> 16) * 3 / 4;
        int64_t alpha = 0, shade = 0;
        if (fade > 0) {
            const int32_t col0 = static_cast<int32_t>(u >> 16);
            const int32_t col1 = col0 + 1 < sky.units_wide ? col0 + 1 : 0;
            const int64_t fx = u & 0xffff;
            const int64_t top = d0[col0] + ((d0[col1] - d0[col0]) * fx >> 16);
            const int64_t bottom = d1[col0] + ((d1[col1] - d1[col0]) * fx >> 16);
            const int64_t thick = top + ((bottom - top) * fy >> 16) - threshold;
            alpha = smooth_between(thick, 0, 14000) * fade >> 16;
            shade = one_q16 - (smooth_between(thick, 6000, 40000) * 3 / 4) + glow / 2;
        }
        // Thin cloud lightens the sky towards the haze; thick cloud covers it, fully where
        // make_sky's dither would always have chosen the cloud.
        const int64_t thin = gs + ((one_q16 - gs) * alpha >> 16) * 3 / 2;
        rgb c = along_ramp(sky.ramps, sky_first, sky_shades, thin);
        const int64_t cover = clamp64(4 * alpha - 2 * one_q16, 0, one_q16);
        if (cover > 0) c = mix(c, along_ramp(sky.ramps, cloud_first, cloud_shades, shade), cover);
        // The sun's disc, five and a half units across its centre, its edge one pixel wide.
        const int64_t disc = clamp64(
            (int64_t{5 * one_q16 + one_q16 / 2} - dist) * sky.scale + one_q16 / 2, 0, one_q16);
        if (disc > 0) c = mix(c, sun_disc, disc);
        out[3 * x + 0] = c.r;
        out[3 * x + 1] = c.g;
        out[3 * x + 2] = c.b;
    }
}

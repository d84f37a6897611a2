// Sky panorama: gradient, sun glow and perspective clouds, ordered-dithered onto the sky and
// cloud ramps of the palette.
#include "sky_picture.h"

#include <vector>

#include "fixed_math.h"
#include "noise.h"
#include "palette.h"

namespace {

constexpr int cloud_plane_period = 8192; // the cloud plane's noise repeats after this distance
constexpr int64_t cloud_height = 600;    // height of the cloud plane, in cloud-plane units

// Distance along the ground to where a ray at `elevation_rows` above the horizon (> 0) meets the
// cloud plane, in Q16 cloud-plane units. One row, like one column, is 1/2048 of a turn.
int64_t cloud_distance(int elevation_rows) {
    const uint32_t e = static_cast<uint32_t>(elevation_rows) * 32;
    return cloud_height * cos_q30(e) * 65536 / sin_q30(e);
}

} // namespace

void make_sky(const sky_recipe& recipe, uint32_t salt, int width, int height, uint8_t* pixels) {
    const noise_stack clouds =
        make_noise_stack(cloud_plane_period, recipe.cloud_scale, 6, 34000, salt);
    const noise_stack wisps =
        make_noise_stack(cloud_plane_period, recipe.cloud_scale / 3, 4, 30000, salt + 7);
    const int32_t top_rows = sky_horizon_row;
    // Direction of each column on the cloud plane, Q30.
    std::vector<int32_t> column_cos(static_cast<size_t>(width)),
        column_sin(static_cast<size_t>(width));
    for (int col = 0; col < width; ++col) {
        const uint32_t a = static_cast<uint32_t>(static_cast<int64_t>(col) * 65536 / width);
        column_cos[static_cast<size_t>(col)] = cos_q30(a);
        column_sin[static_cast<size_t>(col)] = sin_q30(a);
    }
    for (int row = 0; row < height; ++row) {
        const int elevation = sky_horizon_row - row;
        // Sky ramp position: 0 at the zenith, 1 at the horizon, rising fast in the last stretch.
        int64_t g = one_q16;
        if (elevation > 0) {
            const int64_t up = static_cast<int64_t>(elevation) * one_q16 / top_rows; // 0..1
            const int64_t down =
                one_q16 - clamp64(up * one_q16 / (one_q16 + recipe.haze_q16), 0, one_q16);
            g = ((down * down >> 16) * down >> 16);
        }
        const int64_t distance = elevation > 0 ? cloud_distance(elevation) : 0;
        const int64_t fade =
            elevation > 0 ? one_q16 - smooth_between(distance >> 16, 1500, 9000) : 0;
        for (int col = 0; col < width; ++col) {
            // Sun glow: by the distance in angle units from the sun.
            int dc = col - recipe.sun_azimuth;
            dc %= width;
            if (dc < 0) dc += width;
            if (dc > width / 2) dc = width - dc;
            const int dr = row - (sky_horizon_row - recipe.sun_elevation);
            const int64_t dist = isqrt64(static_cast<uint64_t>(static_cast<int64_t>(dc) * dc +
                                                               static_cast<int64_t>(dr) * dr));
            int64_t glow = dist < 160 ? (160 - dist) * one_q16 / 160 : 0;
            glow = glow * glow >> 16;
            int64_t gs = g + ((one_q16 - g) * glow >> 16) * 3 / 4;

            // Clouds on the plane, fading out into the haze towards the horizon.
            int64_t alpha = 0, shade = 0;
            if (fade > 0) {
                {
                    const int64_t px = distance * column_cos[static_cast<size_t>(col)] >> 30;
                    const int64_t py = distance * column_sin[static_cast<size_t>(col)] >> 30;
                    const int64_t d =
                        fbm(clouds, px, py) + (fbm(wisps, px + (9000LL << 16), py) >> 2);
                    const int64_t threshold =
                        (one_q16 - 2 * recipe.coverage_q16) / 2; // -0.5..0.5 as cover rises
                    const int64_t thick = d - threshold;
                    alpha = smooth_between(thick, 0, 14000) * fade >> 16;
                    // Thin edges are sunlit; thick middles show the shaded underside.
                    shade = one_q16 - (smooth_between(thick, 6000, 40000) * 3 / 4);
                    shade += glow / 2;
                    if (shade > one_q16) shade = one_q16;
                }
            }
            const int32_t threshold = bayer4_q16(col, row);
            uint8_t index;
            if (dist <= 5) {
                index = cloud_first + cloud_shades - 1; // the sun's disc
            } else if (alpha * 2 > one_q16 && (alpha - one_q16 / 2) * 2 * 2 > threshold) {
                const int64_t pos = shade * (cloud_shades - 1) + threshold;
                index = static_cast<uint8_t>(cloud_first + clamp64(pos >> 16, 0, cloud_shades - 1));
            } else {
                // Thin cloud: lighten the sky towards the haze.
                gs += ((one_q16 - gs) * alpha >> 16) * 3 / 2;
                if (gs > one_q16) gs = one_q16;
                const int64_t pos = gs * (sky_shades - 1) + threshold;
                index = static_cast<uint8_t>(sky_first + clamp64(pos >> 16, 0, sky_shades - 1));
            }
            pixels[static_cast<size_t>(row) * static_cast<size_t>(width) +
                   static_cast<size_t>(col)] = index;
        }
    }
}

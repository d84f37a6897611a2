// The painter's view of each cell: slope, hollowness, noise, then the preset's painter, dithered
// onto the material's shades.
#include "terrain_paint.h"

#include "fixed_math.h"
#include "height_field.h"
#include "noise.h"
#include "palette.h"

// Turns finished heights, water depths, drainage areas and baked light into one palette index per
// cell. Each cell's surroundings are gathered into a cell_info, the preset's painter answers with
// a material and a shade, and the shade is dithered onto that material's ramp. When both `ground`
// and `palette_rgb8` are given, the painter runs a second time under open, flat light to give an
// undithered colour. Cells are independent of each other, and the arrays hold n x n cells in row
// order.
void paint_terrain(const preset& p, int n, const finished_terrain& t,
                   const std::vector<int32_t>& area, const terrain_light& light, uint32_t salt,
                   uint8_t* color, const uint8_t* palette_rgb8, uint32_t* ground) {
    // The period is the map size, so the noise meets itself where the map wraps; the separate
    // salts keep the patterns unrelated.
    const noise_stack detail = make_noise_stack(n, 6, 3, 40000, salt);
    const noise_stack patch = make_noise_stack(n, 48, 4, 36000, salt + 1);
    const int64_t sea = static_cast<int64_t>(p.sea_level) * height_unit;
    // What bake_light gives open flat ground: the sine of the sun's elevation.
    const int32_t flat_sun = static_cast<int32_t>(
        clamp64(sin_q30(static_cast<uint32_t>(p.light.sun_angle)) >> 14, 0, one_q16));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int i = y * n + x;
            const int32_t h = t.land[static_cast<size_t>(i)];
            // Neighbours E, SE, S, SW, W, NW, N, NE; the slope from the Sobel gradient.
            int next[8];
            neighbours(n, i, next);
            int64_t v[8], around = 0;
            for (int d = 0; d < 8; ++d) {
                v[d] = t.land[static_cast<size_t>(next[d])];
                around += v[d];
            }
            // The weights on each side add up to 4 and the sides lie two cells apart, so dividing
            // by 8 gives the rise per cell: land climbing 256 a cell eastwards gives (1024 + 1024)
            // / 8 = 256.
            const int64_t gx = (v[7] + 2 * v[0] + v[1] - v[5] - 2 * v[4] - v[3]) / 8;
            const int64_t gy = (v[3] + 2 * v[2] + v[1] - v[5] - 2 * v[6] - v[7]) / 8;
            const int32_t slope =
                static_cast<int32_t>(isqrt64(static_cast<uint64_t>(gx * gx + gy * gy)));
            cell_info c;
            c.x = x;
            c.y = y;
            c.height = static_cast<int32_t>(h - sea);
            c.depth = t.depth[static_cast<size_t>(i)];
            c.slope = slope;
            // Positive where the neighbours stand higher on average, as in a gully; negative on a
            // crest.
            c.hollow = static_cast<int32_t>(around / 8 - h);
            c.area = area[static_cast<size_t>(i)];
            c.sun = light.sun[static_cast<size_t>(i)];
            c.shadow = light.shadow[static_cast<size_t>(i)];
            c.detail = fbm(detail, static_cast<int64_t>(x) << 16, static_cast<int64_t>(y) << 16);
            c.patch = fbm(patch, static_cast<int64_t>(x) << 16, static_cast<int64_t>(y) << 16);
            c.random = hash_cell(static_cast<uint32_t>(x), static_cast<uint32_t>(y), salt + 2);
            const paint pt = p.painter(c);
            // The whole part of the Q16 position picks a shade, and the Bayer threshold added to
            // the fraction decides which cells step up to the next.
            const int64_t pos =
                clamp64(pt.shade, 0, one_q16) * (material_shades - 1) + bayer4_q16(x, y);
            color[i] = material_index(pt.material,
                                      static_cast<int>(clamp64(pos >> 16, 0, material_shades - 1)));
            if (ground != nullptr && palette_rgb8 != nullptr) {
                // Only the light differs in this copy; the noise and random number stay those of
                // the first call.
                cell_info open = c;
                open.sun = flat_sun;
                open.shadow = 0;
                const paint own = p.painter(open);
                ground[i] = palette_ramp_colour(palette_rgb8,
                                                material_first + own.material * material_shades,
                                                material_shades, own.shade);
            }
        }
    }
}

// The three landscape kinds: alpine, islands, canyon.
#include "presets.h"

#include "fixed_math.h"
#include "noise.h"

namespace {

// Thousandths to Q16, rounded toward zero: q16(500) is 32768, q16(150) is 9830. The product is
// taken in 64 bits because thousandths * 65536 leaves int32 from 32768 thousandths on.
constexpr int32_t q16(int thousandths) {
    return static_cast<int32_t>(static_cast<int64_t>(thousandths) * 65536 / 1000);
}

// True with probability t (Q16), decided by the cell's random value: a speckled border between
// two materials (tree crowns, scattered rocks).
inline bool pick(int32_t t, uint32_t random) {
    // The random part is 0..65535, so t <= 0 never passes and t >= 65536 always does. Only the low
    // 16 bits are used.
    return t > static_cast<int32_t>(random & 0xffff);
}

// True where t (Q16) exceeds a threshold that wanders with the detail noise: a border between two
// materials in patches of a few cells, a little ragged.
inline bool blend(int32_t t, const cell_info& c) {
    // With detail 0 the threshold lies between 28672 and 36863, about 0.44 to 0.56; detail moves
    // it by 5/8 of its own value. It depends on the cell alone, so several blends in one cell are
    // measured against the same threshold.
    const int32_t threshold =
        one_q16 / 2 + c.detail * 5 / 8 + static_cast<int32_t>(c.random & 0x1fff) - 0x1000;
    return t > threshold;
}

// Light of an open surface: `ambient` in full shadow or facing away, up to 1 facing the sun.
inline int32_t lit(const cell_info& c, int32_t ambient, int32_t shadow_depth) {
    // shadow_depth is the share of direct light that full shadow takes away. With sun 1, shadow 1,
    // ambient 0.15 and depth 0.75, direct is 0.25 and the result 0.15 + 0.85 * 0.25, about 0.36.
    const int64_t direct = static_cast<int64_t>(c.sun) *
                               (one_q16 - (static_cast<int64_t>(c.shadow) * shadow_depth >> 16)) >>
                           16;
    return static_cast<int32_t>(ambient + ((one_q16 - ambient) * direct >> 16));
}

// Darker in hollows, lighter on crests, by the cell's height below its neighbours.
inline int32_t hollows(const cell_info& c, int32_t per_unit) {
    // per_unit is the shade lost for each height unit the cell lies below its neighbours: at
    // q16(50), two units take off about 0.1. A negative hollow, a crest, adds light instead.
    return static_cast<int32_t>(-static_cast<int64_t>(c.hollow) * per_unit / height_unit);
}

// ---------------------------------------------------------------------------------------------
// alpine: ridged mountain ranges over green valleys, lakes, forests, snow on the peaks.

enum {
    // These values select the rows of the alpine palette's material table below, so both must keep
    // the same order. The recipe has 13 rows; the three after a_scree repeat its colours.
    a_water,
    a_river,
    a_gravel,
    a_meadow,
    a_forest,
    a_alpine_grass,
    a_rock,
    a_cliff,
    a_snow,
    a_scree
};

// Fills f->h row by row with raw relief, which may have any range. Each noise stack gets its own
// salt offset, so that the warps, ridges, massif and hills do not repeat one another's pattern.
void shape_alpine(int n, uint32_t salt, height_field* f) {
    const noise_stack warp_x = make_noise_stack(n, 90, 4, q16(500), salt + 1);
    const noise_stack warp_y = make_noise_stack(n, 90, 4, q16(500), salt + 2);
    const noise_stack ridges = make_noise_stack(n, 80, 8, q16(500), salt + 3);
    const noise_stack massif = make_noise_stack(n, 260, 3, q16(450), salt + 4);
    const noise_stack hills = make_noise_stack(n, 50, 5, q16(500), salt + 5);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int64_t px = static_cast<int64_t>(x) << 16, py = static_cast<int64_t>(y) << 16;
            // Coordinates are cells in Q16, so a noise value of 1.0 times 20 shifts the sampling
            // point by 20 cells. This bends the ridges and hills; the massif is sampled unwarped.
            const int64_t wx = px + fbm(warp_x, px, py) * 20, wy = py + fbm(warp_y, px, py) * 20;
            // The curve r0 * (0.4 + 1.2 * r0) leaves 0.5 unchanged, lowers what is below it (0.25
            // becomes 0.175) and raises what is above it (1.0 becomes 1.6), for flatter valleys
            // and sharper crests.
            const int64_t r0 = ridged(ridges, wx, wy),
                          r = r0 * (q16(400) + (r0 * q16(1200) >> 16)) >> 16;
            const int64_t m = smooth_between(fbm(massif, px, py), -q16(350), q16(200));
            const int64_t hl = fbm(hills, wx, wy);
            // The massif scales the ridges from a quarter to full height and also lifts the ground
            // by up to 0.2, so high ranges gather in some regions and lowlands in others.
            const int64_t v = (r * (q16(250) + (m * q16(750) >> 16)) >> 16) +
                              (hl * q16(120) >> 16) + (m * q16(200) >> 16);
            f->h[static_cast<size_t>(y * n + x)] = static_cast<int32_t>(v);
        }
    }
}

// The first matching test wins, so their order is the priority of the materials: water, river,
// snow, bare rock, gravel, then the vegetation by height. Moving a test changes the picture even
// when its limits stay the same.
paint paint_alpine(const cell_info& c) {
    const int32_t u = height_unit;
    if (c.depth > 0) {
        // Falls from 0.8 at the surface to 0.1 at 30 units and stays there: 15 units deep gives
        // 0.45.
        const int32_t shade =
            q16(800) - static_cast<int32_t>(clamp64(
                           static_cast<int64_t>(c.depth) * q16(700) / (30 * u), 0, q16(700)));
        return paint{a_water, shade - (c.shadow * q16(250) >> 16) + (c.detail >> 5)};
    }
    int32_t light = lit(c, q16(150), q16(750)) + hollows(c, q16(50)) + (c.detail >> 5);
    // The height used for the snow, scree and tree lines, moved by up to 18 units with the patch
    // noise and 4 with the detail noise so that they do not follow contours. The river and gravel
    // tests use c.height itself.
    const int32_t h = c.height + (c.patch * 18 * u >> 16) + (c.detail * 4 * u >> 16);
    const int32_t slope = c.slope;
    // The random 0..255 added to the 900 cells frays the place where a river begins. Steep or high
    // channels are left to the tests below.
    if (c.area > 900 + static_cast<int32_t>(c.random & 255) && c.height < 120 * u &&
        slope < 12 * u) {
        return paint{a_river, q16(600) - (c.shadow * q16(300) >> 16)};
    }
    const int32_t snow_line = 130 * u;
    // Snow comes in across 118..138 units and gives way across slopes of 16..26. Being tested
    // before rock, which starts at slope 9, it covers high slopes that would be bare lower down.
    if (blend(smooth_between(h, snow_line - 12 * u, snow_line + 8 * u), c) &&
        !blend(smooth_between(slope, 16 * u, 26 * u), c)) {
        return paint{a_snow, light};
    }
    if (blend(smooth_between(slope, 9 * u, 16 * u), c)) {
        return paint{slope > 18 * u ? a_cliff : a_rock, light};
    }
    if (c.height < 3 * u && slope < 3 * u) return paint{a_gravel, light};
    if (h > 112 * u) {
        // Both outcomes return, so forest and meadow are reached only where h is at most 112
        // units.
        if (blend(smooth_between(h, 118 * u, 140 * u), c)) return paint{a_scree, light};
        return paint{a_alpine_grass, light};
    }
    // The forest share is the patch's density times what the tree line leaves: full up to 70
    // units, none from 100. The product below needs 64 bits, since 1.0 * 1.0 in Q16 is 2^32.
    const int32_t forest = smooth_between(c.patch + (c.detail >> 1), -q16(150), q16(100));
    const int32_t tree_line = smooth_between(h, 70 * u, 100 * u);
    if (pick(static_cast<int32_t>(static_cast<int64_t>(forest) * (one_q16 - tree_line) >> 16),
             c.random)) {
        // Tree crowns: a random darkening per cell reads as canopy.
        return paint{a_forest, light - static_cast<int32_t>((c.random >> 20) & 0x3fff)};
    }
    if (h > 85 * u) return paint{a_alpine_grass, light};
    return paint{a_meadow, light};
}

// ---------------------------------------------------------------------------------------------
// islands: an archipelago in a warm sea, with lagoons, beaches, jungle and a few volcanic peaks.

enum {
    // Same order as the rows of the islands palette; the three rows after i_stream repeat the dry
    // grass colours.
    i_sea,
    i_lagoon,
    i_sand,
    i_wet_sand,
    i_grass,
    i_jungle,
    i_rock,
    i_dry_grass,
    i_surf,
    i_stream
};

// The land noise alone makes the sea bed and the coasts; peaks are added only where it is already
// high.
void shape_islands(int n, uint32_t salt, height_field* f) {
    const noise_stack warp_x = make_noise_stack(n, 100, 4, q16(500), salt + 1);
    const noise_stack warp_y = make_noise_stack(n, 100, 4, q16(500), salt + 2);
    const noise_stack land = make_noise_stack(n, 140, 7, q16(520), salt + 3);
    const noise_stack peaks = make_noise_stack(n, 55, 5, q16(500), salt + 4);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int64_t px = static_cast<int64_t>(x) << 16, py = static_cast<int64_t>(y) << 16;
            const int64_t wx = px + fbm(warp_x, px, py) * 26, wy = py + fbm(warp_y, px, py) * 26;
            const int64_t l = fbm(land, wx, wy);
            const int64_t k = ridged(peaks, wx, wy);
            // Zero up to a land value of 0.08 and full from 0.35, which keeps peaks off the shore.
            // Squaring k narrows them: at full weight k = 0.5 adds 0.225, k = 1 adds 0.9.
            const int64_t high = smooth_between(l, q16(80), q16(350));
            f->h[static_cast<size_t>(y * n + x)] =
                static_cast<int32_t>(l + (k * k >> 16) * high * 2 / one_q16 * q16(450) / one_q16);
        }
    }
}

paint paint_islands(const cell_info& c) {
    const int32_t u = height_unit;
    if (c.depth > 0) {
        const int32_t d = c.depth + (c.detail * u >> 16);
        // Half of the cells in the shallowest two units become surf; the others fall through to
        // the lagoon.
        if (d < 2 * u && pick(q16(500), c.random)) return paint{i_surf, q16(700) + (c.detail >> 3)};
        if (d < 14 * u) {
            // From 0.95 at the shore to 0.25 at 14 units: 7 units gives 0.6. The test above bounds
            // d, so no clamp is needed at the deep end.
            const int32_t shade =
                q16(950) - static_cast<int32_t>(static_cast<int64_t>(d) * q16(700) / (14 * u));
            return paint{i_lagoon, shade - (c.shadow * q16(200) >> 16) + (c.detail >> 5)};
        }
        // The sea has its own colours, so its shade starts afresh at 0.85 and falls to 0.05 at 64
        // units.
        const int32_t shade =
            q16(850) - static_cast<int32_t>(clamp64(
                           static_cast<int64_t>(d - 14 * u) * q16(800) / (50 * u), 0, q16(800)));
        return paint{i_sea, shade + (c.detail >> 5)};
    }
    const int32_t light = lit(c, q16(230), q16(700)) + hollows(c, q16(40)) + (c.detail >> 5);
    const int32_t h = c.height + (c.detail * 2 * u >> 16);
    if (h < 1 * u + u / 2) return paint{i_wet_sand, light};
    // The beach's upper limit wanders between 2 and 8 units with the patch noise. Steep shores
    // fail the slope test and go on to the tests below. Sand comes before streams, so a stream is
    // not drawn across a beach.
    if (h < 5 * u + (c.patch * 3 * u >> 16) && c.slope < 6 * u) return paint{i_sand, light};
    if (c.area > 500 + static_cast<int32_t>(c.random & 255) && c.slope < 10 * u)
        return paint{i_stream, q16(650) - (c.shadow * q16(300) >> 16)};
    if (blend(smooth_between(c.slope, 10 * u, 18 * u), c) || h > 150 * u)
        return paint{i_rock, light};
    // Height thins the jungle: 120 units give 100 * 65 = 6500, about 0.1 taken from the noise sum.
    // The division comes before the factor 65, so the term moves in steps of 65.
    const int32_t jungle =
        smooth_between(c.patch + (c.detail >> 1) - h * 100 / (120 * u) * 65, -q16(300), q16(0));
    if (pick(jungle, c.random))
        return paint{i_jungle, light - static_cast<int32_t>((c.random >> 20) & 0x3fff)};
    // Sees only the cells that the jungle pick left over.
    if (blend(smooth_between(c.patch, q16(150), q16(400)), c)) return paint{i_dry_grass, light};
    return paint{i_grass, light};
}

// ---------------------------------------------------------------------------------------------
// canyon: a high desert plateau cut by deep, flat-floored canyons with a river at the bottom,
// with banded cliffs and terraces.

enum { c_water, c_sand, c_red, c_orange, c_cream, c_varnish, c_shrub, c_shale, c_green };

// Starts from a plateau around 0.7 and subtracts two sets of canyons that follow the lines where a
// noise crosses zero.
void shape_canyon(int n, uint32_t salt, height_field* f) {
    const noise_stack warp_x = make_noise_stack(n, 80, 4, q16(500), salt + 1);
    const noise_stack warp_y = make_noise_stack(n, 80, 4, q16(500), salt + 2);
    const noise_stack plateau = make_noise_stack(n, 200, 6, q16(450), salt + 3);
    const noise_stack main_canyons = make_noise_stack(n, 170, 3, q16(400), salt + 4);
    const noise_stack side_canyons = make_noise_stack(n, 60, 3, q16(400), salt + 5);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int64_t px = static_cast<int64_t>(x) << 16, py = static_cast<int64_t>(y) << 16;
            const int64_t wx = px + fbm(warp_x, px, py) * 16, wy = py + fbm(warp_y, px, py) * 16;
            const int64_t p = fbm(plateau, px, py);
            int64_t a = fbm(main_canyons, wx, wy);
            int64_t b = fbm(side_canyons, wx, wy);
            // The absolute value is smallest along the zero crossings, which run as long winding
            // lines; the distance from zero then serves as the distance from a canyon's middle.
            a = a < 0 ? -a : a;
            b = b < 0 ? -b : b;
            // Full depth while a is below 0.04, which gives the flat floor, then walls up to the
            // rim at 0.15.
            const int64_t main_cut = one_q16 - smooth_between(a, q16(40), q16(150));
            // Side canyons keep their full depth up to 0.15 from the main line and fade out by
            // 0.4, so they branch off the main canyons instead of crossing the whole plateau.
            const int64_t side_cut =
                static_cast<int64_t>(one_q16 - smooth_between(b, q16(20), q16(90))) *
                    (one_q16 - smooth_between(a, q16(150), q16(400))) >>
                16;
            // With p at 0, a main canyon's floor is at 0.05 and a side canyon's alone at 0.4,
            // against 0.7 for the plateau.
            const int64_t v = q16(700) + (p * q16(250) >> 16) - (main_cut * q16(650) >> 16) -
                              (side_cut * q16(300) >> 16);
            f->h[static_cast<size_t>(y * n + x)] = static_cast<int32_t>(v);
        }
    }
}

// Benches and cliffs: within each layer the rise is gathered into a steep step.
void terrace_canyon(height_field* f, int32_t water) {
    // Layers are counted from the water, 22 units each. Their boundaries keep their height; in
    // between, the lower 55% is flattened and the rest steepened.
    const int32_t layer = 22 * height_unit;
    for (int32_t& h : f->h) {
        if (h <= water) continue;
        const int32_t rel = h - water;
        const int32_t k = rel / layer, t = rel % layer;
        int32_t step;
        const int32_t bench = layer * 55 / 100;
        // The bench takes 15% of the rise and the step the remainder up to exactly one layer, so
        // the surface meets the next layer without a jump.
        if (t < bench)
            step = static_cast<int32_t>(static_cast<int64_t>(t) * 15 / 100);
        else
            step = bench * 15 / 100 +
                   static_cast<int32_t>(static_cast<int64_t>(layer - bench * 15 / 100) *
                                            smooth_between(t, bench, layer) >>
                                        16);
        const int32_t terraced = k * layer + step;
        // A quarter of the original relief is kept. For 33 units above the water, k is 1, t 11
        // units and step 1.65, so the cell ends at 8.25 + 17.74, about 26 units.
        h = water + rel / 4 + terraced * 3 / 4;
    }
}

paint paint_canyon(const cell_info& c) {
    const int32_t u = height_unit;
    if (c.depth > 0) {
        const int32_t shade =
            q16(750) - static_cast<int32_t>(clamp64(
                           static_cast<int64_t>(c.depth) * q16(500) / (12 * u), 0, q16(500)));
        return paint{c_water, shade - (c.shadow * q16(300) >> 16) + (c.detail >> 5)};
    }
    const int32_t light = lit(c, q16(260), q16(700)) + hollows(c, q16(30)) + (c.detail >> 6);
    // Green strip along the water. At 0.7, blend passes wherever detail is below about 0.22 and
    // fails above about 0.42, so the strip has gaps.
    if (c.height < 4 * u && blend(q16(700), c)) return paint{c_green, light};
    // The limit between flat ground and walls wanders between slopes of 4 and 8 with the detail
    // noise. For the shrubs below, each unit of hollow adds 3000, about 0.05, to the patch noise.
    if (c.slope < 6 * u + (c.detail * 2 * u >> 16)) {
        // Benches, floors and the plateau: sand and bare slickrock, shrubs in the hollows.
        if (pick(smooth_between(c.patch + (c.hollow * 3000 / u), q16(150), q16(500)), c.random))
            return paint{c_shrub, light - q16(60)};
        if (blend(smooth_between(c.patch, -q16(250), q16(50)), c)) return paint{c_sand, light};
        // What sand leaves over lies mostly at low patch values; the lowest of these, under -0.45,
        // are varnished.
        return paint{c.patch < -q16(450) ? c_varnish : c_cream, light};
    }
    // Walls: rock strata by height, the layers wavering a little.
    static const uint8_t strata[8] = {c_red,    c_orange, c_red, c_cream,
                                      c_orange, c_shale,  c_red, c_varnish};
    // Each stratum is 14 units thick and the eight repeat every 112: 30 units gives index 2, 115
    // gives 0 again. The patch noise can take h below zero, hence the clamp, since a negative
    // remainder would index before the array.
    const int32_t h = c.height + (c.patch * 5 * u >> 16);
    const int layer = static_cast<int>((h < 0 ? 0 : h) / (14 * u)) % 8;
    return paint{strata[layer], light};
}

} // namespace

// The initialisers are positional and must follow the field order of preset. An entry's painter
// and palette belong together, because the painter's material numbers select the palette's rows.
// Only canyon has a reshape step and starts from above.
extern const preset preset_table[] = {
    {"alpine", "ridged mountains with snow, forests and green valleys, lakes in the lowlands",
     shape_alpine, q16(100), 40, 250, erosion_params{8, q16(60), 26 * height_unit, q16(500), 2},
     nullptr, false, light_recipe{180, 5000, q16(600), 2 * height_unit, 4 * height_unit},
     paint_alpine,
     palette_recipe{{{38, 82, 160}, {70, 125, 200}, {130, 170, 220}, {205, 218, 232}},
                    {{120, 130, 150}, {190, 196, 210}, {250, 250, 252}},
                    {{{10, 30, 60}, {30, 75, 120}, {80, 140, 170}},
                     {{25, 55, 90}, {50, 100, 140}, {110, 170, 200}},
                     {{70, 66, 58}, {150, 140, 120}, {210, 200, 180}},
                     {{30, 60, 25}, {100, 150, 55}, {190, 210, 105}},
                     {{12, 36, 22}, {38, 92, 44}, {100, 145, 70}},
                     {{50, 55, 35}, {120, 125, 75}, {190, 185, 125}},
                     {{45, 45, 52}, {120, 112, 105}, {200, 192, 180}},
                     {{30, 30, 38}, {85, 80, 80}, {150, 142, 135}},
                     {{120, 135, 170}, {225, 230, 240}, {255, 255, 255}},
                     {{60, 60, 66}, {150, 148, 145}, {215, 212, 205}},
                     {{60, 60, 66}, {150, 148, 145}, {215, 212, 205}},
                     {{60, 60, 66}, {150, 148, 145}, {215, 212, 205}},
                     {{60, 60, 66}, {150, 148, 145}, {215, 212, 205}}}},
     sky_recipe{q16(450), 700, 180, 70, q16(150)}},
    {"islands", "an archipelago in a warm sea: lagoons, beaches, jungle and volcanic peaks",
     shape_islands, q16(620), 48, 230, erosion_params{6, q16(30), 14 * height_unit, q16(500), 1},
     nullptr, false, light_recipe{220, 9000, q16(200), 3 * height_unit, 4 * height_unit},
     paint_islands,
     palette_recipe{{{30, 100, 190}, {70, 150, 220}, {140, 200, 235}, {215, 235, 240}},
                    {{130, 145, 165}, {205, 215, 225}, {255, 255, 255}},
                    {{{5, 20, 60}, {15, 60, 130}, {30, 110, 170}},
                     {{20, 90, 110}, {40, 170, 180}, {120, 225, 215}},
                     {{120, 105, 75}, {225, 205, 150}, {250, 240, 205}},
                     {{95, 85, 60}, {180, 160, 115}, {215, 200, 160}},
                     {{30, 70, 20}, {95, 160, 45}, {180, 215, 90}},
                     {{10, 45, 20}, {40, 115, 45}, {120, 175, 75}},
                     {{50, 40, 36}, {125, 105, 88}, {190, 170, 145}},
                     {{70, 65, 30}, {160, 150, 80}, {215, 205, 130}},
                     {{140, 180, 190}, {210, 235, 235}, {255, 255, 255}},
                     {{20, 90, 110}, {40, 150, 170}, {120, 210, 210}},
                     {{70, 65, 30}, {160, 150, 80}, {215, 205, 130}},
                     {{70, 65, 30}, {160, 150, 80}, {215, 205, 130}},
                     {{70, 65, 30}, {160, 150, 80}, {215, 205, 130}}}},
     sky_recipe{q16(350), 500, 220, 90, q16(100)}},
    {"canyon", "a desert plateau cut by deep banded canyons with a river at the bottom",
     shape_canyon, q16(50), 24, 240, erosion_params{8, q16(90), 30 * height_unit, q16(300), 0},
     terrace_canyon, true, light_recipe{150, 6000, q16(150), 3 * height_unit, 3 * height_unit},
     paint_canyon,
     palette_recipe{{{50, 95, 165}, {105, 140, 190}, {190, 180, 175}, {235, 205, 170}},
                    {{150, 130, 125}, {215, 200, 190}, {255, 245, 230}},
                    {{{15, 40, 45}, {40, 95, 90}, {100, 150, 130}},
                     {{110, 80, 50}, {215, 175, 120}, {245, 220, 170}},
                     {{70, 25, 15}, {170, 75, 40}, {225, 130, 80}},
                     {{85, 40, 20}, {200, 115, 55}, {240, 170, 100}},
                     {{100, 75, 55}, {215, 185, 140}, {245, 230, 195}},
                     {{40, 20, 15}, {100, 55, 40}, {160, 105, 75}},
                     {{30, 35, 15}, {95, 100, 45}, {150, 150, 80}},
                     {{55, 35, 45}, {130, 90, 100}, {185, 145, 145}},
                     {{20, 45, 20}, {70, 115, 45}, {140, 170, 80}},
                     {{20, 45, 20}, {70, 115, 45}, {140, 170, 80}},
                     {{20, 45, 20}, {70, 115, 45}, {140, 170, 80}},
                     {{20, 45, 20}, {70, 115, 45}, {140, 170, 80}},
                     {{20, 45, 20}, {70, 115, 45}, {140, 170, 80}}}},
     sky_recipe{q16(380), 900, 150, 60, q16(250)}},
};

// Kept by hand: the header declares the table without a size, so its users rely on this number.
// Change it together with the entries.
extern const int preset_table_count = 3;

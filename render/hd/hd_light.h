#pragma once
// The HD picture's light, baked once per landscape: each cell's colour lit by the terrain's own
// slope under a sun and the sky, with the shadows the terrain casts, as one true-colour map that
// the march reads (and mixes between cells) as it read the colour map, so that the light costs
// nothing per pixel. The normals come from the heights smoothed just enough that 8-bit steps
// show no terraces on gentle ground (and steep ground keeps its edges); the shadows from one
// sweep along the sun's direction. Floating point only here, in one fixed order: the fast
// renderer and the plain one in tests/reference bake the same bytes.
#include <cstdint>
#include <vector>

#include "render/hd/hd_camera.h"

// The sun: on (1) or every cell its own colour (0), and where the sun stands, in degrees:
// azimuth clockwise from the map's north (its top row; east is its last column), elevation
// above the horizon.
struct hd_light {
    uint8_t on;
    int32_t azimuth, elevation;
};
inline constexpr hd_light hd_default_light{1, 210, 30};

// The light reads the slopes this many times as steep as the view draws them (the heights' scale
// keeps the land low under a wide sky: at the view's own slopes a hill's faces would differ by
// a few percent of light and the relief would hardly show).
inline constexpr double hd_relief = 4.0;

// Whether a sun is one the bake takes: azimuth 0..360, elevation 1..90.
inline bool hd_light_ok(const hd_light* light) {
    return light->azimuth >= 0 && light->azimuth <= 360 && light->elevation >= 1 &&
           light->elevation <= 90;
}

// What the bake reads: the heights (8-bit cells, or 16-bit ones in 1/256 of the 8-bit unit where
// the landscape has them), the colours (palette indices through `rgb`, 0x00RRGGBB, or true
// colour), the map's size, and how many cells of the map one height unit rises
// (hd_cells_per_unit).
struct hd_ground {
    const uint8_t* heights;
    const uint16_t* fine_heights; // or nullptr
    const uint8_t* colours;
    const uint32_t* rgb;          // 256 entries
    const uint32_t* true_colours; // or nullptr
    int32_t width, height;        // at least 1 x 1
    double cells_per_unit;
};

// How high a height unit stands in cells, as the view projects it: the classic window draws
// height h at distance k cells 16 x win_h / height_div x h / k rows up, and one cell across at
// distance k spans 1 / (k x angle step) columns (a row and a column are the same angle in HD).
double hd_cells_per_unit(const hd_camera* c);
// The same for the view's settings at start-up (a 300 x 150 window, 60 degrees, height_div 255).
double hd_default_cells_per_unit();

// Every cell's lit colour into `out` (width x height, 0x00RRGGBB): with the light off, its
// colour as it is.
void hd_bake_ground(const hd_ground* ground, const hd_light* light, uint32_t* out);

// The landscape's full-precision heights and its own colours (assets/precise_maps.h), where the
// folder has them: the light reads them instead of the 8-bit heights and the palette's colours
// while they have the maps' size. nullptr: none. They must stay until replaced.
void hd_use_precise(const uint16_t* heights, const uint32_t* ground, int32_t width, int32_t height);

// What the bake reads of the landscape now: the maps of assets/image.h (the colours through
// `rgb`), and the precise heights and colours given to hd_use_precise where they fit.
hd_ground hd_ground_now(const uint32_t* rgb, double cells_per_unit);

// The lit colours at up to three levels of detail, for the far steps, where a step skips cells
// (hd_colour_level): the cells' own (level 0), then each level half the size of the one below
// along both axes, each cell the mean of the 2 x 2 cells below it (each component rounded to
// nearest). A map has as many levels as halving divides its sides (hd_levels_of).
inline constexpr int32_t hd_colour_levels = 3;
inline int32_t hd_levels_of(int32_t width, int32_t height) {
    if (width % 4 == 0 && height % 4 == 0) return 3;
    return width % 2 == 0 && height % 2 == 0 ? 2 : 1;
}
// Levels 1 and 2 of the lit colours of a width x height map into level1 ((width / 2) x
// (height / 2)) and level2 ((width / 4) x (height / 4)), as far as the map has them.
void hd_filter_levels(const uint32_t* lit, int32_t width, int32_t height, uint32_t* level1,
                      uint32_t* level2);

// The baked map of the landscape now, baked again only when the landscape (its maps' places,
// size, a sample of their cells), the palette, the light or the height scale changed. A bake
// takes from the heap only for a map larger than the last one baked; nullptr where there is no
// room for it.
struct hd_lit_ground {
    std::vector<uint32_t> colours;
    std::vector<uint32_t> far[hd_colour_levels - 1]; // levels 1 and 2
    const uint32_t* level[hd_colour_levels] = {};    // the three levels
    const void* heights = nullptr;
    const void* fine_heights = nullptr;
    const void* cell_colours = nullptr;
    const void* true_colours = nullptr;
    int32_t width = 0, height = 0;
    uint32_t rgb[256] = {};
    hd_light light{0, 0, 0};
    double cells_per_unit = 0;
    uint64_t sample = 0;
    bool made = false;
};
const uint32_t* hd_lit_ground_of(hd_lit_ground* cache, const hd_ground* ground,
                                 const hd_light* light);

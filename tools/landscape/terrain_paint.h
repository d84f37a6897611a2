#pragma once
// Colouring a finished terrain: each cell gets a material of its preset and a shade of that
// material, from its height, slope, water depth, drainage and the baked light. The generator
// paints its own relief with it; flyover-import paints imported relief with it.
#include <cstdint>
#include <vector>

#include "presets.h"
#include "terrain_light.h"

// A terrain as it will be shown: heights in 1/256 height units with the water flat at the
// preset's sea level, and the depth of the water.
struct finished_terrain {
    std::vector<int32_t> land;  // 1/256 height units, water at the sea level
    std::vector<int32_t> depth; // 1/256 height units below the water, 0 on land
};

// Writes size x size palette indices of the preset's material ramps (see palette.h) to `color`.
// `area` is the drainage area of every cell, `light` the light baked for `t.land`; `salt` picks
// the detail noise.
//
// Where `ground` is given, it gets the terrain's own colour of every cell as 0x00RRGGBB, from the
// palette `palette_rgb8` (8-bit components): the same materials painted as open flat ground in
// the sun (no slope shading, no cast shadow), the shade taken along the material's ramp without
// dither. `color` is the same either way.
void paint_terrain(const preset& p, int size, const finished_terrain& t,
                   const std::vector<int32_t>& area, const terrain_light& light, uint32_t salt,
                   uint8_t* color, const uint8_t* palette_rgb8 = nullptr,
                   uint32_t* ground = nullptr);

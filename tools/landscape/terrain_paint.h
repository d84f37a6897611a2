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
void paint_terrain(const preset& p, int size, const finished_terrain& t,
                   const std::vector<int32_t>& area, const terrain_light& light, uint32_t salt,
                   uint8_t* color);

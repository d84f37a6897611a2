#pragma once
// Light baked into the colour map: the viewer draws colours as they are, so the sun's slope
// shading and the shadows that the terrain casts on itself are worked out here, once.
#include <cstdint>
#include <vector>

struct light_recipe {
    int32_t sun_azimuth; // angle units, 2048 per turn; the sun stands in this map direction
    int32_t sun_angle;   // elevation of the sun for slope shading, 1/65536 turn
    int32_t relief_q16;  // exaggeration of slopes for shading: cells of rise per height unit
    int32_t shadow_drop; // how much a shadow line falls per cell, 1/256 height units
    int32_t shadow_soft; // height below the shadow line over which a shadow darkens fully
};

struct terrain_light {
    std::vector<int32_t> sun;    // Q16 0..65536: facing the sun (1) or turned away (0)
    std::vector<int32_t> shadow; // Q16 0..65536: in the open (0) or in full shadow (1), softened
};

// `h` holds size x size heights in 1/256 height units (water already flat).
terrain_light bake_light(const std::vector<int32_t>& h, int size, const light_recipe& recipe);

#pragma once
// The march of one ray across the maps: the map cell and terrain height of each distance step.
#include <cstdint>

#include "render/view.h"

// Entries of the per-step stores of one column: every distance step (at most 200) plus room
// for the vector code, which works in groups of 8 steps.
inline constexpr int32_t step_store_size = 216;

// What one ray finds at each distance step.
struct ray_samples {
    int32_t offset[step_store_size]; // map offset, row_offset[y] + x
    int32_t height[step_store_size]; // the altitude map's byte there
};

// For k = 0..v->steps - 1, the cell of distance step k of the ray along `angle` from the
// camera, wrapped onto the map exactly as a step-by-step march with one correction per axis
// and step does, and the altitude map's byte there (the colour map is read later, only for
// the steps that show). Offsets past v->steps may be written with
// values that mean nothing.
void march_ray(const view* v, int32_t angle, ray_samples* out);

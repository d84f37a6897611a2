#pragma once
// The march of one ray across the maps: the map cell and terrain height of each distance step.
#include <cstdint>

#include "render/view.h"

// Entries of the per-step stores of one column: every distance step (at most 200) plus room
// for the vector code, which works in chunks of 16 steps and reads one chunk ahead.
inline constexpr int32_t step_store_size = 240;

// What one ray finds at each distance step.
struct ray_samples {
    int32_t offset[step_store_size];             // map offset, row_offset[y] + x
    alignas(16) uint8_t height[step_store_size]; // the altitude map's byte there
};

// For k = 0..v->steps - 1, the cell of distance step k of the ray along `angle` from the
// camera, wrapped onto the map exactly as a step-by-step march with one correction per axis
// and step does, and the altitude map's byte there (the colour map is read later, only for
// the steps that show). Heights past v->steps - 1 repeat the last step's; offsets past it may
// be written with values that mean nothing.
void march_ray(const view* v, int32_t angle, ray_samples* out);

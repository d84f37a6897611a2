#pragma once
// The march of one ray across the maps: the map cell and terrain height of each distance step.
#include <cstdint>

#include "render/view.h"

// Entries of the per-step stores of one column: every distance step (at most 200) plus room
// for the vector code, which works in groups of 8 steps.
inline constexpr int32_t step_store_size = 216;

// For k = 0..v->steps - 1: offsets[k] = the map offset (row_offset[y] + x) of distance step k
// of the ray along `angle` from the camera, wrapped onto the map exactly as a step-by-step
// march with one correction per axis and step does; heights[k] = the altitude map's byte there.
// Entries past v->steps may be written with values that mean nothing.
void march_ray(const view* v, int32_t angle, int32_t* offsets, int32_t* heights);

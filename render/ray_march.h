#pragma once
// The march of one ray across the maps: the map cell and terrain height of each distance step.
#include <cstdint>

#include "render/kernels.h"
#include "render/view.h"

// For k = 0..v->steps - 1, the cell of distance step k of the ray along `angle` from the
// camera, wrapped onto the map exactly as a step-by-step march with one correction per axis
// and step does, and the altitude map's byte there (the colour map is read later, only for
// the steps that show); then the heights' padding (see ray_samples).
void march_ray(const view* v, const render_kernels& k, int32_t angle, ray_samples* out);

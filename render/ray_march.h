#pragma once
// The march of one ray across the maps: the map cell and terrain height of each distance step.
#include <cstdint>

#include "render/kernels.h"
#include "render/tables.h"
#include "render/view.h"

// How the rays of a view are marched: by the level's kernel (the closed form, see
// ray_march.cpp), by the closed form one step at a time (maps too wide for the kernels' lanes),
// or step by step (maps narrower than the rays are long, or a camera off the map).
enum march_way : int32_t { march_by_kernel, march_closed_plain, march_step_by_step };

struct ray_plan {
    march_job job; // everything but the ray's direction
    march_way way;
};

// The plan for the view's rays as it stands (camera, steps, maps); needs steps >= 1.
ray_plan plan_rays(const view* v);

// A ray of a plan that the kernels do not serve.
void march_plainly(const ray_plan& plan, const march_job& job, ray_samples* out);

// For k = 0..steps - 1, the cell of distance step k of the ray along `angle` from the camera,
// wrapped onto the map exactly as a step-by-step march with one correction per axis and step
// does, and the altitude map's byte there (the colour map is read later, only for the steps
// that show); then the heights' padding (see ray_samples). The plan's job takes the ray's
// direction.
inline void march_ray(ray_plan* plan, const render_kernels& k, int32_t angle, ray_samples* out) {
    plan->job.dx = cos_table[angle];
    plan->job.dy = sin_table[angle];
    if (plan->way == march_by_kernel)
        k.march(plan->job, out);
    else
        march_plainly(*plan, plan->job, out);
}

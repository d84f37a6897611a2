#include "render/ray_march.h"

#include <bit>
#include <cstring>

#include "assets/image.h"
#include "render/level_kernels.h"
#include "render/tables.h"

// Why no step-by-step wrap is needed: one step moves less than one cell along each axis
// (|cos_table|, |sin_table| <= 65535), so a march that corrects x once per step by one map
// width always holds x = (pos_x * 65536 + k * dx) mod W, the true remainder; the same holds
// for y. The cell column of step k is therefore (pos_x + ((k * dx) >> 16)) mod width. When
// the map is at least `steps` cells wide, |(k * dx) >> 16| < steps, so one conditional add or
// subtract of the width brings it into the map, independently for every step: no chain from
// one step to the next, and many steps at a time with vectors. Offsets are y * width + x,
// which is row_offsets[y] + x for every row of the map (build_row_offsets fills the maps'
// table so, map_window.cpp a window's).
// The AVX2, AVX-512 and WebAssembly SIMD kernels march that way; the scalar and SSE2 levels,
// narrower maps and a camera outside the map take the step-by-step march, and maps of more than
// 32000 cells either way (too wide for 16-bit lanes and for the step-by-step march's positions) the
// closed form one step at a time. The differential test checks it on maps of 1x1, 3x5, 16x16, 37x23
// and 300x1 cells (many crossings per ray) and on larger ones from edge and corner cells (one
// crossing).

namespace {

// Heights of steps 0..steps - 1 from their offsets, and their padding.
void fetch_heights(const uint8_t* map, int32_t steps, ray_samples* out) {
    // Four steps per round. On little-endian processors the offsets are read two per 64-bit
    // load and the four heights written as one 32-bit word: half the loads of offsets and a
    // quarter of the stores, which are what the fetch waits on.
    const int32_t* const offsets = out->offset;
    uint8_t* const to = out->height;
    int32_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 4 <= steps; k += 4) {
            uint64_t near_pair = 0;
            uint64_t far_pair = 0;
            std::memcpy(&near_pair, offsets + k, 8);
            std::memcpy(&far_pair, offsets + k + 2, 8);
            const uint32_t four = uint32_t{map[static_cast<uint32_t>(near_pair)]} |
                                  uint32_t{map[near_pair >> 32]} << 8 |
                                  uint32_t{map[static_cast<uint32_t>(far_pair)]} << 16 |
                                  uint32_t{map[far_pair >> 32]} << 24;
            std::memcpy(to + k, &four, 4);
        }
    }
    for (; k < steps; ++k) to[k] = map[offsets[k]];
    std::memset(to + steps, to[steps - 1], step_padding);
}

// Closed form, one step at a time: for maps too wide for the step by step march's 16.16
// positions (more than 32000 cells either way).
void march_wide_map(const march_job& job, ray_samples* out) {
    int32_t ax = 0; // k * dx
    int32_t ay = 0; // k * dy
    for (int32_t k = 0; k < job.steps; ++k) {
        int32_t cx = job.pos_x + (ax >> 16);
        int32_t cy = job.pos_y + (ay >> 16);
        cx += cx < 0 ? job.map_w : 0;
        cx -= cx >= job.map_w ? job.map_w : 0;
        cy += cy < 0 ? job.map_h : 0;
        cy -= cy >= job.map_h ? job.map_h : 0;
        out->offset[k] = job.row_offsets[cy] + cx;
        ax += job.dx;
        ay += job.dy;
    }
    fetch_heights(job.heights, job.steps, out);
}

// How many steps from position p (inside 0..size - 1, 16.16) on, p itself included, stay inside
// the map along an axis moving by d per step; more than any ray has when d is 0.
int32_t steps_inside(int32_t p, int32_t d, uint32_t size) {
    if (d > 0) return static_cast<int32_t>((int64_t{size} - p + d - 1) / d);
    if (d < 0) return p / -d + 1;
    return max_steps;
}

} // namespace

// Step by step, each cell's height fetched as the march reaches it: the scalar and SSE2
// levels' kernel, and the march of every ray the closed form does not serve (maps narrower than the
// ray is long, a camera off the map). A position is brought back onto the map by one map size
// at the step where it leaves; as long as both lie on the map the steps need no test, so the
// march goes in runs of steps up to the next step where one of them leaves, found by one
// division per axis. Needs maps of at most 32767 cells either way (16.16 positions).
void march_scalar(const march_job& job, ray_samples* out) {
    const uint32_t map_w = static_cast<uint32_t>(job.map_w) * 65536;
    const uint32_t map_h = static_cast<uint32_t>(job.map_h) * 65536;
    const uint8_t* const map = job.heights;
    const int32_t* const rows = job.row_offsets;
    const int32_t dx = job.dx;
    const int32_t dy = job.dy;
    const int32_t steps = job.steps;
    int32_t* const offsets = out->offset;
    uint8_t* const heights = out->height;
    int32_t x = job.pos_x * 65536;
    int32_t y = job.pos_y * 65536;
    for (int32_t k = 0; k < steps;) {
        // Off the map on one side or the other: one unsigned test each way.
        if (static_cast<uint32_t>(x) >= map_w)
            x += x < 0 ? static_cast<int32_t>(map_w) : -static_cast<int32_t>(map_w);
        if (static_cast<uint32_t>(y) >= map_h)
            y += y < 0 ? static_cast<int32_t>(map_h) : -static_cast<int32_t>(map_h);
        // A camera farther off the map than one map size takes one step at a time until it
        // is on it.
        int32_t run = 1;
        if (static_cast<uint32_t>(x) < map_w && static_cast<uint32_t>(y) < map_h) {
            const int32_t x_run = steps_inside(x, dx, map_w);
            const int32_t y_run = steps_inside(y, dy, map_h);
            run = x_run < y_run ? x_run : y_run;
            run = run < steps - k ? run : steps - k;
        }
        // Unsigned: their halves need no sign extension.
        int32_t* const run_offsets = offsets + k;
        uint8_t* const run_heights = heights + k;
#pragma GCC unroll 4
        for (int32_t j = 0; j < run; ++j) {
            const uint32_t offset = static_cast<uint32_t>(rows[static_cast<uint32_t>(y) >> 16]) +
                                    (static_cast<uint32_t>(x) >> 16);
            run_offsets[j] = static_cast<int32_t>(offset);
            run_heights[j] = map[offset];
            x += dx;
            y += dy;
        }
        k += run;
    }
    std::memset(heights + steps, heights[steps - 1], step_padding);
}

ray_plan plan_rays(const view* v) {
    const int32_t w = altitude_map.width;
    const int32_t h = altitude_map.height;
    ray_plan p{{v->pos_x, v->pos_y, 0, 0, w, h, v->steps, altitude_map.pixels, row_offset},
               march_by_kernel};
    const bool camera_inside = v->pos_x >= 0 && v->pos_x < w && v->pos_y >= 0 && v->pos_y < h;
    if (!camera_inside || w < v->steps || h < v->steps)
        p.way = march_step_by_step;
    else if (w > 32000 || h > 32000)
        p.way = march_closed_plain;
    return p;
}

void march_plainly(const ray_plan& plan, const march_job& job, ray_samples* out) {
    if (plan.way == march_closed_plain)
        march_wide_map(job, out);
    else
        march_scalar(job, out);
}

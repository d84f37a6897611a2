#pragma once
// The records the HD renderer's vector marches exchange with render/hd/hd_render.cpp, and the
// marches' declarations: plain records only, so that a level file (render/hd/x86/) may include
// this header. A march moves the 16 rays of a group side by side, one distance step of all of
// them at a time, and hands back the bands it found; hd_render.cpp paints them. Every lane
// takes exactly the steps and finds exactly the bands its ray would on its own.
#include <cstdint>

// One distance step of every ray in a frame.
struct hd_ray_step {
    int64_t offset;     // hd_rows_at
    int64_t per_height; // hd_rows_at
    int64_t reach;      // the highest row (least 16.16 row, before the bank) that terrain of
                        // height 255 reaches at this step or any farther one
    int32_t z;          // distance, quarter cells
    int32_t length;     // to the next step, quarter cells
    int32_t fog;        // hd_fog_weight
    int32_t unused;
};

// The 16 rays of a group, lane by lane (render/hd/hd_render.cpp's ray_state, side by side).
inline constexpr int32_t hd_lanes = 16;
struct hd_lane_state {
    int64_t px[hd_lanes], py[hd_lanes];         // this step's position (wrapped onto the map)
    int64_t prev_x[hd_lanes], prev_y[hd_lanes]; // the step before's position
    int64_t dx[hd_lanes], dy[hd_lanes];         // one quarter cell along the ray (|d| <= 2^30)
    int64_t bank[hd_lanes];                     // the bank's shift, 16.16 rows
    int64_t hidden[hd_lanes];  // a step at or above this 16.16 row (before the bank) is hidden
    int32_t covered[hd_lanes]; // rows covered..height - 1 are painted
    uint32_t live;             // bit c: lane c still marches
};

// A band found: lane `lane`'s rows top..bottom - 1 take the colour at (x, y), with the fog of
// step `fog_step`.
struct hd_band {
    int64_t x, y;
    int32_t lane, top, bottom, fog_step;
};

// What a march reads besides the steps.
struct hd_march_map {
    const uint8_t* heights; // width x height cells, at least 4
    int32_t width, height;  // the map's, width x height < 2^31
    int32_t rows;           // the frame's height
    int32_t smooth;         // bilinear heights (1) or the cell's own (0)
    int32_t first_step;     // the first step marched (its bands take its own fog)
};

// Marches the live lanes over steps begin..end - 1 (begin is the map's first step or the end of
// the previous call), writes the bands found in step order into
// `bands` (at most 16 per step) and returns their count.
int32_t hd_march_avx512(hd_lane_state* lanes, const hd_ray_step* steps, int32_t begin, int32_t end,
                        const hd_march_map* map, hd_band* bands);

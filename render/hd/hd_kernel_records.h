#pragma once
// The records the HD renderer's vector marches exchange with render/hd/hd_render.cpp, and the
// marches' declarations: plain records only, so that a level file (render/hd/x86/) may include
// this header. A march moves the 16 rays of a group side by side, one distance step of all of
// them at a time, and paints the bands it finds. Every lane takes exactly the steps, and paints
// exactly the bands, its ray would on its own.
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
    int64_t hidden[hd_lanes];       // a step at or above this 16.16 row (before the bank) is hidden
    int32_t covered[hd_lanes];      // rows covered..height - 1 are painted
    int32_t previous_top[hd_lanes]; // the step before's top row
    int64_t pending_row[hd_lanes];  // smooth: the top (16.16, lifted) of the band waiting there
    int32_t alpha[hd_lanes];        // smooth: how much of row `covered` its band covers, 0..256
    uint32_t live;                  // bit c: lane c still marches
    uint32_t pending;               // bit c: lane c's row `covered` waits for what shows behind
};

// What a march reads besides the steps, and where it paints.
struct hd_march_map {
    const uint8_t* heights; // width x height cells, at least 4
    const uint32_t* lit;    // each cell's lit colour, 0x00RRGGBB, the same size
    int32_t width, height;  // the map's, width x height < 2^31
    int32_t rows;           // the frame's height
    int32_t smooth;         // bilinear heights and colours (1) or the cell's own (0)
    int32_t fog;            // bands fade towards their column's fog colour (1) or not (0)
    int32_t first_step;     // the first step marched (its bands take its own colour and fog)
    uint32_t* columns;      // lane c's rows top to bottom at columns + c x stride
    uint32_t* depths;       // the same for their depths (each band its step's z), or nullptr
    int32_t stride;
    uint32_t fog_colour[hd_lanes];
};

// Marches the live lanes from the map's first step to the last (or until none is live) and
// paints each band into its lane's column: the rows from the band's top down to the rows
// already covered take the colour of the step before (the first step: its own), faded by that
// step's fog; with smoothing shaded from the step's own faded colour at its top towards it
// (render/hd/hd_geometry.h's hd_band_weight), and each band's top pixel, covered in part
// (hd_cover), mixed over the first farther step reaching into its row; a lane's last such pixel
// is left pending for the sky (`pending`, `alpha`).
void hd_march_avx512(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
                     const hd_march_map* map);

// Rows y_begin..y_end - 1 of 16 columns (column c's rows at columns + c x stride) into 16
// pixels of each of those frame rows (row y at frame + y x pitch).
void hd_transpose_avx512(const uint32_t* columns, int32_t stride, int32_t y_begin, int32_t y_end,
                         uint32_t* frame, int64_t pitch);

// The sky of a group's 16 columns where every column's sky starts at the same sky row: the
// picture's rows first_row..last_row (clamped into the picture) mixed along x once per column
// into `plane` (16 colours per sky row), then frame row y's sky (16.16 sky row base +
// sky_rows[y]) mixed from the plane's two rows about it: rows 0..least - 1 straight into the
// frame, rows least..most - 1 into the columns that do not cover them.
struct hd_sky_job {
    const uint8_t* sky; // the picture, at least 4 pixels, fewer than 2^31
    int32_t sky_width, sky_height;
    const uint32_t* rgb; // the palette, 0x00RRGGBB
    int32_t left[hd_lanes], right[hd_lanes];
    int32_t weight[hd_lanes]; // towards right, 0..255
    int64_t first_row, last_row;
    uint32_t* plane; // (last_row - first_row + 1) x 16 colours
    const int64_t* sky_rows;
    int64_t base;
    int32_t least, most;
    uint32_t* frame; // the group's first pixel of row 0
    int64_t pitch;
    uint32_t* columns; // column c's rows at columns + c x stride
    int32_t stride;
    int32_t covered[hd_lanes];
};
void hd_sky_avx512(const hd_sky_job* job);

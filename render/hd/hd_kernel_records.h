#pragma once
// The records the HD renderer's kernels exchange with the column drawing
// (render/hd/hd_columns.cpp): plain records only, so that a level file (render/hd/x86/) may
// include this header (render/hd/hd_kernel_slots.h has the slots' types). A march moves the 16 rays
// of a group side by side, one distance step of all of them at a time, and paints the bands it
// finds. Every lane takes exactly the steps, and paints exactly the bands, its ray would on its
// own.
#include <cstdint>

// The true-colour sky's pixels lie in strips of this many columns, each strip's rows one after
// the other (hd_true_sky, render/hd/hd_geometry.h): a strip's row is one 64-byte line.
inline constexpr int32_t hd_true_sky_strip = 16;

// One distance step of every ray in a frame.
struct hd_ray_step {
    int64_t offset;     // hd_rows_at
    int64_t per_height; // hd_rows_at
    int64_t reach;      // the highest row (least 16.16 row, before the bank) that terrain of
                        // height 255 reaches at this step or any farther one
    int32_t z;          // distance, quarter cells
    int32_t length;     // to the next step, quarter cells
    int32_t fog;        // hd_fog_weight
    int32_t level;      // hd_colour_level: the lit colours' level its colour is read from
};

// The 16 rays of a group, lane by lane.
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
    const uint8_t* heights; // width x height cells (a vector march: at least 4, fewer than 2^31)
    const uint32_t* lit[3]; // each cell's lit colour at each level (hd_colour_level), 0x00RRGGBB,
                            // the same size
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

// The sky of a group's `count` columns (1..16) where every column's sky starts at the same sky
// row: the picture's rows first_row..last_row (clamped into the picture) mixed along x once
// per column into a plane (16 colours per sky row), then frame row y's sky (16.16 sky row
// base + sky_rows[y]) mixed from the plane's two rows about it: rows 0..least - 1 straight into
// the frame, rows least..most - 1 into the columns that do not cover them. The true-colour
// sky's slot reads `true_colours` (0x00RRGGBB) instead of `sky` through `rgb`; the picture's
// size, columns and rows are then the true-colour picture's.
struct hd_sky_job {
    const uint8_t* sky; // the picture, at least 1 pixel
    int32_t sky_width, sky_height;
    int32_t count;
    const uint32_t* rgb; // the palette, 0x00RRGGBB
    int32_t left[hd_lanes], right[hd_lanes];
    int32_t weight[hd_lanes]; // towards right, 0..255
    int64_t first_row, last_row;
    uint32_t* plane;       // (last_row - first_row + 1) x 16 colours (0x00RRGGBB)
    uint16_t* split_plane; // the same with red, green and blue in planes of their own, one
                           // after the other (the plain kernel's 16-bit lanes)
    const int64_t* sky_rows;
    int64_t base;
    int32_t least, most;
    uint32_t* frame; // the group's first pixel of row 0
    int64_t pitch;
    uint32_t* columns; // column c's rows at columns + c x stride
    int32_t stride;
    int32_t covered[hd_lanes];
    const uint32_t* true_colours; // the true-colour sky's slot: its picture in strips of columns
                                  // (hd_true_sky, hd_geometry.h), at least 1 pixel
    // The true-colour sky's slot: the strips that hold every lane's pair of pixels, where those
    // are 1 to 3 neighbouring ones (else 0: the lanes lie farther apart), from first_strip on
    // (hd_true_sky_place, render/hd/hd_sky_rows.h).
    int32_t first_strip, strips;
};

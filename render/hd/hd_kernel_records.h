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

// The run of steps a vector march may pass over at once from step k (the frame's runs[k]): steps
// k..end - 1, whose samples of one ray lie within `span` quarter cells of step k's along the
// ray, so that every cell they read lies within 2 x 2 blocks of 2^level cells of the map's
// peaks (hd_map_peaks). A march that finds no step of the run showing in any lane passes over
// steps k..end - 2 and marches the last as any other (its rows and place are what the step after
// it reads). end <= k + 2: none.
// A step's row lies at most `margin` (16.16 rows) above the lesser of the rows its run's first
// and last steps give the same height (the rows of one height fall or rise with the distance;
// the steps' rounding aside).
struct hd_step_run {
    int32_t end;
    int32_t level;
    int32_t span;
    int64_t margin;
};

// The map's peaks: at level L (1 <= L < hd_peak_levels, where both sides are multiples of 2^L
// and at least 2^(L+1)), for each block (bx, by) of 2^L x 2^L cells the highest height of cells
// bx 2^L .. bx 2^L + 2^(L+1) by by 2^L .. by 2^L + 2^(L+1) (wrapping round the map): every
// sample whose cell and the cell to its right and below lie there is no higher. Three bytes
// more after each level, so that a 32-bit gather may read its last block.
inline constexpr int32_t hd_peak_levels = 10;
// With them, `pairs`: each cell's height with the height below it (cell | below << 8, the map's
// last row with its first), one more after the last cell, so that one 32-bit read at a cell
// gives the four heights a sample mixes (but for the map's last column, whose right neighbours
// are the first column's).
struct hd_map_peaks {
    const uint8_t* level[hd_peak_levels]; // nullptr: no such level
    int32_t blocks_x[hd_peak_levels];     // blocks per row (the map's width >> L)
    const uint16_t* pairs;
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
    // Optional (the plain march reads neither): the runs of steps (one per step) and the map's
    // peaks, with which a march may pass over a run in which no step can show in any lane (each
    // lane's highest cell there leaves every step's row at or below what hides it), or nullptr.
    const hd_step_run* runs;
    const hd_map_peaks* peaks;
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

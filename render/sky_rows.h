#pragma once
// The sky of the rows that are sky in every column of a block of cast columns, written
// straight into the frame buffer's rows.
#include <cstdint>

#include "render/kernels.h"
#include "render/view.h"

// Where a cast column's sky comes from: rows 0..top_row - 1 (none when top_row is 0) show sky
// rows first, first + 1, ... of sky column `sky_column`, rows outside the picture repeating
// its top or bottom row.
struct sky_slice {
    int32_t top_row;
    int32_t first;
    int32_t sky_column;
};

// For the frame columns of strips first_slot..first_slot + slots - 1 (at most
// strips_per_block; see write_strips_to_frame for which columns those are), writes frame rows
// 0..d - 1 from the sky, where d is the least top_row of the slices, and returns d. Does
// nothing and returns 0 when the block does not suit this path: the slices start at different
// sky rows, or their sky columns lie too far apart. `slices` holds one slice per strip, slot
// first_slot first.
int32_t write_sky_rows(view* v, const render_kernels& k, bool interlaced, const sky_slice* slices,
                       int32_t first_slot, int32_t slots);

#pragma once
// The sky of a block of cast columns straight from the sky picture into the frame buffer's
// rows, where the block's columns start their sky at the same sky row.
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

// For the frame columns of a block of `slots` strips (block_of_strips) with the sky slices
// `slices` (the block's first strip's first): fills `sky` (its rows: the least top_row) and
// the strips' sky_until and sky_end, and returns true; or returns false, touching neither,
// when the block does not suit the straight path: the slices start at different sky rows.
bool straight_sky(const view* v, const sky_slice* slices, int32_t slots, sky_block* sky,
                  strip_block* strips);

#pragma once
// Column-major scratch for one frame: the composer draws each cast column into a strip of
// contiguous bytes, then writes the strips, a block at a time, into the row-major frame buffer.
#include <cstdint>

#include "render/kernels.h"
#include "render/view.h"

// One strip per cast column: row r of a strip is strip[r], rows 0..max_win_h - 1, with the
// room around them that limits.h gives (strip_above, strip_stride).

// Strip `slot` of the frame's scratch. Without interlacing, column i uses slot i; with it,
// column 0 uses slot 0 and odd column 2j - 1 uses slot j (its right neighbour copies it).
uint8_t* column_strip(int32_t slot);

// The frame column of a slot's first byte.
int32_t strip_first_column(int32_t slot, bool interlaced);

// The block of strips first_slot..first_slot + slots - 1 (at most strips_per_block), to be
// written over the frame buffer's rows 0..win_h - 1 with no sky, each odd column duplicated
// into its right neighbour when `interlaced` (column 0 is not).
strip_block block_of_strips(const view* v, bool interlaced, int32_t first_slot, int32_t slots);

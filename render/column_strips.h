#pragma once
// Column-major scratch for one frame: the composer draws each cast column into a strip of
// contiguous bytes, then writes all strips into the row-major frame buffer in one pass.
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

// Writes rows from_row..win_h - 1 of the frame buffer's columns of strips first_slot..
// first_slot + slots - 1, duplicating each odd column into its right neighbour when
// `interlaced`. Works on whole blocks of strips_per_block strips: `slots` is a multiple of it
// except at the window's right edge (or 1 for slot 0 when interlaced).
void write_strips_to_frame(view* v, const render_kernels& k, bool interlaced, int32_t first_slot,
                           int32_t slots, int32_t from_row);

#pragma once
// Column-major scratch for one frame: the composer draws each cast column into a strip of
// contiguous bytes, then writes all strips into the row-major frame buffer in one pass.
#include <cstdint>

#include "render/view.h"

// One strip per cast column: row r of a strip is strip[r], rows 0..199. Each strip also has
// room for 16 bytes above row 0 and below row 199 (painting may write past a run's upper end
// into rows that something else writes later; the transposition reads whole blocks of 16).
inline constexpr int32_t strip_stride = 320; // not a multiple of 256: strips spread over cache sets
inline constexpr int32_t strip_above = 32;
inline constexpr int32_t strip_count = 336; // 320 columns, rounded up to whole blocks

// Strip `slot` of the frame's scratch. Without interlacing, column i uses slot i; with it,
// column 0 uses slot 0 and odd column 2j - 1 uses slot j (its right neighbour copies it).
uint8_t* column_strip(int32_t slot);

// The frame column of a slot's first byte.
int32_t strip_first_column(int32_t slot, bool interlaced);

// Writes rows from_row..win_h - 1 of the frame buffer's columns of strips first_slot..
// first_slot + slots - 1, duplicating each odd column into its right neighbour when
// `interlaced`. Reads 16 strips at a time: `slots` is a multiple of 16 except at the window's
// right edge (or 1 for slot 0 when interlaced).
void write_strips_to_frame(view* v, bool interlaced, int32_t first_slot, int32_t slots,
                           int32_t from_row);

#pragma once
// The column caster as the frame composer drives it: into a strip of contiguous bytes.
#include <cstdint>

#include "render/kernels.h"
#include "render/view.h"

struct column_job {
    int32_t column;                // window column to draw
    int32_t angle;                 // ray direction, 0..2047
    int32_t bank_offset;           // rows added to every projected row
    bool sky_follows;              // sky will cover rows 0..top_row - 1 if 0 < top_row < win_h
    const step_tables* tables;     // prepare_step_tables(v), done once per frame
    const render_kernels* kernels; // the frame's kernels
};

// Puts into strip[0..win_h - 1] the pixels that column `job.column` of the frame buffer would
// hold after cast_column: terrain where it paints, the frame buffer's current pixel of the
// column where it does not. When sky follows, rows 0..top_row - 1 are left for the sky.
// Returns top_row, as cast_column does.
int32_t cast_column_to_strip(view* v, const column_job& job, uint8_t* strip);

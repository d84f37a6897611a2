#pragma once
// The plain renderer, kept as clear as it can be: the column caster and the frame composer
// written step by step. The fast renderer in render/ must produce exactly the same frame
// buffer; the differential test and flyover-bench compare the two.
#include <cstdint>

#include "render/view.h"

// Draws the terrain of one window column; returns the row above which sky goes.
int32_t reference_cast_column(view* v, int32_t column, int32_t angle, int32_t bank_offset);

// Produces one complete frame in the view's frame buffer, casting with reference_cast_column.
void reference_render_frame(view* v);

#pragma once
// With smoothing, the outer silhouette covered between neighbouring columns (hd_edge_cover,
// render/hd/hd_geometry.h): each column's top as its group's march leaves it, then each
// column's pixels about the line through its top and its neighbours' mixed over its sky. A
// column's pass reads the columns' tops and its own pixels only and writes its own pixels, so
// the stripes' inner columns are covered by the thread that drew them, and each stripe's first
// and last column (whose neighbour another thread draws) once every stripe is drawn: the same
// bytes at any thread count.
#include <cstdint>

#include "render/hd/hd_frame_plan.h"

// Columns x_begin..x_end - 1 of the drawn frame covered so (their neighbours' tops recorded).
void hd_cover_edges(const hd_frame_plan& plan, int32_t x_begin, int32_t x_end);

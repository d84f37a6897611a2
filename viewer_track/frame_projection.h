#pragma once
// Where a place of the landscape lands on an HD frame, as the renderer draws it
// (render/hd/hd_geometry.h): a flat (rectilinear) picture whose columns step by the tangent of
// their turn off the heading, heights over the distance straight ahead, the bank's straight
// tilt about the frame's middle. The renderer's own numbers inverted in double precision, for
// what is drawn over the frame: a place lands on the pixel where the terrain there was drawn,
// and its distance is the one the frame's depth plane holds (straight ahead).
#include <cstdint>

#include "render/hd/hd_camera.h"
#include "tour/tour_camera.h"

// A camera made ready to place many points on one frame.
struct frame_projection {
    double x, y;          // the camera on the map, cells: a whole x is where a cell's height stands
    double cos, sin;      // its heading
    double columns_per_t; // frame columns per unit of the tangent
    double middle;        // the column of tangent 0
    double rows_per_classic, horizon, altitude, rows_per_unit; // hd_rows_at's numbers
    double bank;  // frame rows of tilt per frame column from the middle
    double reach; // the rays' end, cells straight ahead
    int32_t width, height;
};

// The projection of camera `c` (drawn with smoothing or without) onto a frame of width x height.
// The camera's place is taken on a map of map_width x map_height cells (0 .. side), as the
// renderer takes it.
frame_projection frame_projection_of(const hd_camera& c, int32_t width, int32_t height,
                                     int32_t map_width, int32_t map_height);

// Where the place (x, y in cells, a whole x where the cell's height stands, as tour_ground
// reads it; h in height units) lands: column and row (pixels, fractional, centres at .5) and its
// distance straight ahead (cells). False when it lies nearer than the rays' first sample (one
// cell ahead), behind the camera, or beyond the rays' end.
bool frame_place_of(const frame_projection& p, double x, double y, double h, frame_place* out);

// Frame pixels across one cell at `distance` cells straight ahead, in the frame's middle.
double frame_pixels_per_cell(const frame_projection& p, double distance);

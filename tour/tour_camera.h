#pragma once
// The tour's camera and where it puts a place of the landscape on the HD frame.
//
// The camera is a plain record in the map's own units: x and y in cells (sub-cell), altitude in
// height units, heading in radians (0 looks along +x, pi/2 along +y, as the renderer's rays),
// horizon in the classic window's rows. It becomes the renderer's view record for each frame
// (tour_view_of_camera); the projection below is the renderer's own (render/hd/hd_geometry.h:
// columns by angle, rows by distance along the ray), so a place drawn over the frame lands
// where the terrain there was drawn.
#include <cstdint>

#include "render/view.h"

struct tour_camera {
    double x, y;     // cells
    double altitude; // height units
    double heading;  // radians
    double horizon;  // classic rows
};

// The view record (a copy of `base`, with its tables) for the camera: position, heading,
// altitude and horizon rounded to the record's whole units.
void tour_view_of_camera(const tour_camera& c, const view& base, view* out);

// Where a place (x, y in cells, h in height units) lands on a width x height frame of `v`:
// column and row (pixels, fractional) and its distance along the ray (cells). False when it lies
// behind the camera or nearer than one cell.
struct frame_place {
    double column, row, distance;
};
bool tour_project(const view& v, int32_t width, int32_t height, double x, double y, double h,
                  frame_place* out);

// HD frame columns per radian of `v` at a frame height of `height` pixels (square pixels).
double tour_columns_per_radian(const view& v, int32_t height);

// Height units that look as long as one cell: the renderer's rows per unit against its columns
// per cell, both at the same distance (a camera height in metres becomes units by this).
double tour_units_per_cell(const view& v);

// The terrain's height (units) at a place, bilinear between the four cells around it, the map
// wrapping as the renderer's does.
double tour_ground(double x, double y);

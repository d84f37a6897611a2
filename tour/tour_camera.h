#pragma once
// The tour's camera and where it puts a place of the landscape on the HD frame.
//
// The camera is a plain record in the map's own units: x and y in cells (sub-cell; a whole x is
// the place of a cell's own height, as tour_ground reads it), altitude in height units, heading
// in radians (0 looks along +x, pi/2 along +y, as the renderer's rays), horizon in the classic
// window's rows. It becomes the HD renderer's camera (render/hd/hd_camera.h) in 32.32 fixed
// point, so it moves and turns smoothly; the projection below is the renderer's own
// (render/hd/hd_geometry.h: a flat projection, columns at equal steps of the tangent, rows by
// the distance straight ahead), so a place drawn over the frame lands where the terrain there
// was drawn.
#include <cstdint>

#include "render/hd/hd_camera.h"
#include "render/view.h"

struct tour_camera {
    double x, y;     // cells
    double altitude; // height units
    double heading;  // radians
    double horizon;  // classic rows
};

// The HD camera of a tour camera, with the field of view, window and flattening of `base` (a
// view record as view_init makes it) and the longest rays. `smooth`: the renderer samples
// between cells, whose heights then stand half a cell on from the cells' corners.
hd_camera tour_hd_camera(const tour_camera& c, const view& base, bool smooth);

// Where a place (x, y in cells, h in height units) lands on a width x height frame of camera
// `c` (of `base`'s settings): column and row (pixels, fractional, centres at .5) and its
// distance straight ahead (cells), which is what the depth plane holds. False when it lies
// behind the camera or nearer than a cell ahead.
struct frame_place {
    double column, row, distance;
};
bool tour_project(const tour_camera& c, const view& base, int32_t width, int32_t height, double x,
                  double y, double h, frame_place* out);

// The same projection made once for many places: tour_place(tour_projector_of(c, base, width,
// height), x, y, h, out) is tour_project(c, base, width, height, x, y, h, out).
struct tour_projector {
    double x, y;                      // the camera's place
    double cos_h, sin_h;              // its heading
    double columns, centre;           // column = across / ahead x columns + centre
    double horizon, ground, per_unit; // row = horizon + (ground - h x per_unit) / ahead
};
tour_projector tour_projector_of(const tour_camera& c, const view& base, int32_t width,
                                 int32_t height);
inline bool tour_place(const tour_projector& p, double x, double y, double h, frame_place* out) {
    const double dx = x - p.x, dy = y - p.y;
    const double ahead = dx * p.cos_h + dy * p.sin_h;
    if (ahead < 1.0) return false; // behind the camera, or nearer than a cell
    const double across = dy * p.cos_h - dx * p.sin_h;
    const double inverse = 1.0 / ahead;
    *out = frame_place{across * inverse * p.columns + p.centre,
                       p.horizon + (p.ground - h * p.per_unit) * inverse, ahead};
    return true;
}

// HD frame columns per radian of `base` at a frame height of `height` pixels (square pixels).
double tour_columns_per_radian(const view& base, int32_t height);

// Height units that look as long as one cell: the renderer's rows per unit against its columns
// per cell, both at the same distance (a camera height in metres becomes units by this).
double tour_units_per_cell(const view& base);

// The terrain's height (units) at a place, bilinear between the four cells around it, the map
// wrapping as the renderer's does.
double tour_ground(double x, double y);

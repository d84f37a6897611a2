#pragma once
// The route drawn over an HD frame: a ribbon on the ground along the whole route (the part
// already travelled in a stronger colour), hidden where the terrain in front of it covers it;
// a marker at the current point; and the elevation profile in a strip along the bottom, the
// travelled part filled and the current point marked.
//
// Hidden or not is decided as the renderer decides what covers what: a place of the route is
// hidden when the ground on the ray towards it, at a nearer distance, lands higher on the
// frame. Everything is plain double arithmetic in one order, the same on every run.
#include <cstdint>
#include <vector>

#include "render/hd/hd_render.h"
#include "render/view.h"
#include "tour/tour_route.h"

struct route_overlay {
    std::vector<double> x, y, metres; // the route every half cell
    std::vector<double> elevation;    // the profile's values at those samples
    double lowest, highest;           // of the profile
    bool elevation_in_metres;         // the track's own elevations (else the ground, in units)
};

// The samples of `route` on the map loaded now.
void overlay_prepare(const tour_route& route, route_overlay* out);

// Whether a place (x, y, h in height units) is in view of `v` on a width x height frame,
// nothing of the ground in front of it covering it.
bool overlay_place_visible(const view& v, int32_t width, int32_t height, double x, double y,
                           double h);

// Draws the ribbon, the marker at `metres` along the route and the profile strip into `f`.
void overlay_draw(const route_overlay& o, const tour_route& route, const view& v, double metres,
                  hd_frame* f);

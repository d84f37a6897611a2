#pragma once
// The route in the landscape: a track's points placed in the map's cells through the landscape's
// georeference ("HEIGHTS.PGW", a world file of the full-precision heights, and "HEIGHTS.PRJ",
// their coordinate system as WKT), with the distance along it in metres and its own elevations
// and times where the track has them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/track/track_record.h"

struct route_point {
    double x, y;      // cells of the altitude map (sub-cell)
    double elevation; // metres, the track's own; NaN when it has none
    double time;      // seconds since the track's first point; NaN when it has none
    double metres;    // along the route from its first point (on the ellipsoid)
    double air;       // a flight's recorded height in the map's height units; NaN otherwise
};

struct tour_route {
    std::vector<route_point> points;
    bool has_elevation, has_time;
    double length_metres;   // the whole route
    double metres_per_cell; // the landscape's cells along the route, on average
    bool flight;            // flown well above the ground: drawn at its recorded height
};

// The landscape's heights in metres, as GDAL reads them beside its full-precision heights
// ("HEIGHTS.PNG.aux.xml": a value v of HEIGHTS.PNG is offset + scale x v metres, and one height
// unit of the maps is 256 values): metres of one unit and the metres of height 0, or 0 and 0
// when the landscape does not say.
void read_vertical_scale(const char* dir, double* metres_per_unit, double* metres_at_zero);

// Whether the route is a flight: it has elevations, the landscape says what its units are in
// metres, and most of its points lie well above the ground under them (more than 50 m for
// three in four). Then each point's `air` is its elevation in the map's height units; the map
// must be loaded.
void mark_flight(tour_route* r, double metres_per_unit, double metres_at_zero);

// The world file's affine map from the heights' pixel centres to the system's x and y:
// x = a col + b row + c, y = d col + e row + f.
struct world_file {
    double a, d, b, e, c, f;
};

// Reads "HEIGHTS.PGW" and "HEIGHTS.PRJ" in `dir` (and the size of "HEIGHTS.PNG", to scale its
// pixels to the altitude map's cells when the two differ). Returns 0, or 1 with one line in
// `message` saying what is missing and how to make a landscape that has it.
int read_georeference(const char* dir, int32_t map_width, int32_t map_height, world_file* world,
                      double* cells_per_pixel_x, double* cells_per_pixel_y, char** wkt,
                      char* message, size_t message_size);

// Places the track on a map of map_width x map_height cells, which wraps: the route in one
// period of it, its westernmost cell column and northernmost row within 0 .. side - 1 (it may
// reach beyond, into the next period, as the viewer's maps repeat). Returns 0, or 1 with one line
// in `message` (the landscape's georeference missing, a point outside the landscape: the first that
// makes the route wider or taller than the map, named, with how far outside it lies).
int place_route(const track& t, const char* dir, int32_t map_width, int32_t map_height,
                tour_route* out, char* message, size_t message_size);

// The route's point at `metres` along it (clamped to its ends), its place and elevation
// interpolated between the points around it; `segment` is a hint of where to look (the index
// of the point before), updated.
route_point route_at(const tour_route& r, double metres, size_t* segment);

// The metres along the route at track time `seconds` after its first point (a route with times).
double route_metres_at_time(const tour_route& r, double seconds, size_t* segment);

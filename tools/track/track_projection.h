#pragma once
// A track's places in a map's coordinate system: longitude and latitude (WGS84) taken to the
// system a landscape's HEIGHTS.PRJ names (its WKT), with GDAL's coordinate transformation and
// no network (PROJ fetches no grids).
#include <cstddef>
#include <vector>

#include "track_record.h"

// The x and y of each point in the system of `wkt`, in `xy` (2 per point, in that system's
// easting/northing or longitude/latitude order). Returns 0, or 1 with the reason in `message`
// (the WKT names no system GDAL knows, a point cannot be taken there).
int track_project(const track& t, const char* wkt, std::vector<double>* xy, char* message,
                  size_t message_size);

#pragma once
// A GPS track read from a file: its points in order (latitude and longitude in degrees of
// WGS84, and where the file gives them for every point, the elevation in metres and the time in
// seconds since 1970-01-01 UTC), or a small failure code with a one-line reason.
//
// GPX (its tracks, or else its routes), KML (LineString, MultiGeometry, gx:Track with its
// times), GeoJSON (LineString, MultiLineString) and CSV (columns lat, lon[, ele][, time], by
// their names or in that order) are read by GDAL's own drivers; IGC flight logs (B records, the
// HFDTE date) by a reader of ours. The lines and segments of a file are joined in its order
// into one route.
//
// Only the file named is read, whole, into memory (at most track_max_bytes), and GDAL reads
// that copy: it sees no file beside it, no virtual file system, nothing of the network, and
// only the one driver of the file's format. A KML network link is never followed; an XML file
// with a document type (entities, external or internal) is refused before it is parsed. FIFOs
// and devices are refused before they are opened for reading.
//
// A track is refused when it has no point or only one place, a coordinate or an elevation that
// is not a number or out of range, times that go backwards, or more than track_max_points
// points. Consecutive duplicates (the same place, elevation and time) are kept once.
#include <cstddef>

#include "track_record.h"

// Reads the track in `path`. Returns track_ok, or a failure code with the reason in `message`
// (one line, without the file's name, e.g. "holds only one point: a route needs two").
int track_read(const char* path, track* out, char* message, size_t message_size);

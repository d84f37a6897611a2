#pragma once
// The records of a track as the reader gives them (track_reader.h): its formats, failure codes,
// points and limits.
#include <cstddef>
#include <cstdint>
#include <vector>

enum track_format : uint8_t {
    track_gpx,
    track_kml,
    track_geojson,
    track_csv,
    track_igc,
};

// The failure codes of track_read.
enum track_failure : int {
    track_ok = 0,
    track_unreadable = 1, // no such file, not a regular file, empty, too large, cannot be read
    track_unknown = 2,    // not one of the formats above, or damaged past reading
    track_refused = 3,    // a document type, entities: refused before it is parsed
    track_no_route = 4,   // no point, one point, or every point at one place
    track_bad_point = 5,  // a coordinate, elevation or time that is not a number or out of range
    track_backwards = 6,  // a point's time before the one before it
    track_too_many = 7,   // more than track_max_points points
};

struct track_point {
    double latitude, longitude; // degrees, WGS84
    double elevation;           // metres above sea level; NaN when the track has none
    double time;                // seconds since 1970-01-01 UTC; NaN when the track has none
};

struct track {
    std::vector<track_point> points;
    bool has_elevation; // every point has its elevation
    bool has_time;      // every point has its time (non-decreasing)
    track_format format;
    char name[64]; // the file's own name of the track, or ""
};

inline constexpr size_t track_max_points = 1000000;
inline constexpr long long track_max_bytes = 256LL << 20;

// The format's name for messages: "GPX", "KML", "GeoJSON", "CSV", "IGC".
const char* track_format_name(track_format format);

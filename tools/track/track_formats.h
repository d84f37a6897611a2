#pragma once
// What the track reader's format readers share: the points as a file gives them (each value
// marked where the file has it, not yet checked), the time of a calendar date, and the readers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "track_record.h"

struct raw_point {
    double latitude, longitude, elevation, time;
    bool has_elevation, has_time;
};

struct raw_track {
    std::vector<raw_point> points;
    char name[64];
    bool network_link; // a KML network link was seen (and not followed)
};

// Adds a point; false (and nothing added) once the track holds track_max_points.
bool add_raw_point(raw_track* t, const raw_point& p);

// Seconds since 1970-01-01 00:00 UTC of a proleptic Gregorian date and time of day given at
// `offset_minutes` east of UTC.
double seconds_of_date(int year, int month, int day, int hour, int minute, double second,
                       int offset_minutes);

// An ISO 8601 time ("2024-05-01T10:00:05Z", with fractions, an offset or a space instead of the
// T; no zone means UTC) or a plain number of seconds. False when `text` is neither.
bool parse_track_time(const char* text, double* seconds);

// GPX, KML, GeoJSON or CSV from `bytes` (`size` of them, with a NUL after them) through GDAL's
// driver of that format. Returns track_ok or a failure code with its reason.
int read_with_gdal(track_format format, const char* bytes, size_t size, raw_track* out,
                   char* message, size_t message_size);

// An IGC flight log's fixes. Returns track_ok or a failure code with its reason.
int read_igc(const char* bytes, size_t size, raw_track* out, char* message, size_t message_size);

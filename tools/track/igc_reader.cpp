// IGC flight logs, read here (GDAL has no driver for them): the flight's date from its HFDTE
// record, and each B record's fix: time of day (UTC), latitude and longitude in degrees and
// thousandths of minutes, the fix's validity, pressure altitude and GNSS altitude in metres.
// The GNSS altitude is the elevation when the log has one (a logger without GNSS altitude
// writes zeros there); otherwise the pressure altitude. A time of day earlier than the one before
// by more than twelve hours is the next day's (a flight over midnight UTC).
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "track_formats.h"

namespace {

bool whole(const char* p, int n, int* out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(p[i]))) return false;
        v = v * 10 + (p[i] - '0');
    }
    *out = v;
    return true;
}

// A signed altitude of five characters ("01234", "-0012").
bool altitude(const char* p, int* out) {
    if (p[0] == '-') {
        int v;
        if (!whole(p + 1, 4, &v)) return false;
        *out = -v;
        return true;
    }
    return whole(p, 5, out);
}

struct igc_date {
    bool known;
    int year, month, day;
};

// "HFDTE010524" or "HFDTEDATE:010524,01".
void read_date(const char* line, size_t n, igc_date* date) {
    const char* p = line + 5;
    size_t left = n - 5;
    if (left >= 5 && std::strncmp(p, "DATE:", 5) == 0) {
        p += 5;
        left -= 5;
    }
    int dd, mm, yy;
    if (left < 6 || !whole(p, 2, &dd) || !whole(p + 2, 2, &mm) || !whole(p + 4, 2, &yy)) return;
    if (mm < 1 || mm > 12 || dd < 1 || dd > 31) return;
    // Two-digit years: the IGC format dates from 1990s loggers.
    *date = igc_date{true, yy < 80 ? 2000 + yy : 1900 + yy, mm, dd};
}

} // namespace

int read_igc(const char* bytes, size_t size, raw_track* out, char* message, size_t message_size) {
    igc_date date{false, 1970, 1, 1};
    struct fix {
        int seconds_of_day;
        double latitude, longitude;
        int pressure, gnss;
    };
    std::vector<fix> fixes;
    bool any_gnss = false;
    size_t line_number = 0;
    for (size_t at = 0; at < size;) {
        size_t end = at;
        while (end < size && bytes[end] != '\n') ++end;
        size_t n = end - at;
        if (n > 0 && bytes[at + n - 1] == '\r') --n;
        const char* line = bytes + at;
        at = end + 1;
        ++line_number;
        if (n >= 5 && std::strncmp(line, "HFDTE", 5) == 0) {
            read_date(line, n, &date);
            continue;
        }
        if (n == 0 || line[0] != 'B') continue;
        // B HHMMSS DDMMmmm N DDDMMmmm E V PPPPP GGGGG
        int hh, mi, ss, lat_d, lat_m, lon_d, lon_m, pressure, gnss;
        const bool ok = n >= 35 && whole(line + 1, 2, &hh) && whole(line + 3, 2, &mi) &&
                        whole(line + 5, 2, &ss) && whole(line + 7, 2, &lat_d) &&
                        whole(line + 9, 5, &lat_m) && (line[14] == 'N' || line[14] == 'S') &&
                        whole(line + 15, 3, &lon_d) && whole(line + 18, 5, &lon_m) &&
                        (line[23] == 'E' || line[23] == 'W') &&
                        (line[24] == 'A' || line[24] == 'V') && altitude(line + 25, &pressure) &&
                        altitude(line + 30, &gnss);
        if (!ok || hh > 23 || mi > 59 || ss > 59 || lat_m >= 60000 || lon_m >= 60000) {
            std::snprintf(message, message_size,
                          "line %zu is not a B record of an IGC file (B, HHMMSS, DDMMmmmN, "
                          "DDDMMmmmE, A or V, two altitudes)",
                          line_number);
            return track_unknown;
        }
        double lat = lat_d + lat_m / 60000.0, lon = lon_d + lon_m / 60000.0;
        if (line[14] == 'S') lat = -lat;
        if (line[23] == 'W') lon = -lon;
        if (fixes.size() >= track_max_points) {
            std::snprintf(message, message_size, "holds more than %zu points, the most a track may",
                          track_max_points);
            return track_too_many;
        }
        fixes.push_back(fix{hh * 3600 + mi * 60 + ss, lat, lon, pressure, gnss});
        any_gnss = any_gnss || gnss != 0;
    }
    const double midnight = seconds_of_date(date.year, date.month, date.day, 0, 0, 0, 0);
    long long day = 0;
    for (size_t i = 0; i < fixes.size(); ++i) {
        if (i > 0 && fixes[i].seconds_of_day + 43200 < fixes[i - 1].seconds_of_day) ++day;
        const double t = midnight + static_cast<double>(day * 86400 + fixes[i].seconds_of_day);
        add_raw_point(out,
                      raw_point{fixes[i].latitude, fixes[i].longitude,
                                static_cast<double>(any_gnss ? fixes[i].gnss : fixes[i].pressure),
                                t, true, true});
    }
    return track_ok;
}

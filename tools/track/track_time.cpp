// Times of a track: calendar dates to seconds since 1970, and the ISO 8601 times of KML, CSV
// and GPX files (and plain numbers of seconds) read by hand, the same in every locale.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "track_formats.h"

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (eras of 400 years).
long long days_from_civil(long long y, int m, int d) {
    // January and February count as months 10 and 11 of the year before, so the leap day ends the
    // year and needs no case of its own.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // The day of a year that starts on 1 March: 29 February 2024 gives 337 + 28 = 365, and 1 March
    // gives 0.
    const long long doy = (153LL * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the count for 1970-01-01 (era 4, day 135080), which makes that date 0.
    return era * 146097 + doe - 719468;
}

// Exactly `n` digits at *p, as a number; advances *p.
bool digits(const char** p, int n, int* out) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>((*p)[i]);
        // A NUL is no digit, so short text stops here and is not read past its end; *p has not
        // moved on failure.
        if (!std::isdigit(c)) return false;
        v = v * 10 + (c - '0');
    }
    *p += n;
    *out = v;
    return true;
}

bool plain_number(const char* text, double* out) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    if (!*text) return false;
    char* end = nullptr;
    // strtod also takes "inf" and "nan"; check_points refuses such times later.
    const double v = std::strtod(text, &end);
    if (end == text) return false;
    while (std::isspace(static_cast<unsigned char>(*end))) ++end;
    if (*end) return false;
    *out = v;
    return true;
}

} // namespace

double seconds_of_date(int year, int month, int day, int hour, int minute, double second,
                       int offset_minutes) {
    const long long days = days_from_civil(year, month, day);
    // East of UTC is ahead of it, so the offset is subtracted: 2024-05-01 12:00:05 at +120 minutes
    // is day 19844 and 36005 seconds, or 1714557605.
    return static_cast<double>(days * 86400LL + hour * 3600LL + minute * 60LL -
                               offset_minutes * 60LL) +
           second;
}

bool parse_track_time(const char* text, double* seconds) {
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    const char* p = text;
    int year, month, day, hour, minute, second;
    // Four digits and a '-' commit the text to being a date. "1714557605" has a digit in fifth
    // place and is read again from its start as a number.
    if (!digits(&p, 4, &year) || *p != '-') return plain_number(text, seconds);
    ++p;
    if (!digits(&p, 2, &month) || *p++ != '-' || !digits(&p, 2, &day)) return false;
    if (*p != 'T' && *p != 't' && *p != ' ') return false;
    ++p;
    if (!digits(&p, 2, &hour) || *p++ != ':' || !digits(&p, 2, &minute) || *p++ != ':' ||
        !digits(&p, 2, &second))
        return false;
    // Second 60 is let through for leap seconds: 23:59:60 comes out as the next midnight.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 60)
        return false;
    double fraction = 0;
    if (*p == '.' || *p == ',') {
        ++p;
        double scale = 0.1;
        if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
            fraction += (*p - '0') * scale;
            scale *= 0.1;
            ++p;
        }
    }
    int offset = 0;
    if (*p == 'Z' || *p == 'z') {
        ++p;
    } else if (*p == '+' || *p == '-') {
        const int sign = *p == '-' ? -1 : 1;
        ++p;
        int oh = 0, om = 0;
        if (!digits(&p, 2, &oh)) return false;
        if (*p == ':') ++p;
        // The minutes may be left out, so "+02:00", "+0200" and "+02" all give 120.
        if (std::isdigit(static_cast<unsigned char>(*p)) && !digits(&p, 2, &om)) return false;
        if (oh > 23 || om > 59) return false;
        offset = sign * (oh * 60 + om);
    }
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p) return false;
    *seconds = seconds_of_date(year, month, day, hour, minute, second + fraction, offset);
    return true;
}

bool add_raw_point(raw_track* t, const raw_point& p) {
    // A full track is left unchanged, and the caller learns of it only from the result.
    if (t->points.size() >= track_max_points) return false;
    t->points.push_back(p);
    return true;
}

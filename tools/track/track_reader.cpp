// The track reader: the file taken whole into memory with the same care as the importer's
// rasters (no FIFO or device opened, a size limit), its format told from its contents (then its
// name), an XML document type refused, the format's reader, and the checks every track passes.
#include "track_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "track_formats.h"

namespace {

// Compares without regard to case, so "FLIGHT.IGC" ends with ".igc". The length test comes first
// because a path shorter than `ext` would put the pointer before its start.
bool ends_with(const char* path, const char* ext) {
    const size_t n = std::strlen(path), e = std::strlen(ext);
    return n >= e && strcasecmp(path + n - e, ext) == 0;
}

// The whole file with a NUL after it, or a failure with its reason.
int read_whole_file(const char* path, std::vector<char>* out, char* message, size_t size) {
    if (std::strncmp(path, "/vsi", 4) == 0) {
        std::snprintf(message, size, "names one of GDAL's virtual file systems, not a file");
        return track_unreadable;
    }
    // The kind of file is settled by stat, before any open, because opening a FIFO or a device can
    // block or have effects of its own.
    struct stat st;
    if (stat(path, &st) != 0) {
        std::snprintf(message, size, "%s", errno == ENOENT ? "no such file" : std::strerror(errno));
        return track_unreadable;
    }
    if (S_ISDIR(st.st_mode)) {
        std::snprintf(message, size, "is a directory, not a track");
        return track_unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        std::snprintf(message, size, "is not a regular file (%s)",
                      S_ISFIFO(st.st_mode)                         ? "a FIFO"
                      : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                   : "a socket");
        return track_unreadable;
    }
    if (st.st_size == 0) {
        std::snprintf(message, size, "is empty");
        return track_unreadable;
    }
    if (st.st_size > track_max_bytes) {
        std::snprintf(message, size, "is %lld MiB, more than the %lld MiB a track may be",
                      static_cast<long long>(st.st_size) >> 20, track_max_bytes >> 20);
        return track_too_many;
    }
    // O_NONBLOCK keeps the open from hanging should a FIFO have taken the path's place since stat,
    // and O_NOCTTY keeps a terminal from becoming the process's controlling one.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(message, size, "cannot be read (%s)", std::strerror(errno));
        return track_unreadable;
    }
    struct stat opened;
    // The same device and inode show that the descriptor is the file checked above, not another
    // one put at that path between the two calls.
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != st.st_dev ||
        opened.st_ino != st.st_ino) {
        close(fd);
        std::snprintf(message, size, "changed while it was opened");
        return track_unreadable;
    }
    // The size as opened (it may have grown since stat), still within the limit.
    const long long bytes = opened.st_size < track_max_bytes ? opened.st_size : track_max_bytes;
    // One byte more than the file, so that the text has a NUL after it even when the buffer is
    // filled to its end.
    out->assign(static_cast<size_t>(bytes) + 1, '\0');
    size_t got = 0;
    while (got < static_cast<size_t>(bytes)) {
        const ssize_t n = read(fd, out->data() + got, static_cast<size_t>(bytes) - got);
        // A signal that interrupts the read is no failure: the same read is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may set errno itself and so change the reason reported.
            const int e = errno;
            close(fd);
            std::snprintf(message, size, "cannot be read (%s)", std::strerror(e));
            return track_unreadable;
        }
        // The file ended before its size said, having shrunk meanwhile; what was read is kept and
        // the buffer cut to it below.
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    out->resize(got + 1);
    (*out)[got] = '\0';
    // Reached when the file was emptied after the first size check.
    if (got == 0) {
        std::snprintf(message, size, "is empty");
        return track_unreadable;
    }
    return track_ok;
}

// Searches by length, so a NUL inside the text does not end the search as it would with strstr.
// Case matters.
bool contains(const char* text, size_t n, const char* what) {
    return memmem(text, n, what, std::strlen(what)) != nullptr;
}

// The format from the first characters (a byte-order mark and white space skipped), or from the
// name for text that shows none: -1 when it is none of them, -2 when it is only white space.
int format_of(const char* path, const char* text, size_t n, char* message, size_t size) {
    // The order of the tests decides: binary data first, then XML, then JSON, then IGC, then names
    // that promise something the text is not. What is left is taken for CSV, whatever its name.
    size_t at = 0;
    if (n >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        at = 3;
    while (at < n && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
    if (at == n) {
        std::snprintf(message, size, "holds only white space, no track points");
        return -2;
    }
    // Only the first 4096 characters are looked at for a NUL and for the XML root, so the cost
    // does not grow with the file. Text in UTF-16 also counts as binary here, its plain letters
    // having a zero byte each.
    const size_t head = n - at < 4096 ? n - at : 4096;
    if (std::memchr(text + at, '\0', head)) {
        std::snprintf(message, size,
                      "is not a track: a binary file (flyover reads GPX, KML, GeoJSON, CSV and "
                      "IGC tracks)");
        return -1;
    }
    if (at < n && text[at] == '<') {
        // The contents win over the name: KML saved as "a.gpx" is read as KML. The name decides
        // only when neither tag is in the head, for instance after a very long leading comment.
        if (contains(text + at, head, "<gpx")) return track_gpx;
        if (contains(text + at, head, "<kml")) return track_kml;
        if (ends_with(path, ".gpx")) return track_gpx;
        if (ends_with(path, ".kml")) return track_kml;
        std::snprintf(message, size, "is an XML file, but neither GPX nor KML");
        return -1;
    }
    if (at < n && (text[at] == '{' || text[at] == '[')) return track_geojson;
    // A leading 'A' alone could be a CSV heading, so without the .igc name some later line must
    // also start with 'B'. That search covers the whole text, as the first fix may come after a
    // long header.
    if (ends_with(path, ".igc") || (at < n && text[at] == 'A' && contains(text, n, "\nB")))
        return track_igc;
    // Without this, a .gpx or .json file holding plain text would fall through to CSV and fail
    // with a misleading reason.
    if (ends_with(path, ".gpx") || ends_with(path, ".kml") || ends_with(path, ".json") ||
        ends_with(path, ".geojson")) {
        std::snprintf(message, size, "is not a %s file: it does not start as one",
                      ends_with(path, ".gpx")   ? "GPX"
                      : ends_with(path, ".kml") ? "KML"
                                                : "GeoJSON");
        return -1;
    }
    if (ends_with(path, ".kmz") || ends_with(path, ".fit") || ends_with(path, ".tcx")) {
        std::snprintf(message, size,
                      "is a kind of track flyover does not read (it reads GPX, KML, GeoJSON, "
                      "CSV and IGC)");
        return -1;
    }
    return track_csv;
}

// The time as a person reads it, in UTC.
void time_text(double t, char* out, size_t size) {
    // Times this far out, or not finite, are printed as plain seconds: converting a double beyond
    // the range of long long is undefined.
    if (!std::isfinite(t) || std::fabs(t) > 1e13) {
        std::snprintf(out, size, "%g s", t);
        return;
    }
    long long s = static_cast<long long>(std::floor(t));
    // Division rounded down, so that the second of the day stays in 0 to 86399 before 1970 too: s
    // = -1 gives day -1 and second 86399, which is 1969-12-31T23:59:59Z.
    long long days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
    const long long sod = s - days * 86400;
    // Civil date from days since 1970 (eras of 400 years).
    days += 719468;
    // Years are counted from 1 March, which puts the leap day last. Day 0 becomes 719468: era 4,
    // day 135080 of it, year 369, day 306 of that year, mp 10, hence 1 January; the `m <= 2` below
    // then makes 1969 into 1970.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1;
    const long long m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2);
    std::snprintf(out, size, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", y, m, d, sod / 3600,
                  sod / 60 % 60, sod % 60);
}

// The checks every track passes, and the uniform elevations and times; consecutive duplicates
// kept once.
int check_points(const raw_track& raw, track* out, char* message, size_t size) {
    const size_t n = raw.points.size();
    // `out->format` must already be set by the caller, as it chooses the wording here.
    if (n == 0) {
        if (raw.network_link)
            std::snprintf(message, size,
                          "holds no track, only a network link (which flyover never follows)");
        else if (out->format == track_gpx)
            std::snprintf(message, size, "holds no track or route (trkpt or rtept points)");
        else
            std::snprintf(message, size, "holds no track points");
        return track_no_route;
    }
    bool all_elevations = true, all_times = true;
    for (size_t i = 0; i < n; ++i) {
        const raw_point& p = raw.points[i];
        const char* bad = nullptr;
        double value = 0;
        // Written as "not within" rather than "below or above" because each comparison with NaN is
        // false: in this form a NaN is caught as well.
        if (!(p.latitude >= -90 && p.latitude <= 90)) {
            bad = "latitude";
            value = p.latitude;
        } else if (!(p.longitude >= -180 && p.longitude <= 180)) {
            bad = "longitude";
            value = p.longitude;
        } else if (p.has_elevation && !(p.elevation >= -12000 && p.elevation <= 100000)) {
            bad = "elevation";
            value = p.elevation;
        } else if (p.has_time && !std::isfinite(p.time)) {
            bad = "time";
            value = p.time;
        }
        if (bad) {
            if (std::isnan(value))
                std::snprintf(message, size, "point %zu has a %s that is not a number", i + 1, bad);
            else
                std::snprintf(message, size, "point %zu has a %s of %g, out of range (%s)", i + 1,
                              bad, value,
                              bad[1] == 'a'   ? "-90 to 90 degrees"
                              : bad[0] == 'l' ? "-180 to 180 degrees"
                                              : "-12000 to 100000 metres");
            return track_bad_point;
        }
        // One point without an elevation or time is enough to drop that value for the whole track,
        // so that a track never has it for some points only.
        all_elevations = all_elevations && p.has_elevation;
        all_times = all_times && p.has_time;
    }
    // Compared only when each point has a time. Equal times pass, and NaN cannot occur, having
    // been refused above.
    if (all_times) {
        for (size_t i = 1; i < n; ++i) {
            if (raw.points[i].time >= raw.points[i - 1].time) continue;
            char now[80], before[80];
            time_text(raw.points[i].time, now, sizeof now);
            time_text(raw.points[i - 1].time, before, sizeof before);
            std::snprintf(message, size, "its time goes backwards at point %zu (%s after %s)",
                          i + 1, now, before);
            return track_backwards;
        }
    }
    out->has_elevation = all_elevations;
    out->has_time = all_times;
    out->points.clear();
    out->points.reserve(n);
    bool moved = false;
    for (const raw_point& r : raw.points) {
        const track_point p{r.latitude, r.longitude, all_elevations ? r.elevation : NAN,
                            all_times ? r.time : NAN};
        if (!out->points.empty()) {
            const track_point& last = out->points.back();
            // Compared with the last point kept, not the last one read, so a run of equal points
            // shrinks to its first. A pause at one place with advancing times is kept, since its
            // times differ.
            const bool same_place = p.latitude == last.latitude && p.longitude == last.longitude;
            moved = moved || !same_place;
            if (same_place && (!all_elevations || p.elevation == last.elevation) &&
                (!all_times || p.time == last.time))
                continue;
        }
        out->points.push_back(p);
    }
    if (n == 1) {
        std::snprintf(message, size, "holds only one point: a route needs two");
        return track_no_route;
    }
    // Points that differ only in time or elevation come through the loop above but make no route,
    // so the number kept would not be enough to tell.
    if (!moved) {
        std::snprintf(message, size, "holds %zu points, all at one place: a route needs two", n);
        return track_no_route;
    }
    return track_ok;
}

} // namespace

const char* track_format_name(track_format format) {
    switch (format) {
    case track_gpx:
        return "GPX";
    case track_kml:
        return "KML";
    case track_geojson:
        return "GeoJSON";
    case track_csv:
        return "CSV";
    case track_igc:
        return "IGC";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

int track_read(const char* path, track* out, char* message, size_t message_size) {
    // The record is reset first, so that a failure at any later step leaves no points of an
    // earlier track in it.
    out->points.clear();
    out->has_elevation = out->has_time = false;
    out->format = track_gpx;
    out->name[0] = '\0';
    if (message_size) message[0] = '\0';
    std::vector<char> bytes;
    int r = read_whole_file(path, &bytes, message, message_size);
    if (r != track_ok) return r;
    // The buffer's last byte is the added NUL, which is not part of the text.
    const size_t n = bytes.size() - 1;
    const int format = format_of(path, bytes.data(), n, message, message_size);
    if (format < 0) return format == -2 ? track_no_route : track_unknown;
    out->format = static_cast<track_format>(format);
    if (format == track_gpx || format == track_kml) {
        // No track needs a document type; its entities (a "billion laughs", an external file or
        // URL) are never given to a parser.
        if (contains(bytes.data(), n, "<!DOCTYPE") || contains(bytes.data(), n, "<!ENTITY")) {
            std::snprintf(message, message_size,
                          "declares an XML document type or entities, which no %s track needs "
                          "(refused unread)",
                          track_format_name(out->format));
            return track_refused;
        }
    }
    raw_track raw;
    raw.name[0] = '\0';
    raw.network_link = false;
    // The bare word anywhere in the text sets the flag, which is harmless to a file with points:
    // check_points looks at it only when there are none.
    if (format == track_kml && contains(bytes.data(), n, "NetworkLink")) raw.network_link = true;
    r = format == track_igc
            ? read_igc(bytes.data(), n, &raw, message, message_size)
            : read_with_gdal(out->format, bytes.data(), n, &raw, message, message_size);
    if (r != track_ok) return r;
    // The readers fill `raw`, and `out` gets its name and points only after they succeed. read_igc
    // sets no name, so an IGC track keeps the empty one set above.
    std::snprintf(out->name, sizeof out->name, "%s", raw.name);
    r = check_points(raw, out, message, message_size);
    // check_points fills the points before its last two refusals, so they are taken out again
    // here.
    if (r != track_ok) out->points.clear();
    return r;
}

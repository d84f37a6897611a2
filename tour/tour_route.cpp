/*
 * Places a recorded track on a landscape and finds positions along it. place_route reads the
 * georeference kept beside the maps, projects the track, turns the coordinates into cells and sums
 * up the length. route_at and route_metres_at_time then interpolate between the placed points, by
 * distance and by time. mark_flight runs after place_route, with the scale from
 * read_vertical_scale and the landscape's ground loaded, and decides whether the track was flown.
 * The steps that can fail return 1 with one line in `message`.
 */
#include "tour/tour_route.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/track/track_projection.h"
#include "tour/tour_camera.h"

namespace {

constexpr double earth_radius = 6371008.8; // metres, the mean radius

// Great-circle distance by the haversine formula, which stays accurate for the short steps between
// track points. One degree of latitude comes to about 111,195 metres.
double metres_between(const track_point& p, const track_point& q) {
    const double to_radians = 3.141592653589793 / 180.0;
    const double la1 = p.latitude * to_radians, la2 = q.latitude * to_radians;
    const double dla = la2 - la1, dlo = (q.longitude - p.longitude) * to_radians;
    const double h = std::sin(dla / 2) * std::sin(dla / 2) +
                     std::cos(la1) * std::cos(la2) * std::sin(dlo / 2) * std::sin(dlo / 2);
    // Rounding can take h just over 1 for opposite points, and asin would then return NaN.
    return 2 * earth_radius * std::asin(std::sqrt(h < 1 ? h : 1));
}

// A null or empty `dir` means the current directory, and a slash is added only if missing: "maps"
// and "maps/" give the same path.
std::string path_in(const char* dir, const char* name) {
    std::string p = dir && *dir ? dir : ".";
    if (p.back() != '/') p += '/';
    return p + name;
}

// A small text file whole (at most `limit` bytes), or "" when it cannot be read.
std::string small_file(const std::string& path, size_t limit) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    // The buffer starts at the full limit and is cut to what was read. A longer file is cut off
    // without notice, and an empty one looks the same as a missing one.
    std::string text(limit, '\0');
    const size_t n = std::fread(text.data(), 1, limit, f);
    std::fclose(f);
    text.resize(n);
    return text;
}

bool png_size(const std::string& path, int32_t* width, int32_t* height) {
    const std::string head = small_file(path, 24);
    // A PNG begins with its signature and the IHDR chunk, so 24 bytes reach the end of width and
    // height. A missing file or another format returns here with the outputs untouched, so the
    // caller's defaults stand.
    if (head.size() < 24 || head.compare(1, 3, "PNG") != 0 || head.compare(12, 4, "IHDR") != 0)
        return false;
    // Each byte goes through uint8_t because a plain char may be signed, and a byte from 0x80 up
    // would fill the higher bits. The bytes 0, 0, 4, 1 give 1025.
    const auto be32 = [&](size_t at) {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(head[at])) << 24 |
                                    static_cast<uint32_t>(static_cast<uint8_t>(head[at + 1]))
                                        << 16 |
                                    static_cast<uint32_t>(static_cast<uint8_t>(head[at + 2])) << 8 |
                                    static_cast<uint32_t>(static_cast<uint8_t>(head[at + 3])));
    };
    *width = be32(16);
    *height = be32(20);
    return *width > 0 && *height > 0;
}

const char* const how_to_georeference =
    "a track needs a landscape made by flyover-import from elevation data that knows where it "
    "is (GeoTIFF or SRTM .hgt), e.g. flyover-import --height N45E006.hgt --out DIR";

} // namespace

// On success `*wkt` is a malloc'd string the caller must free; on failure it is null. The world
// file and the projection are both required, since one without the other cannot place a
// coordinate.
int read_georeference(const char* dir, int32_t map_width, int32_t map_height, world_file* world,
                      double* cells_per_pixel_x, double* cells_per_pixel_y, char** wkt,
                      char* message, size_t message_size) {
    *wkt = nullptr;
    const std::string pgw = small_file(path_in(dir, "HEIGHTS.PGW"), 4096);
    const std::string prj = small_file(path_in(dir, "HEIGHTS.PRJ"), 1 << 16);
    if (pgw.empty() || prj.empty()) {
        std::snprintf(message, message_size,
                      "the landscape has no georeference (%s beside its maps): %s",
                      pgw.empty() && prj.empty() ? "HEIGHTS.PGW and HEIGHTS.PRJ"
                      : pgw.empty()              ? "HEIGHTS.PGW"
                                                 : "HEIGHTS.PRJ",
                      how_to_georeference);
        return 1;
    }
    double v[6];
    const char* p = pgw.c_str();
    // strtod skips white space and line ends, so the numbers are read one after another wherever
    // the lines break. No progress means that fewer than six are there.
    for (double& value : v) {
        char* end = nullptr;
        errno = 0;
        value = std::strtod(p, &end);
        if (end == p || !std::isfinite(value)) {
            std::snprintf(message, message_size,
                          "the landscape's HEIGHTS.PGW is not a world file (six numbers): %s",
                          how_to_georeference);
            return 1;
        }
        p = end;
    }
    *world = world_file{v[0], v[1], v[2], v[3], v[4], v[5]};
    // place_route divides by this determinant to invert the transform; at zero, different cells
    // would share one coordinate.
    if (world->a * world->e - world->b * world->d == 0) {
        std::snprintf(message, message_size, "the landscape's HEIGHTS.PGW has cells of no size");
        return 1;
    }
    // The world file counts pixels of HEIGHTS.PNG, and the loaded map may have another size. A map
    // of 1024 cells from an image 2048 pixels wide has 0.5 cells a pixel; without a readable image
    // the two are taken as equal.
    int32_t pw = map_width, ph = map_height;
    png_size(path_in(dir, "HEIGHTS.PNG"), &pw, &ph);
    *cells_per_pixel_x = static_cast<double>(map_width) / pw;
    *cells_per_pixel_y = static_cast<double>(map_height) / ph;
    *wkt = static_cast<char*>(std::malloc(prj.size() + 1));
    if (!*wkt) {
        std::snprintf(message, message_size, "out of memory");
        return 1;
    }
    // The extra byte copies the terminator, as the text is passed on as a plain C string.
    std::memcpy(*wkt, prj.c_str(), prj.size() + 1);
    return 0;
}

// The track needs at least one point, since the bounds start from the first. `out` is filled
// before the checks on size and length, so after a failure it may hold a partly prepared route and
// must not be used.
int place_route(const track& t, const char* dir, int32_t map_width, int32_t map_height,
                tour_route* out, char* message, size_t message_size) {
    world_file w{};
    double sx = 1, sy = 1;
    char* wkt = nullptr;
    if (read_georeference(dir, map_width, map_height, &w, &sx, &sy, &wkt, message, message_size) !=
        0)
        return 1;
    std::vector<double> xy;
    char why[200];
    const int projected = track_project(t, wkt, &xy, why, sizeof why);
    // Freed before the result is looked at, so both outcomes release it.
    std::free(wkt);
    if (projected != 0) {
        std::snprintf(message, message_size, "the landscape's HEIGHTS.PRJ %s", why);
        return 1;
    }
    const double det = w.a * w.e - w.b * w.d;
    out->points.clear();
    out->points.reserve(t.points.size());
    out->flight = false;
    out->has_elevation = t.has_elevation;
    out->has_time = t.has_time;
    double metres = 0, cells = 0;
    for (size_t i = 0; i < t.points.size(); ++i) {
        const double X = xy[2 * i] - w.c, Y = xy[2 * i + 1] - w.f;
        // Solves X = a col + b row and Y = d col + e row for the cell. With a = 30, e = -30 and no
        // rotation, X = 300 and Y = -600 give column 10 and row 20.
        const double col = (w.e * X - w.b * Y) / det, row = (-w.d * X + w.a * Y) / det;
        const double x = col * sx, y = row * sy;
        // Metres are measured on the globe and cells on the map along the same steps, so their
        // quotient is the mean cell size along this track.
        if (i > 0) {
            metres += metres_between(t.points[i - 1], t.points[i]);
            const route_point& last = out->points.back();
            cells += std::hypot(x - last.x, y - last.y);
        }
        // Times count from the first point and are NAN for a track without them. The last field,
        // the height in the air, stays NAN until mark_flight fills it.
        out->points.push_back(route_point{x, y, t.points[i].elevation,
                                          t.has_time ? t.points[i].time - t.points[0].time : NAN,
                                          metres, NAN});
    }
    out->length_metres = metres;
    out->metres_per_cell = cells > 0 ? metres / cells : 0;
    // The map wraps (the viewer flies it so, and flyover-import turns a map for a good first
    // view, its world file giving the cells of the turned map): a place's cell is taken modulo
    // the map's side, and the route is placed in one period of it. A track wider or taller than
    // the landscape cannot lie on it: the first point that makes it so is named.
    double lo_x = out->points[0].x, hi_x = lo_x, lo_y = out->points[0].y, hi_y = lo_y;
    const double mpc = out->metres_per_cell > 0 ? out->metres_per_cell : 0;
    for (size_t i = 0; i < out->points.size(); ++i) {
        const route_point& p = out->points[i];
        lo_x = std::min(lo_x, p.x);
        hi_x = std::max(hi_x, p.x);
        lo_y = std::min(lo_y, p.y);
        hi_y = std::max(hi_y, p.y);
        // A side of 1024 cells has room for a span of 1023. The span is tested rather than the
        // position, because the route may still be moved by whole map widths.
        const double over_x = hi_x - lo_x - (map_width - 1),
                     over_y = hi_y - lo_y - (map_height - 1);
        if (over_x <= 0 && over_y <= 0) continue;
        // Names the side that is exceeded more. A point that sets the low edge lies north or west,
        // since rows grow southward and columns eastward.
        const char* side =
            over_y > over_x ? (p.y <= lo_y ? "north" : "south") : (p.x <= lo_x ? "west" : "east");
        const double over = std::max(over_x, over_y);
        std::snprintf(message, message_size,
                      "point %zu (%.5f, %.5f) lies outside the landscape, %.1f km %s of it "
                      "(%.0f cells): import a landscape that covers the whole track, e.g. "
                      "flyover-import --around TRACK",
                      i + 1, t.points[i].latitude, t.points[i].longitude, over * mpc / 1000, side,
                      over);
        return 1;
    }
    // Moves the route by whole periods, which changes no ground under it. On a map 1024 wide, a
    // lowest x of -100 gives a shift of -1024 and becomes 924. Points further on may pass the
    // map's side, which keeps the route unbroken; tour_ground wraps them.
    const double shift_x = std::floor(lo_x / map_width) * map_width;
    const double shift_y = std::floor(lo_y / map_height) * map_height;
    for (route_point& p : out->points) {
        p.x -= shift_x;
        p.y -= shift_y;
    }
    // The negated tests refuse NaN as well as zero. Later code divides by metres_per_cell and
    // relies on this.
    if (!(out->length_metres > 0) || !(out->metres_per_cell > 0)) {
        std::snprintf(message, message_size, "the route has no length on the landscape");
        return 1;
    }
    return 0;
}

// `segment` is a hint kept between calls: the search starts there and walks either way, so a
// caller moving along the route takes few steps. It must not be null but may hold any value.
// Distances outside the route give its first or last point and leave the hint alone.
route_point route_at(const tour_route& r, double metres, size_t* segment) {
    const size_t n = r.points.size();
    if (metres <= 0 || n < 2) return r.points.front();
    if (metres >= r.length_metres) return r.points.back();
    size_t i = *segment < n - 1 ? *segment : 0;
    while (i > 0 && r.points[i].metres > metres) --i;
    while (i + 2 < n && r.points[i + 1].metres <= metres) ++i;
    *segment = i;
    const route_point& a = r.points[i];
    const route_point& b = r.points[i + 1];
    const double span = b.metres - a.metres;
    // Between points at 100 and 150 metres, 120 gives 0.4. Points at the same distance have no
    // span, and the first of them is taken.
    const double t = span > 0 ? (metres - a.metres) / span : 0;
    return route_point{a.x + (b.x - a.x) * t,
                       a.y + (b.y - a.y) * t,
                       a.elevation + (b.elevation - a.elevation) * t,
                       a.time + (b.time - a.time) * t,
                       metres,
                       a.air + (b.air - a.air) * t};
}

// The counterpart of route_at for time, with the same kind of hint. Pauses survive: if the points
// at 600 and 900 seconds both lie at 2000 metres, each time between them returns 2000.
double route_metres_at_time(const tour_route& r, double seconds, size_t* segment) {
    const size_t n = r.points.size();
    if (n < 2 || !(seconds > 0)) return 0;
    if (seconds >= r.points.back().time) return r.length_metres;
    size_t i = *segment < n - 1 ? *segment : 0;
    while (i > 0 && r.points[i].time > seconds) --i;
    while (i + 2 < n && r.points[i + 1].time <= seconds) ++i;
    *segment = i;
    const route_point& a = r.points[i];
    const route_point& b = r.points[i + 1];
    const double span = b.time - a.time;
    const double t = span > 0 ? (seconds - a.time) / span : 1;
    return a.metres + (b.metres - a.metres) * t;
}

// Both outputs stay 0 unless a positive scale is found, and mark_flight takes a scale of 0 as
// meaning that heights cannot be compared.
void read_vertical_scale(const char* dir, double* metres_per_unit, double* metres_at_zero) {
    *metres_per_unit = 0;
    *metres_at_zero = 0;
    const std::string xml = small_file(path_in(dir, "HEIGHTS.PNG.aux.xml"), 1 << 16);
    // Reads the number right after the first occurrence of the tag, without parsing the XML. On
    // failure `*out` keeps its value.
    const auto number_in = [&](const char* tag, double* out) {
        const size_t at = xml.find(tag);
        if (at == std::string::npos) return false;
        const char* start = xml.c_str() + at + std::strlen(tag);
        char* end = nullptr;
        const double v = std::strtod(start, &end);
        if (end == start || !std::isfinite(v)) return false;
        *out = v;
        return true;
    };
    double scale = 0, offset = 0;
    if (!number_in("<Scale>", &scale) || !(scale > 0)) return;
    // The result is ignored on purpose: without the tag the offset stays 0. The scale is
    // multiplied by 256 for metres per height unit, so 0.1 gives 25.6.
    number_in("<Offset>", &offset);
    *metres_per_unit = scale * 256;
    *metres_at_zero = offset;
}

// Clears the earlier verdict first, so it can run again with another scale. Without elevations or
// a scale the route counts as on the ground.
void mark_flight(tour_route* r, double metres_per_unit, double metres_at_zero) {
    r->flight = false;
    for (route_point& p : r->points) p.air = NAN;
    if (!r->has_elevation || !(metres_per_unit > 0) || r->points.empty()) return;
    size_t high = 0;
    for (const route_point& p : r->points) {
        const double ground = metres_at_zero + tour_ground(p.x, p.y) * metres_per_unit;
        // Adds 1 for a point more than 50 metres above the ground; a NaN elevation compares false
        // and adds nothing.
        high += p.elevation - ground > 50;
    }
    // Three quarters of the points must be high, in whole numbers: of 100 points, 75 are enough
    // and 74 are not. A few bad elevations therefore do not decide it.
    if (high * 4 < r->points.size() * 3) return;
    r->flight = true;
    // The inverse of the conversion above, so `air` can be compared directly with tour_ground: at
    // 25.6 metres a unit and no offset, 2560 metres become 100 units.
    for (route_point& p : r->points) p.air = (p.elevation - metres_at_zero) / metres_per_unit;
}

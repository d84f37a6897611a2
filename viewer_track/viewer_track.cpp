#include "viewer_track/viewer_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assets/image.h"
#include "render/hd/hd_geometry.h"
#include "tools/track/track_reader.h"
#include "viewer_track/frame_projection.h"

namespace {

// As the tour draws its route (tour/route_overlay.cpp): half a cell wide, 1.5 to 6 pixels at
// 1080 rows; a flight's thin lines down to the ground every 8 cells.
constexpr double half_width_cells = 0.25;
constexpr size_t drop_every = 16;
constexpr uint32_t drop_colour = 0xF4F4F4;
// How many maps away from the camera a repetition of the route is drawn, on each axis.
constexpr int32_t repetitions = 2;
// The route where the haze leaves less of it than this is not drawn.
constexpr double faint = 1.0 / 8;
// A sample nearer on the frame to the last one drawn than this many times the line's radius is
// passed over (far off, the line goes on from the last one in longer pieces).
constexpr double merge = 2.0;
// Points of the track nearer than this to the last one kept are passed over (cells).
constexpr double thin_cells = 1.0;

// Whether a place lies within `margin` pixels of the frame (the lines are clipped to it).
bool near_frame(const frame_projection& p, const frame_place& q, double margin) {
    return q.column >= -margin && q.column <= p.width + margin && q.row >= -margin &&
           q.row <= p.height + margin;
}

// What one frame's lines are planned with: the camera's projection, how far the route is drawn
// (to the rays' end, or where the haze leaves less than `faint` of it), the tangent beyond
// which a place is off the frame by more than the lines' margin, and the haze.
struct frame_plan {
    frame_projection p;
    const hd_camera* c;
    bool fog;
    double farthest; // cells straight ahead
    double beside;   // |across / ahead| beyond which nothing is drawn
    double margin;   // pixels around the frame where a line may still reach into it
};

// How much of the route the haze leaves at `distance` cells straight ahead (1 without fog).
double clear_of_haze(const frame_plan& f, double distance) {
    if (!f.fog) return 1.0;
    return 1.0 - hd_fog_weight(static_cast<int32_t>(distance * 4.0), hd_ray_end(f.c), f.c) / 256.0;
}

frame_plan frame_plan_of(const hd_camera& c, bool fog, int32_t width, int32_t height,
                         int32_t map_width, int32_t map_height) {
    frame_plan f{frame_projection_of(c, width, height, map_width, map_height), &c, fog, 0, 0, 0};
    f.margin = 0.5 * height;
    f.beside = (0.5 * width + f.margin + 1.0) / f.p.columns_per_t;
    // The haze grows with the distance: the farthest distance still clear enough, by halving.
    double lo = 1.0, hi = f.p.reach;
    if (clear_of_haze(f, hi) >= faint) lo = hi;
    for (int k = 0; k < 40 && hi - lo > 0.25; ++k) {
        const double mid = 0.5 * (lo + hi);
        (clear_of_haze(f, mid) >= faint ? lo : hi) = mid;
    }
    f.farthest = lo;
    return f;
}

// Whether any of the box [x0, x1] x [y0, y1] may be drawn: some of it within the distances
// drawn straight ahead, and not all of it beside the frame on one side (the distance ahead and
// the wedge's sides are linear, so the corners tell).
bool box_seen(const frame_plan& f, double x0, double x1, double y0, double y1) {
    double lo = INFINITY, hi = -INFINITY;
    int right = 0, left = 0;
    for (const double x : {x0, x1})
        for (const double y : {y0, y1}) {
            const double dx = x - f.p.x, dy = y - f.p.y;
            const double ahead = dx * f.p.cos + dy * f.p.sin;
            const double across = dy * f.p.cos - dx * f.p.sin;
            lo = std::min(lo, ahead);
            hi = std::max(hi, ahead);
            right += across > f.beside * ahead;
            left += across < -f.beside * ahead;
        }
    return hi >= 1.0 && lo <= f.farthest && right < 4 && left < 4;
}

// The first and last repetition of a route spanning lo .. hi on a map axis of `side` cells
// that the rays from `camera` can reach, at most `repetitions` from the nearest.
void repetitions_of(double camera, double lo, double hi, double reach, int32_t side, int32_t* first,
                    int32_t* last) {
    const double nearest = std::round((camera - 0.5 * (lo + hi)) / side);
    *first = static_cast<int32_t>(
        std::max(std::ceil((camera - reach - hi) / side), nearest - repetitions));
    *last = static_cast<int32_t>(
        std::min(std::floor((camera + reach - lo) / side), nearest + repetitions));
}

// The lines of one repetition of the route, moved by (ox, oy) cells.
void plan_repetition(viewer_track* t, const frame_plan& f, double ox, double oy) {
    route_overlay& o = t->overlay;
    const frame_projection& p = f.p;
    if (!box_seen(f, t->lo_x + ox, t->hi_x + ox, t->lo_y + oy, t->hi_y + oy)) return;
    const size_t n = o.x.size();
    const double scale = p.height / 1080.0;
    // A flight's lines down to the ground.
    if (o.flight) {
        for (size_t i = 0; i < n; i += drop_every) {
            frame_place air, ground;
            if (!frame_place_of(p, o.x[i] + ox, o.y[i] + oy, o.height[i], &air) ||
                !frame_place_of(p, o.x[i] + ox, o.y[i] + oy, o.ground[i], &ground) ||
                air.distance > f.farthest)
                continue;
            if (!near_frame(p, air, 20) && !near_frame(p, ground, 20)) continue;
            o.lines.push_back({ground, air, 0.6 * scale + 0.3, drop_colour,
                               0.6 * clear_of_haze(f, air.distance)});
        }
    }
    // The ribbon (or a flight's line) from each sample to the next; far off, where samples lie
    // closer on the frame than the line is wide, it goes on from the last one drawn.
    bool have_last = false;
    frame_place last{};
    double last_r = 0, last_clear = 1;
    for (size_t run = 0; run * viewer_track_run < n; ++run) {
        const double* box = &t->run_box[4 * run];
        if (!box_seen(f, box[0] + ox, box[1] + ox, box[2] + oy, box[3] + oy)) {
            have_last = false;
            continue;
        }
        const size_t end = std::min(n, (run + 1) * viewer_track_run);
        for (size_t i = run * viewer_track_run; i < end; ++i) {
            frame_place q;
            if (!frame_place_of(p, o.x[i] + ox, o.y[i] + oy, o.height[i], &q) ||
                q.distance > f.farthest || !near_frame(p, q, f.margin)) {
                have_last = false;
                continue;
            }
            const double r = std::clamp(half_width_cells * frame_pixels_per_cell(p, q.distance),
                                        1.5 * scale, 6.0 * scale);
            const double apart = std::hypot(q.column - last.column, q.row - last.row);
            if (have_last && apart < merge * r && i + 1 < n) continue;
            const double clear = clear_of_haze(f, q.distance);
            if (have_last && apart < 0.5 * p.height)
                o.lines.push_back(
                    {last, q, 0.5 * (r + last_r), viewer_track_colour, 0.5 * (clear + last_clear)});
            else
                o.lines.push_back({q, q, r, viewer_track_colour, clear});
            have_last = true;
            last = q;
            last_r = r;
            last_clear = clear;
        }
    }
}

// Keeps of the route's points those at least thin_cells from the last one kept, and its last: a
// track that lingers (a GPS logging while it stands, its fixes wandering about one place) is
// drawn with as few lines as its path on the map needs. (The ribbon is half a cell wide: turns
// within a cell do not show.)
void thin_route(tour_route* r) {
    std::vector<route_point>& p = r->points;
    size_t kept = 1;
    for (size_t i = 1; i < p.size(); ++i) {
        const route_point& last = p[kept - 1];
        if (i + 1 < p.size() && std::hypot(p[i].x - last.x, p[i].y - last.y) < thin_cells) continue;
        p[kept++] = p[i];
    }
    p.resize(kept);
}

viewer_track the_track;
bool track_running = false;

} // namespace

int viewer_track_load(const char* path, viewer_track* out, char* message, size_t message_size) {
    track t;
    if (track_read(path, &t, message, message_size) != track_ok) return 1;
    if (place_route(t, ".", altitude_map.width, altitude_map.height, &out->route, message,
                    message_size) != 0)
        return 1;
    double metres_per_unit = 0, metres_at_zero = 0;
    read_vertical_scale(".", &metres_per_unit, &metres_at_zero);
    mark_flight(&out->route, metres_per_unit, metres_at_zero);
    thin_route(&out->route);
    viewer_track_prepare(out);
    return 0;
}

void viewer_track_prepare(viewer_track* out) {
    route_overlay& o = out->overlay;
    overlay_prepare(out->route, &o);
    // Free flight has no current point: no marker, no profile strip (the overlay's strip and
    // label are left empty, and draw nothing).
    o.marker_shown = false;
    o.strip = overlay_strip{};
    o.label = text_line{};
    const size_t n = o.x.size();
    out->run_box.clear();
    for (size_t start = 0; start < n; start += viewer_track_run) {
        const size_t end = std::min(n, start + viewer_track_run + 1); // to the next run's first
        const auto [x0, x1] = std::minmax_element(o.x.begin() + static_cast<ptrdiff_t>(start),
                                                  o.x.begin() + static_cast<ptrdiff_t>(end));
        const auto [y0, y1] = std::minmax_element(o.y.begin() + static_cast<ptrdiff_t>(start),
                                                  o.y.begin() + static_cast<ptrdiff_t>(end));
        out->run_box.insert(out->run_box.end(), {*x0, *x1, *y0, *y1});
    }
    const auto [x0, x1] = std::minmax_element(o.x.begin(), o.x.end());
    const auto [y0, y1] = std::minmax_element(o.y.begin(), o.y.end());
    out->lo_x = *x0;
    out->hi_x = *x1;
    out->lo_y = *y0;
    out->hi_y = *y1;
}

const uint8_t* viewer_track_plan(viewer_track* t, const hd_camera& c, const hd_settings& settings,
                                 int32_t width, int32_t height) {
    route_overlay& o = t->overlay;
    o.lines.clear();
    const int32_t mw = altitude_map.width, mh = altitude_map.height;
    if (mw <= 0 || mh <= 0 || o.x.empty() || !hd_camera_ok(&c)) return nullptr;
    const frame_plan f = frame_plan_of(c, settings.fog != 0, width, height, mw, mh);
    int32_t kx0, kx1, ky0, ky1;
    repetitions_of(f.p.x, t->lo_x, t->hi_x, f.farthest, mw, &kx0, &kx1);
    repetitions_of(f.p.y, t->lo_y, t->hi_y, f.farthest, mh, &ky0, &ky1);
    for (int32_t ky = ky0; ky <= ky1; ++ky)
        for (int32_t kx = kx0; kx <= kx1; ++kx)
            plan_repetition(t, f, static_cast<double>(kx) * mw, static_cast<double>(ky) * mh);
    if (o.lines.empty()) return nullptr;
    t->columns.resize(static_cast<size_t>(width));
    t->blocks.resize(static_cast<size_t>((width + hd_depth_block - 1) / hd_depth_block) *
                     static_cast<size_t>((height + hd_depth_block - 1) / hd_depth_block));
    overlay_depth_columns(o, width, height, t->columns.data(), t->blocks.data());
    return t->columns.data();
}

void viewer_track_draw(viewer_track* t, hd_frame* f) {
    overlay_draw_planned(&t->overlay, f);
}

int viewer_track_begin(const char* path, const char* shown, int32_t /*threads*/) {
    viewer_track_end();
    char message[512];
    if (viewer_track_load(path, &the_track, message, sizeof message) != 0) {
        std::fprintf(stderr, "flyover: %s: %s\n", shown, message);
        the_track = viewer_track{};
        return 1;
    }
    // The lines are drawn on the program's own thread (no threads of the overlay's): the tour's
    // band workers (band_workers.h) gained nothing here, the route's pixels lying mostly in the
    // few rows about the horizon.
    track_running = true;
    return 0;
}

const uint8_t* viewer_track_plan_frame(const hd_camera* c, const hd_settings* settings,
                                       int32_t width, int32_t height, const uint8_t** blocks) {
    if (!track_running) return nullptr;
    const uint8_t* columns = viewer_track_plan(&the_track, *c, *settings, width, height);
    *blocks = the_track.blocks.data();
    return columns;
}

void viewer_track_draw_frame(hd_frame* f) {
    if (track_running) viewer_track_draw(&the_track, f);
}

void viewer_track_end() {
    track_running = false;
    the_track = viewer_track{};
}

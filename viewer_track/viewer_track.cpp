#include "viewer_track/viewer_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "assets/image.h"
#include "render/hd/hd_geometry.h"
#include "tools/track/track_reader.h"
#include "tour/band_workers.h"
#include "viewer_track/frame_projection.h"

namespace {

// As the tour draws its route (tour/route_overlay.cpp): half a cell wide, 1.5 to 6 pixels at
// 1080 rows; a flight's thin lines down to the ground every 8 cells.
constexpr double half_width_cells = 0.25;
constexpr size_t drop_every = 16;
constexpr uint32_t drop_colour = 0xF4F4F4;
// How many maps away from the camera a repetition of the route is drawn, on each axis.
constexpr int32_t repetitions = 2;

// Whether a place lies within `margin` pixels of the frame (the lines are clipped to it).
bool near_frame(const frame_projection& p, const frame_place& q, double margin) {
    return q.column >= -margin && q.column <= p.width + margin && q.row >= -margin &&
           q.row <= p.height + margin;
}

// Whether any of the box [x0, x1] x [y0, y1] lies within the rays' span straight ahead (the
// distance ahead is linear, so its least and greatest are at corners).
bool box_ahead(const frame_projection& p, double x0, double x1, double y0, double y1) {
    double lo = INFINITY, hi = -INFINITY;
    for (const double x : {x0, x1})
        for (const double y : {y0, y1}) {
            const double ahead = (x - p.x) * p.cos + (y - p.y) * p.sin;
            lo = std::min(lo, ahead);
            hi = std::max(hi, ahead);
        }
    return hi >= 1.0 && lo <= p.reach;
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
void plan_repetition(viewer_track* t, const frame_projection& p, const hd_camera& c, bool fog,
                     double ox, double oy) {
    route_overlay& o = t->overlay;
    if (!box_ahead(p, t->lo_x + ox, t->hi_x + ox, t->lo_y + oy, t->hi_y + oy)) return;
    const size_t n = o.x.size();
    const double scale = p.height / 1080.0;
    const double margin = 0.5 * p.height;
    const int32_t ray_end = hd_ray_end(&c);
    const auto clear_of_haze = [&](double distance) {
        if (!fog) return 1.0;
        return 1.0 - hd_fog_weight(static_cast<int32_t>(distance * 4.0), ray_end, &c) / 256.0;
    };
    // A flight's lines down to the ground.
    if (o.flight) {
        for (size_t i = 0; i < n; i += drop_every) {
            frame_place air, ground;
            if (!frame_place_of(p, o.x[i] + ox, o.y[i] + oy, o.height[i], &air) ||
                !frame_place_of(p, o.x[i] + ox, o.y[i] + oy, o.ground[i], &ground))
                continue;
            if (!near_frame(p, air, 20) && !near_frame(p, ground, 20)) continue;
            o.lines.push_back(
                {ground, air, 0.6 * scale + 0.3, drop_colour, 0.6 * clear_of_haze(air.distance)});
        }
    }
    // The ribbon (or a flight's line) from each sample to the next; far off, where samples lie
    // closer on the frame than the line is wide, it goes on from the last one drawn.
    bool have_last = false;
    frame_place last{};
    double last_r = 0, last_clear = 1;
    for (size_t run = 0; run * viewer_track_run < n; ++run) {
        const double* box = &t->run_box[4 * run];
        if (!box_ahead(p, box[0] + ox, box[1] + ox, box[2] + oy, box[3] + oy)) {
            have_last = false;
            continue;
        }
        const size_t end = std::min(n, (run + 1) * viewer_track_run);
        for (size_t i = run * viewer_track_run; i < end; ++i) {
            frame_place q;
            if (!frame_place_of(p, o.x[i] + ox, o.y[i] + oy, o.height[i], &q) ||
                !near_frame(p, q, margin)) {
                have_last = false;
                continue;
            }
            const double r = std::clamp(half_width_cells * frame_pixels_per_cell(p, q.distance),
                                        1.5 * scale, 6.0 * scale);
            const double apart = std::hypot(q.column - last.column, q.row - last.row);
            if (have_last && apart < 0.75 * r && i + 1 < n) continue;
            const double clear = clear_of_haze(q.distance);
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
    const frame_projection p = frame_projection_of(c, width, height, mw, mh);
    int32_t kx0, kx1, ky0, ky1;
    repetitions_of(p.x, t->lo_x, t->hi_x, p.reach, mw, &kx0, &kx1);
    repetitions_of(p.y, t->lo_y, t->hi_y, p.reach, mh, &ky0, &ky1);
    for (int32_t ky = ky0; ky <= ky1; ++ky)
        for (int32_t kx = kx0; kx <= kx1; ++kx)
            plan_repetition(t, p, c, settings.fog != 0, static_cast<double>(kx) * mw,
                            static_cast<double>(ky) * mh);
    if (o.lines.empty()) return nullptr;
    t->columns.resize(static_cast<size_t>(width));
    overlay_depth_columns(o, width, t->columns.data());
    return t->columns.data();
}

void viewer_track_draw(viewer_track* t, hd_frame* f) {
    overlay_draw_planned(&t->overlay, f);
}

int viewer_track_begin(const char* path, const char* shown, int32_t threads) {
    viewer_track_end();
    char message[512];
    if (viewer_track_load(path, &the_track, message, sizeof message) != 0) {
        std::fprintf(stderr, "flyover: %s: %s\n", shown, message);
        the_track = viewer_track{};
        return 1;
    }
    // The lines are drawn in bands on threads of their own (without them, on the caller's).
    band_workers_begin(threads);
    track_running = true;
    return 0;
}

const uint8_t* viewer_track_plan_frame(const hd_camera* c, const hd_settings* settings,
                                       int32_t width, int32_t height) {
    if (!track_running) return nullptr;
    return viewer_track_plan(&the_track, *c, *settings, width, height);
}

void viewer_track_draw_frame(hd_frame* f) {
    if (track_running) viewer_track_draw(&the_track, f);
}

void viewer_track_end() {
    if (track_running) band_workers_end();
    track_running = false;
    the_track = viewer_track{};
}

/*
 * Turns a placed route and the tour's settings into a frame count and then one camera for each
 * frame. plan_timing comes first, because its counts size the arrays and mark the stretches of the
 * two overviews. plan_cameras then works in passes over whole-video arrays: the current point and
 * heading, the place and altitude, the overview blends, and last the horizon, which depends on the
 * final places. Each smoothing needs the complete array of the pass before it, so frames cannot be
 * planned one by one. Heights come from tour_ground, so the landscape the route was placed on must
 * be loaded.
 */
#include "tour/tour_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double pi = 3.141592653589793;
constexpr double overview_seconds = 3.0;  // each overview at most
// The share governs videos under 20 seconds: one of 10 seconds gets overviews of 1.5 seconds, and
// from 20 seconds on the cap of 3 applies.
constexpr double overview_share = 0.15;   // and at most this share of the video
constexpr double turn_rate = pi / 2;      // radians a second at most
constexpr double smoothing_seconds = 1.0; // sigma of the heading's and altitude's smoothing
constexpr double climb_window = 1.5;      // seconds each way of the ground looked at
constexpr double aim_row_share = 0.62;    // the current point's row in the window
constexpr double circle_seconds = 24.0;   // one round of the circling camera

// The slope is zero at both ends, so a blend starts and stops without a jerk. A quarter of the way
// in, the weight is 0.0625 x 2.5, about 0.16.
double smoothstep(double t) {
    t = t < 0 ? 0 : (t > 1 ? 1 : t);
    return t * t * (3 - 2 * t);
}

// Gaussian smoothing of `v` with sigma `sigma` samples, the ends held.
void smooth(std::vector<double>* v, double sigma) {
    // Under half a sample the kernel would hardly reach a neighbour, so the values stay as they
    // are.
    if (sigma < 0.5 || v->size() < 3) return;
    // Three sigmas each way hold nearly all of the bell: a sigma of 30 samples gives a radius of
    // 90 and 181 weights.
    const int radius = static_cast<int>(std::ceil(3 * sigma));
    std::vector<double> kernel(static_cast<size_t>(2 * radius + 1));
    double sum = 0;
    for (int k = -radius; k <= radius; ++k)
        sum += kernel[static_cast<size_t>(k + radius)] = std::exp(-0.5 * k * k / (sigma * sigma));
    // The averages must read the unsmoothed values, and `v` is overwritten as the loop goes.
    const std::vector<double> in = *v;
    const int64_t n = static_cast<int64_t>(in.size());
    for (int64_t i = 0; i < n; ++i) {
        double acc = 0;
        for (int k = -radius; k <= radius; ++k) {
            // Past an end the first or last value is repeated, so the full kernel always applies
            // and one `sum` normalises every sample.
            const int64_t j = std::clamp<int64_t>(i + k, 0, n - 1);
            acc += kernel[static_cast<size_t>(k + radius)] * in[static_cast<size_t>(j)];
        }
        (*v)[static_cast<size_t>(i)] = acc / sum;
    }
}

// The largest of `v` within `radius` samples each way (a deque of candidates).
void running_max(std::vector<double>* v, int64_t radius) {
    const std::vector<double> in = *v;
    const int64_t n = static_cast<int64_t>(in.size());
    // Holds indices whose values fall strictly from head to tail, so the head is the window's
    // largest. Each index enters once, so n slots are enough without wrapping round.
    std::vector<int64_t> queue(static_cast<size_t>(n));
    int64_t head = 0, tail = 0, next = 0;
    for (int64_t i = 0; i < n; ++i) {
        while (next < n && next <= i + radius) {
            // An older value no larger than the new one can never be the maximum again, since the
            // new one stays in the window longer. With 1, 3, 2 and a radius of 1, the 3 removes
            // the 1 and is the answer for all three samples.
            while (tail > head && in[static_cast<size_t>(queue[static_cast<size_t>(tail - 1)])] <=
                                      in[static_cast<size_t>(next)])
                --tail;
            queue[static_cast<size_t>(tail++)] = next++;
        }
        while (queue[static_cast<size_t>(head)] < i - radius) ++head;
        (*v)[static_cast<size_t>(i)] = in[static_cast<size_t>(queue[static_cast<size_t>(head)])];
    }
}

// The highest ground under the camera and on the straight way from it to (tx, ty).
double ground_on_the_way(double x, double y, double tx, double ty) {
    double highest = tour_ground(x, y);
    const double length = std::hypot(tx - x, ty - y);
    // About one sample a cell up to 96, then wider steps: a way of 60 cells is read every cell,
    // one of 192 every second cell. The lower bound of 1 keeps the division below valid when both
    // ends are the same place.
    const int samples = std::clamp(static_cast<int>(length), 1, 96);
    for (int k = 1; k <= samples; ++k) {
        const double t = static_cast<double>(k) / samples;
        highest = std::max(highest, tour_ground(x + (tx - x) * t, y + (ty - y) * t));
    }
    // The cells around the camera itself.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) highest = std::max(highest, tour_ground(x + dx, y + dy));
    return highest;
}

// The shortest signed turn, within half a turn either way: from 3.0 to -3.0 radians it is about
// +0.28, not -6.
double angle_between(double from, double to) {
    return std::remainder(to - from, 2 * pi);
}

struct scales {
    double cells_per_metre, units_per_metre;
};

// Needs metres_per_cell above zero, which place_route ensures by refusing a route without length.
// At 25 metres a cell, a metre is 0.04 cells, and the height factor is that times the units that
// look as long as a cell.
scales scales_of(const tour_route& route, const view& base) {
    const double cpm = 1.0 / route.metres_per_cell;
    return {cpm, cpm * tour_units_per_cell(base)};
}

// The row (classic window rows) at which a camera sees the current point and the horizon that
// puts it there.
double horizon_aiming(const view& base, const tour_camera& c, double px, double py, double ph,
                      double share) {
    // A place's row is the horizon plus a drop divided by its distance, so the horizon is the
    // wanted row minus that drop. With a window of 200 rows and a share of 0.62, the wanted row is
    // 124.
    const double q = 16.0 * base.win_h / static_cast<double>(base.height_div);
    // Kept at one cell or more, so a camera right over the point does not divide by zero.
    const double d = std::max(1.0, std::hypot(px - c.x, py - c.y));
    const double h = share * base.win_h - (500.0 + (c.altitude - ph) * q) / d;
    // A high camera close to its point would ask for an extreme pitch. The bounds hold the horizon
    // between six window heights above the top row and two below it.
    return std::clamp(h, -6.0 * base.win_h, 2.0 * base.win_h);
}

} // namespace

// Zero or less selects a default. The defaults are counted in cells, so the view keeps its
// proportions on any landscape: at 25 metres a cell the look-ahead is 1500 metres, while a given
// distance of 500 metres becomes 20 cells.
camera_reach camera_reach_of(const tour_route& route, const tour_settings& s, const view& base) {
    const scales k = scales_of(route, base);
    const double upc = tour_units_per_cell(base);
    return {s.distance > 0 ? s.distance * k.cells_per_metre : 60.0,
            s.height > 0 ? s.height * k.units_per_metre : 16.0 * upc,
            s.look_ahead > 0 ? s.look_ahead : 60.0 * route.metres_per_cell};
}

// Grows with the camera's height but never drops under 4 units, so a very low camera still clears
// the ground.
double camera_clearance(const tour_route& route, const tour_settings& s, const view& base) {
    return std::max(4.0, 0.35 * camera_reach_of(route, s, base).above_units);
}

// `out` is zeroed first and filled only on success; `message` is written only on failure. A speed
// above zero takes precedence over a duration.
int plan_timing(const tour_route& route, const tour_settings& s, tour_timing* out, char* message,
                size_t message_size) {
    *out = tour_timing{0, 0, 0, 0};
    // Times are counted from the first point by place_route, so the last point's time is the whole
    // span.
    const double span = route.has_time ? route.points.back().time : 0;
    double route_seconds = 0, total = 0;
    if (s.speed > 0) {
        if (!route.has_time) {
            std::snprintf(message, message_size,
                          "--speed needs a track with times, and this one has none: give "
                          "--duration SECONDS instead");
            return 1;
        }
        if (!(span > 0)) {
            std::snprintf(message, message_size,
                          "--speed needs a track whose times advance, and all of this one's are "
                          "the same: give --duration SECONDS instead");
            return 1;
        }
        // The overviews are added on top of the route's time: an hour's track at speed 60 takes 60
        // seconds, and two overviews of 3 seconds make the video 66.
        route_seconds = span / s.speed;
        const double overview = std::min(overview_seconds, overview_share * route_seconds);
        total = route_seconds + 2 * overview;
    } else {
        total = s.duration;
    }
    const double frames = std::round(total * s.fps);
    // Written as a negation so that a NaN total is refused too.
    if (!(frames >= 1)) {
        std::snprintf(message, message_size, "the tour would have no frame (%.3g s at %d fps)",
                      total, s.fps);
        return 1;
    }
    // Checked while still a double, because converting a value beyond the range of int64_t would
    // be undefined.
    if (frames > static_cast<double>(tour_max_frames)) {
        std::snprintf(message, message_size,
                      "the tour would have %.0f frames, more than the %lld a tour makes (a day at "
                      "60 fps)",
                      frames, static_cast<long long>(tour_max_frames));
        return 1;
    }
    out->frames = static_cast<int64_t>(frames);
    const double overview = std::min(overview_seconds, overview_share * total);
    // Ten seconds at 30 fps are 300 frames, with 45 for each overview and 210 between them.
    out->opening = out->closing = static_cast<int64_t>(std::floor(overview * s.fps));
    if (out->opening * 2 >= out->frames) out->opening = out->closing = 0;
    out->route_seconds = span;
    return 0;
}

// The current point waits at the start during the opening and at the end during the closing. In
// between, `u` runs from 0 to 1: with 300 frames and overviews of 45, `first` is 45, `last` is
// 254, and frame 150 gives 105/209, about 0.5. `segment` is used only when the track's times set
// the pace.
double route_metres_of_frame(const tour_route& route, const tour_timing& timing, int64_t frame,
                             size_t* segment) {
    const int64_t first = timing.opening, last = timing.frames - 1 - timing.closing;
    if (frame <= first) return 0;
    if (frame >= last) return route.length_metres;
    const double u = static_cast<double>(frame - first) / static_cast<double>(last - first);
    // A track whose times are all equal has no pace to follow and moves at constant speed instead.
    if (route.has_time && timing.route_seconds > 0)
        return route_metres_at_time(route, u * timing.route_seconds, segment);
    return u * route.length_metres;
}

void plan_cameras(const tour_route& route, const tour_timing& timing, const tour_settings& s,
                  const view& base, std::vector<tour_camera>* out) {
    const size_t n = static_cast<size_t>(timing.frames);
    const double fps = s.fps;
    const camera_reach reach = camera_reach_of(route, s, base);
    const double behind = reach.behind_cells;
    const double above = reach.above_units;
    const double look_ahead = reach.ahead_metres;
    const double clearance = camera_clearance(route, s, base);
    out->assign(n, tour_camera{0, 0, 0, 0, 0});

    // The current point of each frame and the way the route goes there.
    std::vector<route_point> at(n);
    std::vector<double> heading(n), ahead_x(n), ahead_y(n);
    // One segment hint for each of the three places looked up. They advance at different points of
    // the route, and a shared hint would be walked back and forth in every frame.
    size_t seg = 0, seg_ahead = 0, seg_behind = 0;
    double last_heading = 0;
    bool have_heading = false;
    for (size_t f = 0; f < n; ++f) {
        const double m = route_metres_of_frame(route, timing, static_cast<int64_t>(f), &seg);
        at[f] = route_at(route, m, &seg);
        const route_point a = route_at(route, m + look_ahead, &seg_ahead);
        // The chord from half a look-ahead behind to a full one ahead gives the direction. Since
        // route_at holds its ends, the part behind still gives a direction at the finish.
        const route_point b = route_at(route, m - 0.5 * look_ahead, &seg_behind);
        ahead_x[f] = a.x;
        ahead_y[f] = a.y;
        double h = last_heading;
        // When both ends of the chord coincide, for instance on a way out and back, the last
        // heading is kept rather than one made from noise.
        if (std::hypot(a.x - b.x, a.y - b.y) > 1e-6) h = std::atan2(a.y - b.y, a.x - b.x);
        if (!have_heading && std::hypot(a.x - b.x, a.y - b.y) > 1e-6) {
            // Frames before the first heading take it too.
            for (size_t g = 0; g < f; ++g) heading[g] = h;
            have_heading = true;
        }
        // Unwrapped, so that smoothing never averages across the half turn.
        heading[f] = f == 0 ? h : heading[f - 1] + angle_between(heading[f - 1], h);
        last_heading = h;
    }
    smooth(&heading, smoothing_seconds * fps);
    // Turns eased and bounded.
    const double most = turn_rate / fps;
    // Each step is limited against the already limited frame before it, so a sharp turn lags and
    // catches up later. At 30 fps the limit is 3 degrees a frame.
    for (size_t f = 1; f < n; ++f)
        heading[f] = heading[f - 1] + std::clamp(heading[f] - heading[f - 1], -most, most);

    // Where each camera is, and the lowest altitude it may have there.
    std::vector<double> wanted(n), floor(n);
    for (size_t f = 0; f < n; ++f) {
        tour_camera& c = (*out)[f];
        const route_point& p = at[f];
        const double t = static_cast<double>(f) / fps;
        switch (s.camera) {
        case camera_follow:
            c.x = p.x - behind * std::cos(heading[f]);
            c.y = p.y - behind * std::sin(heading[f]);
            c.heading = heading[f];
            wanted[f] = tour_ground(p.x, p.y) + above;
            // A flight's own height may be far above the ground, so the camera also stays half its
            // usual height above the point in the air.
            if (route.flight) wanted[f] = std::max(wanted[f], p.air + 0.5 * above);
            break;
        case camera_above:
            // Less than a third of the distance back and three times the height make the view
            // steep.
            c.x = p.x - 0.3 * behind * std::cos(heading[f]);
            c.y = p.y - 0.3 * behind * std::sin(heading[f]);
            c.heading = heading[f];
            wanted[f] = tour_ground(p.x, p.y) + 3 * above;
            if (route.flight) wanted[f] = std::max(wanted[f], p.air + 2 * above);
            break;
        case camera_circle: {
            // Depends on time alone, not on the route's heading. After 6 seconds the camera stands
            // on the +y side of the point, and adding pi turns it back to face the point.
            const double round = 2 * pi * t / circle_seconds;
            c.x = p.x + behind * std::cos(round);
            c.y = p.y + behind * std::sin(round);
            c.heading = round + pi;
            wanted[f] = tour_ground(p.x, p.y) + above;
            if (route.flight) wanted[f] = std::max(wanted[f], p.air + 0.5 * above);
            break;
        }
        }
        // Looks as far as the look-ahead point, so a ridge between the camera and its view raises
        // the floor as well as one underneath.
        floor[f] = ground_on_the_way(c.x, c.y, ahead_x[f], ahead_y[f]) + clearance;
        wanted[f] = std::max(wanted[f], floor[f]);
    }
    // The maximum must come before the smoothing: it widens each peak by 1.5 seconds each way, and
    // the smoothing then makes a slope of its edge, so the climb begins early.
    running_max(&wanted, static_cast<int64_t>(climb_window * fps));
    smooth(&wanted, smoothing_seconds * fps);
    // Smoothing can pull a peak below what its own frame needs, so the floor is applied again.
    for (size_t f = 0; f < n; ++f) (*out)[f].altitude = std::max(wanted[f], floor[f]);

    // The overviews: the whole route from beyond its start (or end), high, blended in and out.
    double lo_x = route.points[0].x, hi_x = lo_x, lo_y = route.points[0].y, hi_y = lo_y;
    double highest = 0;
    for (const route_point& p : route.points) {
        lo_x = std::min(lo_x, p.x);
        hi_x = std::max(hi_x, p.x);
        lo_y = std::min(lo_y, p.y);
        hi_y = std::max(hi_y, p.y);
        highest = std::max(highest, tour_ground(p.x, p.y));
    }
    const double cx = (lo_x + hi_x) / 2, cy = (lo_y + hi_y) / 2;
    // The lower bound keeps a short or straight route from being viewed from too near; with the
    // default distance it is 240 cells.
    const double extent = std::max({hi_x - lo_x, hi_y - lo_y, 4 * behind});
    // Stands 0.9 extents back from the centre of the route's box, facing it, and 0.35 extents
    // above the higher of the route's ground and the ground beneath the camera.
    const auto overview = [&](double towards) {
        tour_camera o{};
        o.heading = towards;
        o.x = cx - 0.9 * extent * std::cos(towards);
        o.y = cy - 0.9 * extent * std::sin(towards);
        o.altitude =
            std::max(highest, tour_ground(o.x, o.y)) + 0.35 * extent * tour_units_per_cell(base);
        return o;
    };
    // A weight of 1 leaves the route's camera as it is and 0 gives the overview. The heading goes
    // the short way round; the horizon is not set yet and follows later through `aim`.
    const auto blend = [&](tour_camera* c, const tour_camera& o, double w) {
        c->x = o.x + (c->x - o.x) * w;
        c->y = o.y + (c->y - o.y) * w;
        c->altitude = o.altitude + (c->altitude - o.altitude) * w;
        c->heading = o.heading + angle_between(o.heading, c->heading) * w;
    };
    std::vector<double> aim(n, 1.0); // 1: the current point; 0: the route's centre
    if (timing.opening > 0) {
        // Takes the heading of the first frame after the opening, so the descent ends facing the
        // way the route sets off.
        const tour_camera o = overview((*out)[static_cast<size_t>(timing.opening)].heading);
        for (int64_t f = 0; f < timing.opening; ++f) {
            // Frame 0 is the pure overview. The weight would reach 1 at frame `opening`, which is
            // left unblended, so the two stretches join.
            const double w = smoothstep(static_cast<double>(f) / timing.opening);
            blend(&(*out)[static_cast<size_t>(f)], o, w);
            aim[static_cast<size_t>(f)] = w;
        }
    }
    if (timing.closing > 0) {
        const int64_t start = timing.frames - timing.closing;
        const tour_camera o = overview((*out)[static_cast<size_t>(start - 1)].heading);
        for (int64_t f = start; f < timing.frames; ++f) {
            // The opening mirrored: with 45 frames the first has t = 44/45 and the last has 0, the
            // pure overview.
            const double w =
                smoothstep(static_cast<double>(timing.frames - 1 - f) / timing.closing);
            blend(&(*out)[static_cast<size_t>(f)], o, w);
            aim[static_cast<size_t>(f)] = w;
        }
    }

    // Never below the ground, whatever the blends did; then the pitch.
    std::vector<double> horizon(n);
    for (size_t f = 0; f < n; ++f) {
        tour_camera& c = (*out)[f];
        // The way has no length here, so this reads just the camera's own place and the cells
        // around it.
        const double ground = ground_on_the_way(c.x, c.y, c.x, c.y);
        c.altitude = std::max(c.altitude, ground + clearance);
        const route_point& p = at[f];
        const double ph = route.flight ? p.air : tour_ground(p.x, p.y);
        const double centre = tour_ground(cx, cy);
        const double h_point = horizon_aiming(base, c, p.x, p.y, ph, aim_row_share);
        const double h_centre = horizon_aiming(base, c, cx, cy, centre, 0.55);
        // Moves the aim from the route's centre to the current point with the same weight as the
        // blend, so pitch and place arrive together.
        horizon[f] = h_centre + (h_point - h_centre) * aim[f];
    }
    // The ground under the current point can change abruptly between frames, and the pitch would
    // shake with it.
    smooth(&horizon, 0.5 * smoothing_seconds * fps);
    for (size_t f = 0; f < n; ++f) (*out)[f].horizon = horizon[f];
}

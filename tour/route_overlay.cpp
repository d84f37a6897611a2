#include "tour/route_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tour/profile_text.h"
#include "tour/tour_camera.h"

namespace {

constexpr double sample_cells = 0.5;
constexpr double ribbon_lift = 0.5; // height units above the ground
constexpr uint32_t travelled_colour = 0xFF4A1C;
constexpr uint32_t ahead_colour = 0xFFE27A;
constexpr uint32_t marker_colour = 0xE8102A;
constexpr uint32_t white = 0xFFFFFF;

uint32_t mix(uint32_t a, uint32_t b, double w) {
    if (w <= 0) return a;
    if (w >= 1) return b;
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const double ca = (a >> shift) & 255, cb = (b >> shift) & 255;
        const uint32_t c = static_cast<uint32_t>(std::lround(ca + (cb - ca) * w));
        out |= c << shift;
    }
    return out;
}

void blend_pixel(hd_frame* f, int32_t x, int32_t y, uint32_t colour, double w) {
    if (x < 0 || y < 0 || x >= f->width || y >= f->height) return;
    uint32_t* p =
        f->pixels + static_cast<size_t>(y) * static_cast<size_t>(f->pitch) + static_cast<size_t>(x);
    *p = mix(*p, colour, w);
}

// A disc with a soft edge of one pixel.
void disc(hd_frame* f, double cx, double cy, double r, uint32_t colour, double opacity) {
    const int32_t x0 = static_cast<int32_t>(std::floor(cx - r - 1)),
                  x1 = static_cast<int32_t>(std::ceil(cx + r + 1));
    const int32_t y0 = static_cast<int32_t>(std::floor(cy - r - 1)),
                  y1 = static_cast<int32_t>(std::ceil(cy + r + 1));
    for (int32_t y = std::max(y0, 0); y <= std::min(y1, f->height - 1); ++y)
        for (int32_t x = std::max(x0, 0); x <= std::min(x1, f->width - 1); ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const double cover = std::clamp(r + 0.5 - d, 0.0, 1.0);
            if (cover > 0) blend_pixel(f, x, y, colour, cover * opacity);
        }
}

// A line from (ax, ay) to (bx, by) of radius r with round ends; a pixel the previous capsule
// drew is drawn again, so the joints are a little stronger.
void capsule(hd_frame* f, double ax, double ay, double bx, double by, double r, uint32_t colour,
             double opacity) {
    const int32_t x0 = static_cast<int32_t>(std::floor(std::min(ax, bx) - r - 1));
    const int32_t x1 = static_cast<int32_t>(std::ceil(std::max(ax, bx) + r + 1));
    const int32_t y0 = static_cast<int32_t>(std::floor(std::min(ay, by) - r - 1));
    const int32_t y1 = static_cast<int32_t>(std::ceil(std::max(ay, by) + r + 1));
    const double dx = bx - ax, dy = by - ay, length2 = dx * dx + dy * dy;
    for (int32_t y = std::max(y0, 0); y <= std::min(y1, f->height - 1); ++y)
        for (int32_t x = std::max(x0, 0); x <= std::min(x1, f->width - 1); ++x) {
            const double px = x + 0.5 - ax, py = y + 0.5 - ay;
            const double t = length2 > 0 ? std::clamp((px * dx + py * dy) / length2, 0.0, 1.0) : 0;
            const double d = std::hypot(px - t * dx, py - t * dy);
            const double cover = std::clamp(r + 0.5 - d, 0.0, 1.0);
            if (cover > 0) blend_pixel(f, x, y, colour, cover * opacity);
        }
}

void darken_rect(hd_frame* f, int32_t x0, int32_t y0, int32_t x1, int32_t y1, double w) {
    for (int32_t y = std::max(y0, 0); y < std::min(y1, f->height); ++y)
        for (int32_t x = std::max(x0, 0); x < std::min(x1, f->width); ++x)
            blend_pixel(f, x, y, 0x000000, w);
}

} // namespace

void overlay_prepare(const tour_route& route, route_overlay* out) {
    out->x.clear();
    out->y.clear();
    out->metres.clear();
    out->elevation.clear();
    for (size_t i = 0; i + 1 < route.points.size(); ++i) {
        const route_point& a = route.points[i];
        const route_point& b = route.points[i + 1];
        const int steps = std::max(
            1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / sample_cells)));
        for (int k = 0; k < steps; ++k) {
            const double t = static_cast<double>(k) / steps;
            out->x.push_back(a.x + (b.x - a.x) * t);
            out->y.push_back(a.y + (b.y - a.y) * t);
            out->metres.push_back(a.metres + (b.metres - a.metres) * t);
            out->elevation.push_back(route.has_elevation
                                         ? a.elevation + (b.elevation - a.elevation) * t
                                         : tour_ground(out->x.back(), out->y.back()));
        }
    }
    const route_point& last = route.points.back();
    out->x.push_back(last.x);
    out->y.push_back(last.y);
    out->metres.push_back(last.metres);
    out->elevation.push_back(route.has_elevation ? last.elevation : tour_ground(last.x, last.y));
    out->elevation_in_metres = route.has_elevation;
    out->lowest = *std::min_element(out->elevation.begin(), out->elevation.end());
    out->highest = *std::max_element(out->elevation.begin(), out->elevation.end());
}

bool overlay_place_seen(const hd_frame& f, const frame_place& p) {
    const int32_t x = static_cast<int32_t>(std::floor(p.column));
    const int32_t y = static_cast<int32_t>(std::floor(p.row));
    if (!f.depth || x < 0 || x >= f.width || y < 0 || y >= f.height) return false;
    // The pixel and the one under it (a place on the ground lies on the edge between the bands
    // of two steps); the renderer's steps are 1/32 of their distance long, at least a quarter cell.
    const double want = 4.0 * p.distance;
    const double slack = 8.0 + want / 16.0;
    uint32_t farthest = 0;
    for (int32_t row = y; row <= y + 1 && row < f.height; ++row)
        farthest =
            std::max(farthest, f.depth[static_cast<size_t>(row) * static_cast<size_t>(f.pitch) +
                                       static_cast<size_t>(x)]);
    return farthest == UINT32_MAX || static_cast<double>(farthest) + slack >= want;
}

void overlay_draw(const route_overlay& o, const tour_route& route, const tour_camera& c,
                  const view& base, double metres, hd_frame* f) {
    const double scale = f->height / 1080.0;
    const double cpr = tour_columns_per_radian(base, f->height);
    // The ribbon: half a cell wide on the ground, at least a pixel and a half, from each visible
    // sample to the next.
    const size_t n = o.x.size();
    bool have_last = false;
    frame_place last{};
    double last_r = 0;
    for (size_t i = 0; i < n; ++i) {
        const double h = tour_ground(o.x[i], o.y[i]) + ribbon_lift;
        frame_place p;
        const bool seen = tour_project(c, base, f->width, f->height, o.x[i], o.y[i], h, &p) &&
                          overlay_place_seen(*f, p);
        if (!seen) {
            have_last = false;
            continue;
        }
        const double r = std::clamp(0.25 * cpr / p.distance, 1.5 * scale, 6.0 * scale);
        const uint32_t colour = o.metres[i] <= metres ? travelled_colour : ahead_colour;
        if (have_last && std::hypot(p.column - last.column, p.row - last.row) < 0.5 * f->height)
            capsule(f, last.column, last.row, p.column, p.row, 0.5 * (r + last_r), colour, 1.0);
        else
            capsule(f, p.column, p.row, p.column, p.row, r, colour, 1.0);
        have_last = true;
        last = p;
        last_r = r;
    }
    // The marker at the current point.
    size_t seg = 0;
    const route_point here = route_at(route, metres, &seg);
    frame_place p;
    const double ch = tour_ground(here.x, here.y) + ribbon_lift;
    if (tour_project(c, base, f->width, f->height, here.x, here.y, ch, &p)) {
        const bool seen = overlay_place_seen(*f, p);
        disc(f, p.column, p.row, 14 * scale, white, seen ? 1.0 : 0.5);
        disc(f, p.column, p.row, 10 * scale, marker_colour, seen ? 1.0 : 0.5);
    }
    // The profile strip.
    const int32_t strip_h = static_cast<int32_t>(std::lround(f->height * 0.11));
    const int32_t margin = static_cast<int32_t>(std::lround(f->width * 0.03));
    const int32_t top = f->height - strip_h - margin / 2, bottom = f->height - margin / 2;
    const int32_t left = margin, right = f->width - margin;
    darken_rect(f, left, top, right, bottom, 0.7);
    const int32_t pad = std::max(2, strip_h / 10);
    const int32_t graph_top = top + pad, graph_bottom = bottom - pad;
    const double span = std::max(1e-9, o.highest - o.lowest);
    size_t k = 0;
    const double length = route.length_metres;
    const int32_t current_x =
        left + pad +
        static_cast<int32_t>(
            std::lround((right - left - 2 * pad) * std::clamp(metres / length, 0.0, 1.0)));
    for (int32_t x = left + pad; x < right - pad; ++x) {
        const double m = length * (x - left - pad) / std::max(1, right - left - 2 * pad - 1);
        while (k + 1 < n && o.metres[k + 1] <= m) ++k;
        double e = o.elevation[k];
        if (k + 1 < n && o.metres[k + 1] > o.metres[k])
            e += (o.elevation[k + 1] - e) * (m - o.metres[k]) / (o.metres[k + 1] - o.metres[k]);
        const double y = graph_bottom - (e - o.lowest) / span * (graph_bottom - graph_top);
        const uint32_t colour = x <= current_x ? travelled_colour : 0xD0D0D0;
        for (int32_t row = static_cast<int32_t>(std::ceil(y)); row < graph_bottom; ++row)
            blend_pixel(f, x, row, colour, x <= current_x ? 0.85 : 0.45);
        blend_pixel(f, x, static_cast<int32_t>(std::floor(y)), white, 0.9);
    }
    for (int32_t row = graph_top; row < graph_bottom; ++row)
        blend_pixel(f, current_x, row, white, 1.0);

    // The current point's distance, elevation and time above the strip, over its line.
    char label[96];
    char part[3][32] = {"", "", ""};
    if (metres < 1000)
        std::snprintf(part[0], sizeof part[0], "%.0f m", metres);
    else
        std::snprintf(part[0], sizeof part[0], "%.1f km", metres / 1000);
    if (o.elevation_in_metres) {
        size_t seg = 0;
        std::snprintf(part[1], sizeof part[1], "\u25B2 %.0f m",
                      route_at(route, metres, &seg).elevation);
    }
    if (route.has_time) {
        size_t seg = 0;
        const long long s = static_cast<long long>(std::floor(route_at(route, metres, &seg).time));
        std::snprintf(part[2], sizeof part[2], "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    }
    std::snprintf(label, sizeof label, "%s%s%s%s%s", part[0], part[1][0] ? "   " : "", part[1],
                  part[2][0] ? "   " : "", part[2]);
    const int32_t text_px = std::max(10, f->height / 36);
    const int32_t width = profile_text_width(label, text_px);
    const int32_t text_left =
        std::clamp(current_x - width / 2, left, std::max(left, right - width));
    profile_text_draw(f, label, text_px, text_left, top - text_px / 3);
}

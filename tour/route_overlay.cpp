#include "tour/route_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tour/band_workers.h"
#include "tour/profile_text.h"
#include "tour/tour_camera.h"

namespace {

constexpr double sample_cells = 0.5;
constexpr double ribbon_lift = 0.5; // height units above the ground
constexpr size_t drop_every = 16;   // a flight's line down to the ground every 8 cells
constexpr uint32_t travelled_colour = 0xFF4A1C;
constexpr uint32_t ahead_colour = 0xFFE27A;
constexpr uint32_t drop_colour = 0xF4F4F4;
constexpr uint32_t marker_colour = 0xE8102A;
constexpr uint32_t white = 0xFFFFFF;

// The mix of two colours with a weight w (0..256) towards b: red and blue side by side in one
// product, green in another.
uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t rb = ((a & 0xFF00FFu) * (256 - w) + (b & 0xFF00FFu) * w + 0x800080u) >> 8;
    const uint32_t g = ((a & 0xFF00u) * (256 - w) + (b & 0xFF00u) * w + 0x8000u) >> 8;
    return (rb & 0xFF00FFu) | (g & 0xFF00u);
}

// The rows of the frame one band draws: y0 .. y1 - 1.
struct canvas {
    hd_frame* f;
    int32_t y0, y1;
};

uint32_t weight_of(double w) {
    return w <= 0 ? 0 : (w >= 1 ? 256 : static_cast<uint32_t>(w * 256 + 0.5));
}

void blend_pixel(const canvas& k, int32_t x, int32_t y, uint32_t colour, double w) {
    hd_frame* f = k.f;
    if (x < 0 || y < k.y0 || x >= f->width || y >= k.y1) return;
    uint32_t* p =
        f->pixels + static_cast<size_t>(y) * static_cast<size_t>(f->pitch) + static_cast<size_t>(x);
    *p = mix(*p, colour, weight_of(w));
}

// Whether terrain at pixel (x, y) stands in front of a place `distance` cells along its ray:
// nearer than it by more than the renderer's step there (1/32 of the distance, and the band
// edges), a pixel of sky never.
bool terrain_in_front(const hd_frame& f, int32_t x, int32_t y, double distance) {
    if (!f.depth) return false;
    const uint32_t d =
        f.depth[static_cast<size_t>(y) * static_cast<size_t>(f.pitch) + static_cast<size_t>(x)];
    const double want = 4.0 * distance;
    return d != UINT32_MAX && static_cast<double>(d) + 8.0 + want / 16.0 < want;
}

// A line from a to b (frame places) of radius r with round ends, each pixel hidden where the
// terrain the frame shows there is in front of the line. Only the pixels near the line are
// looked at, row by row (the frame's and the depth plane's memory in order): on each row those
// within r + 1/2 of the line through a and b and of the line's box; the pixels well inside it
// are covered whole without a square root.
void capsule(const canvas& k, const frame_place& a, const frame_place& b, double r, uint32_t colour,
             double opacity) {
    hd_frame* f = k.f;
    const double dx = b.column - a.column, dy = b.row - a.row, length2 = dx * dx + dy * dy;
    const double inverse2 = length2 > 0 ? 1.0 / length2 : 0.0;
    const double reach = r + 0.5, outer = reach * reach;
    const double inner = r > 0.5 ? (r - 0.5) * (r - 0.5) : -1.0;
    const double left = std::min(a.column, b.column) - reach;
    const double right = std::max(a.column, b.column) + reach;
    const int32_t y0 =
        std::max({k.y0, 0, static_cast<int32_t>(std::floor(std::min(a.row, b.row) - reach))});
    const int32_t y1 = std::min(
        {k.y1 - 1, f->height - 1, static_cast<int32_t>(std::ceil(std::max(a.row, b.row) + reach))});
    // Across a row, the line through a and b is `half` either side of its centre there.
    const bool slanted = std::fabs(dy) > 1e-9;
    const double run = slanted ? dx / dy : 0.0;
    const double half = slanted ? reach * std::sqrt(length2) / std::fabs(dy) : 0.0;
    const uint32_t full = weight_of(opacity);
    const double near = a.distance, farther = b.distance - a.distance;
    for (int32_t y = y0; y <= y1; ++y) {
        const double py = y + 0.5 - a.row;
        double from = left, to = right;
        if (slanted) {
            const double centre = a.column + run * py;
            from = std::max(from, centre - half);
            to = std::min(to, centre + half);
        }
        // The pixels whose centres lie within from .. to.
        const int32_t x0 = std::max(0, static_cast<int32_t>(std::ceil(from - 0.5)));
        const int32_t x1 = std::min(f->width - 1, static_cast<int32_t>(std::floor(to - 0.5)));
        uint32_t* row = f->pixels + static_cast<size_t>(y) * static_cast<size_t>(f->pitch);
        for (int32_t x = x0; x <= x1; ++x) {
            const double px = x + 0.5 - a.column;
            const double t = std::clamp((px * dx + py * dy) * inverse2, 0.0, 1.0);
            const double ex = px - t * dx, ey = py - t * dy;
            const double e2 = ex * ex + ey * ey;
            if (e2 >= outer) continue;
            if (terrain_in_front(*f, x, y, near + farther * t)) continue;
            const double cover = e2 <= inner ? 1.0 : std::min(reach - std::sqrt(e2), 1.0);
            row[x] = mix(row[x], colour, cover >= 1 ? full : weight_of(cover * opacity));
        }
    }
}

// A disc with a soft edge of one pixel, drawn whole (the marker is seen through the terrain).
void disc(const canvas& k, double cx, double cy, double r, uint32_t colour, double opacity) {
    const int32_t x0 = static_cast<int32_t>(std::floor(cx - r - 1)),
                  x1 = static_cast<int32_t>(std::ceil(cx + r + 1));
    const int32_t y0 = static_cast<int32_t>(std::floor(cy - r - 1)),
                  y1 = static_cast<int32_t>(std::ceil(cy + r + 1));
    for (int32_t y = std::max(y0, k.y0); y <= std::min(y1, k.y1 - 1); ++y)
        for (int32_t x = std::max(x0, 0); x <= std::min(x1, k.f->width - 1); ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            const double cover = std::clamp(r + 0.5 - d, 0.0, 1.0);
            if (cover > 0) blend_pixel(k, x, y, colour, cover * opacity);
        }
}

// What the layer pixel `l` does to the colour under it: each channel times l's top byte / 256,
// plus l's channel (which never carries past 255).
inline uint32_t through_layer(uint32_t c, uint32_t l) {
    const uint32_t keep = l >> 24;
    const uint32_t rb = (((c & 0xFF00FFu) * keep + 0x800080u) >> 8) & 0xFF00FFu;
    const uint32_t g = (((c & 0xFF00u) * keep + 0x8000u) >> 8) & 0xFF00u;
    return (rb | g) + (l & 0xFFFFFFu);
}

bool on_frame(const hd_frame& f, const frame_place& p, double margin) {
    return p.column >= -margin && p.column <= f.width + margin && p.row >= -margin &&
           p.row <= f.height + margin;
}

} // namespace

void overlay_prepare(const tour_route& route, route_overlay* out) {
    *out = route_overlay{};
    const auto add = [&](const route_point& a, const route_point& b, double t) {
        const double x = a.x + (b.x - a.x) * t, y = a.y + (b.y - a.y) * t;
        out->x.push_back(x);
        out->y.push_back(y);
        out->metres.push_back(a.metres + (b.metres - a.metres) * t);
        out->height.push_back(route.flight ? a.air + (b.air - a.air) * t
                                           : tour_ground(x, y) + ribbon_lift);
        out->ground.push_back(tour_ground(x, y));
        out->elevation.push_back(route.has_elevation ? a.elevation + (b.elevation - a.elevation) * t
                                                     : tour_ground(x, y));
    };
    for (size_t i = 0; i + 1 < route.points.size(); ++i) {
        const route_point& a = route.points[i];
        const route_point& b = route.points[i + 1];
        const int steps = std::max(
            1, static_cast<int>(std::ceil(std::hypot(b.x - a.x, b.y - a.y) / sample_cells)));
        for (int k = 0; k < steps; ++k) add(a, b, static_cast<double>(k) / steps);
    }
    add(route.points.back(), route.points.back(), 0);
    out->flight = route.flight;
    out->elevation_in_metres = route.has_elevation;
    out->lowest = *std::min_element(out->elevation.begin(), out->elevation.end());
    out->highest = *std::max_element(out->elevation.begin(), out->elevation.end());
}

bool overlay_place_seen(const hd_frame& f, const frame_place& p) {
    const int32_t x = static_cast<int32_t>(std::floor(p.column));
    const int32_t y = static_cast<int32_t>(std::floor(p.row));
    if (!f.depth || x < 0 || x >= f.width || y < 0 || y >= f.height) return false;
    // The pixel or the one under it (a place on the ground lies on the edge between the bands
    // of two steps).
    return !terrain_in_front(f, x, y, p.distance) ||
           (y + 1 < f.height && !terrain_in_front(f, x, y + 1, p.distance));
}

namespace {

struct overlay_job {
    const route_overlay* o;
    hd_frame* f;
    int32_t label_left, label_baseline;
};

// Whether a line from a to b of radius r can touch rows y0 .. y1 - 1.
bool reaches_rows(const frame_place& a, const frame_place& b, double r, int32_t y0, int32_t y1) {
    return std::max(a.row, b.row) + r + 1 >= y0 && std::min(a.row, b.row) - r - 1 < y1;
}

// Rows y0 .. y1 - 1 of what overlay_draw planned.
void draw_rows(const route_overlay& o, const overlay_job& job, int32_t y0, int32_t y1) {
    hd_frame* f = job.f;
    const canvas k{f, y0, y1};
    for (const overlay_line& l : o.lines)
        if (reaches_rows(l.a, l.b, l.radius, y0, y1))
            capsule(k, l.a, l.b, l.radius, l.colour, l.opacity);
    if (o.marker_shown) {
        disc(k, o.marker.column, o.marker.row, o.marker_radius, white, o.marker_opacity);
        disc(k, o.marker.column, o.marker.row, o.marker_radius * 10 / 14, marker_colour,
             o.marker_opacity);
    }
    // The profile strip: its layer, the travelled one up to the current point, and the current
    // point's line.
    const overlay_strip& s = o.strip;
    const int32_t strip_w = s.right - s.left;
    const int32_t split = std::clamp(s.current_x + 1, s.left, s.right);
    for (int32_t y = std::max(std::max(s.top, y0), 0);
         y < std::min(std::min(s.bottom, y1), f->height); ++y) {
        uint32_t* row = f->pixels + static_cast<size_t>(y) * static_cast<size_t>(f->pitch);
        const size_t at = static_cast<size_t>(y - s.top) * static_cast<size_t>(strip_w);
        const uint32_t* travelled = o.strip_travelled.data() + at - s.left;
        const uint32_t* ahead = o.strip_ahead.data() + at - s.left;
        const int32_t x0 = std::max(s.left, 0), x1 = std::min(s.right, f->width);
        const int32_t mid = std::clamp(split, x0, x1);
        for (int32_t x = x0; x < mid; ++x) row[x] = through_layer(row[x], travelled[x]);
        for (int32_t x = mid; x < x1; ++x) row[x] = through_layer(row[x], ahead[x]);
    }
    for (int32_t row = std::max(s.graph_top, y0); row < std::min(s.graph_bottom, y1); ++row)
        blend_pixel(k, s.current_x, row, white, 1.0);
    profile_text_draw(o.label, f, job.label_left, job.label_baseline, y0, y1);
}

// Band `band` of `bands`, rows at equal shares of the frame's height.
void draw_band(void* context, int32_t band, int32_t bands) {
    const overlay_job& job = *static_cast<const overlay_job*>(context);
    const int32_t height = job.f->height;
    draw_rows(*job.o, job, static_cast<int32_t>(int64_t{height} * band / bands),
              static_cast<int32_t>(int64_t{height} * (band + 1) / bands));
}

} // namespace

// The strip's two layers for its place on the frame (o->strip): the background darkened, the
// profile's curve filled below (in the travelled colour or the one ahead) and drawn in white.
void make_strip_layers(route_overlay* o, const tour_route& route) {
    const overlay_strip& s = o->strip;
    const int32_t w = std::max(0, s.right - s.left), h = std::max(0, s.bottom - s.top);
    const size_t n = o->x.size();
    // Each pixel's effect while it is made: the colour under it times keep, plus add.
    struct effect {
        double keep, add[3];
    };
    std::vector<effect> effects[2];
    for (std::vector<effect>& e : effects)
        e.assign(static_cast<size_t>(w) * static_cast<size_t>(h), effect{0.3, {0, 0, 0}});
    const auto blend = [&](int side, int32_t x, int32_t y, uint32_t colour, double weight) {
        if (x < s.left || x >= s.right || y < s.top || y >= s.bottom) return;
        effect& e = effects[side][static_cast<size_t>(y - s.top) * static_cast<size_t>(w) +
                                  static_cast<size_t>(x - s.left)];
        e.keep *= 1 - weight;
        for (int c = 0; c < 3; ++c)
            e.add[c] = e.add[c] * (1 - weight) + (colour >> (16 - 8 * c) & 255u) * weight;
    };
    const double length = route.length_metres;
    const double span = std::max(1e-9, o->highest - o->lowest);
    size_t at = 0;
    for (int32_t x = s.graph_left; x < s.graph_right; ++x) {
        const double m =
            length * (x - s.graph_left) / std::max(1, s.graph_right - s.graph_left - 1);
        while (at + 1 < n && o->metres[at + 1] <= m) ++at;
        double e = o->elevation[at];
        if (at + 1 < n && o->metres[at + 1] > o->metres[at])
            e += (o->elevation[at + 1] - e) * (m - o->metres[at]) /
                 (o->metres[at + 1] - o->metres[at]);
        const double y = s.graph_bottom - (e - o->lowest) / span * (s.graph_bottom - s.graph_top);
        for (int side = 0; side < 2; ++side) {
            for (int32_t row = static_cast<int32_t>(std::ceil(y)); row < s.graph_bottom; ++row)
                blend(side, x, row, side ? travelled_colour : 0xD0D0D0u, side ? 0.85 : 0.45);
            blend(side, x, static_cast<int32_t>(std::floor(y)), white, 0.9);
        }
    }
    for (int side = 0; side < 2; ++side) {
        std::vector<uint32_t>& layer = side ? o->strip_travelled : o->strip_ahead;
        layer.resize(effects[side].size());
        for (size_t i = 0; i < layer.size(); ++i) {
            const effect& e = effects[side][i];
            const uint32_t keep = static_cast<uint32_t>(std::lround(e.keep * 256));
            const int32_t room = 255 - static_cast<int32_t>((255 * keep + 128) >> 8);
            uint32_t l = keep << 24;
            for (int c = 0; c < 3; ++c)
                l |= static_cast<uint32_t>(std::min<long>(std::lround(e.add[c]), room))
                     << (16 - 8 * c);
            layer[i] = l;
        }
    }
}

void overlay_plan(route_overlay* o, const tour_route& route, const tour_camera& c, const view& base,
                  double metres, int32_t frame_width, int32_t frame_height) {
    // Only the frame's size is read here.
    const hd_frame size_only{nullptr, frame_width, frame_height, frame_width};
    const hd_frame* f = &size_only;
    const double scale = f->height / 1080.0;
    const double cpr = tour_columns_per_radian(base, f->height);
    const size_t n = o->x.size();
    const tour_projector view_of = tour_projector_of(c, base, f->width, f->height);
    o->lines.clear();
    // A flight's lines down to the ground, thin, under its line.
    if (o->flight) {
        for (size_t i = 0; i < n; i += drop_every) {
            frame_place air, ground;
            if (!tour_place(view_of, o->x[i], o->y[i], o->height[i], &air) ||
                !tour_place(view_of, o->x[i], o->y[i], o->ground[i], &ground))
                continue;
            if (!on_frame(*f, air, 20) && !on_frame(*f, ground, 20)) continue;
            o->lines.push_back({ground, air, 0.6 * scale + 0.3, drop_colour, 0.6});
        }
    }
    // The ribbon (or a flight's line): half a cell wide, at least a pixel and a half, from each
    // sample to the next.
    bool have_last = false;
    frame_place last{};
    double last_r = 0;
    for (size_t i = 0; i < n; ++i) {
        frame_place p;
        if (!tour_place(view_of, o->x[i], o->y[i], o->height[i], &p) || !on_frame(*f, p, 40)) {
            have_last = false;
            continue;
        }
        const double r = std::clamp(0.25 * cpr / p.distance, 1.5 * scale, 6.0 * scale);
        const uint32_t colour = o->metres[i] <= metres ? travelled_colour : ahead_colour;
        const double apart = std::hypot(p.column - last.column, p.row - last.row);
        // Far off, where samples lie closer on the frame than the line is wide, the line goes
        // on from the last one drawn (the last sample, and where the colour changes, always).
        const bool colour_changes =
            i + 1 < n && (o->metres[i + 1] <= metres) != (o->metres[i] <= metres);
        if (have_last && apart < 2 * r && i + 1 < n && !colour_changes) continue;
        if (have_last && apart < 0.5 * f->height)
            o->lines.push_back({last, p, 0.5 * (r + last_r), colour, 1.0});
        else
            o->lines.push_back({p, p, r, colour, 1.0});
        have_last = true;
        last = p;
        last_r = r;
    }
    // The marker at the current point (fainter where terrain hides it, overlay_draw_planned).
    size_t seg = 0;
    const route_point here = route_at(route, metres, &seg);
    const double ch = route.flight ? here.air : tour_ground(here.x, here.y) + ribbon_lift;
    o->marker_shown = tour_place(view_of, here.x, here.y, ch, &o->marker);
    o->marker_radius = 14 * scale;
    // The profile strip and its curve, a row for each column.
    overlay_strip& s = o->strip;
    const int32_t strip_h = static_cast<int32_t>(std::lround(f->height * 0.11));
    const int32_t margin = static_cast<int32_t>(std::lround(f->width * 0.03));
    s.top = f->height - strip_h - margin / 2;
    s.bottom = f->height - margin / 2;
    s.left = margin;
    s.right = f->width - margin;
    const int32_t pad = std::max(2, strip_h / 10);
    s.graph_top = s.top + pad;
    s.graph_bottom = s.bottom - pad;
    s.graph_left = s.left + pad;
    s.graph_right = std::max(s.graph_left, s.right - pad);
    const double length = route.length_metres;
    s.current_x =
        s.graph_left + static_cast<int32_t>(std::lround((s.right - s.left - 2 * pad) *
                                                        std::clamp(metres / length, 0.0, 1.0)));
    if (o->layers_width != f->width || o->layers_height != f->height) {
        make_strip_layers(o, route);
        o->layers_width = f->width;
        o->layers_height = f->height;
    }
    const int32_t top = s.top, left = s.left, right = s.right, current_x = s.current_x;
    // The current point's distance, elevation and time above the strip, over its line.
    char label[96];
    char part[3][32] = {"", "", ""};
    if (metres < 1000)
        std::snprintf(part[0], sizeof part[0], "%.0f m", metres);
    else
        std::snprintf(part[0], sizeof part[0], "%.1f km", metres / 1000);
    if (o->elevation_in_metres) {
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
    profile_text_layout(label, text_px, &o->label);
    const int32_t width = o->label.width;
    o->label_left = std::clamp(current_x - width / 2, left, std::max(left, right - width));
    o->label_baseline = top - text_px / 3;
}

void overlay_depth_columns(const route_overlay& o, int32_t width, int32_t height, uint8_t* columns,
                           uint8_t* blocks) {
    std::fill(columns, columns + width, uint8_t{0});
    const int32_t across = (width + hd_depth_block - 1) / hd_depth_block;
    const int32_t down = (height + hd_depth_block - 1) / hd_depth_block;
    if (blocks) std::fill(blocks, blocks + int64_t{across} * down, uint8_t{0});
    // Rows from .. to (fractional, inclusive) of column x.
    const auto mark = [&](int32_t x, double from, double to) {
        if (x < 0 || x >= width) return;
        columns[x] = 1;
        if (!blocks) return;
        const double last = height - 1.0;
        const int32_t first = static_cast<int32_t>(std::clamp(std::floor(from), 0.0, last));
        const int32_t end = static_cast<int32_t>(std::clamp(std::ceil(to), 0.0, last));
        for (int32_t b = first / hd_depth_block; b <= end / hd_depth_block; ++b)
            blocks[int64_t{b} * across + x / hd_depth_block] = 1;
    };
    // A line's pixels test the depth within its radius and half a pixel of it: in each column,
    // the rows within that (and a margin) of the line through its ends, and of its box.
    for (const overlay_line& l : o.lines) {
        const double reach = l.radius + 2;
        const double dx = l.b.column - l.a.column, dy = l.b.row - l.a.row;
        const double top = std::min(l.a.row, l.b.row) - reach;
        const double bottom = std::max(l.a.row, l.b.row) + reach;
        const bool slanted = std::fabs(dx) > 1e-9;
        const double rise = slanted ? dy / dx : 0.0;
        const double half = slanted ? reach * std::hypot(dx, dy) / std::fabs(dx) : 0.0;
        const double x0 = std::max(std::floor(std::min(l.a.column, l.b.column) - reach), 0.0);
        const double x1 = std::min(std::ceil(std::max(l.a.column, l.b.column) + reach),
                                   static_cast<double>(width - 1));
        for (double x = x0; x <= x1; x += 1) {
            double from = top, to = bottom;
            if (slanted) {
                const double centre = l.a.row + rise * (x + 0.5 - l.a.column);
                from = std::max(from, centre - half);
                to = std::min(to, centre + half);
            }
            if (from <= to && to >= 0 && from < height) mark(static_cast<int32_t>(x), from, to);
        }
    }
    // The marker's pixel and the one under it (overlay_place_seen).
    if (o.marker_shown)
        for (int32_t dx = -1; dx <= 1; ++dx)
            mark(static_cast<int32_t>(std::floor(o.marker.column)) + dx, o.marker.row - 1,
                 o.marker.row + 2);
}

void overlay_draw_planned(route_overlay* o, hd_frame* f) {
    o->marker_opacity = o->marker_shown && overlay_place_seen(*f, o->marker) ? 1.0 : 0.5;
    overlay_job job{o, f, o->label_left, o->label_baseline};
    // Four bands a thread, so that the strip and the route's near end, at the bottom, are
    // shared out too.
    band_workers_run(draw_band, &job, 4 * band_workers_threads());
}

void overlay_draw(route_overlay* o, const tour_route& route, const tour_camera& c, const view& base,
                  double metres, hd_frame* f) {
    overlay_plan(o, route, c, base, metres, f->width, f->height);
    overlay_draw_planned(o, f);
}

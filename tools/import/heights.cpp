// Pull-push filling and the linear height mapping.
#include "heights.h"

#include <cfloat>
#include <cmath>

namespace {

// One level up the pyramid: each cell the mean of the cells with data among its (up to) 2 x 2
// cells below, NaN when none has data.
std::vector<double> halve(const std::vector<double>& v, int w, int h, int hw, int hh) {
    std::vector<double> up(static_cast<size_t>(hw) * static_cast<size_t>(hh), NAN);
    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < hw; ++x) {
            double found[4];
            int count = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = 2 * x + dx, sy = 2 * y + dy;
                    if (sx >= w || sy >= h) continue;
                    const double s = v[static_cast<size_t>(sy) * static_cast<size_t>(w) +
                                       static_cast<size_t>(sx)];
                    if (std::isnan(s)) continue;
                    found[count++] = s;
                }
            }
            // Each value divided before the sum: no overflow near the type's limit.
            double mean = 0;
            for (int k = 0; k < count; ++k) mean += found[k] / count;
            if (count > 0)
                up[static_cast<size_t>(y) * static_cast<size_t>(hw) + static_cast<size_t>(x)] =
                    mean;
        }
    }
    return up;
}

void fill_level(std::vector<double>* v, int w, int h) {
    bool holes = false;
    for (const double c : *v) holes = holes || std::isnan(c);
    if (!holes || (w == 1 && h == 1)) return;
    const int hw = (w + 1) / 2, hh = (h + 1) / 2;
    std::vector<double> up = halve(*v, w, h, hw, hh);
    fill_level(&up, hw, hh);
    // Each hole takes the level above, bilinearly at its own centre.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double& c =
                (*v)[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)];
            if (!std::isnan(c)) continue;
            const double fx = (x + 0.5) / 2 - 0.5, fy = (y + 0.5) / 2 - 0.5;
            const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
            const double tx = fx - x0, ty = fy - y0;
            auto at = [&](int xx, int yy) {
                xx = xx < 0 ? 0 : (xx >= hw ? hw - 1 : xx);
                yy = yy < 0 ? 0 : (yy >= hh ? hh - 1 : yy);
                return up[static_cast<size_t>(yy) * static_cast<size_t>(hw) +
                          static_cast<size_t>(xx)];
            };
            // Weighted sums, never differences, which could overflow.
            const double top = at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx;
            const double bottom = at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx;
            c = top * (1 - ty) + bottom * ty;
        }
    }
}

} // namespace

bool fill_no_data(std::vector<double>* cells, int width, int height) {
    bool any = false;
    for (const double c : *cells) any = any || !std::isnan(c);
    if (!any) return false;
    fill_level(cells, width, height);
    return true;
}

bool choose_mapping(const std::vector<double>& cells, bool has_range, double range_lo,
                    double range_hi, bool has_sea, double sea, height_mapping* out) {
    double lo = range_lo, hi = range_hi;
    if (!has_range) {
        lo = INFINITY;
        hi = -INFINITY;
        for (const double c : cells) {
            lo = c < lo ? c : lo;
            hi = c > hi ? c : hi;
        }
        if (has_sea && sea > lo) lo = sea;
    }
    *out = height_mapping{lo, hi, has_sea, sea};
    // The span halved: finite for any two finite heights. A span of rounding errors (the
    // cross-fades' sums of one height) is none.
    if (!(hi > lo) || !std::isfinite(hi) || !std::isfinite(lo)) return false;
    const double magnitude = std::fabs(hi) > std::fabs(lo) ? std::fabs(hi) : std::fabs(lo);
    return hi / 2 - lo / 2 > magnitude * 1e-12;
}

void map_heights(const std::vector<double>& cells, const height_mapping& m,
                 std::vector<int32_t>* land, std::vector<int32_t>* depth) {
    constexpr double top = 255 * 256;
    const double scale = top / (m.high / 2 - m.low / 2); // per half unit
    auto level = [](double v) {
        // NaN (never handed in) as 0; the rest clipped to 0..top.
        return static_cast<int32_t>(!(v > 0) ? 0 : (v > top ? top : v));
    };
    land->resize(cells.size());
    depth->assign(cells.size(), 0);
    for (size_t i = 0; i < cells.size(); ++i) {
        const double c = cells[i];
        if (m.has_sea && c <= m.sea) {
            (*land)[i] = 0;
            (*depth)[i] = level(std::round((m.sea / 2 - c / 2) * scale));
            continue;
        }
        (*land)[i] = level(std::round((c / 2 - m.low / 2) * scale));
    }
}

namespace {

// The cubic B-spline's weight at distance t.
double b_spline(double t) {
    t = std::fabs(t);
    if (t < 1) return (4 - 6 * t * t + 3 * t * t * t) / 6;
    if (t < 2) return (2 - t) * (2 - t) * (2 - t) / 6;
    return 0;
}

// Along one axis: `count` lines of `from` cells (`stride` apart within a line, `line` apart
// between lines) to `to` cells.
std::vector<double> enlarge_axis(const std::vector<double>& in, int from, int to, int count,
                                 bool along_rows) {
    std::vector<double> out(static_cast<size_t>(to) * static_cast<size_t>(count));
    for (int i = 0; i < to; ++i) {
        const double at = (i + 0.5) * from / to - 0.5;
        const int base = static_cast<int>(std::floor(at));
        double w[4];
        int src[4];
        for (int k = 0; k < 4; ++k) {
            const int s = base - 1 + k;
            w[k] = b_spline(at - s);
            src[k] = s < 0 ? 0 : (s >= from ? from - 1 : s);
        }
        for (int l = 0; l < count; ++l) {
            double v = 0;
            for (int k = 0; k < 4; ++k) {
                const size_t idx = along_rows
                                       ? static_cast<size_t>(l) * static_cast<size_t>(from) +
                                             static_cast<size_t>(src[k])
                                       : static_cast<size_t>(src[k]) * static_cast<size_t>(count) +
                                             static_cast<size_t>(l);
                v += in[idx] * w[k];
            }
            const size_t o =
                along_rows
                    ? static_cast<size_t>(l) * static_cast<size_t>(to) + static_cast<size_t>(i)
                    : static_cast<size_t>(i) * static_cast<size_t>(count) + static_cast<size_t>(l);
            out[o] = v;
        }
    }
    return out;
}

} // namespace

std::vector<double> enlarge_heights(const std::vector<double>& cells, int width, int height,
                                    int out_width, int out_height) {
    std::vector<double> v = cells;
    if (out_width != width) v = enlarge_axis(v, width, out_width, height, true);
    if (out_height != height) v = enlarge_axis(v, height, out_height, out_width, false);
    for (double& c : v)
        if (!std::isfinite(c)) c = std::copysign(DBL_MAX, c);
    return v;
}

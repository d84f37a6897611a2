// Pull-push filling and the linear height mapping.
#include "heights.h"

#include <cmath>

namespace {

// One level up the pyramid: each cell the mean of the cells with data among its (up to) 2 x 2
// cells below, NaN when none has data.
std::vector<double> halve(const std::vector<double>& v, int w, int h, int hw, int hh) {
    // Starting from NaN leaves a cell with nothing below it as a hole, for fill_level to fill from
    // the next level up.
    std::vector<double> up(static_cast<size_t>(hw) * static_cast<size_t>(hh), NAN);
    for (int y = 0; y < hh; ++y) {
        for (int x = 0; x < hw; ++x) {
            double sum = 0;
            int count = 0;
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    const int sx = 2 * x + dx, sy = 2 * y + dy;
                    // With an odd size the last cell has only one column or row below it: w = 5
                    // gives hw = 3, and cell 2 covers column 4 alone.
                    if (sx >= w || sy >= h) continue;
                    const double s = v[static_cast<size_t>(sy) * static_cast<size_t>(w) +
                                       static_cast<size_t>(sx)];
                    if (std::isnan(s)) continue;
                    sum += s;
                    ++count;
                }
            }
            if (count > 0)
                up[static_cast<size_t>(y) * static_cast<size_t>(hw) + static_cast<size_t>(x)] =
                    sum / count;
        }
    }
    return up;
}

// Fills the halved grid first, by recursion, then this one from it, so a wide hole is closed at a
// coarse level. At least one cell must hold data, or the 1 x 1 top stays NaN and spreads down;
// fill_no_data checks that.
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
            // Converts the cell's centre to the coarser grid: x = 0 gives -0.25, so x0 = -1 and tx
            // = 0.75. Truncation instead of floor would make x0 0 and tx negative.
            const double fx = (x + 0.5) / 2 - 0.5, fy = (y + 0.5) / 2 - 0.5;
            const int x0 = static_cast<int>(std::floor(fx)), y0 = static_cast<int>(std::floor(fy));
            const double tx = fx - x0, ty = fy - y0;
            auto at = [&](int xx, int yy) {
                // At the border the outer neighbour is replaced by the edge cell, so the surface
                // runs level there.
                xx = xx < 0 ? 0 : (xx >= hw ? hw - 1 : xx);
                yy = yy < 0 ? 0 : (yy >= hh ? hh - 1 : yy);
                return up[static_cast<size_t>(yy) * static_cast<size_t>(hw) +
                          static_cast<size_t>(xx)];
            };
            const double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * tx;
            const double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * tx;
            c = top + (bottom - top) * ty;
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
        // A sea level below the lowest cell changes nothing; one at or above the highest empties
        // the range and makes the result false.
        if (has_sea && sea > lo) lo = sea;
    }
    *out = height_mapping{lo, hi, has_sea, sea};
    // The mapping is stored even on failure, as import_make quotes its high end in the message.
    return hi > lo && std::isfinite(hi - lo);
}

void map_heights(const std::vector<double>& cells, const height_mapping& m,
                 std::vector<int32_t>* land, std::vector<int32_t>* depth) {
    constexpr double top = 255 * 256;
    // Needs high > low, which choose_mapping has checked. A range of 0 to 1020 gives a scale of
    // 64, so 510 becomes 32640, half of 65280.
    const double scale = top / (m.high - m.low);
    land->resize(cells.size());
    depth->assign(cells.size(), 0);
    for (size_t i = 0; i < cells.size(); ++i) {
        const double c = cells[i];
        if (m.has_sea && c <= m.sea) {
            (*land)[i] = 0;
            const double d = std::round((m.sea - c) * scale);
            (*depth)[i] = static_cast<int32_t>(d > top ? top : d);
            continue;
        }
        // A given range may leave cells outside it. They are clamped while still double, since
        // converting a value too large for int32_t is undefined.
        const double v = std::round((c - m.low) * scale);
        (*land)[i] = static_cast<int32_t>(v < 0 ? 0 : (v > top ? top : v));
    }
}

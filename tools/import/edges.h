#pragma once
// The map's edges. The viewer's rays wrap around the map, so its last column is followed by its
// first and its last row by its first; imported terrain does not usually continue that way.
//
// blend: the terrain is read onto a grid a band wider than the map, n + band cells, and the
// band beyond the map's far edge takes the place of the map's first cells up to a seam: at
// column 0 the map shows the cell that followed its last column in the file, so every step
// across the wrap is a step of the file itself. The seam runs, row by row, where the two sides
// differ least (a path found by dynamic programming, as in image quilting), so it wanders with
// the ground instead of being a straight line; cells are taken whole from one side or the other,
// so water stays water and there is no ramp, and only cells of the same kind (both land or both
// water) are cross-faded, smoothly, over half the band's width along the seam. A seam that would
// turn the map's own water into land is avoided where any other path is open. Columns first, then
// rows. mirror: the map is followed by its mirror image across each edge, 2n x 2n cells.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture.h"

// The band width of blend for an n x n map.
inline int blend_band(int n) {
    return n / 8 > 2 ? n / 8 : 2;
}

inline double mix_cells(double far, double own, double t) {
    return far * (1 - t) + own * t;
}
inline rgba mix_cells(rgba far, rgba own, double t) {
    auto one = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * t + 0.5); };
    return rgba{one(far.r, own.r), one(far.g, own.g), one(far.b, own.b), 255};
}

// Where the seams run, as the weight of the map's own cell in each cell of the two bands:
// `across` for the first `band` columns of each of the n + band rows, `down` for the first
// `band` rows of each of the n columns (after the columns are done).
struct edge_seams {
    int n, band;
    std::vector<float> across; // (n + band) x band
    std::vector<float> down;   // band x n
};

namespace edges_detail {

// One pass: `lines` lines, in each a band of `band` cells where far[l][k] and own[l][k] meet.
// Returns the own weights, lines x band.
template <typename get_far, typename get_own>
std::vector<float> seam_weights(int lines, int band, get_far far, get_own own, bool has_sea,
                                double sea, double lost_water_cost) {
    // Half the width of the cross-fade along the seam: a quarter of the band.
    const int feather = band >= 8 ? band / 4 : 0;
    // The first own cell, lo..hi: column 0 always the far side's, for the wrap; the fade
    // starts at column 1 at the earliest and ends inside the band.
    const int lo = 1, hi = band - feather > 1 ? band - feather : 1;
    const int choices = hi - lo + 1;
    auto water = [&](double v) { return has_sea && v <= sea; };
    // cost[l][c]: the least sum over the lines up to l with line l cut at lo + c.
    std::vector<double> cost(static_cast<size_t>(lines) * static_cast<size_t>(choices));
    std::vector<int8_t> from(cost.size(), 0);
    std::vector<double> here(static_cast<size_t>(choices));
    for (int l = 0; l < lines; ++l) {
        // Water lost by cutting at k: own water cells left of k that the far side makes land.
        int lost = 0;
        for (int k = 0; k < lo; ++k) lost += water(own(l, k)) && !water(far(l, k));
        for (int c = 0; c < choices; ++c) {
            const int k = lo + c;
            const int at = k < band ? k : band - 1;
            const double step = std::fabs(far(l, at - 1) / 2 - own(l, at) / 2) +
                                std::fabs(far(l, at) / 2 - own(l, at) / 2);
            here[static_cast<size_t>(c)] = step + lost * lost_water_cost;
            if (k < band) lost += water(own(l, k)) && !water(far(l, k));
        }
        for (int c = 0; c < choices; ++c) {
            const size_t i =
                static_cast<size_t>(l) * static_cast<size_t>(choices) + static_cast<size_t>(c);
            if (l == 0) {
                cost[i] = here[static_cast<size_t>(c)];
                continue;
            }
            int best = 0;
            double best_cost = INFINITY;
            for (int d = -1; d <= 1; ++d) {
                const int p = c + d;
                if (p < 0 || p >= choices) continue;
                const double v = cost[i - static_cast<size_t>(choices) + static_cast<size_t>(d)];
                if (v < best_cost) {
                    best_cost = v;
                    best = d;
                }
            }
            cost[i] = best_cost + here[static_cast<size_t>(c)];
            from[i] = static_cast<int8_t>(best);
        }
    }
    // Back from the cheapest end.
    std::vector<int> cut(static_cast<size_t>(lines));
    int c = 0;
    const size_t last = static_cast<size_t>(lines - 1) * static_cast<size_t>(choices);
    for (int k = 1; k < choices; ++k)
        if (cost[last + static_cast<size_t>(k)] < cost[last + static_cast<size_t>(c)]) c = k;
    for (int l = lines - 1; l >= 0; --l) {
        cut[static_cast<size_t>(l)] = lo + c;
        c += from[static_cast<size_t>(l) * static_cast<size_t>(choices) + static_cast<size_t>(c)];
    }
    std::vector<float> weights(static_cast<size_t>(lines) * static_cast<size_t>(band));
    for (int l = 0; l < lines; ++l) {
        const int k0 = cut[static_cast<size_t>(l)];
        for (int k = 0; k < band; ++k) {
            double t = k < k0 ? 0 : 1;
            const int start = k0 - feather > 1 ? k0 - feather : 1;
            if (feather > 0 && k >= start && k < k0 + feather &&
                water(far(l, k)) == water(own(l, k))) {
                const double u = (k - start + 0.5) / (k0 + feather - start);
                t = u * u * (3 - 2 * u); // smooth at both ends: no kink, no straight ramp
            }
            weights[static_cast<size_t>(l) * static_cast<size_t>(band) + static_cast<size_t>(k)] =
                static_cast<float>(t);
        }
    }
    return weights;
}

template <typename cell>
std::vector<cell> blend_columns(const std::vector<cell>& in, int n, int band,
                                const std::vector<float>& w) {
    const int m = n + band;
    std::vector<cell> across(static_cast<size_t>(n) * static_cast<size_t>(m));
    for (int y = 0; y < m; ++y) {
        const cell* row = &in[static_cast<size_t>(y) * static_cast<size_t>(m)];
        cell* to = &across[static_cast<size_t>(y) * static_cast<size_t>(n)];
        const float* t = &w[static_cast<size_t>(y) * static_cast<size_t>(band)];
        for (int x = 0; x < n; ++x) to[x] = x < band ? mix_cells(row[x + n], row[x], t[x]) : row[x];
    }
    return across;
}

template <typename cell>
std::vector<cell> blend_rows(const std::vector<cell>& across, int n, int band,
                             const std::vector<float>& w) {
    std::vector<cell> out(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int y = 0; y < n; ++y) {
        const cell* own = &across[static_cast<size_t>(y) * static_cast<size_t>(n)];
        const cell* far = &across[static_cast<size_t>(y + n) * static_cast<size_t>(n)];
        cell* to = &out[static_cast<size_t>(y) * static_cast<size_t>(n)];
        for (int x = 0; x < n; ++x)
            to[x] = y < band ? mix_cells(far[x], own[x],
                                         w[static_cast<size_t>(x) * static_cast<size_t>(band) +
                                           static_cast<size_t>(y)])
                             : own[x];
    }
    return out;
}

} // namespace edges_detail

// The seams of the heights `in` (m x m cells, m = n + blend_band(n)); cells at or below `sea`
// are water when `has_sea`.
inline edge_seams find_seams(const std::vector<double>& in, int n, bool has_sea, double sea) {
    const int band = blend_band(n), m = n + band;
    double lo = INFINITY, hi = -INFINITY;
    for (const double v : in) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    const double lost_water_cost = hi / 2 - lo / 2 + 1; // any step is cheaper than lost water
    edge_seams s{n, band, {}, {}};
    auto cell_at = [&](int y, int x) {
        return in[static_cast<size_t>(y) * static_cast<size_t>(m) + static_cast<size_t>(x)];
    };
    s.across = edges_detail::seam_weights(
        m, band, [&](int y, int k) { return cell_at(y, k + n); },
        [&](int y, int k) { return cell_at(y, k); }, has_sea, sea, lost_water_cost);
    const std::vector<double> across = edges_detail::blend_columns(in, n, band, s.across);
    auto across_at = [&](int y, int x) {
        return across[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)];
    };
    s.down = edges_detail::seam_weights(
        n, band, [&](int x, int k) { return across_at(k + n, x); },
        [&](int x, int k) { return across_at(k, x); }, has_sea, sea, lost_water_cost);
    return s;
}

// `in`: m x m cells with m = n + blend_band(n); returns n x n, cut along `seams`.
template <typename cell>
std::vector<cell> blend_edges(const std::vector<cell>& in, const edge_seams& seams) {
    const std::vector<cell> across =
        edges_detail::blend_columns(in, seams.n, seams.band, seams.across);
    return edges_detail::blend_rows(across, seams.n, seams.band, seams.down);
}

// Whether the blended heights `map` (n x n, cut along seams of band `band`) have walls where
// the two sides met: cliffs (the far side's land against the map's own water, which is never
// cross-faded) or fades too short for the difference they span. Heights are compared as shown,
// water at the sea level. A line (a row for the columns' seam, a column for the rows') has a
// wall when its steepest step across the band and the wrap is steeper than the terrain's
// steepest step outside both bands. The seams are walls when more than a sixteenth of the lines
// have one: then the opposite edges lie too far apart in height for a blend.
inline bool seams_make_walls(const std::vector<double>& map, int n, int band, bool has_sea,
                             double sea) {
    auto at = [&](int y, int x) {
        const double v =
            map[static_cast<size_t>(y) * static_cast<size_t>(n) + static_cast<size_t>(x)];
        return has_sea && v <= sea ? sea : v;
    };
    // Halved before the difference: finite for any two finite heights.
    auto step = [](double a, double b) { return std::fabs(a / 2 - b / 2); };
    std::vector<double> across(static_cast<size_t>(n)), down(static_cast<size_t>(n));
    double steepest = 0, lo = INFINITY, hi = -INFINITY;
    for (int l = 0; l < n; ++l) {
        // Line l's row and column: its steepest step across the seam band and the wrap, and
        // outside the band. The first lines lie in the other direction's band, so that their
        // own steps are seams too.
        double row_seam = step(at(l, 0), at(l, n - 1)), column_seam = step(at(0, l), at(n - 1, l));
        for (int k = 0; k + 1 < n; ++k) {
            const double a = step(at(l, k + 1), at(l, k)), d = step(at(k + 1, l), at(k, l));
            if (k < band) {
                row_seam = std::max(row_seam, a);
                column_seam = std::max(column_seam, d);
            } else if (l >= band) {
                steepest = std::max({steepest, a, d});
            }
            lo = std::min(lo, at(l, k));
            hi = std::max(hi, at(l, k));
        }
        across[static_cast<size_t>(l)] = row_seam;
        down[static_cast<size_t>(l)] = column_seam;
    }
    // Steps of rounding errors (the cross-fades' sums of one height) are none.
    const double bound = std::max(steepest, (hi / 2 - lo / 2) * 1e-9);
    int walls_across = 0, walls_down = 0;
    for (int l = 0; l < n; ++l) {
        walls_across += across[static_cast<size_t>(l)] > bound;
        walls_down += down[static_cast<size_t>(l)] > bound;
    }
    return walls_across * 16 > n || walls_down * 16 > n;
}

// `in`: n x n cells; returns 2n x 2n.
template <typename cell> std::vector<cell> mirror_edges(const std::vector<cell>& in, int n) {
    const int m = 2 * n;
    std::vector<cell> out(static_cast<size_t>(m) * static_cast<size_t>(m));
    for (int y = 0; y < m; ++y) {
        const int sy = y < n ? y : m - 1 - y;
        for (int x = 0; x < m; ++x) {
            const int sx = x < n ? x : m - 1 - x;
            out[static_cast<size_t>(y) * static_cast<size_t>(m) + static_cast<size_t>(x)] =
                in[static_cast<size_t>(sy) * static_cast<size_t>(n) + static_cast<size_t>(sx)];
        }
    }
    return out;
}

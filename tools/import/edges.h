#pragma once
// The map's edges. The viewer's rays wrap around the map, so its last column is followed by its
// first and its last row by its first; imported terrain does not usually continue that way.
//
// blend: the terrain is read onto a grid a band wider than the map, n + band cells, and the
// band beyond the map's far edge is cross-faded into the map's first `band` columns (rows): at
// column 0 the map shows the cell that followed its last column in the file, at column band - 1
// its own. Every step across the wrap is then a step of the file itself; within the band the
// two sides' difference is spread over `band` cells.
// mirror: the map is followed by its mirror image across each edge, 2n x 2n cells.
#include <cstdint>
#include <vector>

#include "picture.h"

// The band width of blend for an n x n map.
inline int blend_band(int n) {
    return n / 8 > 2 ? n / 8 : 2;
}

inline double mix_cells(double far, double own, double t) {
    return far + (own - far) * t;
}
inline rgba mix_cells(rgba far, rgba own, double t) {
    auto one = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a + (b - a) * t + 0.5); };
    return rgba{one(far.r, own.r), one(far.g, own.g), one(far.b, own.b), 255};
}

// `in`: m x m cells with m = n + blend_band(n); returns n x n.
template <typename cell> std::vector<cell> blend_edges(const std::vector<cell>& in, int n) {
    const int band = blend_band(n), m = n + band;
    auto weight = [band](int k) { return (k + 0.5) / band; }; // of the cell's own value
    // Across the columns, then across the rows of the result.
    std::vector<cell> across(static_cast<size_t>(n) * static_cast<size_t>(m));
    for (int y = 0; y < m; ++y) {
        const cell* row = &in[static_cast<size_t>(y) * static_cast<size_t>(m)];
        cell* to = &across[static_cast<size_t>(y) * static_cast<size_t>(n)];
        for (int x = 0; x < n; ++x)
            to[x] = x < band ? mix_cells(row[x + n], row[x], weight(x)) : row[x];
    }
    std::vector<cell> out(static_cast<size_t>(n) * static_cast<size_t>(n));
    for (int y = 0; y < n; ++y) {
        const cell* own = &across[static_cast<size_t>(y) * static_cast<size_t>(n)];
        const cell* far = &across[static_cast<size_t>(y + n) * static_cast<size_t>(n)];
        cell* to = &out[static_cast<size_t>(y) * static_cast<size_t>(n)];
        for (int x = 0; x < n; ++x)
            to[x] = y < band ? mix_cells(far[x], own[x], weight(y)) : own[x];
    }
    return out;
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

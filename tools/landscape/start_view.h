#pragma once
// Where the viewer's first view falls. The viewer starts in map cell (0, 0) looking along the
// rows (towards increasing x); since the maps tile, the generator can turn any cell into cell
// (0, 0). It picks one low down with high ground some tens of cells ahead (looking up at the
// mountains), or, with `from_above`, one high up with low ground ahead (looking down into it).
#include <cstddef>
#include <cstdint>
#include <vector>

struct cell_shift {
    int x, y; // cell (x, y) of the made terrain becomes cell (0, 0)
};

// `h`: size x size heights. Maps smaller than start_view_min_size are left as they are.
constexpr int start_view_min_size = 256;
cell_shift choose_start(const std::vector<int32_t>& h, int size, bool from_above);

// Moves every cell (x, y) of `v` to ((x - s.x) mod size, (y - s.y) mod size).
template <typename cell> void shift_cells(std::vector<cell>* v, int size, cell_shift s) {
    std::vector<cell> out(v->size());
    for (int y = 0; y < size; ++y) {
        const int sy = (y + s.y) % size;
        for (int x = 0; x < size; ++x) {
            out[static_cast<size_t>(y * size + x)] =
                (*v)[static_cast<size_t>(sy * size + (x + s.x) % size)];
        }
    }
    v->swap(out);
}

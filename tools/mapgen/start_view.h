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
void shift_cells(std::vector<int32_t>* v, int size, cell_shift s);

// Choosing the first view: box sums over the wrapping field.
#include "start_view.h"

#include <cstdint>

namespace {

// out[y][x] = sum of v over columns x+from .. x+from+width-1 and rows y-half .. y+half.
std::vector<int64_t> box_sums(const std::vector<int32_t>& v, int n, int from, int width, int half) {
    const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
    std::vector<int64_t> rows(cells), out(cells);
    auto wrap = [n](int a) {
        a %= n;
        return a < 0 ? a + n : a;
    };
    for (int y = 0; y < n; ++y) {
        const int32_t* r = &v[static_cast<size_t>(y) * static_cast<size_t>(n)];
        int64_t s = 0;
        for (int k = 0; k < width; ++k) s += r[wrap(from + k)];
        for (int x = 0; x < n; ++x) {
            rows[static_cast<size_t>(y * n + x)] = s;
            s += r[wrap(x + from + width)] - r[wrap(x + from)];
        }
    }
    for (int x = 0; x < n; ++x) {
        int64_t s = 0;
        for (int k = -half; k <= half; ++k) s += rows[static_cast<size_t>(wrap(k) * n + x)];
        for (int y = 0; y < n; ++y) {
            out[static_cast<size_t>(y * n + x)] = s;
            s += rows[static_cast<size_t>(wrap(y + half + 1) * n + x)] -
                 rows[static_cast<size_t>(wrap(y - half) * n + x)];
        }
    }
    return out;
}

} // namespace

cell_shift choose_start(const std::vector<int32_t>& h, int n, bool from_above) {
    // Ahead: a box from 40 to 140 cells in front, 81 cells wide; near: 25 x 25 cells around.
    // A map too small for these repeats within one view anyway: it stays as it is.
    if (n < start_view_min_size) return cell_shift{0, 0};
    const int ahead_from = 40, ahead_len = 100, ahead_half = 40, near_half = 12;
    const std::vector<int64_t> ahead = box_sums(h, n, ahead_from, ahead_len, ahead_half);
    const std::vector<int64_t> near = box_sums(h, n, -near_half, 2 * near_half + 1, near_half);
    const int64_t ahead_cells = static_cast<int64_t>(ahead_len) * (2 * ahead_half + 1);
    const int64_t near_cells = static_cast<int64_t>(2 * near_half + 1) * (2 * near_half + 1);
    cell_shift best{0, 0};
    int64_t best_score = INT64_MIN;
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const size_t i = static_cast<size_t>(y * n + x);
            int64_t score = ahead[i] / ahead_cells - near[i] / near_cells;
            if (from_above) score = -score;
            if (score > best_score) {
                best_score = score;
                best = cell_shift{x, y};
            }
        }
    }
    return best;
}

// The heights' peaks the vector marches pass over steps with, and the height pairs they gather
// (hd_peaks_of): each block's value is the highest cell of its window, wrapping round the map, at
// exactly the levels both sides divide by; each pair a cell's height and the one below's; both
// made again when the heights change.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "render/hd/hd_frame_plan.h"

namespace {

std::vector<uint8_t> random_heights(int32_t width, int32_t height, uint32_t seed) {
    std::vector<uint8_t> cells(static_cast<size_t>(width) * height);
    uint32_t h = seed;
    for (uint8_t& c : cells) {
        h = h * 1664525u + 1013904223u;
        c = static_cast<uint8_t>(h >> 24);
    }
    return cells;
}

// The highest cell of block (bx, by)'s window at a level: cells bx 2^L .. bx 2^L + 2^(L+1)
// along x, the same along y, round the map.
uint8_t window_peak(const std::vector<uint8_t>& cells, int32_t width, int32_t height, int32_t level,
                    int32_t bx, int32_t by) {
    const int32_t b = 1 << level;
    uint8_t m = 0;
    for (int32_t y = by * b; y <= by * b + 2 * b; ++y) {
        for (int32_t x = bx * b; x <= bx * b + 2 * b; ++x) {
            const uint8_t v = cells[static_cast<size_t>(y % height) * width + x % width];
            m = v > m ? v : m;
        }
    }
    return m;
}

struct peak_case {
    int32_t width, height;
    int32_t levels; // levels 1..levels - 1 exist
};

TEST(hd_peaks, every_block_holds_the_highest_cell_of_its_window_round_the_map) {
    const peak_case cases[] = {{64, 32, 5}, {96, 80, 5}, {48, 48, 5}, {8, 8, 3},
                               {6, 10, 2},  {7, 9, 1},   {1, 1, 1},   {1024, 4, 2}};
    for (const peak_case& c : cases) {
        const std::vector<uint8_t> cells = random_heights(c.width, c.height, 7);
        static hd_peak_tables tables;
        tables = hd_peak_tables{};
        const hd_map_peaks* peaks = hd_peaks_of(&tables, cells.data(), c.width, c.height, 1);
        ASSERT_NE(peaks, nullptr);
        int32_t pair_misses = 0;
        for (int32_t y = 0; y < c.height; ++y) {
            for (int32_t x = 0; x < c.width; ++x) {
                const int32_t cell = cells[static_cast<size_t>(y) * c.width + x];
                const int32_t below = cells[static_cast<size_t>((y + 1) % c.height) * c.width + x];
                pair_misses += peaks->pairs[y * c.width + x] != (cell | below << 8);
            }
        }
        EXPECT_EQ(pair_misses, 0) << c.width << " x " << c.height;
        for (int32_t level = 1; level < hd_peak_levels; ++level) {
            const bool exists = level < c.levels;
            EXPECT_EQ(peaks->level[level] != nullptr, exists)
                << c.width << " x " << c.height << " level " << level;
            if (!exists || peaks->level[level] == nullptr) continue;
            const int32_t bw = c.width >> level, bh = c.height >> level;
            EXPECT_EQ(peaks->blocks_x[level], bw);
            int32_t misses = 0;
            for (int32_t by = 0; by < bh; ++by) {
                for (int32_t bx = 0; bx < bw; ++bx) {
                    misses += peaks->level[level][by * bw + bx] !=
                              window_peak(cells, c.width, c.height, level, bx, by);
                }
            }
            EXPECT_EQ(misses, 0) << c.width << " x " << c.height << " level " << level;
        }
    }
}

TEST(hd_peaks, made_again_when_the_heights_sample_or_place_changes) {
    std::vector<uint8_t> cells(32 * 32, 10);
    static hd_peak_tables tables;
    tables = hd_peak_tables{};
    const hd_map_peaks* peaks = hd_peaks_of(&tables, cells.data(), 32, 32, 1);
    ASSERT_NE(peaks, nullptr);
    EXPECT_EQ(peaks->level[1][0], 10);
    cells[0] = 200; // the same sample: kept
    EXPECT_EQ(hd_peaks_of(&tables, cells.data(), 32, 32, 1)->level[1][0], 10);
    EXPECT_EQ(hd_peaks_of(&tables, cells.data(), 32, 32, 2)->level[1][0], 200);
    std::vector<uint8_t> other(32 * 32, 30);
    EXPECT_EQ(hd_peaks_of(&tables, other.data(), 32, 32, 2)->level[1][0], 30);
}

} // namespace

// The softened sky the haze takes its colour from (hd_haze_colours.h): the picture's cells
// summed in one pass, each node the mean of the cells about it.
#include "render/hd/hd_haze_colours.h"

#include <cstring>

namespace {

// Each cell's component sums and pixel count.
struct cell_sums {
    uint64_t sum[hd_haze_rows][hd_haze_columns][3];
    uint64_t count[hd_haze_rows][hd_haze_columns];
};
// Scratch shared by every softening, the palette picture's and the true-colour sky's alike, and
// cleared at each start; two softenings must therefore not overlap.
cell_sums cells;

// The picture of width x height pixels (colour_at(x, y) 0x00RRGGBB) softened into `out`.
template <typename colour_at_fn>
void soften(int32_t width, int32_t height, const colour_at_fn& colour_at, hd_haze_sky* out) {
    out->columns = out->rows = 0;
    if (width <= 0 || height <= 0) return;
    // With no more cells than pixels along either side, every cell gets at least one pixel, so the
    // division by `count` below never meets zero.
    const int32_t columns = width < hd_haze_columns ? width : hd_haze_columns;
    const int32_t rows = height < hd_haze_rows ? height : hd_haze_rows;
    std::memset(&cells, 0, sizeof cells);
    // Carried from row to row, since y only grows: with 100 pixel rows and 32 cell rows, cell row
    // 1 starts at y = 3 (100 / 32 rounded down).
    int32_t j = 0;
    for (int32_t y = 0; y < height; ++y) {
        while (int64_t{j + 1} * height / rows <= y) ++j;
        int32_t i = 0;
        int32_t next = static_cast<int32_t>(int64_t{width} / columns); // cell i + 1's first
        uint64_t r = 0, g = 0, b = 0, n = 0;
        for (int32_t x = 0; x < width; ++x) {
            // Equality is enough, as `next` grows by at least one pixel per cell; for the last
            // cell it equals `width`, which x never reaches, so that cell is added after the loop.
            if (x == next) {
                cells.sum[j][i][0] += r;
                cells.sum[j][i][1] += g;
                cells.sum[j][i][2] += b;
                cells.count[j][i] += n;
                r = g = b = n = 0;
                ++i;
                next = static_cast<int32_t>(int64_t{i + 1} * width / columns);
            }
            const uint32_t c = colour_at(x, y);
            r += c >> 16 & 255;
            g += c >> 8 & 255;
            b += c & 255;
            ++n;
        }
        cells.sum[j][i][0] += r;
        cells.sum[j][i][1] += g;
        cells.sum[j][i][2] += b;
        cells.count[j][i] += n;
    }
    // A narrow picture's box reaches round it at most once.
    const int32_t reach_x = columns - 1 < 2 * hd_haze_reach_x ? (columns - 1) / 2 : hd_haze_reach_x;
    for (int32_t ny = 0; ny < rows; ++ny) {
        for (int32_t nx = 0; nx < columns; ++nx) {
            uint64_t sum[3] = {0, 0, 0}, count = 0;
            for (int32_t cy = ny - hd_haze_reach_y; cy <= ny + hd_haze_reach_y; ++cy) {
                // Rows cut off add to neither sum nor count, so a node at the top averages 3 rows
                // of cells, not 5, and isn't darkened.
                if (cy < 0 || cy >= rows) continue;
                for (int32_t d = -reach_x; d <= reach_x; ++d) {
                    // Adding `columns` keeps the remainder's left side from going negative: with
                    // 64 columns, nx = 0 and d = -3 give column 61.
                    const int32_t cx = (nx + d + columns) % columns;
                    for (int32_t p = 0; p < 3; ++p) sum[p] += cells.sum[cy][cx][p];
                    count += cells.count[cy][cx];
                }
            }
            uint32_t colour = 0;
            for (int32_t p = 0; p < 3; ++p) {
                // Half the count rounds to nearest: a sum of 5 over 2 pixels gives (5 + 1) / 2 =
                // 3.
                colour = colour << 8 | static_cast<uint32_t>((sum[p] + count / 2) / count);
            }
            out->nodes[ny * columns + nx] = colour;
        }
    }
    // Set last: until here `out` counts as holding no sky.
    out->columns = columns;
    out->rows = rows;
}

// The sky picture's softened copy and what it was made from.
struct palette_haze {
    hd_haze_sky haze;
    const uint8_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    uint32_t rgb[256] = {};
    uint64_t sample = 0;
    bool made = false;
};
palette_haze from_palette;
hd_haze_sky from_true_sky;

// A sample of the sky picture's pixels (about 1000, spread over it, and its last).
uint64_t sample_of(const uint8_t* pixels, int32_t width, int32_t height) {
    const int64_t count = int64_t{width} * height;
    // At least 1, so small pictures are read whole; 1,000,000 pixels give a stride of 1004 and 997
    // samples.
    const int64_t stride = count / 997 + 1;
    uint64_t h = 0;
    const auto mix_in = [&h](uint64_t value) {
        h ^= value + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    };
    // The multiplication scatters the evenly spaced indices: of 1,000,000 pixels, i = 1004 reads
    // pixel 950,676.
    for (int64_t i = 0; i < count; i += stride) mix_in(pixels[(i * 7919) % count]);
    // Needs at least one pixel, which hd_haze_sky_now checks before calling.
    mix_in(pixels[count - 1]);
    return h;
}

} // namespace

void hd_soften_sky(const uint8_t* pixels, int32_t width, int32_t height, const uint32_t* rgb,
                   hd_haze_sky* out) {
    if (pixels == nullptr) {
        out->columns = out->rows = 0;
        return;
    }
    soften(
        width, height,
        [pixels, width, rgb](int32_t x, int32_t y) { return rgb[pixels[int64_t{y} * width + x]]; },
        out);
}

void hd_soften_true_sky(const hd_true_sky& s, hd_haze_sky* out) {
    if (s.pixels == nullptr) {
        out->columns = out->rows = 0;
        return;
    }
    soften(
        s.width, s.height,
        [&s](int32_t x, int32_t y) { return s.pixels[hd_true_sky_at(s, x, y)] & 0xFFFFFFu; }, out);
}

void hd_haze_true_sky_changed(const hd_true_sky& s) {
    hd_soften_true_sky(s, &from_true_sky);
}

const hd_haze_sky* hd_haze_sky_now(const uint32_t* rgb, const hd_true_sky& true_sky) {
    // Returned without any comparison, so it is only as fresh as the last hd_haze_true_sky_changed
    // call.
    if (true_sky.pixels != nullptr) return &from_true_sky;
    if (sky.pixels == nullptr || sky.width <= 0 || sky.height <= 0) return nullptr;
    palette_haze& p = from_palette;
    // Taken on every call, because pixels rewritten in place keep their address and size.
    const uint64_t sample = sample_of(sky.pixels, sky.width, sky.height);
    const bool same = p.made && p.pixels == sky.pixels && p.width == sky.width &&
                      p.height == sky.height && p.sample == sample &&
                      std::memcmp(p.rgb, rgb, sizeof p.rgb) == 0;
    if (!same) {
        hd_soften_sky(sky.pixels, sky.width, sky.height, rgb, &p.haze);
        p.pixels = sky.pixels;
        p.width = sky.width;
        p.height = sky.height;
        // The palette is copied, not its pointer kept, so that entries changed in place show up in
        // the next comparison.
        std::memcpy(p.rgb, rgb, sizeof p.rgb);
        p.sample = sample;
        p.made = true;
    }
    return &p.haze;
}

// The sky's rows made by several threads (row_bands.h): every row, and so SKY.PNG, the same bytes
// for any number of threads, whatever the rows' count against the bands.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "mapgen.h"
#include "precise_files.h"
#include "presets.h"
#include "row_bands.h"
#include "sky_true_colour.h"

namespace {

// A row that says where it is: width 37 pixels, each byte from (x, y, component).
constexpr int pattern_width = 37;
void pattern_row(const void*, int32_t y, uint8_t* out) {
    for (int i = 0; i < 3 * pattern_width; ++i) out[i] = static_cast<uint8_t>(y * 131 + i * 7 + 1);
}

void sky_row(const void* context, int32_t y, uint8_t* rgb) {
    sky_true_colour_row(*static_cast<const sky_true_colour*>(context), y, rgb);
}

// SKY.PNG's bytes as precise_file_write writes them with `threads` threads.
std::vector<uint8_t> sky_png(landscape_precise maps, int32_t threads) {
    maps.sky_threads = threads;
    std::vector<uint8_t> bytes;
    std::FILE* f = std::tmpfile();
    if (f == nullptr) return bytes;
    if (precise_file_write(f, 2, maps) == 0) {
        std::rewind(f);
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    }
    std::fclose(f);
    return bytes;
}

} // namespace

// Rows fewer than the threads, a band and one row, part bands at the end: each row is the row.
TEST(sky_threads, every_row_is_its_own_at_any_thread_count) {
    const int32_t row_counts[] = {1, 3, 16, 129, 200};
    const int32_t thread_counts[] = {1, 2, 3, 8, 50};
    for (const int32_t rows : row_counts) {
        for (const int32_t threads : thread_counts) {
            row_bands b{};
            ASSERT_EQ(row_bands_open(&b, pattern_row, nullptr, 3 * pattern_width, rows, threads),
                      0);
            EXPECT_LE(b.threads, row_bands_max_threads);
            uint8_t want[3 * pattern_width];
            for (int32_t y = 0; y < rows; ++y) {
                pattern_row(nullptr, y, want);
                const uint8_t* got = row_bands_row(&b, y);
                ASSERT_EQ(std::vector<uint8_t>(got, got + sizeof want),
                          std::vector<uint8_t>(want, want + sizeof want))
                    << rows << " rows, " << threads << " threads, row " << y;
            }
            row_bands_close(&b);
            row_bands_close(&b); // a second close is harmless
        }
    }
}

// The generator's own sky of a 16 x 16 landscape: SKY.PNG the same bytes at one thread and more.
TEST(sky_threads, sky_png_is_the_same_bytes_at_one_thread_and_several) {
    mapgen_result r{};
    ASSERT_EQ(mapgen_make(mapgen_options{mapgen_find_preset("alpine"), 5, 16}, &r), mapgen_ok);
    const sky_true_colour sky =
        make_sky_true_colour(preset_table[r.preset].sky, r.sky_salt, r.palette, r.sky_width,
                             r.sky_height, mapgen_sky_png_scale);
    const landscape_precise maps{r.size,     r.size,  r.heights, r.ground, 0.0, sky.width,
                                 sky.height, sky_row, &sky,      0.0,      1};
    const std::vector<uint8_t> one = sky_png(maps, 1);
    ASSERT_GT(one.size(), 1000u);
    for (const int32_t threads : {2, 3, 8}) EXPECT_EQ(sky_png(maps, threads), one) << threads;
    mapgen_free(&r);
}

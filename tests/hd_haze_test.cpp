// The HD haze's softened sky (render/hd/hd_haze_colours.h): a sky of one colour softens to that
// colour exactly at every size, any sky's nodes lie within its colours; and within one run of
// the renderer the haze follows the sky it is made from, against the plain renderer (which
// softens the sky afresh every frame) after each change: the sky picture painted over where it
// lies, the palette, another sky picture, a true-colour sky given, replaced and dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "assets/image.h"
#include "hd_reference.h"
#include "map_fixture.h"
#include "render/hd/hd_haze_colours.h"
#include "render/hd/hd_render.h"
#include "render/hd/hd_true_sky.h"
#include "render/view.h"

namespace {

// Fixed unsigned arithmetic that wraps on overflow, so each run paints the same pictures. Callers
// take the top bits: a shift by 28 leaves 0..15, one by 24 leaves 0..255.
uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

TEST(hd_haze_sky, one_colour_softens_to_itself_and_any_sky_within_its_colours) {
    uint32_t rgb[256];
    // The product is taken before the mask, and low components carry upwards: entry 77 is 4D9AE7,
    // while entry 200 is C99258, its blue 600 having passed 2 on to green.
    for (uint32_t i = 0; i < 256; ++i) rgb[i] = i * 0x010203u & 0xFFFFFFu;
    const struct {
        int32_t width, height;
    } sizes[] = {{1, 1}, {3, 2}, {6, 1}, {7, 40}, {100, 7}, {2048, 400}, {333, 333}};
    for (const auto& s : sizes) {
        std::vector<uint8_t> one(static_cast<size_t>(s.width) * s.height, 77);
        hd_haze_sky haze;
        hd_soften_sky(one.data(), s.width, s.height, rgb, &haze);
        // Without this check a sky that gave no nodes would pass, as the loop below would compare
        // nothing.
        ASSERT_GT(haze.columns * haze.rows, 0) << s.width << " x " << s.height;
        for (int32_t i = 0; i < haze.columns * haze.rows; ++i) {
            ASSERT_EQ(haze.nodes[i], rgb[77]) << s.width << " x " << s.height << " node " << i;
        }
        std::vector<uint8_t> two(one.size());
        for (size_t i = 0; i < two.size(); ++i) two[i] = hash(i, 0, 5) >> 31 ? 40 : 200;
        // The same haze object is filled again, so nodes left over from the first call would show:
        // entry 77 has green 154, outside the 80..146 spanned by entries 40 and 200.
        hd_soften_sky(two.data(), s.width, s.height, rgb, &haze);
        for (int32_t i = 0; i < haze.columns * haze.rows; ++i) {
            for (int32_t p = 0; p < 24; p += 8) {
                const uint32_t c = haze.nodes[i] >> p & 255;
                const uint32_t a = rgb[40] >> p & 255, b = rgb[200] >> p & 255;
                // The bounds are ordered per component because the two colours are not: from entry
                // 40 to entry 200 green rises from 80 to 146, but blue falls from 120 to 88.
                EXPECT_GE(c, a < b ? a : b) << s.width << " x " << s.height;
                EXPECT_LE(c, a < b ? b : a) << s.width << " x " << s.height;
            }
        }
    }
    hd_haze_sky none;
    hd_soften_sky(nullptr, 0, 0, rgb, &none);
    EXPECT_EQ(none.columns * none.rows, 0);
}

// The frame points into the two vectors, so they must be declared before it, and a copy would
// still draw into the original's buffers.
struct test_frame {
    std::vector<uint32_t> pixels, depths;
    hd_frame f;
    test_frame(int32_t width, int32_t height)
        : pixels(static_cast<size_t>(width) * height, 0xDEADBEEFu),
          depths(pixels.size(), 0), f{pixels.data(), width, height, width, depths.data()} {}
};

// Both frames must have the same size. Their pitch equals their width, so dividing the index by
// the width gives the row and the remainder the column.
std::string first_difference(const test_frame& a, const test_frame& b) {
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] != b.pixels[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "row %d column %d: %06X, expected %06X",
                          static_cast<int>(i / a.f.width), static_cast<int>(i % a.f.width),
                          a.pixels[i], b.pixels[i]);
            return text;
        }
    }
    return "";
}

TEST(hd_haze_sky, the_haze_follows_each_change_of_the_sky_within_one_run) {
    for (int32_t i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i & 63);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 7 + 5) & 63);
        palette[3 * i + 2] = static_cast<uint8_t>((255 - i) >> 2);
    }
    install_maps(
        128, 128, [](int32_t x, int32_t y) { return static_cast<uint8_t>(hash(x, y, 3) >> 28); },
        [](int32_t x, int32_t y) { return static_cast<uint8_t>(hash(x, y, 2) >> 24); });
    // Sixteen upright bands, 128 columns each, with indices 0, 9 and so on up to 135.
    install_sky(2048, 400, [](int32_t x, int32_t) { return static_cast<uint8_t>(x / 128 * 9); });
    std::vector<uint32_t> true_a(1024 * 200), true_b(1024 * 200);
    for (size_t i = 0; i < true_a.size(); ++i) {
        true_a[i] = hash(static_cast<uint32_t>(i % 1024 / 64), 0, 7) & 0xFFFFFFu;
        true_b[i] = hash(static_cast<uint32_t>(i % 1024 / 64), 0, 8) & 0xFFFFFFu;
    }
    std::vector<uint8_t> other_sky(2048 * 400);
    // Changes add up: each starts from what the one before left, so dropping the true-colour sky
    // returns to the other picture under the inverted palette. The functions capture nothing, as
    // plain function pointers require, so the buffers come in as arguments.
    const struct {
        const char* change;
        void (*make)(std::vector<uint32_t>&, std::vector<uint32_t>&, std::vector<uint8_t>&);
    } changes[] = {
        {"as it is", [](std::vector<uint32_t>&, std::vector<uint32_t>&, std::vector<uint8_t>&) {}},
        {"the sky picture painted over where it lies",
         [](std::vector<uint32_t>&, std::vector<uint32_t>&, std::vector<uint8_t>&) {
             // Only the left half of the columns changes, while the picture's address and size
             // stay the same, so neither of those can reveal the change.
             for (int64_t i = 0; i < int64_t{sky.width} * sky.height; ++i) {
                 if (i % sky.width < 1024) sky.pixels[i] = 250;
             }
         }},
        {"the palette",
         [](std::vector<uint32_t>&, std::vector<uint32_t>&, std::vector<uint8_t>&) {
             // Components lie in 0..63, so the inversion stays in that range.
             for (int32_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(63 - palette[i]);
         }},
        {"another sky picture",
         [](std::vector<uint32_t>&, std::vector<uint32_t>&, std::vector<uint8_t>& other) {
             // Bands are 100 columns wide, the last only 48. The size matches the first picture's,
             // leaving the pointer and the contents as the difference.
             for (size_t i = 0; i < other.size(); ++i) other[i] = hash(i % 2048 / 100, 0, 4) >> 24;
             sky.pixels = other.data();
         }},
        {"a true-colour sky", [](std::vector<uint32_t>& a, std::vector<uint32_t>&,
                                 std::vector<uint8_t>&) { hd_use_true_sky(a.data(), 1024, 200); }},
        {"another true-colour sky",
         [](std::vector<uint32_t>&, std::vector<uint32_t>& b, std::vector<uint8_t>&) {
             hd_use_true_sky(b.data(), 1024, 200);
         }},
        {"no true-colour sky", [](std::vector<uint32_t>&, std::vector<uint32_t>&,
                                  std::vector<uint8_t>&) { hd_use_true_sky(nullptr, 0, 0); }},
    };
    test_view t;
    t.v.heading = 1900; // across the turn's end
    const hd_options options{1, 1, 3};
    // One run spans all the changes; beginning afresh for each could hide a haze kept from the
    // previous sky.
    ASSERT_EQ(hd_begin(&options), 0);
    for (const auto& c : changes) {
        c.make(true_a, true_b, other_sky);
        // New buffers for each change, so no pixel of an earlier frame can pass for a freshly
        // drawn one.
        test_frame got(320, 160), expected(320, 160);
        hd_render_frame(&t.v, &got.f);
        reference_hd_render_frame(&t.v, &expected.f, true, true);
        EXPECT_EQ(first_difference(got, expected), "") << c.change;
    }
    hd_end();
    // The table's last entry has already dropped the true-colour sky; repeating it here keeps the
    // local buffers from staying in use if the entries are reordered.
    hd_use_true_sky(nullptr, 0, 0);
}

} // namespace

/*
 * Builds exactly sized pixel blocks from a rule called once per cell and points the global image
 * descriptors at them, so that renderer tests can describe their maps in code. The blocks live at
 * file scope because the descriptors hold only raw pointers into them. Installing again frees the
 * block it replaces, so pointers taken from an earlier install go stale. The lookup tables are
 * rebuilt once both map descriptors are set.
 */
#include "map_fixture.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "assets/image.h"
#include "render/tables.h"

namespace {
std::unique_ptr<uint8_t[]> altitude_block;
std::unique_ptr<uint8_t[]> colour_block;
std::unique_ptr<uint8_t[]> sky_block;

std::unique_ptr<uint8_t[]> make_block(int32_t width, int32_t height, const pixel_rule& rule) {
    // Widened to size_t before multiplying, so the product is not limited to the range of int32_t.
    auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) block[static_cast<size_t>(y) * width + x] = rule(x, y);
    }
    return block;
}
} // namespace

void install_maps(int32_t width, int32_t height, const pixel_rule& terrain_height,
                  const pixel_rule& colour) {
    altitude_block = make_block(width, height, terrain_height);
    colour_block = make_block(width, height, colour);
    altitude_map = {width, height, altitude_block.get()};
    color_map = {width, height, colour_block.get()};
    build_sin_table();
    build_row_offsets();
}

void install_flat_maps(int32_t width, int32_t height, uint8_t terrain_height, uint8_t colour) {
    install_maps(
        width, height, [=](int32_t, int32_t) { return terrain_height; },
        [=](int32_t, int32_t) { return colour; });
}

void install_sky(int32_t width, int32_t height, const pixel_rule& pixel) {
    sky_block = make_block(width, height, pixel);
    sky = {width, height, sky_block.get()};
}

test_view::test_view(int32_t win_w, int32_t win_h) {
    v.win_w = win_w;
    v.win_h = win_h;
    view_init(&v);
}

// view_init takes the frame buffer from the C heap.
test_view::~test_view() {
    std::free(v.frame);
}

void test_view::fill(uint8_t value) {
    std::memset(v.frame, value, static_cast<size_t>(v.win_w) * v.win_h);
}

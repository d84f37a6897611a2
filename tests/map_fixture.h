#pragma once
// Small in-memory maps and sky pictures for renderer tests, and view records over them.
//
// The installers put exactly sized heap blocks into the image descriptors of assets/image.h
// (so that any read past an image is caught by the address sanitizer) and keep them until the
// next install or the end of the test program.
#include <cstdint>
#include <functional>

#include "render/view.h"

using pixel_rule = std::function<uint8_t(int32_t x, int32_t y)>;

// A width x height altitude map and colour map with the given cell values, then the lookup
// tables for them (build_sin_table, build_row_offsets).
void install_maps(int32_t width, int32_t height, const pixel_rule& terrain_height,
                  const pixel_rule& colour);
// The same for maps that are flat and of one colour.
void install_flat_maps(int32_t width, int32_t height, uint8_t terrain_height, uint8_t colour);

// A width x height sky picture with the given pixels.
void install_sky(int32_t width, int32_t height, const pixel_rule& pixel);

// A view record that went through view_init: static initial settings, or the window size
// given. Owns its frame buffer and releases it at the end of the scope.
struct test_view {
    view v;
    explicit test_view(int32_t win_w = 300, int32_t win_h = 150);
    ~test_view();
    test_view(const test_view&) = delete;
    test_view& operator=(const test_view&) = delete;

    uint8_t& at(int32_t column, int32_t row) { return v.frame[row * v.win_w + column]; }
    void fill(uint8_t value);
};

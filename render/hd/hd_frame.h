#pragma once
// The HD picture's frame: where it is drawn, its size limits, and how it is drawn.
#include <cstdint>

#include "render/hd/hd_light.h"

// Frame sizes: hd_min_size x hd_min_size .. hd_max_width x hd_max_height pixels.
inline constexpr int32_t hd_min_size = 16;
inline constexpr int32_t hd_max_width = 7680;
inline constexpr int32_t hd_max_height = 4320;
inline constexpr int32_t hd_max_threads = 64;
// The side of a block of the depth plane's hd_frame::depth_blocks, in pixels.
inline constexpr int32_t hd_depth_block = 16;

// A linear true-colour frame buffer, and optionally its depth: each pixel's terrain distance
// along its column's ray in quarter cells (the distance of the step whose band the pixel is),
// UINT32_MAX where it shows sky, so that what is drawn over the picture can hide behind terrain.
// A caller that needs the depths of some columns only (those an overlay draws on) may say which:
// the others' may then be left as they were (the renderer still writes some of them), and the
// pixels are the same either way.
struct hd_frame {
    uint32_t* pixels;          // 0x00RRGGBB per pixel, rows top to bottom
    int32_t width, height;     // 16x16 .. 7680x4320
    int32_t pitch;             // pixels from one row to the next (>= width), for both planes
    uint32_t* depth = nullptr; // nullptr: not wanted
    // With a depth plane: `width` bytes, nonzero for each column whose depths are wanted;
    // nullptr: every column's.
    const uint8_t* depth_columns = nullptr;
    // With depth_columns: one byte for each block of 16 x 16 pixels, rows of (width + 15) / 16
    // blocks from the top left, nonzero where depths of the block are wanted (only the blocks of
    // wanted columns are read); nullptr: every row's. Blocks left out may be left as they were.
    const uint8_t* depth_blocks = nullptr;
};

// How a frame is drawn. smooth: bilinear heights and colours between cells, the top pixel of
// every band of terrain covered only as far as the terrain reaches into it, and the terrain's
// outline against the sky covered between neighbouring columns too (edges without stair steps);
// fog: the air's haze over the distance, in the sky's horizon colour; light: the terrain lit by a
// sun and the sky (render/hd/hd_light.h), or its colours as they are.
struct hd_settings {
    uint8_t smooth;
    uint8_t fog;
    hd_light light = hd_default_light;
};

// Whether a frame is one the HD renderer draws into: pixels, a size within the limits, a pitch
// at least its width.
inline bool hd_frame_ok(const hd_frame* f) {
    return f != nullptr && f->pixels != nullptr && f->width >= hd_min_size &&
           f->height >= hd_min_size && f->width <= hd_max_width && f->height <= hd_max_height &&
           f->pitch >= f->width;
}

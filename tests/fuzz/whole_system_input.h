#pragma once
// The input of the whole-system fuzz target: a fixed block of settings, then the keyboard bytes
// of each frame, then the bytes the pictures are made of.
//
//   offset  size  field
//        0     2  altitude map width  (1 + v % 48; 1 + v % 4 for a tall map; 1000 + v % 100 wide)
//        2     2  altitude map height (1 + v % 48; 1025 + v % 64 tall; 1 + v % 4 wide)
//        4     1  flags: 1 tall map, 2 wide map, 4 colour map one column narrower,
//                 8 colour map one row shorter, 16 interlace
//        5     1  extra rows of the colour map (v % 4)
//        6     2  sky width (1 + v % 400)          8  2  sky height (1 + v % 240)
//       10     2  fov (1 + v % 4096)              12  2  height_div (1 + v % 32767)
//       14     1  steps (1 + v % 199)             15  1  horizon (4 + v % 252)
//       16     2  altitude (5 + v % 507)          18  1  speed (1 + v % 9)
//       19     2  heading (v % 2048)              21  4  bank (any 32-bit value)
//       25     2  pos_x (v % width)               27  2  pos_y (v % height)
//       29     1  frames (1 + v % 4)              30  4  keyboard bytes of frames 1..4 (v % 64
//       each) 34     -  the keyboard bytes, frame after frame; then the picture bytes
// Multi-byte fields are little-endian.
#include <cstddef>
#include <cstdint>
#include <vector>

struct fuzz_flight {
    int32_t map_w = 16;
    int32_t map_h = 16;
    uint8_t flags = 0;
    int32_t colour_extra_rows = 0;
    int32_t sky_w = 320;
    int32_t sky_h = 200;
    int32_t fov = 60;
    int32_t height_div = 255;
    int32_t steps = 160;
    int32_t horizon = 75;
    int32_t altitude = 260;
    int32_t speed = 3;
    int32_t heading = 0;
    int32_t bank = 0;
    int32_t pos_x = 0;
    int32_t pos_y = 0;
    int32_t frames = 4;
    std::vector<uint8_t> keys[4]; // keyboard bytes delivered in frames 1..4
    std::vector<uint8_t> picture; // cycled through for every pixel and palette byte
};

enum : uint8_t {
    flight_tall_map = 1,
    flight_wide_map = 2,
    flight_colour_narrower = 4,
    flight_colour_shorter = 8,
    flight_interlace = 16,
};

constexpr size_t fuzz_flight_settings_size = 34;

// Reads an input; false when it is shorter than the settings block.
bool decode_flight(const uint8_t* data, size_t size, fuzz_flight* flight);
// The input that decodes to `flight` (whose fields must lie in the ranges above).
std::vector<uint8_t> encode_flight(const fuzz_flight& flight);

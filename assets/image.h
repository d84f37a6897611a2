#pragma once
// The three images the viewer flies over, and the one palette they share.
#include <cstdint>

// An 8-bit indexed picture: `width` x `height` palette indices, row-major.
// {0, 0, nullptr} when the image failed to load.
struct image {
    int32_t width;
    int32_t height;
    uint8_t* pixels;
};

extern image sky;          // the sky picture, "SKY.PCX"
extern image altitude_map; // the height field, "ALTITUDE.PCX": each byte a height 0..255
extern image color_map;    // the colour field, "COLOR.PCX": each byte a palette index

// 256 entries of red, green, blue; components 0..63 once loaded (the DAC's 6 bits).
extern uint8_t palette[768];

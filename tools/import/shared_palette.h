#pragma once
// One palette for the colour map and the sky, made by libimagequant from one histogram over
// both pictures: 256 entries, entry 0 black, every entry a colour that the screen's 6 bits
// per component show as it is.
#include <cstdint>

#include "picture.h"

// Writes each picture's palette indices (width x height bytes) to `a_out` and `b_out`, and the
// palette, 8-bit components, to `palette`. Two pictures that together hold at most 255 colours
// that differ on the screen (black aside) keep every one of them exactly. `used` receives the
// number of entries the pictures use. Returns 0, or 1 when libimagequant fails.
int make_shared_palette(const picture& a, const picture& b, uint8_t* a_out, uint8_t* b_out,
                        uint8_t palette[768], int* used);

// The 8-bit component that the screen shows as `v` does (v >> 2), with the low bits filled as
// the 6-bit value's top bits: 0 stays 0, 255 stays 255.
inline uint8_t on_screen(uint8_t v) {
    const int six = v >> 2;
    return static_cast<uint8_t>(six << 2 | six >> 4);
}

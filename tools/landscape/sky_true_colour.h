#pragma once
// The sky of sky_picture.h in true colour for "SKY.PNG": the same gradient, sun and clouds, taken
// at `scale` pixels per sky unit (a unit is 1/2048 of a turn, one column and one row of
// "SKY.PCX") and coloured from the palette's sky and cloud ramps without dither, so that the
// picture holds no pattern a large frame would show. Pixel (X, Y) looks where "SKY.PCX"'s
// (X / scale, Y / scale) does: pixel (scale x, scale y) is the direction of the PCX's (x, y).
//
// The cloud density, the one costly part, is worked out once per unit column and row and mixed
// between them; everything else (the gradient, the haze, the sun's glow and disc, where a cloud's
// edge falls) is taken at each pixel. The picture is made a row at a time, so it never needs to be
// held whole.
#include <cstdint>
#include <vector>

#include "sky_picture.h"

struct sky_true_colour {
    sky_recipe recipe;
    uint8_t ramps[768]; // the palette, 8-bit components
    int32_t scale;      // pixels per sky unit
    int32_t units_wide; // the PCX sky's width (a whole turn) and height, in units
    int32_t units_high;
    int32_t width; // units_wide x scale, units_high x scale
    int32_t height;
    std::vector<int32_t> density; // (units_high + 1) rows of units_wide cloud densities, Q16
};

// The sky of `recipe` and `salt` as make_sky draws it into a `units_wide` x `units_high` picture,
// ready to be taken row by row at `scale` pixels a unit.
sky_true_colour make_sky_true_colour(const sky_recipe& recipe, uint32_t salt,
                                     const uint8_t* palette_rgb8, int32_t units_wide,
                                     int32_t units_high, int32_t scale);

// Row `y` (0..height - 1): width pixels of red, green and blue.
void sky_true_colour_row(const sky_true_colour& sky, int32_t y, uint8_t* rgb);

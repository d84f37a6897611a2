#pragma once
// A true-colour picture: the colour map from the user's photo or from the painter, and the sky,
// before they are given their shared palette.
#include <cstdint>
#include <vector>

struct rgba {
    uint8_t r, g, b, a; // a is always 255: the viewer has no transparency
};

struct picture {
    int width, height;
    std::vector<rgba> pixels; // width x height, row-major
};

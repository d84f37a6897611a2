#pragma once
// The one palette that the sky picture and both maps share: entry 0 black, a ramp for the sky
// from the zenith to the haze at the horizon, a ramp for clouds, and one ramp of shades per
// terrain material from its shadow colour through its own colour to its sunlit colour.
#include <cstdint>

struct rgb8 {
    uint8_t r, g, b;
};

constexpr int sky_first = 1, sky_shades = 31;      // entries 1..31, zenith to horizon
constexpr int cloud_first = 32, cloud_shades = 16; // entries 32..47, shaded to sunlit
constexpr int material_first = 48, material_shades = 16, material_count = 13;

struct palette_recipe {
    rgb8 sky[4];                      // zenith, upper sky, lower sky, horizon haze
    rgb8 cloud[3];                    // shaded underside, middle, sunlit
    rgb8 material[material_count][3]; // per material: in shadow, own colour, sunlit
};

// 768 bytes, 8-bit components. Each ramp is spread so that neighbouring entries still differ
// when the components are shown with 6 bits.
void build_palette(const palette_recipe& recipe, uint8_t out[768]);

inline uint8_t material_index(int material, int shade) {
    return static_cast<uint8_t>(material_first + material * material_shades + shade);
}

// The colour at `v` (Q16 0..65536, clamped) along the ramp of `count` entries from `first` of a
// palette of 8-bit components, mixed between the two entries it falls between instead of
// dithered: 0x00RRGGBB.
uint32_t palette_ramp_colour(const uint8_t* palette_rgb8, int first, int count, int64_t v_q16);

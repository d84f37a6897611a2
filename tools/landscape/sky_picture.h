#pragma once
// The sky picture: a 360-degree panorama, one column per angle unit (2048 per turn), so that it
// repeats seamlessly around the turn. Row `horizon_row` is the horizon as the viewer shows it
// with no bank; above it the sky darkens towards the zenith, with clouds on a plane drawn in
// perspective and a sun with its glow. The top-left 320 x 200 is the sky view's picture.
#include <cstdint>

struct sky_recipe {
    int32_t coverage_q16;  // cloud cover, Q16 0..65536
    int32_t cloud_scale;   // size of cloud features on the cloud plane
    int32_t sun_azimuth;   // angle units, 2048 per turn: the sky column of the sun
    int32_t sun_elevation; // rows above the horizon
    int32_t haze_q16;      // how far up the haze reaches, Q16 (larger: more haze)
};

constexpr int sky_horizon_row = 296;

// Fills `pixels` (width x height) with palette indices of the sky and cloud ramps.
void make_sky(const sky_recipe& recipe, uint32_t salt, int width, int height, uint8_t* pixels);

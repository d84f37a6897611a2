#pragma once
// The landscape's sky in true colour (SKY.PNG, assets/precise_maps.h), where the folder has one:
// the HD picture's sky, its sky view and its haze's colour take it instead of the 256-colour sky
// picture (render/hd/hd_geometry.h says how its pixels are placed). Without it, or without a
// sky picture to place it by, the HD picture is the sky picture's, as ever.
#include <cstdint>

#include "render/hd/hd_geometry.h"

// The true-colour sky, width x height pixels 0x00RRGGBB, row-major (nullptr: none), copied into
// the renderer's own strips of columns (hd_true_sky, hd_geometry.h): the caller's pixels may go
// once this returns. Returns false, with no true-colour sky, where there is no memory for it
// (or none was given). Not for a frame's time: it moves the whole picture.
bool hd_use_true_sky(const uint32_t* pixels, int32_t width, int32_t height);

// The same for pixels from malloc, which the renderer takes: a picture whose width is a whole
// number of strips is turned into strips where it lies (no second copy), any other copied and
// freed. Whatever it returns, the caller's pointer is no longer its own.
bool hd_take_true_sky(uint32_t* pixels, int32_t width, int32_t height);

// The true-colour sky the HD picture shows now: the one given to hd_use_true_sky while there is
// a sky picture to place it by, else one without pixels.
hd_true_sky hd_true_sky_now();

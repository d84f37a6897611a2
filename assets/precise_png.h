#pragma once
// The one place a PNG file becomes pixels for precise_maps.h, so that a build without libpng
// (the browser's) can put its own decoding here: the page decodes the files it was given and
// hands the pixels over behind this function, and the loader's checks stay the same.
#include <cstddef>
#include <cstdint>

enum precise_png_kind {
    precise_png_grey16 = 0, // 16-bit grey samples, nothing else accepted
    precise_png_rgb8 = 1,   // any PNG, as 8-bit red, green and blue (0x00RRGGBB)
};

struct precise_png_limits {
    int32_t max_width;
    int32_t max_height;
    int64_t max_pixels;
};

struct precise_png_picture {
    int32_t width, height;
    uint16_t* grey;         // grey16: width x height samples (malloc), else nullptr
    uint32_t* rgb;          // rgb8: width x height 0x00RRGGBB (malloc), else nullptr
    double metres_per_unit; // from the "Metres per value" text where present, else 0
};

// Decodes the PNG file `path` as `kind`. Returns 0 with `out` filled, -1 when there is no such
// file (out empty), or a failure code of precise_maps.h with `out` empty and a phrase in
// `message`. A header beyond `limits` is refused before any pixel is allocated.
int precise_png_decode(const char* path, precise_png_kind kind, const precise_png_limits& limits,
                       precise_png_picture* out, char* message, size_t message_size);

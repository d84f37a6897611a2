#pragma once
// The landscape at full precision, beside the three PCX files and written in the same set
// (landscape_files.h), as PNG files that other programs open:
//
//   "HEIGHTS.PNG"  16-bit grey, the maps' size: value v is the height v / 256 in ALTITUDE.PCX's
//                  units, so that ALTITUDE.PCX's heights are the values / 256 rounded to nearest
//                  (at most 255). Text chunks: "Comment" says what a value means, "Metres per
//                  value" the metres of one value step as a decimal number where they are known.
//   "GROUND.PNG"   8-bit RGB, the maps' size: the terrain's own colour, without baked light.
//   "SKY.PNG"      8-bit RGB: the sky in true colour, no dither, a whole turn across its width.
//
// Written with libpng; a build without it (the browser's) writes the PCX files alone
// (precise_files_available).
#include <cstdint>
#include <cstdio>

inline constexpr int precise_file_count = 3;
inline constexpr const char* precise_file_names[precise_file_count] = {"HEIGHTS.PNG", "GROUND.PNG",
                                                                       "SKY.PNG"};
// The text chunk's keyword for the metres of one value step of HEIGHTS.PNG.
inline constexpr const char* precise_metres_keyword = "Metres per value";

// What the PNG files hold. Every pointer is the caller's and outlives the write.
struct landscape_precise {
    int32_t width; // the maps' size, as ALTITUDE.PCX's
    int32_t height;
    const uint16_t* heights; // width x height, row-major: height x 256
    const uint32_t* ground;  // width x height, row-major: 0x00RRGGBB
    double metres_per_value; // metres of one step of `heights`, 0 when not known
    int32_t sky_width;       // a whole turn
    int32_t sky_height;
    // Writes sky row y (sky_width pixels of red, green, blue) into `rgb`. Called from
    // sky_threads threads at once, for different rows (row_bands.h): it changes nothing shared.
    void (*sky_row)(const void* context, int32_t y, uint8_t* rgb);
    const void* sky_context;
    double metres_at_zero; // the height of value 0 in metres, where metres_per_value is known
    int32_t sky_threads;   // the threads that make the sky's rows; 0: default_threads()
};

// Whether this build writes the PNG files.
bool precise_files_available();

// Writes file `which` (0..precise_file_count - 1, in the order of precise_file_names) into
// `out`. Returns 0, or an errno value (EIO when the stream failed, ENOMEM).
int precise_file_write(std::FILE* out, int which, const landscape_precise& maps);

#pragma once
// The HD picture's options, read the same way by every machine's command line:
//
//   --hd WxH            a linear frame buffer of W x H pixels, 16x16 to 7680x4320
//   --smooth on|off     interpolated terrain (default on)
//   --fog on|off        distance fog (default on)
//   --threads N         the renderer's threads, 1 to 64 (default the processor's cores, up to 8)
//   --light on|off      the terrain lit by a sun and the sky (default on)
//   --sun AZ:EL         where the sun stands, in whole degrees: azimuth 0 to 360 clockwise from
//                       the map's north (its top row), elevation 1 to 90 (default the picture's)
//
// The SDL2 machine also takes "--hd" alone: the window's own pixels. The others need --hd.
#include <cstdint>
#include <string>
#include <vector>

struct hd_request {
    bool on;               // --hd was given
    int32_t width, height; // 0 x 0: the window's own pixels
    uint8_t smooth, fog;
    int32_t threads;
    const char* given; // the first of --smooth, --fog, --threads, ... given, for "needs --hd"
    uint8_t light = 1;
    int32_t sun_azimuth = -1, sun_elevation = 0; // -1: the picture's own sun
};

// No HD: the classic picture; threads already the machine's default.
hd_request hd_request_default();

// Takes option `name` with `value` (null for a bare --hd). Returns 0, or 1 with a one-line
// reason in `message` naming the option and the value.
int hd_option_read(const std::string& name, const char* value, hd_request* request,
                   std::string* message);

// After the last option: 0, or 1 with a reason when --smooth, --fog, --threads, --light or
// --sun came without --hd.
int hd_options_check(const hd_request& request, std::string* message);

// Reads "WxH" (decimal digits, a lower-case or capital x) within the limits. Returns true with
// the size set, or false (unchanged) for anything else.
bool hd_read_size(const char* text, int32_t* width, int32_t* height);

// Takes the options above out of `args` (after args[0], the program's name; "--name value" and
// "--name=value" alike), leaving the others in their order, and checks them (hd_options_check).
// --hd always takes a size here. Returns 0, or 1 with a one-line reason in `message`.
int hd_options_take(std::vector<char*>* args, hd_request* request, std::string* message);

// Reads "AZ:EL" (whole degrees, azimuth 0..360, elevation 1..90). Returns true with both set,
// or false (unchanged) for anything else.
bool hd_read_sun(const char* text, int32_t* azimuth, int32_t* elevation);

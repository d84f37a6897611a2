#pragma once
// The settings of the SDL2 machine, read from the command line as an emulator reads its own:
//
//   flyover [--fps N|max] [--fullscreen] [--scale N] [--scaling sharp|nearest]
//           [--record FILE] [--hd [WxH] [--smooth on|off] [--fog on|off] [--threads N]
//           [--light on|off] [--sun AZ:EL] [--track FILE]] [DIR]
//
// The program never sees them; it still ignores its arguments.
#include <cstdint>
#include <string>

#include "platform/hd_options.h"

enum sdl_scaling : uint8_t {
    sdl_scaling_sharp,   // integer nearest-neighbour upscale, then linear down to the window
    sdl_scaling_nearest, // nearest-neighbour straight to the window (rows of uneven height)
};

struct sdl_options {
    std::string folder; // where the three files are; empty: the current folder
    int32_t fps;        // frames a second, 1..1000; 0 runs flat out
    bool fullscreen;    // desktop fullscreen from the start
    int32_t scale;      // the window is scale x 320 by scale x 240
    sdl_scaling scaling;
    std::string record; // the script the run is recorded into; empty: none
    // The HD picture: the window's own pixels (0 x 0) or a fixed size scaled to the window.
    hd_request hd = hd_request_default();
    std::string track{}; // a GPS track whose route is drawn over the HD picture; empty: none
};

constexpr int32_t sdl_default_fps = 70; // mode 13h's refresh
constexpr int32_t sdl_max_fps = 1000;
constexpr int32_t sdl_default_scale = 3;
constexpr int32_t sdl_max_scale = 12;

enum sdl_options_outcome : uint8_t {
    sdl_options_run,
    sdl_options_help,
    sdl_options_version,
    sdl_options_bad
};

// Reads the arguments after the program's name. On sdl_options_bad, `message` says what is
// wrong, naming the option or value.
sdl_options_outcome read_sdl_options(int argc, const char* const* argv, sdl_options* options,
                                     std::string* message);

// The usage line, and the whole help text.
const char* sdl_usage();
const char* sdl_help();

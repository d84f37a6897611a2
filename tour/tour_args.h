#pragma once
// flyover-tour's command line:
//
//     flyover-tour TRACK [DIR] --video FILE [--poster FILE] [--duration SECONDS | --speed N]
//                  [--fps N] [--hd WxH] [--camera follow|above|circle] [--distance M]
//                  [--height M] [--look-ahead M] [--draft] [--smooth on|off] [--fog on|off]
//                  [--light on|off] [--sun AZ:EL] [--threads N]
//
// also as --name=value; --help prints the usage, --version the version.
#include <cstddef>
#include <cstdint>

#include "render/hd/hd_light.h"
#include "tour/tour_plan.h"

struct tour_args {
    const char* track;  // the track file
    const char* dir;    // the landscape's folder ("." unless given)
    const char* video;  // .mp4, .webm or .mkv
    const char* poster; // a PNG of one frame, or null
    tour_settings settings;
    int32_t width, height;
    uint8_t smooth, fog;
    int32_t threads; // 0: the cores the process may run on, up to 8
    bool draft;
    bool help, version;
    uint8_t light = 1;                           // the terrain lit by a sun and the sky
    int32_t sun_azimuth = -1, sun_elevation = 0; // -1: the picture's own sun
};

// The HD renderer's threads of these arguments: --threads, else the cores the process may run
// on, up to 8 (args/cores.h), as every machine's default.
int32_t tour_threads(const tour_args& args);

// The HD renderer's light of these arguments: the picture's own sun unless --sun gave one.
hd_light tour_light(const tour_args& args);

// The usage text of --help.
extern const char* const tour_usage;

// Reads the command line. Returns 0, or 1 with one line in `message` (an unknown or missing
// argument, a value out of range, a video of another kind).
int read_tour_args(int argc, const char* const* argv, tour_args* out, char* message,
                   size_t message_size);

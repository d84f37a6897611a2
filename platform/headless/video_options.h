#pragma once
// The video options of flyover-headless:
//
//   --video FILE       film every frame into FILE; the extension picks the kind:
//                      .mp4 (H.264), .webm (VP9), .mkv (FFV1, lossless), .gif
//   --video-fps N      frames a second, 1 to 1000 (default 70, the live viewer's pace);
//                      a GIF 1 to 50 (default 50)
//   --video-scale N    the picture is N x 320 by N x 240, 1 to 8 (default 2: 640 x 480);
//                      a GIF at 1 is the bare 320 x 200 screen
//
// Both forms "--name value" and "--name=value" are read.
#include <cstdint>
#include <string>
#include <vector>

#include "video/video_export.h"

constexpr int32_t video_default_fps = 70;
constexpr int32_t video_max_fps = 1000;
// A GIF counts frame times in hundredths of a second, and viewers show any frame shorter
// than two hundredths for a tenth of a second instead.
constexpr int32_t video_gif_default_fps = 50;
constexpr int32_t video_gif_max_fps = 50;
constexpr int32_t video_default_scale = 2;
constexpr int32_t video_max_scale = 8;

struct video_request {
    std::string file; // empty: no video
    video_settings settings;
    bool scale_given; // --video-scale was on the command line (the HD video has its own size)
};

// Takes the video options out of the arguments after the program's name; the other
// arguments are added to `rest` in their order. Returns 0, or 1 with a one-line reason in `message`
// (an unknown extension, a value out of range, an option without --video).
int read_video_options(int argc, char* const* argv, video_request* request,
                       std::vector<char*>* rest, std::string* message);

// The kind of video a file name asks for by its extension (in any case). Returns 0, or 1
// when the extension is none of .mp4, .webm, .mkv and .gif.
int video_kind_of(const std::string& name, video_kind* kind);

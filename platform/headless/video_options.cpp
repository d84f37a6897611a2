/*
 * Sorts a command line into video settings and everything else, then checks the settings. One pass
 * stores the raw text of the three options and hands other arguments on. The checks wait until
 * that pass ends, so the options may come in any order. The file's extension is looked up first,
 * because it decides the default and the limit of the frame rate.
 */
#include "platform/headless/video_options.h"

#include <cctype>
#include <cstring>

#include "args/args.h"
#include "platform/option_number.h"

namespace {
struct kind_name {
    const char* extension;
    video_kind kind;
};
const kind_name kind_names[] = {
    {".mp4", video_mp4},
    {".webm", video_webm},
    {".mkv", video_mkv},
    {".gif", video_gif},
};

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}
} // namespace

int video_kind_of(const std::string& name, video_kind* kind) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot before the last slash belongs to a folder: in "shots.mp4/run" the dot is at 5 and the
    // slash at 9, so there is no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return 1;
    std::string extension = name.substr(dot);
    // tolower is undefined for negative values other than EOF, which a plain char above 127 can
    // be, hence the unsigned char.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const kind_name& k : kind_names) {
        if (extension == k.extension) {
            *kind = k.kind;
            return 0;
        }
    }
    return 1;
}

int read_video_options(int argc, char* const* argv, video_request* request,
                       std::vector<char*>* rest, std::string* message) {
    *request = video_request{"", video_settings{video_mp4, 0, video_default_scale, 1}, false};
    const char* fps = nullptr;
    const char* scale = nullptr;
    const char* file = nullptr;
    // Every other argument stays for the rest of the command line, in its order ("--" too).
    static const args_option options[] = {
        {"--video", true}, {"--video-fps", true}, {"--video-scale", true}};
    // Same order as `options`, since item.which indexes both.
    const char** const slots[] = {&file, &fps, &scale};
    args_reader reader = args_start(argc, argv, 0, args_dash_dash_refused);
    args_item item;
    while (args_next(&reader, options, 3, &item)) {
        if (item.kind == args_no_value) {
            *message = std::string(options[item.which].name) + " needs a value";
            return 1;
        }
        if (item.kind != args_option_found) {
            rest->push_back(argv[reader.next - 1]); // one argument, just read
            continue;
        }
        const char** const slot = slots[item.which];
        // A slot still null means the option has not been seen yet, so "--video a.mp4
        // --video=b.mp4" is refused.
        if (*slot != nullptr) {
            *message = std::string(options[item.which].name) + " is given twice";
            return 1;
        }
        *slot = item.value;
    }
    if (file == nullptr) {
        if (fps != nullptr || scale != nullptr) {
            *message = std::string(fps != nullptr ? "--video-fps" : "--video-scale") +
                       " needs --video FILE";
            return 1;
        }
        return 0;
    }
    video_settings& s = request->settings;
    if (*file == '\0') {
        *message = "--video needs a file name";
        return 1;
    }
    if (video_kind_of(file, &s.kind) != 0) {
        *message =
            "the video " + quoted(file) + " has an unknown extension (.mp4, .webm, .mkv or .gif)";
        return 1;
    }
    const bool gif = s.kind == video_gif;
    // The default goes in first and stays without --video-fps. A rate of 60 passes for .mp4 but
    // not for .gif, whose limit is 50.
    s.fps = gif ? video_gif_default_fps : video_default_fps;
    const int32_t max_fps = gif ? video_gif_max_fps : video_max_fps;
    if (fps != nullptr && !read_option_number(fps, 1, max_fps, &s.fps)) {
        *message = std::string("--video-fps wants 1 to ") + std::to_string(max_fps) +
                   (gif ? " for a GIF" : "") + ", not " + quoted(fps);
        return 1;
    }
    if (scale != nullptr && !read_option_number(scale, 1, video_max_scale, &s.scale)) {
        *message = "--video-scale wants 1 to " + std::to_string(video_max_scale) + ", not " +
                   quoted(scale);
        return 1;
    }
    // Set only after every check, so the file name is still empty whenever 1 is returned.
    request->file = file;
    request->scale_given = scale != nullptr;
    return 0;
}

#include "platform/sdl/sdl_options.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "platform/option_number.h"

namespace {
// One message from its pieces (appended one by one: GCC 12 warns wrongly about a chain of +).
std::string joined(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (std::string_view piece : pieces) text.append(piece);
    return text;
}
} // namespace

const char* sdl_usage() {
    return "usage: flyover [--fps N|max] [--fullscreen] [--scale N] [--scaling sharp|nearest] "
           "[--record FILE] [--hd [WxH] [--smooth on|off] [--fog on|off] [--threads N]] [DIR]";
}

const char* sdl_help() {
    return "Flies over the landscape in DIR (default: the current folder), which holds SKY.PCX,\n"
           "ALTITUDE.PCX and COLOR.PCX (make one with flyover-mapgen).\n"
           "\n"
           "  --fps N|max      frames a second, 1 to 1000 (default 70, the VGA's refresh);\n"
           "                   max runs as fast as the machine can\n"
           "  --fullscreen     start in desktop fullscreen (Alt+Enter toggles it at any time)\n"
           "  --scale N        the window is N x 320 by N x 240 pixels, 1 to 12 (default 3)\n"
           "  --scaling MODE   sharp (default): whole-pixel upscale, then smoothed down to the\n"
           "                   window, so every row has the same height; nearest: plain\n"
           "                   nearest-neighbour\n"
           "  --record FILE    write the run as a script for flyover-headless, which replays\n"
           "                   it frame for frame; FILE (taken where you stand) is checked at\n"
           "                   once, written beside itself as FILE.XXXXXX.part from the first\n"
           "                   frame, one whole line at a time, and given its name when the run\n"
           "                   ends (a killed run leaves the .part, which replays up to its\n"
           "                   last line); never a file of the landscape, a folder or a device\n"
           "  --hd [WxH]       the HD picture: true colour at the window's own pixels (resizing\n"
           "                   and fullscreen re-size it), or W x H pixels scaled to the window,\n"
           "                   16x16 to 7680x4320; the flight, keys and pace are the same\n"
           "  --smooth on|off  with --hd: terrain interpolated between cells (default on)\n"
           "  --fog on|off     with --hd: the far terrain fades into the sky (default on)\n"
           "  --threads N      with --hd: the renderer's threads, 1 to 64 (default the\n"
           "                   processor's cores, up to 8)\n"
           "  --help           this text\n"
           "  --version        the version\n"
           "\n"
           "Closing the window (also from another program), losing the display, SIGINT, SIGTERM\n"
           "and SIGHUP end the run as Esc does. At exit a line on standard error gives the\n"
           "frames, the seconds to the hundredth and the rate measured from them; the rate line\n"
           "on standard output counts whole seconds of the clock. A window larger than the\n"
           "screen opens at the largest scale that fits, with a word on standard error.\n"
           "\n"
           "Exit status: 0 after Esc, 1 when the landscape cannot be read, 2 for a bad option,\n"
           "a missing folder, a recording that cannot be created or no window, 3 when the rate\n"
           "line or the recording could not be written (a full disk).\n";
}

sdl_options_outcome read_sdl_options(int argc, const char* const* argv, sdl_options* options,
                                     std::string* message) {
    *options = sdl_options{"", sdl_default_fps,     false, sdl_default_scale, sdl_scaling_sharp,
                           "", hd_request_default()};
    bool have_folder = false;
    bool options_end = false; // after "--", every argument is the folder
    for (int n = 0; n < argc; ++n) {
        const char* arg = argv[n];
        if (!options_end && std::strcmp(arg, "--") == 0) {
            options_end = true;
            continue;
        }
        if (options_end || arg[0] != '-' || arg[1] == '\0') {
            if (have_folder) {
                *message = joined({"flyover: one folder only, not also \"", arg, "\""});
                return sdl_options_bad;
            }
            options->folder = arg;
            have_folder = true;
            continue;
        }
        // "--name=value" and "--name value" mean the same.
        std::string name = arg;
        const char* value = nullptr;
        if (name.rfind("--", 0) == 0) {
            const size_t equals = name.find('=');
            if (equals != std::string::npos) {
                value = arg + equals + 1;
                name.resize(equals);
            }
        }
        // A bare --hd is the window's own pixels; a size may follow it as its value.
        if (name == "--hd" && value == nullptr && n + 1 < argc && argv[n + 1][0] >= '0' &&
            argv[n + 1][0] <= '9') {
            value = argv[++n];
        }
        const bool takes_value = name == "--fps" || name == "--scale" || name == "--scaling" ||
                                 name == "--record" || (hd_option_name(name) && name != "--hd");
        if (takes_value && value == nullptr) {
            if (n + 1 >= argc) {
                *message = joined({"flyover: ", name, " needs a value"});
                return sdl_options_bad;
            }
            value = argv[++n];
        } else if (!takes_value && value != nullptr && name != "--hd") {
            *message = joined({"flyover: ", name, " takes no value"});
            return sdl_options_bad;
        }
        if (name == "--help" || name == "-h") return sdl_options_help;
        if (name == "--version") return sdl_options_version;
        if (name == "--fullscreen") {
            options->fullscreen = true;
        } else if (name == "--fps") {
            if (std::strcmp(value, "max") == 0) {
                options->fps = 0;
            } else if (!read_option_number(value, 1, sdl_max_fps, &options->fps)) {
                *message = joined({"flyover: --fps wants 1 to 1000 or max, not \"", value, "\""});
                return sdl_options_bad;
            }
        } else if (name == "--scale") {
            if (!read_option_number(value, 1, sdl_max_scale, &options->scale)) {
                *message = joined({"flyover: --scale wants 1 to 12, not \"", value, "\""});
                return sdl_options_bad;
            }
        } else if (name == "--scaling") {
            if (std::strcmp(value, "sharp") == 0) {
                options->scaling = sdl_scaling_sharp;
            } else if (std::strcmp(value, "nearest") == 0) {
                options->scaling = sdl_scaling_nearest;
            } else {
                *message =
                    joined({"flyover: --scaling wants sharp or nearest, not \"", value, "\""});
                return sdl_options_bad;
            }
        } else if (name == "--record") {
            if (*value == '\0') {
                *message = "flyover: --record needs a file name";
                return sdl_options_bad;
            }
            options->record = value;
        } else if (hd_option_name(name)) {
            std::string reason;
            if (hd_option_read(name, value, &options->hd, &reason) != 0) {
                *message = "flyover: " + reason;
                return sdl_options_bad;
            }
        } else {
            *message = joined({"flyover: unknown option \"", arg, "\""});
            return sdl_options_bad;
        }
    }
    std::string reason;
    if (hd_options_check(options->hd, &reason) != 0) {
        *message = "flyover: " + reason;
        return sdl_options_bad;
    }
    return sdl_options_run;
}

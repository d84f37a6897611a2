/*
 * Turns the command line into a filled tour_args in one pass, then settles what depends on several
 * options together. The index of the option found picks a case of the switch, where small parsers
 * check the value and store it, or the reading ends with one message. The needed track and video,
 * the clash of duration and speed and the draft's sizes wait until the loop is over, so the order
 * of the options does not matter to them. Numbers nobody gave keep marks such as 0 or -1, which
 * tour_threads and tour_light turn into a thread count and a light.
 */
#include "tour/tour_args.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "args/args.h"
#include "args/cores.h"
#include "render/hd/hd_render.h"

// The limits and defaults in this text are written out again in read_tour_args, in its checks, its
// messages and its starting values. A change to one of them has to be made in both places, or
// --help promises what the reader refuses.
const char* const tour_usage =
    "usage: flyover-tour TRACK [DIR] --video FILE [options]\n"
    "Flies the HD picture of the landscape in DIR (default .) along the GPS track TRACK (GPX,\n"
    "KML, GeoJSON, CSV or IGC) and films it. The landscape needs its georeference\n"
    "(HEIGHTS.PGW and HEIGHTS.PRJ, made by flyover-import).\n"
    "  --video FILE        the video: .mp4 (H.264), .webm (VP9) or .mkv (FFV1)\n"
    "  --poster FILE       also a PNG of one frame of the route\n"
    "  --duration SECONDS  the whole video's length (default 60)\n"
    "  --speed N           the route at N times the track's own time (a track with times)\n"
    "  --fps N             frames a second, 1 to 120 (default 30)\n"
    "  --hd WxH            the picture's size, 16x16 to 7680x4320 (default 1920x1080)\n"
    "  --camera KIND       follow (default: behind and above), above, or circle\n"
    "  --distance M        metres behind the current point (default 60 cells)\n"
    "  --height M          metres above the ground under it (default as high as 16 cells)\n"
    "  --look-ahead M      metres along the route the camera looks to (default 60 cells)\n"
    "  --draft             a quick look: 640x360 at 15 fps unless --hd or --fps say otherwise\n"
    "  --smooth on|off     terrain interpolated between cells (default on)\n"
    "  --fog on|off        terrain fading into the sky far off (default on)\n"
    "  --light on|off      the terrain lit by a sun and the sky (default on)\n"
    "  --sun AZ:EL         where the sun stands, in whole degrees: azimuth 0 to 360 clockwise\n"
    "                      from the map's north, elevation 1 to 90 (default 210:30)\n"
    "  --threads N         the HD renderer's threads, 1 to 64 (default the cores it may run\n"
    "                      on, up to 8)\n"
    "  -h, --help          this text\n"
    "  --version           the version\n"
    "Exit status: 0 done, 1 a bad command line, 2 a bad track or landscape, 3 the video or\n"
    "poster could not be written (a full disk, a signal: nothing partial is left).\n";

namespace {

// These values are indexes into `options`, so both lists must keep the same order and length: o_hd
// is 5 and options[5] is "--hd". An entry added to only one of them, or at another place, sends
// the options after it to the wrong case.
enum option_index {
    o_video,
    o_poster,
    o_duration,
    o_speed,
    o_fps,
    o_hd,
    o_camera,
    o_distance,
    o_height,
    o_look_ahead,
    o_draft,
    o_smooth,
    o_fog,
    o_threads,
    o_light,
    o_sun,
    o_help,
    o_help_short,
    o_version,
};
const args_option options[] = {
    {"--video", true},  {"--poster", true},     {"--duration", true}, {"--speed", true},
    {"--fps", true},    {"--hd", true},         {"--camera", true},   {"--distance", true},
    {"--height", true}, {"--look-ahead", true}, {"--draft", false},   {"--smooth", true},
    {"--fog", true},    {"--threads", true},    {"--light", true},    {"--sun", true},
    {"--help", false},  {"-h", false},          {"--version", false},
};
constexpr int option_count = sizeof options / sizeof options[0];

// Takes the text only if strtod uses all of it: "12" passes, while "12s" stops at the s and an
// empty text moves `end` nowhere. The isfinite test is needed for "nan", which would slip through
// both range comparisons since they are false for it. `out` is untouched on failure.
bool positive_number(const char* text, double low, double high, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end || !std::isfinite(v) || v < low || v > high) return false;
    *out = v;
    return true;
}

bool on_off(const char* text, uint8_t* out) {
    if (std::strcmp(text, "on") == 0)
        *out = 1;
    else if (std::strcmp(text, "off") == 0)
        *out = 0;
    else
        return false;
    return true;
}

// "AZ:EL" in whole degrees: azimuth 0..360, elevation 1..90.
bool sun_place(const char* text, int32_t* azimuth, int32_t* elevation) {
    // The part before the colon is copied out because args_whole_number is given a text that ends
    // where the number does. At most 15 characters are copied, which leaves the last of the 16
    // bytes for the terminator. "210:30" becomes "210" and "30". Both numbers go into locals
    // first, so a bad elevation does not leave a new azimuth behind.
    const char* colon = std::strchr(text, ':');
    if (!colon || colon - text > 15) return false;
    char first[16];
    std::memcpy(first, text, static_cast<size_t>(colon - text));
    first[colon - text] = '\0';
    int32_t az = 0, el = 0;
    if (!args_whole_number(first, 0, 360, &az) || !args_whole_number(colon + 1, 1, 90, &el))
        return false;
    *azimuth = az;
    *elevation = el;
    return true;
}

// Ignores case, so "TOUR.MP4" counts as .mp4. The lengths are compared first because s + n - m
// would otherwise point before the start of a name shorter than the ending.
bool ends_with(const char* s, const char* e) {
    const size_t n = std::strlen(s), m = std::strlen(e);
    return n >= m && strcasecmp(s + n - m, e) == 0;
}

} // namespace

// --threads accepts nothing below 1, which leaves 0 free to mean that no count was given.
int32_t tour_threads(const tour_args& args) {
    return args.threads > 0 ? args.threads : default_threads();
}

hd_light tour_light(const tour_args& args) {
    hd_light light = hd_default_light;
    light.on = args.light;
    // Azimuth 0 is a real direction, the map's north, so the mark for no --sun is -1 and the test
    // is >= 0. The elevation is taken only together with the azimuth; its starting 0 is outside
    // the range --sun accepts.
    if (args.sun_azimuth >= 0) {
        light.azimuth = args.sun_azimuth;
        light.elevation = args.sun_elevation;
    }
    return light;
}

// On failure `out` keeps whatever was read before the bad argument, so it is fit for use only
// after a return of 0. An option given twice keeps its last value. The list of starting values
// stops at `version`: the light and the sun get theirs from the struct's own initialisers.
int read_tour_args(int argc, const char* const* argv, tour_args* out, char* message,
                   size_t message_size) {
    *out =
        tour_args{nullptr, ".",   nullptr, nullptr, tour_settings{0, 0, 30, 0, 0, 0, camera_follow},
                  1920,    1080,  1,       1,       0,
                  false,   false, false};
    args_error error{message, message_size};
    args_reader r = args_start(argc, argv, 1, args_dash_dash_ends_options);
    args_item item;
    // The values alone can't tell a default from the same value typed by the user, so these
    // remember it for --draft. With "--draft --fps 30" the rate stays 30 and only the size drops
    // to 640x360.
    bool fps_given = false, hd_given = false;
    int operands = 0;
    while (args_next(&r, options, option_count, &item)) {
        if (item.kind == args_operand) {
            if (operands == 0)
                out->track = item.value;
            else if (operands == 1)
                out->dir = item.value;
            else
                return args_fail(
                    &error,
                    "one track and one landscape folder at most: \"%s\" is a third (see --help)",
                    item.value);
            ++operands;
            continue;
        }
        if (item.kind != args_option_found) return args_fail_item(&error, item, options);
        const char* v = item.value;
        switch (item.which) {
        case o_video:
            out->video = v;
            break;
        case o_poster:
            out->poster = v;
            break;
        case o_duration:
            if (!positive_number(v, 0.001, 86400, &out->settings.duration))
                return args_fail(&error, "--duration takes seconds from 0.001 to 86400, not \"%s\"",
                                 v);
            break;
        case o_speed:
            if (!positive_number(v, 0.001, 1e6, &out->settings.speed))
                return args_fail(&error, "--speed takes a number from 0.001 to 1000000, not \"%s\"",
                                 v);
            break;
        case o_fps:
            if (!args_whole_number(v, 1, 120, &out->settings.fps))
                return args_fail(&error, "--fps takes a whole number from 1 to 120, not \"%s\"", v);
            fps_given = true;
            break;
        case o_hd: {
            int32_t w = 0, h = 0;
            const char* x = std::strchr(v, 'x');
            char first[16] = "";
            // "1280x720" is split at its first x into "1280" and "720". The width is copied only
            // when it has at most 14 characters, so that it and its terminator fit in `first`.
            if (x && x - v < 15) {
                std::memcpy(first, v, static_cast<size_t>(x - v));
                first[x - v] = '\0';
            }
            if (!x || !args_whole_number(first, hd_min_size, hd_max_width, &w) ||
                !args_whole_number(x + 1, hd_min_size, hd_max_height, &h))
                return args_fail(&error, "--hd takes WxH from 16x16 to 7680x4320, not \"%s\"", v);
            out->width = w;
            out->height = h;
            hd_given = true;
            break;
        }
        case o_camera:
            if (std::strcmp(v, "follow") == 0)
                out->settings.camera = camera_follow;
            else if (std::strcmp(v, "above") == 0)
                out->settings.camera = camera_above;
            else if (std::strcmp(v, "circle") == 0)
                out->settings.camera = camera_circle;
            else
                return args_fail(&error, "--camera takes follow, above or circle, not \"%s\"", v);
            break;
        case o_distance:
        case o_height:
        case o_look_ahead: {
            double m = 0;
            // The three distances share one range and one check; the option's index then chooses
            // the field that is assigned. As a given value is at least 1, the starting 0 can't be
            // mistaken for one.
            if (!positive_number(v, 1, 100000, &m))
                return args_fail(&error, "%s takes metres from 1 to 100000, not \"%s\"",
                                 options[item.which].name, v);
            (item.which == o_distance ? out->settings.distance
             : item.which == o_height ? out->settings.height
                                      : out->settings.look_ahead) = m;
            break;
        }
        case o_draft:
            out->draft = true;
            break;
        case o_smooth:
        case o_fog:
        case o_light:
            if (!on_off(v, item.which == o_smooth ? &out->smooth
                           : item.which == o_fog  ? &out->fog
                                                  : &out->light))
                return args_fail(&error, "%s takes on or off, not \"%s\"", options[item.which].name,
                                 v);
            break;
        case o_threads:
            if (!args_whole_number(v, 1, hd_max_threads, &out->threads))
                return args_fail(&error, "--threads takes a whole number from 1 to 64, not \"%s\"",
                                 v);
            break;
        case o_sun:
            if (!sun_place(v, &out->sun_azimuth, &out->sun_elevation))
                return args_fail(&error,
                                 "--sun takes AZIMUTH:ELEVATION in whole degrees, 0 to 360 and 1 "
                                 "to 90, not \"%s\"",
                                 v);
            break;
        case o_help:
        case o_help_short:
            out->help = true;
            break;
        case o_version:
            out->version = true;
            break;
        }
    }
    // Comes before the checks for what is missing, so that --help works without a track or video.
    // The loop has read every argument by now, so a bad value beside --help is still an error.
    if (out->help || out->version) return 0;
    if (!out->track) return args_fail(&error, "no track given (see --help)");
    if (!out->video) return args_fail(&error, "no --video FILE given (see --help)");
    if (!ends_with(out->video, ".mp4") && !ends_with(out->video, ".webm") &&
        !ends_with(out->video, ".mkv"))
        return args_fail(&error, "--video makes .mp4, .webm or .mkv files, not \"%s\"", out->video);
    // Both start at 0 and accept nothing under 0.001, so above 0 means given and exactly 0 means
    // not given. The default of 60 seconds is set only after this test; as a starting value it
    // would make every --speed look like a clash.
    if (out->settings.duration > 0 && out->settings.speed > 0)
        return args_fail(&error, "--duration and --speed say the same thing: give one");
    if (out->settings.duration == 0 && out->settings.speed == 0) out->settings.duration = 60;
    if (out->draft) {
        if (!hd_given) out->width = 640, out->height = 360;
        if (!fps_given) out->settings.fps = 15;
    }
    return 0;
}

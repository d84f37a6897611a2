/*
 * Turns the command line into one sdl_options record and an outcome, and holds the usage and help
 * texts. The reader hands over one argument at a time with its kind and its index in the option
 * table; a first switch settles folders and malformed arguments, a second stores the value of a
 * recognised option. Rules that involve two options are checked only after the last argument,
 * since options may come in any order. The first error ends the reading with a message for the
 * caller to show, and nothing is printed here.
 */
#include "platform/sdl/sdl_options.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "args/args.h"
#include "platform/option_number.h"
#include "platform/pc.h"

namespace {
// The options, in the order of sdl_option_index. --hd's size may be left out (it is taken
// only when the next argument starts with a digit), so the table says --hd takes no value.
const args_option sdl_option_table[] = {
    {"--help", false}, {"-h", false},      {"--version", false}, {"--fullscreen", false},
    {"--fps", true},   {"--scale", true},  {"--scaling", true},  {"--record", true},
    {"--hd", false},   {"--smooth", true}, {"--fog", true},      {"--threads", true},
    {"--light", true}, {"--sun", true},    {"--track", true},
};
// These values index sdl_option_table, and item.which is compared with them, so a new option goes
// at the same place in both lists. It also needs a case in read_sdl_options, or it lands among the
// HD options in the default branch, and a mention in both texts below.
enum sdl_option_index : int {
    sdl_option_help,
    sdl_option_h,
    sdl_option_version,
    sdl_option_fullscreen,
    sdl_option_fps,
    sdl_option_scale,
    sdl_option_scaling,
    sdl_option_record,
    sdl_option_hd,
    sdl_option_smooth,
    sdl_option_fog,
    sdl_option_threads,
    sdl_option_light,
    sdl_option_sun,
    sdl_option_track,
    sdl_option_count
};
// Catches an entry added to one list and forgotten in the other. It compares the counts only: two
// entries swapped in one list still compile, and each would then act as the other.
static_assert(sizeof sdl_option_table / sizeof sdl_option_table[0] == sdl_option_count);

// Decides whether the argument after a bare --hd is its size: "640x400" is taken, while "maps" or
// "--fog" is left to be read by itself. An empty argument gives false, as its first character is
// the terminator. A folder such as "2024" right after --hd would count as a size; "./2024" does
// not.
bool starts_with_digit(const char* text) {
    return text[0] >= '0' && text[0] <= '9';
}

// One message from its pieces (appended one by one: GCC 12 warns wrongly about a chain of +).
std::string joined(std::initializer_list<std::string_view> pieces) {
    // Each piece must be non-null, because a string_view made from a null pointer is undefined.
    std::string text;
    for (std::string_view piece : pieces) text.append(piece);
    return text;
}
} // namespace

const char* sdl_usage() {
    return "usage: flyover [--fps N|max] [--fullscreen] [--scale N] [--scaling sharp|nearest] "
           "[--record FILE] [--hd [WxH] [--smooth on|off] [--fog on|off] [--threads N] "
           "[--light on|off] [--sun AZ:EL] [--track FILE]] [DIR]";
}

// The ranges and defaults in this text are typed by hand, so a change to the sdl_default_ or
// sdl_max_ constants has to be repeated here and in the error messages. PC_LFB_SIZES is pasted
// between string literals and therefore has to be a literal itself.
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
           "                   nearest-neighbour (not with --hd)\n"
           "  --record FILE    write the run as a script for flyover-headless, which replays\n"
           "                   it frame for frame; FILE (taken where you stand) is checked at\n"
           "                   once, written beside itself as FILE.XXXXXX.part from the first\n"
           "                   frame, one whole line at a time, and given its name when the run\n"
           "                   ends (a killed run leaves the .part, which replays up to its\n"
           "                   last line); never a file of the landscape, a folder or a device\n"
           "  --hd [WxH]       the HD picture: true colour at the window's own pixels (resizing\n"
           "                   and fullscreen re-size it), or W x H pixels scaled to the window,\n"
           "                   " PC_LFB_SIZES "; the flight, keys and pace are the same\n"
           "  --smooth on|off  with --hd: terrain interpolated between cells (default on)\n"
           "  --fog on|off     with --hd: the far terrain fades into the sky (default on)\n"
           "  --threads N      with --hd: the renderer's threads, 1 to 64 (default the\n"
           "                   cores it may run on, up to 8)\n"
           "  --light on|off   with --hd: the terrain lit by a sun and the sky (default on)\n"
           "  --sun AZ:EL      with --hd: where the sun stands, in whole degrees: azimuth 0\n"
           "                   to 360 clockwise from the map's north (its top row), elevation\n"
           "                   1 to 90 (default 210:30)\n"
           "  --track FILE     with --hd: draw the route of the GPS track in FILE (GPX, KML,\n"
           "                   GeoJSON, CSV, IGC; taken where you stand) over the landscape as\n"
           "                   you fly it with the keys; the landscape must know where it is\n"
           "                   (made by flyover-import from GeoTIFF or SRTM data)\n"
           "  --help           this text\n"
           "  --version        the version\n"
           "\n"
           "Closing the window (also from another program), losing the display, SIGINT, SIGTERM\n"
           "and SIGHUP end the run as Esc does. At exit a line on standard error gives the\n"
           "frames, the seconds to the hundredth and the rate measured from them; the rate line\n"
           "on standard output counts whole seconds of the clock. A window larger than the\n"
           "screen opens at the largest scale that fits, with a word on standard error; one\n"
           "made larger than the screens later (by another program) is brought back within\n"
           "them.\n"
           "\n"
           "Exit status: 0 after Esc, 1 when the landscape cannot be read, 2 for a bad option,\n"
           "a missing folder, a recording that cannot be created, a track that cannot be drawn\n"
           "on the landscape or no window, 3 when the rate line or the recording could not be\n"
           "written (a full disk).\n";
}

// Starts by overwriting *options with the defaults, so nothing the caller had stored there
// survives. The message is set only with sdl_options_bad; on that outcome, and on help or version,
// *options may be partly filled. A repeated --fps, --scale, --scaling, --record or --track
// replaces the earlier value, so "--fps 30 --fps max" ends as 0, whereas a second folder is an
// error.
sdl_options_outcome read_sdl_options(int argc, const char* const* argv, sdl_options* options,
                                     std::string* message) {
    *options = sdl_options{"", sdl_default_fps,     false, sdl_default_scale, sdl_scaling_sharp,
                           "", hd_request_default()};
    // A flag of its own rather than a test of options->folder, so that an empty operand still
    // counts as the one folder.
    bool have_folder = false;
    // The default is already sharp, so options->scaling cannot tell whether the user typed
    // "--scaling sharp"; the check against --hd needs to know.
    bool scaling_given = false;
    // After "--", every argument is the folder.
    args_reader reader = args_start(argc, argv, 0, args_dash_dash_ends_options);
    args_item item;
    while (args_next(&reader, sdl_option_table, sdl_option_count, &item)) {
        const char* value = item.value;
        switch (item.kind) {
        case args_operand:
            if (have_folder) {
                *message = joined({"flyover: one folder only, not also \"", item.arg, "\""});
                return sdl_options_bad;
            }
            options->folder = item.arg;
            have_folder = true;
            // Goes on to the next argument; an operand is no option, so item.which must not reach
            // the second switch.
            continue;
        case args_unknown:
            if (value != nullptr) { // "--name=value": the name alone is what is unknown
                // The value starts just after the "=", so value - 1 is the "=" itself and its
                // distance from item.arg is the name's length: in "--foo=5" the value is at offset
                // 6, which leaves the 5 characters of "--foo".
                const std::string_view name(item.arg, static_cast<size_t>(value - 1 - item.arg));
                *message = joined({"flyover: ", name, " takes no value"});
            } else {
                *message = joined({"flyover: unknown option \"", item.arg, "\""});
            }
            return sdl_options_bad;
        case args_no_value:
            *message = joined({"flyover: ", sdl_option_table[item.which].name, " needs a value"});
            return sdl_options_bad;
        case args_unwanted_value:
            // --hd=WxH gives the size; every other option without a value refuses one.
            if (item.which != sdl_option_hd) {
                *message =
                    joined({"flyover: ", sdl_option_table[item.which].name, " takes no value"});
                return sdl_options_bad;
            }
            // Leaves only this switch: the size in item.value goes on to the HD options below.
            break;
        case args_option_found:
            // A bare --hd is the window's own pixels; a size may follow it as its value.
            if (item.which == sdl_option_hd) value = args_value_if(&reader, starts_with_digit);
            break;
        }
        // Only recognised options get here, since the other kinds have returned or continued.
        switch (item.which) {
        case sdl_option_help:
        case sdl_option_h:
            // Returns at once, so later arguments and the checks after the loop are not looked at,
            // but an error before it wins: "--fps abc --help" is a bad option, "--help --fps abc"
            // shows the help.
            return sdl_options_help;
        case sdl_option_version:
            return sdl_options_version;
        case sdl_option_fullscreen:
            options->fullscreen = true;
            break;
        case sdl_option_fps:
            if (std::strcmp(value, "max") == 0) {
                // Zero stands for no limit and lies outside the range accepted for numbers, so
                // only the word max selects it.
                options->fps = 0;
            } else if (!read_option_number(value, 1, sdl_max_fps, &options->fps)) {
                *message = joined({"flyover: --fps wants 1 to 1000 or max, not \"", value, "\""});
                return sdl_options_bad;
            }
            break;
        case sdl_option_scale:
            if (!read_option_number(value, 1, sdl_max_scale, &options->scale)) {
                *message = joined({"flyover: --scale wants 1 to 12, not \"", value, "\""});
                return sdl_options_bad;
            }
            break;
        case sdl_option_scaling:
            if (std::strcmp(value, "sharp") == 0) {
                options->scaling = sdl_scaling_sharp;
            } else if (std::strcmp(value, "nearest") == 0) {
                options->scaling = sdl_scaling_nearest;
            } else {
                *message =
                    joined({"flyover: --scaling wants sharp or nearest, not \"", value, "\""});
                return sdl_options_bad;
            }
            scaling_given = true;
            break;
        case sdl_option_record:
            // An empty name, as in "--record=", is refused here because an empty options->record
            // means that nothing is recorded, and the request would be dropped without a word.
            if (*value == '\0') {
                *message = "flyover: --record needs a file name";
                return sdl_options_bad;
            }
            options->record = value;
            break;
        case sdl_option_track:
            // As with --record, an empty name would read as no track at all and also slip past the
            // check for --hd below.
            if (*value == '\0') {
                *message = "flyover: --track needs a file name";
                return sdl_options_bad;
            }
            options->track = value;
            break;
        default: { // the HD options
            std::string reason;
            // The options are told apart by name, and the values gather in options->hd, to be
            // checked together once all are known.
            if (hd_option_read(sdl_option_table[item.which].name, value, &options->hd, &reason) !=
                0) {
                *message = "flyover: " + reason;
                return sdl_options_bad;
            }
        }
        }
    }
    std::string reason;
    // Waits for the end of the loop so that the order of the options does not matter: "--track
    // a.gpx --hd" is as good as "--hd --track a.gpx".
    if (hd_options_check(options->hd, &reason) != 0) {
        *message = "flyover: " + reason;
        return sdl_options_bad;
    }
    // The route is drawn over the HD picture, whose renderer tells what hides it.
    if (!options->track.empty() && !options->hd.on) {
        *message = "flyover: --track draws the route over the HD picture: not without --hd";
        return sdl_options_bad;
    }
    // The HD picture fills the window with its own pixels, or is smoothed to it.
    if (scaling_given && options->hd.on) {
        *message = "flyover: --scaling scales the classic picture only: not with --hd (the HD "
                   "picture is smoothed to the window)";
        return sdl_options_bad;
    }
    return sdl_options_run;
}

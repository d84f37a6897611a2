// Loading the precise maps: each file decoded behind precise_png_decode, then held to the PCX
// maps' size and to the other files.
#include "assets/precise_maps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets/precise_png.h"

namespace {

// Fills one record from up to three PNG files, taken in a fixed order: heights, ground, sky. Each
// is decoded into a local picture whose pixel block then passes to the record, which owns it until
// precise_maps_free. A file that is absent, or that the build cannot decode, leaves its pointer
// null. Another failure writes one line to the caller's message, frees what the earlier files gave
// and returns the code. The heights and the ground must match the caller's map size, while the sky
// keeps its own.
void say(char* message, size_t size, const char* format, const char* name, const char* what) {
    if (message != nullptr && size > 0) std::snprintf(message, size, format, name, what);
}

// A failure keeps nothing: a damaged SKY.PNG also drops the heights and ground already loaded.
int refuse(precise_maps* out, int code) {
    precise_maps_free(out);
    return code;
}

} // namespace

const char* precise_maps_reason(int code) {
    switch (code) {
    case precise_ok:
        return "loaded";
    case precise_unreadable:
        return "cannot be read";
    case precise_not_png:
        return "not a sound PNG file";
    case precise_wrong_kind:
        return "not a 16-bit grey PNG";
    case precise_wrong_size:
        return "not the size of the maps";
    case precise_too_large:
        return "too large";
    case precise_no_memory:
        return "not enough memory";
    case precise_no_decoder:
        return "this build reads no PNG files";
    default:
        return "failed";
    }
}

void precise_maps_free(precise_maps* maps) {
    std::free(maps->heights);
    std::free(maps->ground);
    std::free(maps->sky);
    // With the pointers null again, a second call frees nothing twice.
    std::memset(maps, 0, sizeof *maps);
}

int precise_maps_load(const char* folder, int32_t map_width, int32_t map_height, precise_maps* out,
                      char* message, size_t message_size) {
    // Cleared without freeing, so a record that still holds maps must go through precise_maps_free
    // first.
    std::memset(out, 0, sizeof *out);
    if (message != nullptr && message_size > 0) message[0] = '\0';
    const std::string prefix =
        folder != nullptr && folder[0] != '\0' ? std::string(folder) + "/" : "";
    const precise_png_limits map_limits{precise_map_max_side, precise_map_max_side,
                                        int64_t{precise_map_max_side} * precise_map_max_side};
    // Here the pixel cap binds before the sides do: 65536 x 16384 is 2^30, four times the cap, so
    // a sky of full width may have at most 4096 rows.
    const precise_png_limits sky_limits{precise_sky_max_width, precise_sky_max_height,
                                        precise_sky_max_pixels};
    struct file {
        const char* name;
        precise_png_kind kind;
        const precise_png_limits* limits;
    };
    // The order matters: the loop picks the destination by index, 0 for heights, 1 for ground, 2
    // for sky.
    const file files[3] = {{"HEIGHTS.PNG", precise_png_grey16, &map_limits},
                           {"GROUND.PNG", precise_png_rgb8, &map_limits},
                           {"SKY.PNG", precise_png_rgb8, &sky_limits}};
    for (int i = 0; i < 3; ++i) {
        precise_png_picture picture{};
        char why[160] = "";
        const std::string path = prefix + files[i].name;
        const int code = precise_png_decode(path.c_str(), files[i].kind, *files[i].limits, &picture,
                                            why, sizeof why);
        // Missing, or in a build that cannot decode it: the PCX maps serve.
        if (code == -1 || code == precise_no_decoder) continue;
        if (code != 0) {
            // The decoder's own phrase is preferred; the general one for the code stands in when
            // it left none.
            say(message, message_size, "%s: %s", files[i].name,
                why[0] ? why : precise_maps_reason(code));
            return refuse(out, code);
        }
        if (i == 2) {
            out->sky_width = picture.width;
            out->sky_height = picture.height;
            out->sky = picture.rgb;
            continue;
        }
        if (picture.width != map_width || picture.height != map_height) {
            char sizes[96];
            std::snprintf(sizes, sizeof sizes, "%d x %d, the maps are %d x %d", picture.width,
                          picture.height, map_width, map_height);
            // This picture is not in the record yet, so refuse would not free it. The pointer its
            // kind leaves unused is null.
            std::free(picture.grey);
            std::free(picture.rgb);
            say(message, message_size, "%s: %s", files[i].name, sizes);
            return refuse(out, precise_wrong_size);
        }
        // Both files passed the same size check, so the ground writes the values the heights
        // wrote.
        out->width = picture.width;
        out->height = picture.height;
        if (i == 0) {
            out->heights = picture.grey;
            out->metres_per_unit = picture.metres_per_unit;
        } else {
            out->ground = picture.rgb;
        }
    }
    return precise_ok;
}

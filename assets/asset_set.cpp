// The images the viewer needs, loaded once at start-up, and the one palette they share.
#include "assets/asset_set.h"

#include <cstdio>

#include "assets/image.h"
#include "assets/pcx_reader.h"

image sky;
image altitude_map;
image color_map;
uint8_t palette[768];

asset_row asset_table[4] = {
    {"SKY.PCX", &sky},
    {"ALTITUDE.PCX", &altitude_map},
    {"COLOR.PCX", &color_map},
    {"", nullptr},
};

namespace {

// The caster holds map positions as 16.16 values in 32 bits: a map must be less than this many
// cells in each direction. The sky picture is held to the same bound, so that no picture takes
// more than a gigabyte. A larger picture is refused from its header, before it takes any memory.
constexpr int32_t side_limit = 32768;

const asset_row& altitude_row = asset_table[1];
const asset_row& color_row = asset_table[2];

// Prints why a picture larger than the renderer takes was refused (before it was loaded).
void report_too_large(const asset_row& row) {
    const unsigned width = pcx_header_width(), height = pcx_header_height();
    if (row.dest == &sky) {
        std::printf("\"%s\" is %u x %u pixels: the sky picture must be less than %d pixels in each "
                    "direction\n",
                    row.name, width, height, side_limit);
    } else {
        std::printf("\"%s\" is %u x %u cells: maps must be less than %d cells in each direction\n",
                    row.name, width, height, side_limit);
    }
}

// The renderer addresses both maps with the altitude map's rows: the colour map must be as wide
// as the altitude map and at least as tall. Prints a line and returns 1 when it is not, else 0.
int check_map_fit() {
    if (color_map.width == altitude_map.width && color_map.height >= altitude_map.height) return 0;
    std::printf("\"%s\" is %d x %d cells and \"%s\" is %d x %d: the colour map must be as wide "
                "as the altitude map and at least as tall\n",
                color_row.name, color_map.width, color_map.height, altitude_row.name,
                altitude_map.width, altitude_map.height);
    return 1;
}

} // namespace

int load_assets() {
    int failed = 0;
    for (asset_row* row = asset_table; row->dest != nullptr; ++row) {
        pcx_desc desc;
        const int result = pcx_load_bounded(row->name, &desc, palette, side_limit - 1);
        if (result != pcx_ok) {
            if (result == pcx_too_large) {
                report_too_large(*row);
            } else {
                std::printf("Unable to read file \"%s\"\n", row->name);
            }
            *row->dest = image{0, 0, nullptr};
            failed = 1;
            continue;
        }
        // Widened without sign: 65535 stays 65535.
        row->dest->width = static_cast<int32_t>(static_cast<uint32_t>(desc.width));
        row->dest->height = static_cast<int32_t>(static_cast<uint32_t>(desc.height));
        row->dest->pixels = desc.pixels;
    }
    // The maps are measured against each other only once every image is in.
    if (failed == 0) failed = check_map_fit();
    return failed;
}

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
// cells in each direction.
constexpr int32_t map_size_limit = 32768;

const asset_row& altitude_row = asset_table[1];
const asset_row& color_row = asset_table[2];

// The renderer addresses both maps with the altitude map's rows and wraps positions on its size:
// the altitude map must fit the caster's positions, and the colour map must be as wide as the
// altitude map and at least as tall. Prints a line for each map that does not fit; returns 1
// when one does not, 0 when both fit.
int check_map_fit() {
    int failed = 0;
    if (altitude_map.width >= map_size_limit || altitude_map.height >= map_size_limit) {
        std::printf("\"%s\" is %d x %d cells: maps must be less than %d cells in each direction\n",
                    altitude_row.name, altitude_map.width, altitude_map.height, map_size_limit);
        failed = 1;
    }
    if (color_map.width != altitude_map.width || color_map.height < altitude_map.height) {
        std::printf("\"%s\" is %d x %d cells and \"%s\" is %d x %d: the colour map must be as wide "
                    "as the altitude map and at least as tall\n",
                    color_row.name, color_map.width, color_map.height, altitude_row.name,
                    altitude_map.width, altitude_map.height);
        failed = 1;
    }
    return failed;
}

} // namespace

int load_assets() {
    int failed = 0;
    for (asset_row* row = asset_table; row->dest != nullptr; ++row) {
        pcx_desc desc;
        if (pcx_load(row->name, &desc, palette) != pcx_ok) {
            std::printf("Unable to read file \"%s\"\n", row->name);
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

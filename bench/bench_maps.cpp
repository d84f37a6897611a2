/*
 * Keeps one generated map set per size and points the renderer's global images at the chosen one.
 * The first request for a size generates it, and later requests return the same set. The
 * descriptors borrow its pixels, so the sets stay allocated until the process ends.
 */
#include "bench_maps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/image.h"
#include "render/tables.h"

namespace {
mapgen_result made_1024{};
mapgen_result made_4096{};

mapgen_result& made(bench_map_size size) {
    mapgen_result& maps = size == bench_map_4096 ? made_4096 : made_1024;
    // A null altitude marks a size not made yet.
    if (maps.altitude == nullptr) {
        mapgen_options opt = mapgen_default_options();
        opt.size = size;
        if (mapgen_make(opt, &maps) != mapgen_ok) {
            std::fprintf(stderr, "flyover-bench: cannot make the %d x %d maps\n", size, size);
            std::exit(1);
        }
    }
    return maps;
}
} // namespace

const mapgen_result& bench_maps(bench_map_size size) {
    return made(size);
}

void use_bench_maps(bench_map_size size) {
    mapgen_result& maps = made(size);
    altitude_map = {maps.size, maps.size, maps.altitude};
    color_map = {maps.size, maps.size, maps.color};
    sky = {maps.sky_width, maps.sky_height, maps.sky};
    // The DAC takes 6-bit components.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(maps.palette[i] >> 2);
    build_sin_table();
    build_row_offsets();
}

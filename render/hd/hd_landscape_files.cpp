#include "render/hd/hd_landscape_files.h"

#include "assets/image.h"
#include "assets/precise_maps.h"
#include "render/hd/hd_light.h"
#include "render/hd/hd_true_sky.h"

namespace {
precise_maps precise{}; // the heights and the ground the renderer reads, kept while it may
} // namespace

int hd_take_landscape_files(char* why, size_t why_size) {
    hd_use_precise(nullptr, nullptr, 0, 0);
    hd_use_true_sky(nullptr, 0, 0);
    precise_maps_free(&precise);
    const int code = precise_maps_load(nullptr, altitude_map.width, altitude_map.height, &precise,
                                       why, why_size);
    if (code != precise_ok) return code;
    hd_use_precise(precise.heights, precise.ground, precise.width, precise.height);
    // The renderer takes the sky and keeps it in its own layout.
    hd_take_true_sky(precise.sky, precise.sky_width, precise.sky_height);
    precise.sky = nullptr;
    return precise_ok;
}

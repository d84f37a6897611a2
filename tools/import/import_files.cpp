// The files of an imported landscape, written into its folder as one set.
#include <cstdlib>

#include "import.h"
#include "import_precise.h"
#include "landscape_files.h"

void import_free(import_result* maps) {
    std::free(maps->altitude);
    std::free(maps->color);
    std::free(maps->sky);
    delete maps->precise;
    *maps = import_result{};
}

int import_write(const import_result& maps, const char* dir, landscape_failure* failure) {
    if (!maps.altitude || !maps.color || !maps.sky) return mapgen_bad_options;
    const landscape_precise precise =
        maps.precise != nullptr ? import_precise_files(*maps.precise) : landscape_precise{};
    return landscape_write_set(dir, {maps.sky_width, maps.sky_height, maps.sky},
                               {maps.size, maps.size, maps.altitude},
                               {maps.size, maps.size, maps.color}, maps.palette,
                               maps.precise != nullptr ? &precise : nullptr, failure);
}

#pragma once
// The imported landscape at full precision, for the PNG files beside its PCX files
// (precise_files.h): the heights as the import mapped them, before they are rounded to 0..255
// (a Float32 DEM keeps its fine relief at 1/256 of a map step), the colours before they are
// given the shared palette (the user's picture's, or the look's paint without its light), and
// the sky in true colour (the user's picture as the import turned it, or the look's sky as
// flyover-mapgen makes it).
#include <cstdint>
#include <vector>

#include "picture.h"
#include "precise_files.h"
#include "presets.h"
#include "sky_true_colour.h"

struct import_precise {
    int32_t size = 0;
    std::vector<uint16_t> heights; // size x size, x 256 (ALTITUDE.PCX is these / 256, rounded)
    std::vector<uint32_t> ground;  // size x size, 0x00RRGGBB
    double metres_per_value = 0;   // where the heights are in metres, else 0
    double metres_at_zero = 0;
    picture sky;              // the user's sky, or empty for the look's
    sky_true_colour look_sky; // the look's, when `sky` is empty
};

// Keeps what the PNG files need of an import: `land` (1/256 height units, size x size, as the
// PCX heights are rounded from), the colours of the map (`colour`, or `painted_ground` when the
// map was painted in the look), the sky picture of the user's (`user_sky`, or null for the
// look's). `metres` says whether the heights' unit is metres, `low` and `high` the heights that
// became 0 and 255.
import_precise* import_keep_precise(const std::vector<int32_t>& land, int32_t size,
                                    const picture* colour,
                                    const std::vector<uint32_t>& painted_ground,
                                    const picture* user_sky, const preset& look, bool metres,
                                    double low, double high);

// The record landscape_write_set takes, pointing into `p`.
landscape_precise import_precise_files(const import_precise& p);

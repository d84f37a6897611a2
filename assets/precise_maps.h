#pragma once
// The landscape at full precision, read from the PNG files beside the three PCX files when a
// folder has them (the tools write them: tools/landscape/precise_files.h):
//
//   "HEIGHTS.PNG"  16-bit grey, the maps' size: value v is the height v / 256 in ALTITUDE.PCX's
//                  units (a PCX height h is h x 256); its "Metres per value" text, where present,
//                  says how many metres one value step is
//   "GROUND.PNG"   8-bit RGB (any PNG that decodes to colour), the maps' size: the terrain's own
//                  colour, without baked light
//   "SKY.PNG"      8-bit RGB (as GROUND.PNG), any size within precise_sky_max_*: a whole turn
//                  across its width, its rows over the same rows of sky as SKY.PCX's
//
// Each file is optional: a folder of the PCX files alone gives no precise maps and flies as it
// always has. A file that is there must be sound: one that cannot be read, is not a PNG of its
// kind, does not have the maps' size or is larger than the limits is refused with its code and a
// message, and no precise map is kept. The classic picture never reads these.
#include <cstddef>
#include <cstdint>

struct precise_maps {
    int32_t width, height; // the heights' and the ground's size (0 when neither is there)
    uint16_t* heights;     // width x height, row-major, or nullptr
    uint32_t* ground;      // width x height, row-major, 0x00RRGGBB, or nullptr
    int32_t sky_width, sky_height;
    uint32_t* sky;          // sky_width x sky_height, row-major, 0x00RRGGBB, or nullptr
    double metres_per_unit; // metres of one step of `heights` (1/256 height unit), 0 = unknown
};

// Failure codes (0 = loaded, which includes "none of the files is there").
enum {
    precise_ok = 0,
    precise_unreadable = 1, // a file is there but cannot be opened or read
    precise_not_png = 2,    // not a PNG, or a damaged or truncated one
    precise_wrong_kind = 3, // HEIGHTS.PNG not 16-bit grey
    precise_wrong_size = 4, // not the size of the PCX maps
    precise_too_large = 5,  // larger than the limits below
    precise_no_memory = 6,
    precise_no_decoder = 7, // this build decodes no PNG (the browser's: the page hands pixels)
};

// The largest pictures read: maps as the tools make them at most (8192 x 8192), a sky of 65536
// columns and 16384 rows and at most 2^28 pixels (1 GB as 0x00RRGGBB). The header's size is
// checked before anything is allocated.
inline constexpr int32_t precise_map_max_side = 16384;
inline constexpr int32_t precise_sky_max_width = 65536;
inline constexpr int32_t precise_sky_max_height = 16384;
inline constexpr int64_t precise_sky_max_pixels = int64_t{1} << 28;

// Loads the files of `folder` ("" or nullptr: the current folder) that are there, for maps of
// `map_width` x `map_height` cells (ALTITUDE.PCX's size). Returns precise_ok with `out` filled
// (each map nullptr where its file is missing), or a failure code with `out` empty and one line
// in `message` (when given): `HEIGHTS.PNG: 512 x 512, the maps are 1024 x 1024`.
int precise_maps_load(const char* folder, int32_t map_width, int32_t map_height, precise_maps* out,
                      char* message, size_t message_size);

// Releases the maps and empties the record. Safe on an empty record.
void precise_maps_free(precise_maps* maps);

// The message for a failure code, as a short phrase.
const char* precise_maps_reason(int code);

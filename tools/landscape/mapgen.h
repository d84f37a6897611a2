#pragma once
// flyover-mapgen: makes the three pictures the viewer flies over ("SKY.PCX", "ALTITUDE.PCX",
// "COLOR.PCX") from a preset, a seed and a size, entirely in integer arithmetic, so that the same
// options give the same bytes on every machine.
//
// Use from a program:
//     mapgen_options opt = mapgen_default_options();   // alpine, seed 1, 1024 x 1024
//     mapgen_result maps;
//     if (mapgen_make(opt, &maps) == 0) {
//         mapgen_write(maps, "maps/alpine");             // or use maps.altitude etc. in memory
//     }
//     mapgen_free(&maps);
#include <cstdint>

#include "landscape_files.h"

// What to make.
struct mapgen_options {
    int preset;    // index into the preset table (mapgen_preset_count() entries)
    uint64_t seed; // any value; each seed gives another landscape of the same kind
    int size;      // the maps are size x size cells, mapgen_min_size..mapgen_max_size
};

constexpr int mapgen_min_size = 16;
constexpr int mapgen_max_size = 8192;
constexpr int mapgen_sky_width = 2048; // one column per angle unit: a whole turn
constexpr int mapgen_sky_height = 400;
// "SKY.PNG" has this many pixels per pixel of "SKY.PCX" along each side (precise_files.h).
constexpr int mapgen_sky_png_scale = 8;

// The made pictures. Each pixel block is owned by the record (heap, released by mapgen_free).
// All three pictures are shown with `palette`.
struct mapgen_result {
    int size;             // width and height of `altitude` and `color`
    uint8_t* altitude;    // size x size heights 0..255, row-major
    uint8_t* color;       // size x size palette indices, row-major, read at the same cells
    int sky_width;        // mapgen_sky_width
    int sky_height;       // mapgen_sky_height
    uint8_t* sky;         // sky_width x sky_height palette indices, row-major
    uint8_t palette[768]; // 256 entries of red, green, blue, 8-bit components; entry 0 black
    // At full precision, for the PNG files (precise_files.h):
    uint16_t* heights; // size x size heights x 256 (altitude is these / 256, rounded)
    uint32_t* ground;  // size x size colours 0x00RRGGBB: the paint without light
    int preset;        // what the true-colour sky is made from
    uint32_t sky_salt;
};

// Failure codes of mapgen_make and mapgen_write (0 = success).
enum {
    mapgen_ok = 0,
    mapgen_bad_options = 1, // preset or size out of range
    mapgen_no_memory = 2,
    mapgen_no_directory = landscape_no_directory, // the output directory could not be made
    mapgen_write_failed =
        landscape_write_failed, // a file could not be written whole (the old files are kept)
};

// The presets, by index: name and a one-line description for --help.
int mapgen_preset_count();
const char* mapgen_preset_name(int preset);
const char* mapgen_preset_about(int preset);
// Index of the preset called `name`, or -1.
int mapgen_find_preset(const char* name);

// alpine, seed 1, size 1024.
mapgen_options mapgen_default_options();

// The draw order of a landscape's random parts: the salts a seed gives the relief's shape, the
// terrain's paint (its detail noise) and the sky, drawn from the seed's stream in that order.
// mapgen_make takes all three; flyover-import takes seed 1's paint and sky, so that a look paints
// and skies the user's terrain as the generator does its own.
struct landscape_salts {
    uint32_t shape;
    uint32_t paint;
    uint32_t sky;
};
landscape_salts landscape_salts_of(uint64_t seed);

// About how many bytes of memory making maps of `size` x `size` cells takes at its peak.
uint64_t mapgen_memory_needed(int size);

// Told how far mapgen_make has come: `done` of `total` steps are finished and the step
// called `next` begins (null once all are done).
using mapgen_progress = void (*)(int done, int total, const char* next);
constexpr int mapgen_make_steps = 7;

// Makes the three pictures and the palette, telling `progress` (when given) before each step
// and at the end. On failure `out` is left empty (all pointers null). mapgen_no_memory comes
// before any work when the memory the size needs cannot be had, or as soon as an allocation
// fails on the way.
int mapgen_make(const mapgen_options& opt, mapgen_result* out, mapgen_progress progress = nullptr);

// Writes "SKY.PCX", "ALTITUDE.PCX" and "COLOR.PCX", and beside them "HEIGHTS.PNG", "GROUND.PNG"
// and "SKY.PNG" (precise_files.h; the sky at mapgen_sky_png_scale), into `dir`, making the
// directory (and missing parents) first, all or nothing (landscape_files.h): after a failure `dir`
// holds what it held before. The details of a failure go to `failure` when it is not null.
int mapgen_write(const mapgen_result& maps, const char* dir, landscape_failure* failure = nullptr);

// The files mapgen_write writes for `maps`, as the summary names them:
// "SKY.PCX, ALTITUDE.PCX, COLOR.PCX, HEIGHTS.PNG, GROUND.PNG, SKY.PNG" (the PCX files alone in a
// build that writes no PNG).
const char* mapgen_file_names(const mapgen_result& maps);

// Releases the pixel blocks and empties the record. Safe on an empty record.
void mapgen_free(mapgen_result* maps);

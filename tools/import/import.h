#pragma once
// flyover-import: makes the three pictures the viewer flies over ("SKY.PCX", "ALTITUDE.PCX",
// "COLOR.PCX") from the user's own terrain: a height map in any raster format GDAL reads
// (GeoTIFF, SRTM .hgt, ASCII grid, 8- or 16-bit grey PNG, PGM, JPEG), colours from a picture of
// theirs or painted and lit in the look of one of the generator's presets, and a sky of theirs
// or the preset's. The colour map and the sky share one palette made for both.
//
// Use from a program:
//     import_options opt = import_default_options();
//     opt.height_file = "dem.tif";
//     import_result maps;
//     import_summary summary;
//     char why[512];
//     if (import_make(opt, &maps, &summary, why, sizeof why) == import_ok) {
//         import_write(maps, "maps/dem", nullptr);
//     }
//     import_free(&maps);
#include <cstddef>
#include <cstdint>
#include <string>

#include "mapgen.h"

struct landscape_failure;
struct import_precise;

// How the map's edges meet when the viewer's rays wrap around them.
enum import_edges {
    import_edges_blend = 0,  // a border band cross-faded with the far side: no cliff at the wrap
    import_edges_mirror = 1, // the map and its mirror images, 2N x 2N
    import_edges_none = 2,   // as it is
};

struct import_options {
    const char* height_file;              // required
    const char* const* more_height_files; // more height files joined with it into one map
    int more_height_count;                // (tiles a route crosses), or 0
    // Cuts the heights to a route's surroundings (when around_count > 0): the points (degrees
    // of WGS84) and the margin around them; around_file names the route in messages.
    const double* around_latitudes;
    const double* around_longitudes;
    size_t around_count;
    double margin_km;
    const char* around_file;
    const char* color_file; // null: painted in the look
    const char* sky_file;   // null: the look's sky
    int look;               // preset index (mapgen_find_preset)
    int size;               // N: the maps are N x N (2N x 2N mirrored); 0: from the height file
    bool has_range;         // heights range_lo..range_hi become 0..255, else the data's range
    double range_lo, range_hi;
    bool has_sea; // heights at or below `sea` become flat water at height 0
    double sea;
    bool no_sea; // no water at all (--sea none); without it and without has_sea, elevation
                 // data (GeoTIFF, SRTM .hgt, ASCII grid) has its sea at 0

    int edges; // import_edges
    // Called now and then with what is being done and how far it is (0..100, or -1 when that
    // is not known), or null.
    void (*progress)(const char* stage, int percent, void* user);
    void* progress_user;
};

constexpr int import_max_height_files = 256;
constexpr double import_default_margin_km = 2;
constexpr double import_max_margin_km = 200; // more than 0 and at most this
constexpr int import_min_size = 16;
constexpr int import_max_size = 4096;        // mirrored: 8192, the generator's largest
constexpr int import_largest_default = 2048; // without --size, N is at most this

// What was made, for the program's one-line report.
struct import_summary {
    int source_width, source_height; // of the height file (joined, cut)
    int size;                        // the maps are size x size
    double low, high;                // the heights (source units) that became 0 and 255
    char unit[16];                   // the heights' unit ("m" for metres), or "" (unknown)
    int water;                       // import_water: what was taken as water
    double sea;                      // the sea level (source units) with water
    int water_percent;               // share of the cells under water
    int heights_from;                // raster_heights_from (raster_source.h)
    bool sky_crossfaded;  // the sky picture's left and right edges did not meet: cross-faded
    int palette_used;     // palette entries the colour map and the sky use
    int start_x, start_y; // the cell turned to (0, 0) for a good first view (see start_view.h)
    int edges;            // import_edges: how the edges were treated
    bool edges_mirrored_for_walls; // blend was asked for, but the opposite edges lie so far
                                   // apart in height that a blend would leave a wall: mirrored
};

// Where the map lies, as the height file says, for the landscape's "HEIGHTS.PGW" (a world file),
// "HEIGHTS.PRJ" (its coordinate system) and "HEIGHTS.PNG.aux.xml" (both, and the heights in
// metres, as GDAL reads them beside "HEIGHTS.PNG", which holds the map's heights at full
// precision). A georeferenced map is not turned for a first view: its cell (0, 0) is the
// height file's first, so that the world file holds for the map's own cells (with blend, its
// first rows and columns hold the far side's terrain up to the seam; mirrored, the three other
// quarters are the mirror images).
struct import_georeference {
    bool known;             // the height file said where its cells lie
    double world[6];        // the world file's numbers: x and y of a step along a row (A, D), of a
                            // step down a column (B, E), and the middle of cell (0, 0) (C, F)
    char* wkt;              // the coordinate system (heap), or null when the file names none
    double metres_per_unit; // metres of one height unit of the maps (0..255), 0 when unknown
    double metres_at_zero;  // the height 0 of the maps in metres (with metres_per_unit)
};

// What an import made. Each pixel block is owned by the record (heap, released by import_free).
// All three pictures are shown with `palette`.
struct import_result {
    int size;                // width and height of `altitude` and `color`
    uint8_t* altitude;       // size x size heights 0..255, row-major
    uint8_t* color;          // size x size palette indices, row-major, read at the same cells
    int sky_width;           // mapgen_sky_width
    int sky_height;          // mapgen_sky_height
    uint8_t* sky;            // sky_width x sky_height palette indices, row-major
    uint8_t palette[768];    // 256 entries of red, green, blue, 8-bit components; entry 0 black
    import_precise* precise; // the same at full precision, for the PNG files (import_precise.h)
    import_georeference where;
};

// Releases the pixel blocks and empties the record. Safe on an empty record.
void import_free(import_result* maps);

// Writes the landscape's files into `dir` ("SKY.PCX", "ALTITUDE.PCX", "COLOR.PCX", beside them
// "HEIGHTS.PNG", "GROUND.PNG", "SKY.PNG", and where known the georeference's "HEIGHTS.PGW",
// "HEIGHTS.PRJ", "HEIGHTS.PNG.aux.xml"), made with its missing parents first, all or nothing
// (landscape_files.h); the georeference files of an older landscape there are removed. Returns
// 0 (mapgen_ok) or the failure code of landscape_write, with the details in `failure` when it
// is not null. `names`, when not null, receives the names written (GDAL's side file aside),
// ", " between them.
int import_write(const import_result& maps, const char* dir, landscape_failure* failure,
                 std::string* names = nullptr);

// What was taken as water.
enum import_water {
    import_no_water = 0,       // nothing (not elevation data, or --sea none)
    import_water_sea_zero = 1, // elevation data: at or below 0, sea level
    import_water_given = 2,    // at or below --sea
};

// Failure codes of import_make (0 = success).
enum {
    import_ok = 0,
    import_bad_input = 1, // an input file or option cannot be used: the message says which, why
    import_no_memory = 2,
};

// alpine look, size from the file, the data's range, the sea at 0 for elevation data, blended
// edges, no progress.
import_options import_default_options();

// The size N used without --size for a height file of width x height: the larger side rounded
// to a multiple of 16, import_min_size..import_largest_default.
int import_size_for(int width, int height);

// Makes the three pictures and their palette (8-bit components, entry 0 black, every colour
// one the screen's 6 bits per component show exactly). On failure `out` is left empty and
// `message` holds one line (no newline) naming the file and the reason; import_no_memory when
// memory ran out. Input files are only read, and no other file is read.
int import_make(const import_options& opt, import_result* out, import_summary* summary,
                char* message, size_t message_size);

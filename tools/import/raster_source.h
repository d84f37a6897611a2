#pragma once
// Reading the user's rasters with GDAL: opening with a plain reason when a file cannot be used,
// heights of the first band (or the luminance of a colour picture) on a grid of at most the
// size asked for, and colours resampled by GDAL to the grid asked for.
//
// Only the file named is read: GDAL is given the formats the importer documents and no other
// (no VRT or any format that can name other files or URLs), no neighbouring files (.aux.xml,
// .ovr, .msk, world files), no virtual file systems and no network. FIFOs and devices are
// refused before they are opened for reading. A warning while the data is read (a truncated
// JPEG, a damaged tile) fails the read: a damaged input is a bad input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

// Where the heights of a file come from.
enum raster_heights_from {
    raster_first_band = 0,        // its first band
    raster_rgb_luminance = 1,     // the luminance of its red, green and blue bands
    raster_palette_luminance = 2, // the luminance of its palette's colours
};

struct raster_file {
    void* dataset;    // GDALDatasetH
    const char* name; // the name it was opened by (the caller's), for messages
    int width, height, bands;
    bool elevation;   // a format of elevation data (GeoTIFF, SRTM, ASCII grid): sea level is 0
    int heights_from; // raster_heights_from
};

// The most cells a file may claim (32768 x 32768): beyond it a file is refused from its header.
constexpr long long raster_max_cells = 1LL << 30;

// Called with the share done, 0..1, while the file is read.
struct read_progress {
    void (*report)(double done, void* user);
    void* user;
};

// Before any other call: registers GDAL's formats, turns off its network access and its files
// beside the inputs, and keeps it from printing to the terminal.
void raster_setup();

// Opens `path` for reading. Returns 0, or 1 with the reason in `why` (no file name).
int raster_open(const char* path, raster_file* out, char* why, size_t why_size);
void raster_close(raster_file* f);

// Where a file's cells lie, as the file itself says (nothing beside it is read).
struct raster_place {
    bool known;          // the file gives its cells' places (a geotransform)
    double transform[6]; // GDAL's: x = t[0] + col t[1] + row t[2], y = t[3] + col t[4] + row t[5]
    std::string wkt;     // its coordinate system as WKT, or "" when it names none
};
raster_place raster_place_of(const raster_file& f);

// Several height files joined into one map (the tiles a route crosses), or one cut to a
// route's surroundings: a raster in memory on the first file's grid of cells, never a file.
struct raster_grid {
    double transform[6]; // the first file's cells, from the corner of the joined extent
    int width, height;   // the joined extent in those cells
};

// Whether `files` (count >= 1) can be joined, and their joined grid: each must say where it
// lies, unrotated, in the first's coordinate system and with cells of the first's size, give its
// heights by its first band, and together span at most raster_max_cells cells. Returns 0, or 1
// with the reason in `why` and the file that cannot be joined in `*which`.
int raster_join_grid(const raster_file* files, int count, raster_grid* out, int* which, char* why,
                     size_t why_size);

// The part x0, y0, width x height of `grid` in memory: each file's cells with data in their
// place (placed to the nearest cell; where files overlap, the later one's), cells that no file
// covers with data without data; the first file's coordinate system and band unit. `out` is
// opened as raster_open opens a file. Returns 0, or 1 with the reason in `why`.
int raster_join(const raster_file* files, int count, const raster_grid& grid, int x0, int y0,
                int width, int height, raster_file* out, const read_progress& progress, char* why,
                size_t why_size);

// The cells of `grid` (in the coordinate system of `file`) around a route: every point's
// surroundings within `margin_km`, widened to a square where the grid allows. Returns 0 with
// the window; raster_no_system when the file names no coordinate system; raster_outside with
// the distance in `*km` (from the nearest point to the grid's extent, about) when no point's
// surroundings reach the grid.
enum { raster_no_system = 1, raster_outside = 2 };
struct raster_window {
    int x0, y0, width, height;
};
int raster_window_around(const raster_file& file, const raster_grid& grid, const double* latitudes,
                         const double* longitudes, size_t count, double margin_km,
                         raster_window* out, double* km);

// The coordinate system `wkt` as GDAL's side file of a picture holds it: an <SRS> element with
// its axes in the order of the world file (x east, y north), its text escaped for XML; "" when
// GDAL cannot read `wkt`.
std::string raster_srs_element(const char* wkt);

// The heights as read from the file onto a grid of min(width, f.width) x min(height, f.height)
// cells (`*grid_w` x `*grid_h`): a grid cell that stands for several cells of the file is their
// mean, cells without data (the file's no-data value, masked, not finite) left out; a grid
// cell with none of them is NaN. Finite values only otherwise. `unit` receives the heights'
// unit: "m" where the band's unit is metres in any spelling, or the band names none and the
// file's coordinate system is in metres (its vertical part, or a projected system's linear
// unit), another unit the band names as it names it, or "". Returns 0, or 1 with the reason in
// `why`.
int raster_read_heights(const raster_file& f, int width, int height, std::vector<double>* out,
                        int* grid_w, int* grid_h, char unit[16], const read_progress& progress,
                        char* why, size_t why_size);

// The file's colours over source rows y0 .. y0 + rows - 1 (all columns), resampled to
// width x height pixels: grey, grey and alpha, RGB, RGBA or a palette; 16-bit components are
// scaled to 8 bits. Returns 0, or 1 with the reason in `why`.
int raster_read_colors(const raster_file& f, int y0, int rows, int width, int height,
                       std::vector<rgba>* out, char* why, size_t why_size);

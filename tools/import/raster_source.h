#pragma once
// Reading the user's rasters with GDAL: opening with a plain reason when a file cannot be used,
// heights of the first band and colours, each resampled by GDAL to the grid asked for.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "picture.h"

struct raster_file {
    void* dataset; // GDALDatasetH
    int width, height, bands;
};

// Called with the share done, 0..1, while GDAL reads.
struct read_progress {
    void (*report)(double done, void* user);
    void* user;
};

// Before any other call: registers GDAL's formats and keeps GDAL from writing anything beside
// the inputs (no .aux.xml files) or printing to the terminal.
void raster_setup();

// Opens `path` for reading. Returns 0, or 1 with the reason in `why` (no file name).
int raster_open(const char* path, raster_file* out, char* why, size_t why_size);
void raster_close(raster_file* f);

// The first band, resampled to width x height cells; cells without data (the file's no-data value,
// masked, not finite) are NaN. `unit` receives the band's unit ("m") or "". Returns 0, or 1 with
// the reason in `why`.
int raster_read_heights(const raster_file& f, int width, int height, std::vector<double>* out,
                        char unit[16], const read_progress& progress, char* why, size_t why_size);

// The file's colours over source rows y0 .. y0 + rows - 1 (all columns), resampled to
// width x height pixels: grey, grey and alpha, RGB, RGBA or a palette; 16-bit components are
// scaled to 8 bits. Returns 0, or 1 with the reason in `why`.
int raster_read_colors(const raster_file& f, int y0, int rows, int width, int height,
                       std::vector<rgba>* out, char* why, size_t why_size);

// GDAL behind four calls, held to the file it is given. Heights are read strip by strip at the
// file's own resolution and averaged onto the grid here, so that cells without data (NaN ones
// too) are left out of every mean and never spread; colours are resampled by GDAL (area average
// when the grid is coarser than the file, bilinear when it is finer).
#include "raster_source.h"

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>

namespace {

// The formats the importer documents, by GDAL's short names: GeoTIFF, SRTM .hgt, ASCII grid,
// PNG, PGM (and the other PNM pictures), JPEG. None of them names other files or URLs.
const char* const allowed_drivers[] = {"GTiff", "SRTMHGT", "AAIGrid", "PNG",
                                       "PNM",   "JPEG",    nullptr};
// raster_open marks a file read by one of these as `elevation`. The list is walked by a range-for
// and needs no null at its end, unlike allowed_drivers, which GDAL reads up to the null.
const char* const elevation_drivers[] = {"GTiff", "SRTMHGT", "AAIGrid"};
// Given to GDAL as the files beside the input: none, so that it looks for no .aux.xml, .ovr,
// .msk, .prj or world file.
const char* const no_siblings[] = {nullptr};

// Every warning and error GDAL reports, the first one kept: while data is read, any of them
// fails the read.
std::mutex problem_lock;
// Written by the error handler and read by the functions below, in each case while holding
// problem_lock. The count goes on after the first report, but the text stays that of the first.
int problem_count = 0;
char first_problem[160] = "";

// Takes the place of GDAL's own handler, which prints to standard error, so a report is seen only
// through had_problem. Debug messages lie below CE_Warning and are passed over. The text is cut at
// its first line break to keep the reason on one line.
void CPL_STDCALL collect_problem(CPLErr level, CPLErrorNum, const char* message) {
    if (level < CE_Warning) return;
    std::lock_guard<std::mutex> hold(problem_lock);
    if (problem_count++ == 0) {
        std::snprintf(first_problem, sizeof first_problem, "%s", message ? message : "");
        char* end = std::strchr(first_problem, '\n');
        if (end) *end = '\0';
    }
}

// Belongs before each step whose reports are to be judged. Without it had_problem would blame the
// step for a warning left over from an earlier one.
void forget_problems() {
    std::lock_guard<std::mutex> hold(problem_lock);
    problem_count = 0;
    first_problem[0] = '\0';
    CPLErrorReset();
}

// The reason of a failed step, with GDAL's first word on it.
bool had_problem(const char* what, char* why, size_t why_size) {
    std::lock_guard<std::mutex> hold(problem_lock);
    // `why` is left untouched when nothing was reported. A warning is enough for true, so a read
    // that returned CE_None can still be turned down by its caller.
    if (problem_count == 0) return false;
    if (first_problem[0])
        std::snprintf(why, why_size, "%s (%s)", what, first_problem);
    else
        std::snprintf(why, why_size, "%s", what);
    return true;
}

// For steps already known to have failed: `why` is filled in either way, with GDAL's words where
// it gave some and with `what` alone where it did not.
void reason_with_gdal_detail(const char* what, char* why, size_t why_size) {
    if (!had_problem(what, why, why_size)) std::snprintf(why, why_size, "%s", what);
}

bool ends_with_hgt(const char* path) {
    const size_t n = std::strlen(path);
    // The length is tested first so that path + n - 4 does not point before the text. Case does
    // not matter, so "tile.HGT" counts too.
    return n >= 4 && strcasecmp(path + n - 4, ".hgt") == 0;
}

// Tests the beginning only, which covers /vsicurl/, /vsizip/ and the rest of the family.
// raster_open asks twice, for the path as given and for the one realpath resolves it to.
bool names_virtual_file_system(const char* path) {
    return std::strncmp(path, "/vsi", 4) == 0;
}

// GDAL's SRTM reader knows a tile by its name ("N45E006.hgt"); a renamed tile is read here as
// the raw grid it is: big-endian 16-bit metres, 1201 or 3601 samples square, -32768 for voids,
// into a dataset in memory with -32768 as its no-data value.
GDALDatasetH read_renamed_hgt(const char* path, long long bytes) {
    // The size in bytes is the only sign of the layout: 2 x 1201 x 1201 = 2884802 or 2 x 3601 x
    // 3601 = 25934402. With any other size the result is null, and raster_open gives its general
    // reason.
    int side = 0;
    for (const int s : {1201, 3601})
        if (bytes == 2LL * s * s) side = s;
    if (side == 0) return nullptr;
    const size_t samples = static_cast<size_t>(side) * static_cast<size_t>(side);
    std::vector<uint8_t> raw(2 * samples);
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    size_t got = 0;
    // read may deliver less than asked for, so it is repeated until the buffer is full. An
    // interrupted call is tried again; the end of the file or an error leaves `got` short, which
    // is refused below.
    while (got < raw.size()) {
        const ssize_t n = read(fd, raw.data() + got, raw.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    if (got != raw.size()) return nullptr;
    std::vector<int16_t> heights(samples);
    // The high byte comes first, whatever the byte order of the machine: 0x01 0x2C gives 300 and
    // 0x80 0x00 gives -32768, a void. Going through uint16_t keeps the bits of negative heights.
    for (size_t i = 0; i < samples; ++i)
        heights[i] = static_cast<int16_t>(static_cast<uint16_t>(raw[2 * i] << 8 | raw[2 * i + 1]));
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDatasetH ds = mem ? GDALCreate(mem, "", side, side, 1, GDT_Int16, nullptr) : nullptr;
    if (!ds) return nullptr;
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    // The samples are copied into the dataset's own memory, so `heights` may end with this
    // function. No position is set, so raster_place_of reports such a tile as not known, and
    // raster_join_grid refuses it.
    if (GDALSetRasterNoDataValue(band, -32768) != CE_None ||
        GDALSetRasterUnitType(band, "m") != CE_None ||
        GDALRasterIO(band, GF_Write, 0, 0, side, side, heights.data(), side, side, GDT_Int16, 0,
                     0) != CE_None) {
        GDALClose(ds);
        return nullptr;
    }
    return ds;
}

GDALRIOResampleAlg colour_resampling(const raster_file& f, int width, int height) {
    // The average is used only when both sides shrink. A grid coarser one way and finer the other
    // is read bilinearly.
    if (width < f.width && height < f.height) return GRIORA_Average;
    return GRIORA_Bilinear;
}

bool is_colour_band(GDALDatasetH ds, int band, GDALColorInterp want) {
    return GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, band)) == want;
}

// The Rec. 709 weights add up to 1, so a grey keeps its value and the result stays in the range of
// the components: 255, 255, 255 gives 255, and full green alone about 182.
double luminance(double r, double g, double b) {
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

// Compares whole names without regard to case: "M" and "Metres" count, "m asl" does not.
bool names_metres(const char* unit) {
    for (const char* name : {"m", "metre", "metres", "meter", "meters"})
        if (strcasecmp(unit, name) == 0) return true;
    return false;
}

// The unit of the heights: the band's own ("m" for any spelling of metres), or where the band
// names none, the metres of the file's coordinate system: its vertical part where it has one,
// else a projected system's linear unit (a UTM zone's metres); "" when nothing says.
void height_unit_of(GDALDatasetH ds, GDALRasterBandH band, char unit[16]) {
    const char* own = GDALGetRasterUnitType(band);
    // The band's own unit wins over the coordinate system, even when it is not metres. Names
    // longer than 15 characters are cut to fit `unit`.
    if (own && *own) {
        std::snprintf(unit, 16, "%s", names_metres(own) ? "m" : own);
        return;
    }
    unit[0] = '\0';
    OGRSpatialReferenceH srs = GDALGetSpatialRef(ds);
    if (!srs) return;
    // Stays 0 for a geographic system without a vertical part: its unit is an angle and says
    // nothing about heights.
    double factor = 0;
    if (OSRIsVertical(srs) || OSRIsCompound(srs))
        factor = OSRGetTargetLinearUnits(srs, "VERT_CS", nullptr);
    else if (OSRIsProjected(srs))
        factor = OSRGetLinearUnits(srs, nullptr);
    // The factor is metres per unit, so 1 means metres. A system in feet (0.3048) leaves the unit
    // empty.
    if (factor == 1.0) std::snprintf(unit, 16, "m");
}

} // namespace

// Has to run before the other functions here: it registers the drivers raster_open chooses from
// and installs the handler had_problem depends on. The settings hold for the whole process,
// including any other use of GDAL in it.
void raster_setup() {
    GDALAllRegister();
    CPLSetErrorHandler(collect_problem);
    // Nothing written beside the inputs and nothing read from beside them.
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    // Takes the position of a GeoTIFF from its own tags only, not from a world file or side file
    // next to it.
    CPLSetConfigOption("GDAL_GEOREF_SOURCES", "INTERNAL");
    CPLSetConfigOption("GDAL_TIFF_INTERNAL_MASK", "YES");
    // No network: no URL has any of these extensions, and PROJ fetches no grids.
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_EXTENSIONS", ".flyover-no-network");
    // Should a request be started all the same, it ends after a second and is not repeated.
    CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
    CPLSetConfigOption("GDAL_HTTP_MAX_RETRY", "0");
    CPLSetConfigOption("PROJ_NETWORK", "OFF");
    OSRSetPROJEnableNetwork(FALSE);
}

// Returns 0 with an open dataset that the caller hands to raster_close, or 1 with the reason in
// `why` and nothing left open. The reason is worded to follow the file's name. `path` is kept as a
// pointer for later messages, so it must outlive `out`. GDAL gets the name only after the path,
// the kind of file and its size have been checked.
int raster_open(const char* path, raster_file* out, char* why, size_t why_size) {
    *out = raster_file{nullptr, path, 0, 0, 0, false, raster_first_band};
    if (names_virtual_file_system(path)) {
        std::snprintf(why, why_size, "names one of GDAL's virtual file systems, not a file");
        return 1;
    }
    // Looked at before it is opened: a FIFO or a device is never opened for reading.
    struct stat st;
    if (stat(path, &st) != 0) {
        std::snprintf(why, why_size, "%s", errno == ENOENT ? "no such file" : std::strerror(errno));
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        std::snprintf(why, why_size, "is a directory, not a picture");
        return 1;
    }
    // stat follows links, so a link to a regular file passes. Directories were answered above with
    // a reason of their own.
    if (!S_ISREG(st.st_mode)) {
        std::snprintf(why, why_size, "is not a regular file (%s)",
                      S_ISFIFO(st.st_mode)                         ? "a FIFO"
                      : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                   : "a socket");
        return 1;
    }
    // Shows whether the file can be read and gives fstat something to compare. O_NONBLOCK keeps
    // the call from waiting for a writer if the path has become a FIFO since stat.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::snprintf(why, why_size, "cannot be read (%s)", std::strerror(errno));
        return 1;
    }
    struct stat opened;
    // Device and inode together identify a file, so the name still has to lead to the one stat
    // saw. The descriptor serves this comparison only; GDAL opens the file by name.
    const bool same = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                      opened.st_dev == st.st_dev && opened.st_ino == st.st_ino;
    close(fd);
    if (!same) {
        std::snprintf(why, why_size, "changed while it was opened");
        return 1;
    }
    if (st.st_size == 0) {
        std::snprintf(why, why_size, "is empty");
        return 1;
    }
    // GDAL gets the file's absolute name, which it cannot take for anything but a file.
    char* absolute = realpath(path, nullptr);
    if (!absolute) {
        std::snprintf(why, why_size, "cannot be read (%s)", std::strerror(errno));
        return 1;
    }
    // Copied so that the buffer from realpath can be freed here, once, and none of the returns
    // below has to do it.
    const std::string name = absolute;
    std::free(absolute);
    if (names_virtual_file_system(name.c_str())) {
        std::snprintf(why, why_size, "names one of GDAL's virtual file systems, not a file");
        return 1;
    }
    forget_problems();
    GDALDatasetH ds = GDALOpenEx(name.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, allowed_drivers,
                                 nullptr, no_siblings);
    bool elevation = false;
    if (ds) {
        // Only the driver decides this, not the contents: a PNG of heights is not `elevation`,
        // while a GeoTIFF is, until its colours are looked at below.
        const char* driver = GDALGetDriverShortName(GDALGetDatasetDriver(ds));
        for (const char* e : elevation_drivers)
            elevation = elevation || std::strcmp(driver, e) == 0;
    } else if (ends_with_hgt(name.c_str())) {
        // A tile under its proper name was already opened by the SRTMHGT driver. What arrives here
        // was refused by GDAL, and the ending .hgt is asked for because the size alone would fit
        // other files as well.
        ds = read_renamed_hgt(name.c_str(), static_cast<long long>(st.st_size));
        elevation = ds != nullptr;
    }
    if (!ds) {
        // A format GDAL knows but the importer does not read: say which.
        forget_problems();
        GDALDriverH known =
            GDALIdentifyDriverEx(name.c_str(), GDAL_OF_RASTER, nullptr, no_siblings);
        if (known) {
            std::snprintf(why, why_size,
                          "is a %s file, which flyover-import does not read (it reads GeoTIFF, "
                          "SRTM .hgt, ASCII grid, PNG, PGM and JPEG)",
                          GDALGetDriverShortName(known));
            return 1;
        }
        reason_with_gdal_detail("is not a raster image that flyover-import can read", why,
                                why_size);
        return 1;
    }
    // From here on `out` owns the dataset, so the failures below end it with raster_close.
    out->dataset = ds;
    out->width = GDALGetRasterXSize(ds);
    out->height = GDALGetRasterYSize(ds);
    out->bands = GDALGetRasterCount(ds);
    out->elevation = elevation;
    if (out->width < 1 || out->height < 1 || out->bands < 1) {
        raster_close(out);
        std::snprintf(why, why_size, "holds no raster band");
        return 1;
    }
    // Multiplied in 64 bits: 100000 x 100000 cells would overflow an int and could slip under the
    // limit.
    if (static_cast<long long>(out->width) * out->height > raster_max_cells) {
        // The message is written before raster_close, which sets the width and height it names
        // back to 0.
        std::snprintf(why, why_size,
                      "claims %d x %d cells, more than the %lld (32768 x 32768) that "
                      "flyover-import reads",
                      out->width, out->height, raster_max_cells);
        raster_close(out);
        return 1;
    }
    // With a colour table the values are indexes and not heights, so this is asked first. Three
    // bands count as colour only when they are marked red, green and blue in this order; any other
    // file gives its heights by its first band.
    if (GDALGetRasterColorTable(GDALGetRasterBand(ds, 1)))
        out->heights_from = raster_palette_luminance;
    else if (out->bands >= 3 && is_colour_band(ds, 1, GCI_RedBand) &&
             is_colour_band(ds, 2, GCI_GreenBand) && is_colour_band(ds, 3, GCI_BlueBand))
        out->heights_from = raster_rgb_luminance;
    // Brightness is not a height in metres, so a colour GeoTIFF loses the mark its driver gave it.
    if (out->heights_from != raster_first_band) out->elevation = false;
    return 0;
}

void raster_close(raster_file* f) {
    // A file that is not open has a null dataset and is skipped. Since `f` is emptied afterwards,
    // closing it twice does no harm.
    if (f->dataset) GDALClose(static_cast<GDALDatasetH>(f->dataset));
    *f = raster_file{nullptr, nullptr, 0, 0, 0, false, raster_first_band};
}

raster_place raster_place_of(const raster_file& f) {
    GDALDatasetH ds = static_cast<GDALDatasetH>(f.dataset);
    raster_place p{false, {0, 1, 0, 0, 0, 1}, ""};
    // The six numbers place cell corners: x = t[0] + column * t[1] + row * t[2] and y = t[3] +
    // column * t[4] + row * t[5]. When `known` is false they carry no position, and the callers
    // look at `known` first.
    p.known = GDALGetGeoTransform(ds, p.transform) == CE_None;
    OGRSpatialReferenceH srs = GDALGetSpatialRef(ds);
    char* wkt = nullptr;
    // The coordinate system is reported only together with a position, so `wkt` stays empty for a
    // file that has a system but no transform.
    if (p.known && srs && OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt) p.wkt = wkt;
    CPLFree(wkt);
    return p;
}

namespace {

std::string name_of(const raster_file& f) {
    return f.name ? f.name : "";
}

} // namespace

// Finds the grid that covers all the files, in the cells of the first, and checks that they fit
// together. `count` must be at least 1, since files[0] sets the origin, the cell size and the
// coordinate system. On failure `which` is the index of the file to blame, or -1 when the files
// are too large together; on success it means nothing.
int raster_join_grid(const raster_file* files, int count, raster_grid* out, int* which, char* why,
                     size_t why_size) {
    const raster_place first = raster_place_of(files[0]);
    OGRSpatialReferenceH first_srs = GDALGetSpatialRef(static_cast<GDALDatasetH>(files[0].dataset));
    double x_lo = INFINITY, x_hi = -INFINITY, y_lo = INFINITY, y_hi = -INFINITY;
    const double* t0 = first.transform;
    for (int k = 0; k < count; ++k) {
        *which = k;
        const raster_file& f = files[k];
        const raster_place p = raster_place_of(f);
        const double* t = p.transform;
        if (!p.known) {
            std::snprintf(why, why_size,
                          "does not say where it lies: height files joined into one map, or cut "
                          "to a route, must be georeferenced (GeoTIFF, SRTM, ASCII grid)");
            return 1;
        }
        // t[2] and t[4] are the rotation terms. A cell size of 0 is refused here as well, because
        // the steps below divide by t0[1] and t0[5].
        if (t[2] != 0 || t[4] != 0 || !(t[1] != 0) || !(t[5] != 0)) {
            std::snprintf(why, why_size, "is rotated: its rows do not run along its x axis");
            return 1;
        }
        if (f.heights_from != raster_first_band) {
            std::snprintf(why, why_size,
                          "gives its heights by its colours: height files joined into one map "
                          "give them by their first band");
            return 1;
        }
        OGRSpatialReferenceH srs = GDALGetSpatialRef(static_cast<GDALDatasetH>(f.dataset));
        // Files that all lack a coordinate system pass as alike; one with and one without do not.
        // OSRIsSame is asked only when both have one.
        if (k > 0 &&
            ((srs == nullptr) != (first_srs == nullptr) || (srs && !OSRIsSame(srs, first_srs)))) {
            std::snprintf(why, why_size,
                          "lies in another coordinate system than \"%s\": height files joined "
                          "into one map share one",
                          name_of(files[0]).c_str());
            return 1;
        }
        // A millionth of difference is let through, for sizes rounded when a file was written.
        // Over 3600 cells it adds up to 0.0036 of a cell, far too little to move a height into the
        // neighbouring cell.
        if (k > 0 && (std::fabs(t[1] - t0[1]) > std::fabs(t0[1]) * 1e-6 ||
                      std::fabs(t[5] - t0[5]) > std::fabs(t0[5]) * 1e-6)) {
            std::snprintf(why, why_size,
                          "has cells of another size than \"%s\" (%g x %g against %g x %g): "
                          "height files joined into one map share one",
                          name_of(files[0]).c_str(), t[1], std::fabs(t[5]), t0[1],
                          std::fabs(t0[5]));
            return 1;
        }
        // The file's corners in the first's cells.
        const double cx = (t[0] - t0[0]) / t0[1], cy = (t[3] - t0[3]) / t0[5];
        // Positions count from the first file's corner. Cells of 1/1200 degree put a tile one
        // degree further east at cx = 1200, and with 1201 columns it reaches to 2401. t0[5] is
        // negative in a north-up file, so a tile to the south gets a positive cy.
        x_lo = std::min(x_lo, cx);
        x_hi = std::max(x_hi, cx + f.width);
        y_lo = std::min(y_lo, cy);
        y_hi = std::max(y_hi, cy + f.height);
    }
    // Files may be off by a fraction of a cell, so the corners are rounded to whole ones. x0 and
    // y0 are 0 or negative, because the first file itself starts at 0.
    const double x0 = std::round(x_lo), y0 = std::round(y_lo);
    const double w = std::round(x_hi) - x0, h = std::round(y_hi) - y0;
    // Compared as doubles, before the casts to int: two tiles on opposite sides of the earth may
    // span more cells than an int can count.
    if (w * h > static_cast<double>(raster_max_cells)) {
        *which = -1;
        std::snprintf(why, why_size,
                      "the height files together span %.0f x %.0f cells, more than the %lld "
                      "(32768 x 32768) that flyover-import reads",
                      w, h, raster_max_cells);
        return 1;
    }
    *out = raster_grid{{t0[0] + x0 * t0[1], t0[1], 0, t0[3] + y0 * t0[5], 0, t0[5]},
                       static_cast<int>(w),
                       static_cast<int>(h)};
    return 0;
}

// Copies a window of `grid` out of all the files into one dataset in memory, which the caller
// closes. Files are laid down in their order: where two overlap, the later one's heights replace
// the earlier one's, but its holes do not. raster_join_grid must have accepted the files first, as
// equal cell sizes and systems are taken for granted here. A failure leaves nothing open.
int raster_join(const raster_file* files, int count, const raster_grid& grid, int x0, int y0,
                int width, int height, raster_file* out, const read_progress& progress, char* why,
                size_t why_size) {
    *out = raster_file{};
    bool wide = false, elevation = true;
    for (int k = 0; k < count; ++k) {
        const GDALDataType type = GDALGetRasterDataType(
            GDALGetRasterBand(static_cast<GDALDatasetH>(files[k].dataset), 1));
        // A Float32 holds whole numbers exactly only up to 16777216, so one file with 32-bit
        // integers or doubles makes the joined map Float64. `elevation` is kept only if every file
        // has it.
        wide = wide || type == GDT_Float64 || type == GDT_Int32 || type == GDT_UInt32;
        elevation = elevation && files[k].elevation;
    }
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDatasetH joined =
        mem ? GDALCreate(mem, "", width, height, 1, wide ? GDT_Float64 : GDT_Float32, nullptr)
            : nullptr;
    if (!joined) {
        std::snprintf(why, why_size, "not enough memory to join the height files");
        return 1;
    }
    out->dataset = joined;
    out->width = width;
    out->height = height;
    out->bands = 1;
    out->elevation = elevation;
    out->heights_from = raster_first_band;
    out->name = files[0].name;
    GDALDatasetH first = static_cast<GDALDatasetH>(files[0].dataset);
    GDALRasterBandH band = GDALGetRasterBand(joined, 1);
    // The window's own origin: with cells of 30 metres, x0 = 10 moves an origin at 500000 to
    // 500300.
    const double transform[6] = {grid.transform[0] + x0 * grid.transform[1],
                                 grid.transform[1],
                                 0,
                                 grid.transform[3] + y0 * grid.transform[5],
                                 0,
                                 grid.transform[5]};
    GDALSetGeoTransform(joined, const_cast<double*>(transform));
    if (OGRSpatialReferenceH srs = GDALGetSpatialRef(first)) GDALSetSpatialRef(joined, srs);
    GDALSetRasterUnitType(band, GDALGetRasterUnitType(GDALGetRasterBand(first, 1)));
    // Without data until a file gives some.
    if (GDALFillRaster(band, NAN, 0) != CE_None) {
        raster_close(out);
        std::snprintf(why, why_size, "not enough memory to join the height files");
        return 1;
    }
    // `total` counts every file as if it filled the window. Parts outside are not added to `done`,
    // so the share reported does not pass 1 but may end below it.
    int64_t done = 0;
    const int64_t total = static_cast<int64_t>(width) * height * count;
    for (int k = 0; k < count; ++k) {
        const raster_file& f = files[k];
        const raster_place p = raster_place_of(f);
        GDALRasterBandH from = GDALGetRasterBand(static_cast<GDALDatasetH>(f.dataset), 1);
        // The file's first cell in the window's cells, and the part of it inside the window.
        const int fx =
            static_cast<int>(std::lround((p.transform[0] - transform[0]) / transform[1]));
        const int fy =
            static_cast<int>(std::lround((p.transform[3] - transform[3]) / transform[5]));
        // The file's cells ax..bx-1 of the window are copied, starting at its own column ax - fx.
        // With fx = -200, 1201 columns and a window 500 wide, that is 0..499, read from column 200
        // on. The rows work the same way.
        const int ax = std::max(0, fx), bx = std::min(width, fx + f.width);
        const int ay = std::max(0, fy), by = std::min(height, fy + f.height);
        // No cell of this file lies in the window.
        if (ax >= bx || ay >= by) continue;
        const int cols = bx - ax;
        int has_no_data = 0;
        const double no_data = GDALGetRasterNoDataValue(from, &has_no_data);
        const bool float32 = GDALGetRasterDataType(from) == GDT_Float32;
        const int flags = GDALGetMaskFlags(from);
        // A mask is read only where it says more than the no-data value, which the loop below
        // tests itself. What remains are alpha bands and masks stored in the file.
        const bool masked = !(flags & GMF_ALL_VALID) && !(flags & GMF_NODATA);
        std::vector<double> cells(static_cast<size_t>(cols)), here(static_cast<size_t>(cols));
        std::vector<uint8_t> mask(masked ? static_cast<size_t>(cols) : 0);
        for (int y = ay; y < by; ++y) {
            forget_problems();
            // `here` is read back from the joined map, so it holds what earlier files left in this
            // row, or NaN. Writing the row back therefore changes only the cells this file has
            // heights for.
            if (GDALRasterIO(from, GF_Read, ax - fx, y - fy, cols, 1, cells.data(), cols, 1,
                             GDT_Float64, 0, 0) != CE_None ||
                (masked && GDALRasterIO(GDALGetMaskBand(from), GF_Read, ax - fx, y - fy, cols, 1,
                                        mask.data(), cols, 1, GDT_Byte, 0, 0) != CE_None) ||
                GDALRasterIO(band, GF_Read, ax, y, cols, 1, here.data(), cols, 1, GDT_Float64, 0,
                             0) != CE_None) {
                reason_with_gdal_detail("its data cannot be read", why, why_size);
                // raster_join has no `which` to point at the file, so the file's name is added
                // behind the reason already in `why`.
                std::snprintf(why + std::strlen(why), why_size - std::strlen(why), " (\"%s\")",
                              name_of(f).c_str());
                raster_close(out);
                return 1;
            }
            if (had_problem("its data is damaged", why, why_size)) {
                raster_close(out);
                return 1;
            }
            for (int x = 0; x < cols; ++x) {
                const double v = cells[static_cast<size_t>(x)];
                // The no-data value is a double, but a Float32 band has stored it rounded.
                // Comparing both as floats finds the cells that the rounding made different from
                // it.
                const bool hole =
                    (masked && mask[static_cast<size_t>(x)] == 0) ||
                    (has_no_data &&
                     (v == no_data ||
                      (float32 && static_cast<float>(v) == static_cast<float>(no_data)))) ||
                    !std::isfinite(v);
                if (!hole) here[static_cast<size_t>(x)] = v;
            }
            if (GDALRasterIO(band, GF_Write, ax, y, cols, 1, here.data(), cols, 1, GDT_Float64, 0,
                             0) != CE_None) {
                reason_with_gdal_detail("the height files cannot be joined", why, why_size);
                raster_close(out);
                return 1;
            }
            done += cols;
            // Reported on every 64th row of the window, to keep the callback rare.
            if (progress.report && (y & 63) == 0)
                progress.report(static_cast<double>(done) / static_cast<double>(total),
                                progress.user);
        }
    }
    return 0;
}

// Finds the cells that hold the points with their margin, cuts them to the grid and makes the
// window square where there is room. Returns raster_no_system when the file has no coordinate
// system, and raster_outside when no cell is left, with `km` as the distance to the nearest point,
// or 0 where it cannot be told. In both cases `out` stays the whole grid.
int raster_window_around(const raster_file& file, const raster_grid& grid, const double* latitudes,
                         const double* longitudes, size_t count, double margin_km,
                         raster_window* out, double* km) {
    *out = raster_window{0, 0, grid.width, grid.height};
    *km = 0;
    OGRSpatialReferenceH srs = GDALGetSpatialRef(static_cast<GDALDatasetH>(file.dataset));
    if (!srs) return raster_no_system;
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRSetWellKnownGeogCS(wgs84, "WGS84");
    // WGS84 is defined with latitude first. This strategy puts longitude first in both systems, as
    // xs and ys are filled below. The file's system is cloned because the setting would otherwise
    // change the dataset's own.
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    OGRSpatialReferenceH data = OSRClone(srs);
    OSRSetAxisMappingStrategy(data, OAMS_TRADITIONAL_GIS_ORDER);
    // Null when no way between the two systems is found. The loop then does nothing, the limits
    // stay infinite, and the result is raster_outside.
    OGRCoordinateTransformationH to_data = OCTNewCoordinateTransformation(wgs84, data);
    constexpr double earth_km = 6371.0088;
    const double* t = grid.transform;
    // Each point and four points at the margin's distance from it, north, south, east, west, in
    // the grid's cells.
    double c_lo = INFINITY, c_hi = -INFINITY, r_lo = INFINITY, r_hi = -INFINITY;
    double nearest = INFINITY;
    for (size_t i = 0; i < count && to_data; ++i) {
        const double lat = latitudes[i], lon = longitudes[i];
        // The margin in degrees of latitude: 2 km give 2 / 6371.0088 * 180 / pi, about 0.018.
        const double d_lat = margin_km / earth_km * 180 / M_PI;
        // Degrees of longitude shrink with the cosine of the latitude, so at 60 degrees the margin
        // needs twice as many. Next to a pole the cosine nears 0, and the margin then takes 180
        // degrees to either side instead of a division that runs off.
        const double across = std::cos(lat * M_PI / 180);
        const double d_lon = across > 1e-6 ? std::min(180.0, d_lat / across) : 180;
        // The order is the point, north, south, west, east; the distance below depends on it by
        // using 0, 1 and 4. Values are held at the poles and at 180 degrees, so a margin does not
        // continue on the far side of the date line.
        double xs[5] = {lon, lon, lon, std::max(-180.0, lon - d_lon), std::min(180.0, lon + d_lon)};
        double ys[5] = {lat, std::min(90.0, lat + d_lat), std::max(-90.0, lat - d_lat), lat, lat};
        int ok[5] = {};
        OCTTransformEx(to_data, 5, xs, ys, nullptr, ok); // each point's own success in `ok`
        for (int k = 0; k < 5; ++k) {
            // A place the projection cannot take is skipped by itself, so the other four still
            // count.
            if (!ok[k]) continue;
            const double c = (xs[k] - t[0]) / t[1], r = (ys[k] - t[3]) / t[5];
            c_lo = std::min(c_lo, c);
            c_hi = std::max(c_hi, c);
            r_lo = std::min(r_lo, r);
            r_hi = std::max(r_hi, r);
        }
        if (!ok[0]) continue;
        // How far the point lies outside the grid, in cells, and so in kilometres: the cells'
        // ground size from the margin's points where they could be placed.
        const double c = (xs[0] - t[0]) / t[1], r = (ys[0] - t[3]) / t[5];
        // 0 inside the grid. In a grid 1000 cells wide, c = -30 gives 30 and c = 1010 gives 10.
        const double out_c = c < 0 ? -c : (c > grid.width ? c - grid.width : 0);
        const double out_r = r < 0 ? -r : (r > grid.height ? r - grid.height : 0);
        // The eastern place is margin_km away from the point, so the cells between them give the
        // size of one: 2 km over 80 cells make 0.025 km. The lower bound of 1e-12 keeps the
        // division from meeting 0.
        const double cell_km_x =
            ok[4] && margin_km > 0 ? margin_km / std::max(1e-12, std::fabs((xs[4] - xs[0]) / t[1]))
                                   : 0;
        const double cell_km_y =
            ok[1] && margin_km > 0 ? margin_km / std::max(1e-12, std::fabs((ys[1] - ys[0]) / t[5]))
                                   : 0;
        nearest = std::min(nearest, std::hypot(out_c * cell_km_x, out_r * cell_km_y));
    }
    if (to_data) OCTDestroyCoordinateTransformation(to_data);
    OSRDestroySpatialReference(data);
    OSRDestroySpatialReference(wgs84);
    // Rounded outwards, so that cells touched only in part are included, and cut to the grid:
    // columns 12.3..40.1 become 12..41, the end not included.
    int x0 = static_cast<int>(std::max(0.0, std::floor(c_lo)));
    int x1 = static_cast<int>(std::min(static_cast<double>(grid.width), std::ceil(c_hi)));
    int y0 = static_cast<int>(std::max(0.0, std::floor(r_lo)));
    int y1 = static_cast<int>(std::min(static_cast<double>(grid.height), std::ceil(r_hi)));
    if (!(c_lo <= c_hi) || x0 >= x1 || y0 >= y1) {
        *km = std::isfinite(nearest) ? nearest : 0;
        return raster_outside;
    }
    // A square where the grid allows: the shorter side widened about its middle.
    auto widen = [](int* lo, int* hi, int to, int limit) {
        // An odd remainder goes to the far end: 10..15 widened to 10 cells becomes 8..18. For the
        // side that is already the longer one `more` is 0 and nothing moves.
        const int more = to - (*hi - *lo);
        *lo -= more / 2;
        *hi += more - more / 2;
        // Pushed past the near edge, the window slides back with its length kept: -3..7 becomes
        // 0..10. `hi` is worked out first because it needs the old `lo`.
        if (*lo < 0) {
            *hi = std::min(limit, *hi - *lo);
            *lo = 0;
        }
        // The same at the far edge: with a limit of 100, 95..105 becomes 90..100. Where the grid
        // is shorter than the wanted side, the result is the whole of it and the window is not
        // square.
        if (*hi > limit) {
            *lo = std::max(0, *lo - (*hi - limit));
            *hi = limit;
        }
    };
    const int side = std::max(x1 - x0, y1 - y0);
    widen(&x0, &x1, side, grid.width);
    widen(&y0, &y1, side, grid.height);
    *out = raster_window{x0, y0, x1 - x0, y1 - y0};
    return 0;
}

// Makes the SRS element that gdal_side_file puts into its XML. A text that cannot be read gives an
// empty string, and the element is then left out.
std::string raster_srs_element(const char* wkt) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    std::string element;
    char* read = const_cast<char*>(wkt); // moved on by the reader
    // The reader moves the pointer `read` along and not `wkt`, so the whole text is still there to
    // be escaped below.
    if (srs && OSRImportFromWkt(srs, &read) == OGRERR_NONE) {
        // Set before the mapping is asked for, since it decides the answer: a system defined with
        // latitude first gives "2,1".
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
        int count = 0;
        const int* mapping = OSRGetDataAxisToSRSAxisMapping(srs, &count);
        element = "<SRS dataAxisToSRSAxisMapping=\"";
        for (int i = 0; i < count; ++i) {
            if (i > 0) element += ',';
            element += std::to_string(mapping[i]);
        }
        char* escaped = CPLEscapeString(wkt, -1, CPLES_XML);
        element += std::string("\">") + escaped + "</SRS>";
        CPLFree(escaped);
    }
    if (srs) OSRDestroySpatialReference(srs);
    return element;
}

// Averages the file onto a grid of at most width x height cells, one strip of rows at a time, and
// tells its size in grid_w and grid_h. Cells that got no data are NaN. `out` and `unit` are set
// only on success; a failure leaves a reason in `why`.
int raster_read_heights(const raster_file& f, int width, int height, std::vector<double>* out,
                        int* grid_w, int* grid_h, char unit[16], const read_progress& progress,
                        char* why, size_t why_size) {
    GDALDatasetH ds = static_cast<GDALDatasetH>(f.dataset);
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    // No finer than the file on either side, as some grid cells would otherwise get no cell of the
    // file and look like holes. 2048 asked of a file 1201 wide gives 1201, and enlarging is left
    // to the caller.
    const int gw = width < f.width ? width : f.width, gh = height < f.height ? height : f.height;
    const size_t cells = static_cast<size_t>(gw) * static_cast<size_t>(gh);
    *grid_w = gw;
    *grid_h = gh;
    // Each grid cell's mean is summed as value / `most`, the most cells of the file one grid
    // cell stands for, so that no sum of finite heights can overflow.
    const double most = std::ceil(static_cast<double>(f.width) / gw) *
                        std::ceil(static_cast<double>(f.height) / gh);
    // For a file of 1000 x 1000 cells and a grid of 300 x 300, `most` is 4 x 4 = 16.
    std::vector<double> sums(cells, 0.0);
    std::vector<uint32_t> counts(cells, 0);

    int has_no_data = 0;
    const double no_data = GDALGetRasterNoDataValue(band, &has_no_data);
    const bool float32 = GDALGetRasterDataType(band) == GDT_Float32;
    const int flags = GDALGetMaskFlags(band);
    // An alpha band or a mask of the file's own: cells it leaves out have no data.
    const bool masked = !(flags & GMF_ALL_VALID) && !(flags & GMF_NODATA);
    GDALColorTableH table =
        f.heights_from == raster_palette_luminance ? GDALGetRasterColorTable(band) : nullptr;
    std::vector<double> palette_grey;
    // The luminance of each entry is worked out once, so a cell costs one lookup. An empty table
    // gets a single 0, because size() - 1 below would wrap around for an empty vector.
    if (table) {
        const int entries = GDALGetColorEntryCount(table);
        for (int e = 0; e < entries; ++e) {
            const GDALColorEntry* c = GDALGetColorEntry(table, e);
            palette_grey.push_back(c ? luminance(c->c1, c->c2, c->c3) : 0.0);
        }
        if (palette_grey.empty()) palette_grey.push_back(0.0);
    }
    const int planes = f.heights_from == raster_rgb_luminance ? 3 : 1;

    int block_w = 0, block_h = 0;
    GDALGetBlockSize(band, &block_w, &block_h);
    block_h = block_h < 1 ? 1 : block_h;
    // Aims at about 4 million cells (4194304) at a time, in whole blocks so that no block is read
    // for two strips. At a width of 10000 that is 419 rows, with blocks of 256 rows 256. The strip
    // is at least one block high and at most the whole file.
    long long strip = (1LL << 22) / f.width;
    strip = strip < block_h ? block_h : strip / block_h * block_h;
    strip = strip > f.height ? f.height : strip;
    const int rows = static_cast<int>(strip < 1 ? 1 : strip);
    const size_t strip_cells = static_cast<size_t>(rows) * static_cast<size_t>(f.width);
    std::vector<double> plane[3];
    for (int c = 0; c < planes; ++c) plane[c].resize(strip_cells);
    std::vector<uint8_t> mask(masked ? strip_cells : 0);

    for (int y0 = 0; y0 < f.height; y0 += rows) {
        const int n = rows < f.height - y0 ? rows : f.height - y0;
        forget_problems();
        for (int c = 0; c < planes; ++c) {
            if (GDALRasterIO(GDALGetRasterBand(ds, c + 1), GF_Read, 0, y0, f.width, n,
                             plane[c].data(), f.width, n, GDT_Float64, 0, 0) != CE_None) {
                reason_with_gdal_detail("its data cannot be read", why, why_size);
                return 1;
            }
        }
        if (masked && GDALRasterIO(GDALGetMaskBand(band), GF_Read, 0, y0, f.width, n, mask.data(),
                                   f.width, n, GDT_Byte, 0, 0) != CE_None) {
            reason_with_gdal_detail("its mask cannot be read", why, why_size);
            return 1;
        }
        // Asked after all reads of the strip and before any of its cells are summed, so a warning
        // fails the read even though every call returned CE_None.
        if (had_problem("its data is damaged", why, why_size)) return 1;
        for (int r = 0; r < n; ++r) {
            const int sy = y0 + r;
            // The product is taken in 64 bits, and the last row cannot pass gh - 1. Ten rows onto
            // four go 0-2, 3-4, 5-7 and 8-9, at most 3 to a cell, which is the ceil(10 / 4) that
            // `most` counts on.
            const int gy =
                gh < f.height ? static_cast<int>(static_cast<long long>(sy) * gh / f.height) : sy;
            for (int x = 0; x < f.width; ++x) {
                const size_t i =
                    static_cast<size_t>(r) * static_cast<size_t>(f.width) + static_cast<size_t>(x);
                if (masked && mask[i] == 0) continue;
                const double raw = plane[0][i];
                // Tested on the value as stored, before it is turned into a luminance, since the
                // no-data value is given in the file's own numbers.
                if (has_no_data && (raw == no_data || (float32 && static_cast<float>(raw) ==
                                                                      static_cast<float>(no_data))))
                    continue;
                double v = raw;
                if (planes == 3) {
                    v = luminance(raw, plane[1][i], plane[2][i]);
                } else if (table && std::isfinite(raw)) {
                    // An index outside the palette takes its first or last entry. Values that are
                    // not finite do not come here and are dropped below.
                    const double last = static_cast<double>(palette_grey.size() - 1);
                    v = palette_grey[static_cast<size_t>(raw < 0 ? 0 : (raw > last ? last : raw))];
                }
                // A NaN equals nothing, not even a no-data value of NaN, so it needs this test of
                // its own.
                if (!std::isfinite(v)) continue;
                const int gx =
                    gw < f.width ? static_cast<int>(static_cast<long long>(x) * gw / f.width) : x;
                const size_t g =
                    static_cast<size_t>(gy) * static_cast<size_t>(gw) + static_cast<size_t>(gx);
                // Divided before it is added, as `most` says: a cell receives at most that many
                // values.
                sums[g] += v / most;
                ++counts[g];
            }
        }
        if (progress.report) progress.report(static_cast<double>(y0 + n) / f.height, progress.user);
    }
    out->assign(cells, NAN);
    for (size_t g = 0; g < cells; ++g) {
        // Stays NaN, the mark for a grid cell without data.
        if (counts[g] == 0) continue;
        // Takes the division by `most` back: 100 and 200 with most = 16 sum to 18.75, and 18.75 /
        // 2 * 16 = 150. For heights near the limit of a double, rounding can carry this to
        // infinity, and the next line brings it back to the largest finite value.
        double mean = sums[g] / counts[g] * most;
        if (!std::isfinite(mean)) mean = std::copysign(DBL_MAX, mean);
        (*out)[g] = mean;
    }
    height_unit_of(ds, band, unit);
    return 0;
}

// Reads the file's rows y0 to y0 + rows - 1 over its whole width and resamples them to width x
// height opaque pixels. The components are filled in one after the other, so after a failure `out`
// may hold only part of them.
int raster_read_colors(const raster_file& f, int y0, int rows, int width, int height,
                       std::vector<rgba>* out, char* why, size_t why_size) {
    GDALDatasetH ds = static_cast<GDALDatasetH>(f.dataset);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    out->assign(pixels, rgba{0, 0, 0, 255});
    GDALRasterBandH first = GDALGetRasterBand(ds, 1);
    GDALColorTableH table = GDALGetRasterColorTable(first);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    // Palette indexes cannot be mixed: halfway between entries 2 and 8 lies 5, which may be any
    // colour. So the nearest cell is taken and its colour looked up afterwards.
    extra.eResampleAlg = table ? GRIORA_NearestNeighbour : colour_resampling(f, width, height);
    // Grey (and grey with alpha) gives one band for all three components.
    const int components = f.bands >= 3 && !table ? 3 : 1;
    std::vector<double> plane(pixels);
    for (int c = 0; c < components; ++c) {
        GDALRasterBandH band = GDALGetRasterBand(ds, c + 1);
        forget_problems();
        if (GDALRasterIOEx(band, GF_Read, 0, y0, f.width, rows, plane.data(), width, height,
                           GDT_Float64, 0, 0, &extra) != CE_None) {
            reason_with_gdal_detail("its data cannot be read", why, why_size);
            return 1;
        }
        if (had_problem("its data is damaged", why, why_size)) return 1;
        const GDALDataType type = GDALGetRasterDataType(band);
        // Brings 16-bit values to 0..255: 65535 becomes 255 and 32896 becomes 128. Values of other
        // types are taken as they are and only held to that range.
        const double scale = type == GDT_UInt16 ? 255.0 / 65535.0 : 1.0;
        for (size_t i = 0; i < pixels; ++i) {
            double v = plane[i];
            // Turned to 0 before the casts below, which are undefined for NaN and infinity.
            if (!std::isfinite(v)) v = 0;
            // px[0] to px[2] reach r, g and b, so this depends on the three standing side by side
            // at the start of rgba.
            uint8_t* px = &(*out)[i].r;
            if (table) {
                const int entries = GDALGetColorEntryCount(table);
                // An index past the table takes its last entry. With no entries that would be -1,
                // which the next line catches, and the pixel turns black.
                const int index = v < 0 ? 0 : (v >= entries ? entries - 1 : static_cast<int>(v));
                const GDALColorEntry* e = index >= 0 ? GDALGetColorEntry(table, index) : nullptr;
                px[0] = static_cast<uint8_t>(e ? e->c1 : 0);
                px[1] = static_cast<uint8_t>(e ? e->c2 : 0);
                px[2] = static_cast<uint8_t>(e ? e->c3 : 0);
                continue;
            }
            v = std::round(v * scale);
            const uint8_t b = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
            if (components == 1) {
                px[0] = px[1] = px[2] = b;
            } else {
                px[c] = b;
            }
        }
    }
    return 0;
}

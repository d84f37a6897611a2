// GDAL behind four calls. GDAL resamples (area average when the grid is coarser than the file,
// a cubic B-spline for heights and bilinear for colours when it is finer) and leaves cells
// without data out of the average; those that get no data at all come back as no-data.
#include "raster_source.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>

namespace {

// GDAL's last error message, first line only, for the reason of a failed read.
void reason_with_gdal_detail(const char* what, char* why, size_t why_size) {
    // The message is the last one GDAL recorded, so callers clear it with CPLErrorReset before
    // their main call; otherwise an older failure could be quoted. Cutting at the first newline
    // and at 120 characters keeps the reason to one short line.
    std::string detail = CPLGetLastErrorMsg();
    const size_t end = detail.find('\n');
    if (end != std::string::npos) detail.resize(end);
    if (detail.size() > 120) detail.resize(120);
    if (detail.empty())
        std::snprintf(why, why_size, "%s", what);
    else
        std::snprintf(why, why_size, "%s (%s)", what, detail.c_str());
}

bool ends_with_hgt(const char* path) {
    const size_t n = std::strlen(path);
    // The length test comes first so that path + n - 4 cannot point before the start of a short
    // name.
    return n >= 4 && strcasecmp(path + n - 4, ".hgt") == 0;
}

// GDAL's SRTM reader knows a tile by its name ("N45E006.hgt"); a renamed tile is read as the
// raw grid it is: big-endian 16-bit metres, 1201 or 3601 samples square, -32768 for voids.
GDALDatasetH open_renamed_hgt(const char* path, long long bytes) {
    int side = 0;
    for (const int s : {1201, 3601})
        if (bytes == 2LL * s * s) side = s;
    // The file size alone decides: 2 x 1201 x 1201 is 2884802 bytes and 2 x 3601 x 3601 is
    // 25934402. With any other size the layout is unknown and the caller reports the file as
    // unreadable.
    if (side == 0) return nullptr;
    char* absolute = realpath(path, nullptr);
    if (!absolute) return nullptr;
    // The path goes into XML text, where a bare & or < in a folder name would break the document.
    // It is made absolute first because the description lives in memory and has no folder of its
    // own to be relative to.
    char* escaped = CPLEscapeString(absolute, -1, CPLES_XML);
    std::free(absolute);
    char vrt[8192];
    // Sample (x, y) lies at byte y * 2 * side + 2 * x, so a row takes 2402 bytes when side is
    // 1201. GDALOpenEx accepts this description in place of a file name.
    std::snprintf(vrt, sizeof vrt,
                  "<VRTDataset rasterXSize=\"%d\" rasterYSize=\"%d\">"
                  "<VRTRasterBand dataType=\"Int16\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                  "<NoDataValue>-32768</NoDataValue><UnitType>m</UnitType>"
                  "<SourceFilename relativeToVRT=\"0\">%s</SourceFilename>"
                  "<ImageOffset>0</ImageOffset><PixelOffset>2</PixelOffset>"
                  "<LineOffset>%d</LineOffset><ByteOrder>MSB</ByteOrder>"
                  "</VRTRasterBand></VRTDataset>",
                  side, side, escaped, 2 * side);
    CPLFree(escaped);
    return GDALOpenEx(vrt, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
}

int gdal_progress(double done, const char*, void* user) {
    const read_progress* p = static_cast<const read_progress*>(user);
    if (p->report) p->report(done, p->user);
    // GDAL goes on while this is 1; returning 0 would cancel the read.
    return 1;
}

GDALRIOResampleAlg resampling(const raster_file& f, int width, int height, bool smooth) {
    // Averaging needs the grid to be smaller both ways. A 3000 x 40 file read as 64 x 64 grows in
    // height, so it is interpolated instead.
    if (width < f.width && height < f.height) return GRIORA_Average;
    return smooth ? GRIORA_CubicSpline : GRIORA_Bilinear;
}

} // namespace

// Must run before the first raster_open, which finds no format drivers otherwise. Turning PAM off
// keeps GDAL from writing .aux.xml files beside the user's inputs, and the quiet handler keeps its
// errors off the terminal while they stay available to reason_with_gdal_detail.
void raster_setup() {
    GDALAllRegister();
    CPLSetConfigOption("GDAL_PAM_ENABLED", "NO");
    CPLSetErrorHandler(CPLQuietErrorHandler);
}

// Asks the system about the path before GDAL does, so that common mistakes get a precise reason.
// On failure `out` holds no dataset and needs no raster_close; on success the caller owns the
// dataset and must close it.
int raster_open(const char* path, raster_file* out, char* why, size_t why_size) {
    *out = raster_file{nullptr, 0, 0, 0};
    struct stat st;
    if (stat(path, &st) != 0) {
        std::snprintf(why, why_size, "%s", errno == ENOENT ? "no such file" : std::strerror(errno));
        return 1;
    }
    if (S_ISDIR(st.st_mode)) {
        std::snprintf(why, why_size, "is a directory, not a picture");
        return 1;
    }
    // Opened only to learn whether reading is permitted; GDAL opens the path again by itself.
    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::snprintf(why, why_size, "cannot be read (%s)", std::strerror(errno));
        return 1;
    }
    close(fd);
    if (st.st_size == 0) {
        std::snprintf(why, why_size, "is empty");
        return 1;
    }
    CPLErrorReset();
    GDALDatasetH ds =
        GDALOpenEx(path, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    // Tried only after the normal open has failed, so a tile with its proper name still goes
    // through GDAL's own reader.
    if (!ds && ends_with_hgt(path)) ds = open_renamed_hgt(path, static_cast<long long>(st.st_size));
    if (!ds) {
        reason_with_gdal_detail("is not a raster image that GDAL can read", why, why_size);
        return 1;
    }
    out->dataset = ds;
    out->width = GDALGetRasterXSize(ds);
    out->height = GDALGetRasterYSize(ds);
    out->bands = GDALGetRasterCount(ds);
    // Some container formats open without a band of their own. The dataset is already stored in
    // `out`, so raster_close can release it here.
    if (out->width < 1 || out->height < 1 || out->bands < 1) {
        raster_close(out);
        std::snprintf(why, why_size, "holds no raster band");
        return 1;
    }
    return 0;
}

void raster_close(raster_file* f) {
    // The fields are cleared after closing, so a second call does nothing.
    if (f->dataset) GDALClose(static_cast<GDALDatasetH>(f->dataset));
    *f = raster_file{nullptr, 0, 0, 0};
}

// Squeezes or stretches the whole of band 1 onto the grid, then marks every cell without data as
// NAN, so that callers have a single test for gaps whatever way the file records them.
int raster_read_heights(const raster_file& f, int width, int height, std::vector<double>* out,
                        char unit[16], const read_progress& progress, char* why, size_t why_size) {
    GDALRasterBandH band = GDALGetRasterBand(static_cast<GDALDatasetH>(f.dataset), 1);
    const size_t cells = static_cast<size_t>(width) * static_cast<size_t>(height);
    out->assign(cells, 0.0);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = resampling(f, width, height, true);
    extra.pfnProgress = gdal_progress;
    extra.pProgressData = const_cast<read_progress*>(&progress);
    CPLErrorReset();
    if (GDALRasterIOEx(band, GF_Read, 0, 0, f.width, f.height, out->data(), width, height,
                       GDT_Float64, 0, 0, &extra) != CE_None) {
        reason_with_gdal_detail("its data cannot be read", why, why_size);
        return 1;
    }
    int has_no_data = 0;
    // GDAL returns a number here even when the file declares none; has_no_data tells whether it
    // means anything.
    const double no_data = GDALGetRasterNoDataValue(band, &has_no_data);
    std::vector<uint8_t> mask;
    const int flags = GDALGetMaskFlags(band);
    // A mask that GDAL derives from the no-data value would only repeat the comparison below, so a
    // mask is read just for the other kinds.
    if (!(flags & GMF_ALL_VALID) && !(flags & GMF_NODATA)) {
        // An alpha band or a mask of the file's own: cells it leaves out have no data.
        mask.assign(cells, 0);
        GDALRasterIOExtraArg mask_extra;
        INIT_RASTERIO_EXTRA_ARG(mask_extra);
        // With averaging, samples of 255, 0, 0 and 0 give about 64, so a partly covered cell keeps
        // its height and only an average of 0 counts as a gap. On a finer grid the nearest sample
        // keeps the mask from being blended.
        mask_extra.eResampleAlg =
            extra.eResampleAlg == GRIORA_Average ? GRIORA_Average : GRIORA_NearestNeighbour;
        if (GDALRasterIOEx(GDALGetMaskBand(band), GF_Read, 0, 0, f.width, f.height, mask.data(),
                           width, height, GDT_Byte, 0, 0, &mask_extra) != CE_None) {
            reason_with_gdal_detail("its mask cannot be read", why, why_size);
            return 1;
        }
    }
    for (size_t i = 0; i < cells; ++i) {
        double& v = (*out)[i];
        if (!std::isfinite(v) || (has_no_data && v == no_data) || (!mask.empty() && mask[i] == 0))
            v = NAN;
    }
    // The parameter is really a pointer, so the 16 is written out; longer unit names are cut to 15
    // characters.
    std::snprintf(unit, 16, "%s", GDALGetRasterUnitType(band));
    return 0;
}

// Reads file rows y0 to y0 + rows - 1 at full width into a width x height picture, one band at a
// time, so with three bands a pixel is complete only after the last pass. Alpha stays at the 255
// set here, and a fourth band is not read.
int raster_read_colors(const raster_file& f, int y0, int rows, int width, int height,
                       std::vector<rgba>* out, char* why, size_t why_size) {
    GDALDatasetH ds = static_cast<GDALDatasetH>(f.dataset);
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    out->assign(pixels, rgba{0, 0, 0, 255});
    GDALRasterBandH first = GDALGetRasterBand(ds, 1);
    GDALColorTableH table = GDALGetRasterColorTable(first);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    // Palette indices cannot be mixed: the average of entries 10 and 20 would be entry 15, which
    // may be an unrelated colour.
    extra.eResampleAlg = table ? GRIORA_NearestNeighbour : resampling(f, width, height, false);
    // Grey (and grey with alpha) gives one band for all three components.
    const int components = f.bands >= 3 && !table ? 3 : 1;
    std::vector<double> plane(pixels);
    for (int c = 0; c < components; ++c) {
        GDALRasterBandH band = GDALGetRasterBand(ds, c + 1);
        CPLErrorReset();
        if (GDALRasterIOEx(band, GF_Read, 0, y0, f.width, rows, plane.data(), width, height,
                           GDT_Float64, 0, 0, &extra) != CE_None) {
            reason_with_gdal_detail("its data cannot be read", why, why_size);
            return 1;
        }
        const GDALDataType type = GDALGetRasterDataType(band);
        // 16-bit samples are scaled so that 65535 becomes 255 and 32768 becomes 128; other types
        // keep their values and are clamped below.
        const double scale = type == GDT_UInt16 ? 255.0 / 65535.0 : 1.0;
        for (size_t i = 0; i < pixels; ++i) {
            double v = plane[i];
            // NaN would slip through the range comparisons below, and converting it to an integer
            // is undefined.
            if (!std::isfinite(v)) v = 0;
            uint8_t* px = &(*out)[i].r;
            if (table) {
                const int entries = GDALGetColorEntryCount(table);
                // An index past the end takes the last entry, so 300 in a table of 256 reads entry
                // 255. An empty table gives -1, and the pixel comes out black.
                const int index = v < 0 ? 0 : (v >= entries ? entries - 1 : static_cast<int>(v));
                const GDALColorEntry* e = index >= 0 ? GDALGetColorEntry(table, index) : nullptr;
                px[0] = static_cast<uint8_t>(e ? e->c1 : 0);
                px[1] = static_cast<uint8_t>(e ? e->c2 : 0);
                px[2] = static_cast<uint8_t>(e ? e->c3 : 0);
                continue;
            }
            v = std::round(v * scale);
            // Clamped before the conversion, since a double outside 0..255 has no defined uint8_t
            // value: -3 becomes 0 and 300 becomes 255.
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

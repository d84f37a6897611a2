// flyover-import: heights from the raster formats of the field, the shared palette, the edges,
// the sea, the sky's seam, the files in the viewer, and the refusal of every bad input and of
// hostile ones (files that name other files or URLs, FIFOs, devices, lying headers, damaged
// data, extreme numbers, no memory, no threads).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <cpl_conv.h>
#include <gdal.h>
#include <ogr_srs_api.h>
#include <png.h>

#include "assets/pcx_reader.h"
#include "import.h"
#include "import_args.h"
#include "pcx_fixture.h"
#include "picture.h"
#include "raster_source.h"

namespace {

// The files a finished import leaves in its output folder. The tests below look for all three
// after a success and for none of them after a refusal.
const char* const map_files[3] = {"SKY.PCX", "ALTITUDE.PCX", "COLOR.PCX"};

// ---------------------------------------------------------------------------------------------
// Fixtures: small rasters in the formats users bring, each written by a plain encoder of its own
// (GDAL only for the GeoTIFF, as the GeoTIFF writers of the field do).

using height_rule = std::function<double(int x, int y)>;
// NaN compares unequal even to itself, so code that looks for a hole has to ask std::isnan; a test
// with == would miss it.
constexpr double hole = NAN; // a height rule's no-data cell

// The bytes go out as they are, with no padding or byte swapping, so the caller packs whole rows,
// top row first, in PNG's own sample layout. The palette is needed just for the palette colour
// type. False means the file could not be opened, encoded or closed.
bool write_png(const std::string& path, int width, int height, int bit_depth, int colour_type,
               const std::vector<uint8_t>& bytes, std::vector<png_color> palette = {}) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error in the calls below by jumping back to this point with a non-zero
    // value. Both the write structure and the open file have to be released here, as the normal
    // path further down is then not reached.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
                 bit_depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The palette belongs to the header chunks that png_write_info puts out, so it has to be set
    // before that call.
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    png_write_info(png, info);
    // The row length is derived from the data instead of the depth and colour type: a 48 x 48
    // picture of 16-bit grey has 4608 bytes, so 96 per row. The height must not be zero, and the
    // byte count must be a multiple of it.
    const size_t row = bytes.size() / static_cast<size_t>(height);
    for (int y = 0; y < height; ++y)
        png_write_row(png, bytes.data() + static_cast<size_t>(y) * row);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes what stdio still holds, so a write that fails this late, on a full disk for
    // instance, also counts as a failure.
    return std::fclose(f) == 0;
}

// 16-bit grey PNG (samples big-endian, as PNG stores them); a hole is not possible in PNG.
bool write_png16(const std::string& path, int w, int h, const height_rule& rule) {
    std::vector<uint8_t> bytes;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The fraction is cut off. The rule has to stay within 0 to 65535, because converting
            // a double outside that range, or a NaN, to this type is undefined. A height of 1000
            // is 0x03e8 and is stored as 03 e8.
            const uint16_t v = static_cast<uint16_t>(rule(x, y));
            bytes.push_back(static_cast<uint8_t>(v >> 8));
            bytes.push_back(static_cast<uint8_t>(v));
        }
    }
    return write_png(path, w, h, 16, PNG_COLOR_TYPE_GRAY, bytes);
}

bool write_rgb_png(const std::string& path, int w, int h, const std::vector<rgba>& pixels) {
    std::vector<uint8_t> bytes;
    // Alpha is dropped, leaving three bytes per pixel to match the RGB colour type.
    for (const rgba& p : pixels) bytes.insert(bytes.end(), {p.r, p.g, p.b});
    return write_png(path, w, h, 8, PNG_COLOR_TYPE_RGB, bytes);
}

// A float GeoTIFF with -9999 as its no-data value, its band's unit `unit` ("" for none), in the
// coordinate system `crs` (as GDAL takes it from a user, "EPSG:32632"; null for none) with
// cells `cell` units square from (`west`, `north`).
struct geotiff_georeference {
    const char* unit;
    const char* crs;
    double west, north, cell;
};
bool write_geotiff(const std::string& path, int w, int h, const height_rule& rule,
                   const geotiff_georeference& where = {"m", nullptr, 0, 0, 1}) {
    GDALAllRegister();
    GDALDriverH driver = GDALGetDriverByName("GTiff");
    GDALDatasetH ds =
        driver ? GDALCreate(driver, path.c_str(), w, h, 1, GDT_Float32, nullptr) : nullptr;
    if (!ds) return false;
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterNoDataValue(band, -9999);
    GDALSetRasterUnitType(band, where.unit);
    if (where.crs) {
        OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
        OSRSetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
        const bool known = OSRSetFromUserInput(srs, where.crs) == OGRERR_NONE &&
                           GDALSetSpatialRef(ds, srs) == CE_None;
        OSRDestroySpatialReference(srs);
        double transform[6] = {where.west, where.cell, 0, where.north, 0, -where.cell};
        if (!known || GDALSetGeoTransform(ds, transform) != CE_None) {
            GDALClose(ds);
            return false;
        }
    }
    std::vector<float> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double c = rule(x, y);
            v.push_back(std::isnan(c) ? -9999.0f : static_cast<float>(c));
        }
    const bool ok =
        GDALRasterIO(band, GF_Write, 0, 0, w, h, v.data(), w, h, GDT_Float32, 0, 0) == CE_None;
    GDALClose(ds);
    return ok;
}

// An SRTM tile: 1201 x 1201 big-endian 16-bit samples, -32768 where the radar saw nothing.
constexpr int hgt_side = 1201;
// Returns true in every case so that it fits the same writer signature as the others in the format
// table. Data heights must lie within the signed 16-bit range.
bool write_hgt(const std::string& path, const height_rule& rule) {
    bytes b;
    for (int y = 0; y < hgt_side; ++y)
        for (int x = 0; x < hgt_side; ++x) {
            const double c = rule(x, y);
            // Going through int16_t first gives negative heights their two's complement bits: -300
            // becomes 0xfed4 and is stored as fe d4. A direct conversion of a negative double to
            // uint16_t would be undefined.
            const uint16_t v =
                static_cast<uint16_t>(static_cast<int16_t>(std::isnan(c) ? -32768 : c));
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v));
        }
    write_file(path.c_str(), b);
    return true;
}

void write_text(const char* path, const std::string& text) {
    write_file(path, bytes(text.begin(), text.end()));
}

// An ASCII grid with -9999 for no data.
bool write_ascii_grid(const std::string& path, int w, int h, const height_rule& rule) {
    // The NODATA_value in this header has to match the text written for a hole below, or the holes
    // would be read as real heights far under the rest.
    std::string text = "ncols " + std::to_string(w) + "\nnrows " + std::to_string(h) +
                       "\nxllcorner 0\nyllcorner 0\ncellsize 1\nNODATA_value -9999\n";
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double c = rule(x, y);
            // std::to_string gives six decimals, so 5 + 0.5 / 7 is written as 5.071429. Such
            // rounding is far smaller than one of the 256 output heights.
            text += (std::isnan(c) ? std::string("-9999") : std::to_string(c)) + " ";
        }
        text += "\n";
    }
    write_text(path.c_str(), text);
    return true;
}

// A 16-bit binary PGM (big-endian samples).
bool write_pgm16(const std::string& path, int w, int h, const height_rule& rule) {
    // The maximum of 65535 is what makes each sample two bytes wide. Exactly one whitespace
    // character may follow it, since the samples begin right after.
    const std::string header = "P5\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
    bytes b(header.begin(), header.end());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint16_t v = static_cast<uint16_t>(rule(x, y));
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v));
        }
    write_file(path.c_str(), b);
    return true;
}

// Calls the rule once per pixel, row by row from the top, so pixel (x, y) ends up at index y * w +
// x. The fixed order also makes a rule that draws from a seeded generator give the same picture on
// every run.
std::vector<rgba> colours_of(int w, int h, const std::function<rgba(int x, int y)>& rule) {
    std::vector<rgba> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v.push_back(rule(x, y));
    return v;
}

// ---------------------------------------------------------------------------------------------
// Importing in-process.

struct imported {
    import_result r{};
    import_summary s{};
    int code = -1;
    char message[512] = "";
    explicit imported(const import_options& o) {
        code = import_make(o, &r, &s, message, sizeof message);
    }
    ~imported() { import_free(&r); }
    imported(const imported&) = delete;
    imported& operator=(const imported&) = delete;
    // The height of the cell that was (x, y) before the map was turned for the first view.
    int height(int x, int y) const {
        const int n = r.size;
        const int tx = ((x - s.start_x) % n + n) % n, ty = ((y - s.start_y) % n + n) % n;
        return r.altitude[ty * n + tx];
    }
};

// Edges default to none here, while the command line defaults to blend, so that heights can be
// compared cell by cell with the rule that made them. Size 0 takes the size from the file. The
// options hold the pointer, so the string has to outlive them.
import_options options_for(const char* height_file, int size = 0, int edges = import_edges_none) {
    import_options o = import_default_options();
    o.height_file = height_file;
    o.size = size;
    o.edges = edges;
    return o;
}

// ---------------------------------------------------------------------------------------------
// Running the program.

std::string program(const char* name) {
    // Finds a program that lies beside the test binary: /build/import_test gives
    // /build/flyover-import. The path is absolute, so it still works after a change of directory,
    // as in the viewer test. If the link cannot be read, the bare name is returned and the shell
    // searches PATH for it.
    char self[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    if (len <= 0) return name;
    const std::string path(self, static_cast<size_t>(len));
    return path.substr(0, path.rfind('/') + 1) + name;
}

// What a finished run left: its exit status, or -1 if it did not exit normally (killed by a
// signal, say), and all it printed on the two streams.
struct run_result {
    int status;
    std::string out, err;
};

std::string text_of(const char* file) {
    const bytes b = read_file(file);
    return std::string(b.begin(), b.end());
}

// Runs flyover-import with `args` in the current directory.
run_result run_import(const std::string& args) {
    // Only the program's path is quoted. The arguments are left to the shell, which splits them at
    // spaces, so file names in them must be free of spaces and shell characters.
    std::string command = "'";
    command += program("flyover-import");
    command += "' " + args + " >run.out 2>run.err </dev/null";
    const int status = std::system(command.c_str());
    // Both streams are read back here, before their files are removed. The files lie in the
    // current directory, so a test that counts files has to look in another folder or after they
    // are gone.
    run_result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of("run.out"),
                 text_of("run.err")};
    std::remove("run.out");
    std::remove("run.err");
    return r;
}

std::string listing_of(const char* dir) {
    const std::string command = std::string("ls -lA --time-style=full-iso ") + dir + " > ls.txt";
    if (std::system(command.c_str()) != 0) return "";
    const std::string text = text_of("ls.txt");
    std::remove("ls.txt");
    return text;
}

// True for a directory as well as a file, which lets the tests also check that no output folder
// was made.
bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// A cell hash in -1..1, for ground that is rough at every scale without any straight run.
double jitter(int x, int y) {
    uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffff) / 32767.5 - 1;
}

// A height map that no wrap continues: a slope, a ridge and some bumps.
double rough(int x, int y) {
    // The slope is what a wrap cannot continue: over 80 cells it climbs 300 * 79 = 23700 along x
    // and 120 * 79 = 9480 along y, then would have to drop back in one step. The sines add relief
    // in between, so neighbouring cells differ inside the map too.
    return 20000 + 300.0 * x + 120.0 * y + 6000 * std::sin(x * 0.37) * std::cos(y * 0.23) +
           2500 * std::sin((x + 2 * y) * 0.91);
}

} // namespace

// ---------------------------------------------------------------------------------------------

// In every format the heights keep their order, the range's ends become 0 and 255, and cells
// without data are filled from the cells around them (within the range their rim spans).
TEST(import_heights, every_format_maps_in_order_onto_0_to_255_with_the_holes_filled) {
    temp_dir dir;
    // Rising along x, wavering along y; holes in a block and in single cells.
    auto rising = [](double base, double step, bool holes) {
        // Builds a rule from its lowest value and its step per column, capturing both by value
        // because the rule outlives this call. The holes need a raster of at least 27 columns and
        // 31 rows to have data on every side.
        return [=](int x, int y) {
            if (holes && ((x >= 20 && x < 26 && y >= 4 && y < 9) || (x == 3 && y == 30)))
                return hole;
            // The part that depends on y is the same for a whole row, so it cannot disturb the
            // order along x. It adds at most 4/7 of a step.
            return base + step * x + (y % 5) * step / 7;
        };
    };
    // The rasters in this table are square: the width is used as the map size, and the cells are
    // compared one for one.
    struct row {
        const char* name;
        const char* file;
        std::function<bool(const std::string&, const height_rule&)> write;
        height_rule rule;
        int width, height;
        bool holes;
    };
    // The rules differ in range as the formats do: below zero where samples are signed or float,
    // from zero up in PNG and PGM. The two .hgt rows differ in the name too, as SRTM names carry
    // the tile's corner and tile.hgt does not.
    const row rows[] = {
        {"GeoTIFF, float metres below and above zero, no-data cells", "dem.tif",
         [](const std::string& p, const height_rule& r) { return write_geotiff(p, 40, 40, r); },
         rising(-120.5, 3.25, true), 40, 40, true},
        {"16-bit grey PNG", "heights.png",
         [](const std::string& p, const height_rule& r) { return write_png16(p, 48, 48, r); },
         rising(1000, 1300, false), 48, 48, false},
        {"SRTM tile with voids", "N10E020.hgt",
         [](const std::string& p, const height_rule& r) { return write_hgt(p, r); },
         [](int x, int y) {
             // Two units per column and 1201 columns give heights from -300 to 2102, far more than
             // 256 values, so many neighbours share one output height.
             if ((x >= 500 && x < 540 && y >= 600 && y < 610) || (x == 7 && y == 9)) return hole;
             return -300.0 + 2 * x + (y % 3);
         },
         hgt_side, hgt_side, true},
        {"SRTM tile under another name", "tile.hgt",
         [](const std::string& p, const height_rule& r) { return write_hgt(p, r); },
         [](int x, int y) { return (x == 70 && y == 80) ? hole : 10.0 + 3 * x + (y % 2); },
         hgt_side, hgt_side, true},
        {"ASCII grid with no-data cells", "grid.asc",
         [](const std::string& p, const height_rule& r) { return write_ascii_grid(p, 32, 32, r); },
         rising(5, 0.5, true), 32, 32, true},
        {"16-bit PGM", "heights.pgm",
         [](const std::string& p, const height_rule& r) { return write_pgm16(p, 36, 36, r); },
         rising(0, 1800, false), 36, 36, false},
    };
    for (const row& t : rows) {
        ASSERT_TRUE(t.write(t.file, t.rule)) << t.name;
        // Asking for the raster's own side makes each map cell answer to one source cell. Without
        // it the SRTM tiles of 1201 would come out at 1200 and the comparison with the rule would
        // be shifted.
        import_options o = options_for(t.file, t.width);
        o.color_file = nullptr;
        const imported m(o);
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        ASSERT_EQ(m.r.size, t.width) << t.name;
        EXPECT_EQ(m.s.source_width, t.width) << t.name;
        // Both start at the opposite end, so the first cell already replaces them with real
        // heights.
        int lowest = 255, highest = 0;
        for (int y = 0; y < t.height; ++y) {
            for (int x = 0; x < t.width; ++x) {
                lowest = std::min(lowest, m.height(x, y));
                highest = std::max(highest, m.height(x, y));
                // Only pairs of data cells are compared, and equal heights pass, because several
                // source heights can fall on one of the 256 levels.
                if (x + 1 < t.width && !std::isnan(t.rule(x, y)) && !std::isnan(t.rule(x + 1, y))) {
                    ASSERT_LE(m.height(x, y), m.height(x + 1, y))
                        << t.name << " at " << x << "," << y;
                }
                if (!std::isnan(t.rule(x, y))) continue;
                // A hole: between the lowest and highest data cell of its row around it.
                int a = x, b = x;
                while (a > 0 && std::isnan(t.rule(a, y))) --a;
                while (b + 1 < t.width && std::isnan(t.rule(b, y))) ++b;
                EXPECT_GE(m.height(x, y), m.height(a, y) - 1)
                    << t.name << " hole " << x << "," << y;
                EXPECT_LE(m.height(x, y), m.height(b, y) + 1)
                    << t.name << " hole " << x << "," << y;
            }
        }
        EXPECT_EQ(lowest, 0) << t.name;
        EXPECT_EQ(highest, 255) << t.name;
    }
}

TEST(import_heights, the_map_size_comes_from_the_file_or_the_options) {
    struct size_row {
        const char* name;
        int width, height, size;
    };
    const size_row from_file[] = {{"square, a multiple of 16", 1024, 1024, 1024},
                                  {"an SRTM tile, rounded", 1201, 1201, 1200},
                                  {"the larger side", 100, 60, 96},
                                  {"small, raised to the least size", 5, 5, 16},
                                  {"large, capped", 3000, 40, 2048}};
    for (const size_row& t : from_file)
        EXPECT_EQ(import_size_for(t.width, t.height), t.size) << t.name;

    temp_dir dir;
    ASSERT_TRUE(write_png16("h.png", 100, 60, [](int x, int y) { return 100.0 * x + 50.0 * y; }));
    // Hills that repeat where a 40-cell map's blend band begins (40 of the 45 cells read), so
    // that a blend joins its edges.
    ASSERT_TRUE(write_png16("hills.png", 100, 60, [](int x, int y) {
        return 20000 +
               8000 * std::sin(x * 2 * M_PI * 45 / 4000) * std::cos(y * 2 * M_PI * 45 / 2400);
    }));
    struct row {
        const char* name;
        const char* file;
        int size, edges, expected;
    };
    const row rows[] = {{"from the file, resampled", "h.png", 0, import_edges_none, 96},
                        {"asked for", "h.png", 40, import_edges_none, 40},
                        {"asked for, blended edges", "hills.png", 40, import_edges_blend, 40},
                        {"asked for, blended, a slope whose edges are far apart: mirrored", "h.png",
                         40, import_edges_blend, 80},
                        {"asked for, mirrored", "h.png", 40, import_edges_mirror, 80}};
    for (const row& t : rows) {
        const imported m(options_for(t.file, t.size, t.edges));
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        EXPECT_EQ(m.r.size, t.expected) << t.name;
        EXPECT_EQ(m.s.size, t.expected) << t.name;
        EXPECT_EQ(m.s.source_width, 100) << t.name;
        EXPECT_EQ(m.s.source_height, 60) << t.name;
    }
}

// Everything at or below the sea level is water at height 0; the land above it rises from the
// shore (the range starting at the sea level) or from the range asked for.
TEST(import_heights, the_sea_level_makes_flat_water_at_the_lowest_height) {
    temp_dir dir;
    // Column x has the height 1000 * x, so the last of the 64 columns reaches 63000, which still
    // fits 16 bits.
    ASSERT_TRUE(write_png16("ramp.png", 64, 64, [](int x, int) { return 1000.0 * x; }));
    struct row {
        const char* name;
        bool has_range;
        double lo, hi;
        int first_land; // the height of column 21, the first above the sea
    };
    // Column 21 is 21000 high. With the range from the sea at 20000 to 63000 it becomes 1000 /
    // 43000 * 255 = 5.9, so 6; with the range 0 to 63000 it becomes 21000 / 63000 * 255 = 85.
    const row rows[] = {{"the range starts at the sea", false, 0, 0, 6},
                        {"the range asked for", true, 0, 63000, 85}};
    for (const row& t : rows) {
        import_options o = options_for("ramp.png", 64);
        o.has_sea = true;
        o.sea = 20000;
        o.has_range = t.has_range;
        // The ends are set in both rows, but has_range decides whether they count: the first row's
        // 0 and 0 would be an empty range if they were used.
        o.range_lo = t.lo;
        o.range_hi = t.hi;
        const imported m(o);
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        for (int y = 0; y < 64; ++y) {
            // Column 20 lies exactly at the sea level and counts as water, which makes 21 water
            // columns.
            for (int x = 0; x <= 20; ++x) ASSERT_EQ(m.height(x, y), 0) << t.name << " x " << x;
            EXPECT_EQ(m.height(21, y), t.first_land) << t.name;
            EXPECT_EQ(m.height(63, y), 255) << t.name;
        }
        // Whole percent with the fraction cut off: 2100 / 64 is 32.8, so 32.
        EXPECT_EQ(m.s.water_percent, 21 * 100 / 64) << t.name;
    }
}

// ---------------------------------------------------------------------------------------------

// The three files carry one palette; it starts with black and holds only colours the screen
// shows as they are: painted in a look, and from a photo and a sky of many colours.
TEST(import_palette, is_shared_starts_black_and_fits_the_screen) {
    temp_dir dir;
    ASSERT_TRUE(write_png16("h.png", 64, 64, rough));
    std::mt19937 random(5);
    ASSERT_TRUE(write_rgb_png("photo.png", 64, 64, colours_of(64, 64, [&](int, int) {
                                  return rgba{static_cast<uint8_t>(random()),
                                              static_cast<uint8_t>(random()),
                                              static_cast<uint8_t>(random()), 255};
                              })));
    ASSERT_TRUE(write_rgb_png(
        "sky.png", 400, 100, colours_of(400, 100, [](int x, int y) {
            return rgba{static_cast<uint8_t>(y), static_cast<uint8_t>(x / 2), 250, 255};
        })));
    struct row {
        const char* name;
        const char* color;
        const char* sky;
    };
    const row rows[] = {{"painted, the look's sky", nullptr, nullptr},
                        {"photo and sky of many colours", "photo.png", "sky.png"}};
    for (const row& t : rows) {
        import_options o = options_for("h.png", 64);
        o.color_file = t.color;
        o.sky_file = t.sky;
        const imported m(o);
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        ASSERT_EQ(import_write(m.r, "out", nullptr), mapgen_ok) << t.name;
        EXPECT_GT(m.s.palette_used, 100) << t.name;
        bytes trailer[3];
        for (int f = 0; f < 3; ++f) {
            const std::string path = std::string("out/") + map_files[f];
            pcx_desc desc{};
            uint8_t pal[768];
            ASSERT_EQ(pcx_load(path.c_str(), &desc, pal), pcx_ok) << t.name << " " << map_files[f];
            std::free(desc.pixels);
            EXPECT_EQ(pal[0] | pal[1] | pal[2], 0) << t.name << ": entry 0 black";
            for (int i = 0; i < 768; ++i) ASSERT_LT(pal[i], 64) << t.name;
            const bytes file = read_file(path.c_str());
            trailer[f].assign(file.end() - 768, file.end());
            // Stored 8-bit components are the 6-bit ones with their top bits repeated below.
            for (const uint8_t c : trailer[f]) ASSERT_EQ(c & 3, c >> 6) << t.name;
        }
        EXPECT_EQ(trailer[0], trailer[1]) << t.name;
        EXPECT_EQ(trailer[1], trailer[2]) << t.name;
    }
}

// Colour pictures of every kind users bring come out in the colours they show: grey (with and
// without alpha), 16-bit RGB scaled to 8 bits, RGBA without its alpha, and palettes.
TEST(import_colours, every_kind_of_picture_gives_its_colours) {
    temp_dir dir;
    ASSERT_TRUE(write_png16("h.png", 32, 32, rough));
    // Repeats the bytes of one pixel over the whole picture. With a single colour everywhere, the
    // order of the cells does not matter when the result is compared.
    auto uniform = [](size_t pixels, std::vector<uint8_t> one) {
        std::vector<uint8_t> all;
        for (size_t i = 0; i < pixels; ++i) all.insert(all.end(), one.begin(), one.end());
        return all;
    };
    const size_t n = 32 * 32;
    struct row {
        const char* name;
        int bit_depth, colour_type;
        std::vector<uint8_t> pixel; // as PNG stores it
        rgba shows;
    };
    // The 16-bit samples are picked to scale without a remainder: 0xcccc / 257 is 204, 0x3333
    // gives 51 and 0x8080 gives 128. The alpha values of 40 and 128 must not darken the colours,
    // and palette index 3 is the fourth entry given to the encoder below.
    const row rows[] = {
        {"grey", 8, PNG_COLOR_TYPE_GRAY, {200}, {200, 200, 200, 255}},
        {"grey and alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, {120, 40}, {120, 120, 120, 255}},
        {"16-bit RGB",
         16,
         PNG_COLOR_TYPE_RGB,
         {0xcc, 0xcc, 0x33, 0x33, 0x80, 0x80},
         {204, 51, 128, 255}},
        {"RGBA", 8, PNG_COLOR_TYPE_RGBA, {10, 200, 30, 128}, {10, 200, 30, 255}},
        {"palette", 8, PNG_COLOR_TYPE_PALETTE, {3}, {90, 40, 250, 255}},
    };
    for (const row& t : rows) {
        const std::vector<uint8_t> bytes = uniform(n, t.pixel);
        bool written;
        if (t.colour_type == PNG_COLOR_TYPE_PALETTE) {
            written = write_png("c.png", 32, 32, 8, t.colour_type, bytes,
                                {{0, 0, 0}, {1, 2, 3}, {4, 5, 6}, {90, 40, 250}});
        } else {
            written = write_png("c.png", 32, 32, t.bit_depth, t.colour_type, bytes);
        }
        ASSERT_TRUE(written) << t.name;
        import_options o = options_for("h.png", 32);
        o.color_file = "c.png";
        const imported m(o);
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        for (size_t i = 0; i < n; ++i) {
            // Each map cell is an index into a palette of three bytes per entry. The comparisons
            // drop the low two bits, as the screen shows six bits per component. The alpha in the
            // table is not compared.
            const uint8_t* p = m.r.palette + 3 * m.r.color[i];
            ASSERT_EQ(p[0] >> 2, t.shows.r >> 2) << t.name;
            ASSERT_EQ(p[1] >> 2, t.shows.g >> 2) << t.name;
            ASSERT_EQ(p[2] >> 2, t.shows.b >> 2) << t.name;
        }
    }
}

// 255 colours that differ on the screen (and their 8-bit neighbours that the screen shows alike),
// together in the colour map and the sky, come through exactly, in the colour map and in the
// sky, whose bottom row is the horizon.
TEST(import_palette, up_to_255_screen_colours_come_through_exactly) {
    temp_dir dir;
    std::mt19937 random(11);
    std::vector<rgba> colours;
    while (colours.size() < 255) {
        const rgba c{static_cast<uint8_t>(random() & 0xfc), static_cast<uint8_t>(random() & 0xfc),
                     static_cast<uint8_t>(random() & 0xfc), 255};
        bool known = false;
        for (const rgba& k : colours) known = known || (k.r == c.r && k.g == c.g && k.b == c.b);
        if (!known) colours.push_back(c);
    }
    // Each pixel one of them, its low two bits anything.
    auto pick = [&](int x, int y) {
        rgba c = colours[static_cast<size_t>(x * 7 + y * 13) % colours.size()];
        c.r |= static_cast<uint8_t>((x + y) & 3);
        c.b |= static_cast<uint8_t>(y & 3);
        return c;
    };
    const std::vector<rgba> photo = colours_of(64, 64, pick);
    const int sky_rows = 297; // the sky picture's rows above and at the horizon
    // Its left and right edges meet (columns 0 and 2047 alike), so it is taken as it is.
    const std::vector<rgba> sky = colours_of(
        2048, sky_rows, [&](int x, int y) { return pick(y, std::min(x, 2047 - x) / 9); });
    ASSERT_TRUE(write_png16("h.png", 64, 64, rough));
    ASSERT_TRUE(write_rgb_png("photo.png", 64, 64, photo));
    ASSERT_TRUE(write_rgb_png("sky.png", 2048, sky_rows, sky));
    import_options o = options_for("h.png", 64);
    o.color_file = "photo.png";
    o.sky_file = "sky.png";
    const imported m(o);
    ASSERT_EQ(m.code, import_ok) << m.message;
    auto same_on_screen = [&](uint8_t index, rgba want) {
        const uint8_t* p = m.r.palette + 3 * index;
        return (p[0] >> 2) == (want.r >> 2) && (p[1] >> 2) == (want.g >> 2) &&
               (p[2] >> 2) == (want.b >> 2);
    };
    for (int i = 0; i < 64 * 64; ++i)
        ASSERT_TRUE(same_on_screen(m.r.color[i], photo[static_cast<size_t>(i)]))
            << "colour map " << i;
    ASSERT_EQ(m.r.sky_width, 2048);
    for (int y = 0; y < m.r.sky_height; ++y) {
        const int from = std::min(y, sky_rows - 1); // below the horizon the bottom row goes on
        for (int x = 0; x < 2048; ++x)
            ASSERT_TRUE(
                same_on_screen(m.r.sky[y * 2048 + x], sky[static_cast<size_t>(from * 2048 + x)]))
                << "sky " << x << "," << y;
    }
}

// A map larger than libimagequant holds whole (4194304 pixels) is quantised in strips: every
// colour of the painted map is one of the palette's, and the strips meet without a seam (the
// rows on either side of a strip's edge differ no more than other neighbouring rows). Under
// the leak checker this also shows that nothing of libimagequant's is left behind.
TEST(import_palette, a_map_larger_than_the_quantiser_holds_whole_comes_in_strips) {
    temp_dir dir;
    ASSERT_TRUE(write_png16("h.png", 64, 64, rough));
    const imported m(options_for("h.png", 2064));
    ASSERT_EQ(m.code, import_ok) << m.message;
    const int n = m.r.size;
    ASSERT_EQ(n, 2064);
    auto row_change = [&](int y) {
        int64_t changed = 0;
        for (int x = 0; x < n; ++x) changed += m.r.color[y * n + x] != m.r.color[(y + 1) * n + x];
        return changed;
    };
    const int edge = (1 << 22) / n - 1; // the last row of the first strip
    int64_t elsewhere = 0;
    for (int y = edge - 40; y < edge - 8; ++y) elsewhere = std::max(elsewhere, row_change(y));
    EXPECT_LE(row_change(edge), elsewhere + n / 20);
}

// ---------------------------------------------------------------------------------------------

// The viewer's rays wrap around the map: after blend (or mirror) no step across the wrap is
// larger than the largest step inside, and on average they are no larger either; the terrain
// as it is (none) has a cliff there, which shows the fixture is a fair test.
TEST(import_edges, blend_and_mirror_leave_no_cliff_at_the_wrap) {
    temp_dir dir;
    ASSERT_TRUE(write_png16("rough.png", 80, 80, rough));
    struct row {
        const char* name;
        int edges;
        bool smooth;
    };
    const row rows[] = {{"blend", import_edges_blend, true},
                        {"mirror", import_edges_mirror, true},
                        {"none", import_edges_none, false}};
    for (const row& t : rows) {
        const imported m(options_for("rough.png", 80, t.edges));
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        // Taken from the result, as mirroring makes the map 160 wide although 80 was asked for.
        const int n = m.r.size;
        // Widened to int so that the differences below can be negative before std::abs takes them.
        auto at = [&](int x, int y) { return static_cast<int>(m.r.altitude[y * n + x]); };
        int inside = 0, seam = 0;
        int64_t inside_sum = 0, seam_sum = 0;
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b + 1 < n; ++b) {
                // The outer index serves as the row for steps along x and as the column for steps
                // down y, so one pass covers all n * (n - 1) steps of each direction.
                const int along = std::abs(at(b + 1, a) - at(b, a)),
                          down = std::abs(at(a, b + 1) - at(a, b));
                inside = std::max({inside, along, down});
                inside_sum += along + down;
            }
            // The steps a ray takes when it wraps: from the last column back to the first in row
            // a, and from the last row back to the first in column a.
            const int across = std::abs(at(0, a) - at(n - 1, a)),
                      over = std::abs(at(a, 0) - at(a, n - 1));
            seam = std::max({seam, across, over});
            seam_sum += across + over;
        }
        // Means: seam_sum / 2n against inside_sum / 2n(n - 1), with some slack.
        const bool mean_ok = seam_sum * (n - 1) <= 2 * inside_sum + 2 * n * (n - 1);
        if (t.smooth) {
            EXPECT_LE(seam, inside) << t.name;
            EXPECT_TRUE(mean_ok) << t.name;
        } else {
            // For the untouched terrain the result must be the reverse: its largest step at the
            // wrap exceeds every step inside.
            EXPECT_GT(seam, inside) << t.name;
        }
    }
}

// Opposite edges far apart in height (a coast against mountains, a tilted plain) cannot be
// blended without a wall: by default such terrain is mirrored instead, and the summary says so;
// terrain whose edges can be joined stays blended. Either way no step across the wrap is steeper
// than the terrain's own steepest step.
TEST(import_edges, edges_far_apart_in_height_are_mirrored_instead_of_walled) {
    temp_dir dir;
    // Sea in the west (down to -60 m), the shore at x = 30, mountains rising to 2000 m in the east.
    auto coast = [](int x, int y) {
        if (x < 30) return -60.0 + 2 * x + 3 * jitter(x, y);
        return 2000.0 * (x - 30) / 69 + 25 * jitter(x, y) + 40 * std::sin(y * 0.3);
    };
    ASSERT_TRUE(write_geotiff("coast.tif", 100, 100, coast));
    ASSERT_TRUE(write_png16("tilted.png", 96, 96, [](int x, int y) {
        return 1000.0 + 500.0 * x + 20.0 * y + 300 * jitter(x, y);
    }));
    // An island: sea at every edge, a mountain in the middle.
    ASSERT_TRUE(write_geotiff("island.tif", 80, 80, [](int x, int y) {
        const double r = std::hypot(x - 40, y - 40);
        return r > 30 ? -30.0 + 2 * jitter(x, y) : 1500.0 * (1 - r / 30) + 20 * jitter(x, y);
    }));
    struct row {
        const char* name;
        const char* file;
        int size;
        bool mirrored;
    };
    const row rows[] = {
        {"a coast: sea in the west, 2000 m mountains in the east", "coast.tif", 0, true},
        {"a tilted plain", "tilted.png", 0, true},
        {"an island, the sea at its edges: blended", "island.tif", 80, false},
    };
    for (const row& t : rows) {
        const imported m(options_for(t.file, t.size, import_edges_blend));
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        EXPECT_EQ(m.s.edges_mirrored_for_walls, t.mirrored) << t.name;
        EXPECT_EQ(m.s.edges, t.mirrored ? import_edges_mirror : import_edges_blend) << t.name;
        const int n = m.r.size;
        EXPECT_EQ(n, t.mirrored ? 2 * (t.size ? t.size : 96) : t.size) << t.name;
        auto at = [&](int x, int y) { return static_cast<int>(m.r.altitude[y * n + x]); };
        int inside = 0, seam = 0;
        for (int a = 0; a < n; ++a) {
            for (int b = 0; b + 1 < n; ++b)
                inside = std::max(
                    {inside, std::abs(at(b + 1, a) - at(b, a)), std::abs(at(a, b + 1) - at(a, b))});
            seam = std::max(
                {seam, std::abs(at(0, a) - at(n - 1, a)), std::abs(at(a, 0) - at(a, n - 1))});
        }
        EXPECT_LE(seam, inside) << t.name << ": a wall at the wrap";
        EXPECT_LT(inside, 128) << t.name << ": a wall where the blend cut the two sides";
        const run_result r =
            run_import(std::string("--height ") + t.file +
                       (t.size ? " --size " + std::to_string(t.size) : "") + " --out o");
        ASSERT_EQ(r.status, 0) << t.name << ": " << r.err;
        EXPECT_EQ(r.out.find("mirrored: the opposite edges lie too far apart in height") !=
                      std::string::npos,
                  t.mirrored)
            << t.name << ": " << r.out;
    }
}

// ---------------------------------------------------------------------------------------------

// The written files start the viewer, and its first frame shows the terrain below the sky: a
// reddish colour map under a blue sky, with the terrain's outline not flat.
TEST(import_program, the_files_load_in_the_viewer_and_a_shot_shows_terrain) {
    if (!tool_installed("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    temp_dir dir;
    ASSERT_TRUE(write_png16("h.png", 96, 96, rough));
    ASSERT_TRUE(write_rgb_png("red.png", 96, 96, colours_of(96, 96, [](int x, int y) {
                                  // Red stays between 150 and 249 and blue is 0, while the sky
                                  // picture has red 0 and blue 230. That lets the count below tell
                                  // terrain from sky by comparing the two components.
                                  return rgba{static_cast<uint8_t>(150 + (x * 5 + y * 3) % 100),
                                              static_cast<uint8_t>(y), 0, 255};
                              })));
    ASSERT_TRUE(write_rgb_png("blue.png", 512, 128, colours_of(512, 128, [](int x, int) {
                                  return rgba{0, static_cast<uint8_t>(x / 4), 230, 255};
                              })));
    const run_result r = run_import("--height h.png --color red.png --sky blue.png --out maps");
    ASSERT_EQ(r.status, 0) << r.err;
    // The viewer is started inside maps, where it finds the three files, so the shot's path leads
    // one folder up, back to where the test reads it.
    write_text("shot.script", "at 1 shot ../s.png\n");
    const std::string viewer =
        "cd maps && '" + program("flyover-headless") + "' ../shot.script >/dev/null";
    // The cd takes effect in the shell that runs the command, so the test's own directory stays as
    // it was.
    ASSERT_EQ(std::system(viewer.c_str()), 0);
    int w = 0, h = 0;
    bytes rgb;
    ASSERT_TRUE(read_ppm("convert s.png ppm:-", &w, &h, &rgb));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    // The window: columns 10..309, rows 25..174. Per column, the first terrain row from the top.
    int terrain = 0, sky = 0, lowest_top = 0, highest_top = 150;
    for (int x = 10; x < 310; ++x) {
        // 150 stands for no terrain seen yet. Real rows count from 0 to 149, so the value cannot
        // be mistaken for one, and a column of sky alone keeps it.
        int top = 150;
        for (int y = 25; y < 175; ++y) {
            const uint8_t* p = &rgb[static_cast<size_t>(y * 320 + x) * 3];
            const bool red = p[0] > p[2];
            terrain += red;
            sky += !red;
            if (red && top == 150) top = y - 25;
        }
        // Rows count downwards, so the lowest point of the outline has the largest number and the
        // highest point the smallest.
        lowest_top = std::max(lowest_top, top);
        highest_top = std::min(highest_top, top);
    }
    // The window has 300 * 150 = 45000 pixels, so this asks for more than 11250 of terrain and the
    // next check for more than 4500 of sky.
    EXPECT_GT(terrain, 300 * 150 / 4) << "terrain in a quarter of the window at least";
    EXPECT_GT(sky, 300 * 150 / 10) << "and sky above it";
    EXPECT_GT(lowest_top - highest_top, 3) << "the terrain's outline rises and falls";
}

// One line on standard output says what was written; the inputs are only read (no file changes
// and nothing appears beside them).
TEST(import_program, reports_in_one_line_and_leaves_the_inputs_alone) {
    temp_dir dir;
    ASSERT_EQ(mkdir("in", 0777), 0);
    ASSERT_TRUE(write_geotiff("in/dem.tif", 50, 40, [](int x, int y) {
        return (x == 5 && y == 5) ? hole : 100.0 + 10 * x + y;
    }));
    const bytes before = read_file("in/dem.tif");
    const run_result r = run_import("--height in/dem.tif --size 32 --edges mirror --out out");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << r.out;
    // The line has to hold the source size, 50 x 40, and the finished one, 64 x 64, which is the
    // 32 asked for doubled by mirroring. The " m " is the unit stored in the GeoTIFF.
    for (const char* part : {"in/dem.tif", "50 x 40", "64 x 64", " m ", "SKY.PCX", "out"})
        EXPECT_NE(r.out.find(part), std::string::npos) << part << " in: " << r.out;
    EXPECT_EQ(read_file("in/dem.tif"), before);
    int entries = 0;
    // The -A makes hidden files count too, so a side file such as the .aux.xml that GDAL can write
    // would be noticed. count.txt lies outside the folder and so does not count itself.
    const std::string listing = "ls -A in | wc -l > count.txt";
    ASSERT_EQ(std::system(listing.c_str()), 0);
    entries = std::atoi(text_of("count.txt").c_str());
    EXPECT_EQ(entries, 1) << "only dem.tif in the input folder";
    for (const char* name : map_files) EXPECT_TRUE(exists(std::string("out/") + name)) << name;
}

// Every input that cannot be used gets one line naming the file (or option) and the reason,
// exit status 2, and no files at all.
TEST(import_program, bad_inputs_exit_2_with_one_line_and_write_nothing) {
    temp_dir dir;
    // The heights run from 0 to 3131, so a sea level of 5000 in the table covers them all, while
    // the other rows can rely on this map being usable.
    ASSERT_TRUE(write_png16("good.png", 32, 32, [](int x, int y) { return 100.0 * x + y; }));
    ASSERT_TRUE(write_png16("flat.png", 32, 32, [](int, int) { return 777.0; }));
    ASSERT_TRUE(write_geotiff("nodata.tif", 16, 16, [](int, int) { return hole; }));
    write_text("notes.txt", "hello\n");
    write_file("empty.png", bytes{});
    ASSERT_EQ(mkdir("folder.png", 0777), 0);
    // The first half of a valid PNG still starts with the right signature, but its image data stop
    // early. This checks damage found while reading, unlike notes.txt, which is no raster at all.
    bytes cut = read_file("good.png");
    cut.resize(cut.size() / 2);
    write_file("cut.png", cut);
    // A plain file, used below as if it were the parent folder of the output.
    write_text("plain", "x");
    // A copy of the usable map with all permissions removed, so the permissions are the only
    // reason left to refuse it.
    write_file("locked.png", read_file("good.png"));
    chmod("locked.png", 0);
    struct row {
        const char* name;
        std::string args;
        // Each part has to occur somewhere in the line, in any order.
        std::vector<const char*> message_parts;
    };
    // File names are expected in double quotes, options by their name with the value that was
    // refused. The sizes 15 and 4097 are both refused, and a range needs its first end below its
    // second, so 5:5 and 9:-3 count as empty.
    std::vector<row> rows = {
        {"missing height map", "--height gone.png", {"\"gone.png\"", "no such file"}},
        {"height map is a directory", "--height folder.png", {"\"folder.png\"", "directory"}},
        {"empty file", "--height empty.png", {"\"empty.png\"", "empty"}},
        {"not a raster", "--height notes.txt", {"\"notes.txt\"", "not a raster"}},
        {"damaged data", "--height cut.png", {"\"cut.png\"", "cannot be read"}},
        {"all no-data", "--height nodata.tif", {"\"nodata.tif\"", "no data"}},
        {"one height everywhere", "--height flat.png", {"\"flat.png\"", "range is empty", "777"}},
        {"everything under the sea", "--height good.png --sea 5000", {"\"good.png\"", "sea level"}},
        {"size too small", "--height good.png --size 15", {"--size", "15"}},
        {"size too large", "--height good.png --size 4097", {"--size", "4097"}},
        {"size not a number", "--height good.png --size big", {"--size", "big"}},
        {"empty range", "--height good.png --range 5:5", {"--range", "empty"}},
        {"reversed range", "--height good.png --range 9:-3", {"--range", "empty"}},
        {"range without a colon", "--height good.png --range 100", {"--range", "100"}},
        {"sea not a number", "--height good.png --sea low", {"--sea", "low"}},
        {"missing colour picture",
         "--height good.png --color gone.jpg",
         {"\"gone.jpg\"", "no such file"}},
        {"sky not a raster",
         "--height good.png --sky notes.txt",
         {"\"notes.txt\"", "not a raster"}},
        {"unknown look", "--height good.png --look moon", {"look", "moon"}},
        {"unknown edges", "--height good.png --edges wrap", {"--edges", "wrap"}},
        {"no height map", "--size 64", {"--height"}},
        {"unknown option", "--height good.png --fast", {"--fast"}},
        {"directory under a plain file", "--height good.png --out plain/maps", {"plain/maps"}},
    };
    if (geteuid() != 0) // the superuser reads any file
        rows.push_back({"unreadable", "--height locked.png", {"\"locked.png\"", "cannot be read"}});
    for (const row& t : rows) {
        // Each row gets the output folder "made" unless it names its own, so a folder created
        // before the inputs were checked would show up below.
        const std::string out = t.args.find("--out") == std::string::npos ? " --out made" : "";
        const run_result r = run_import(t.args + out);
        EXPECT_EQ(r.status, 2) << t.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << t.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << t.name << ": " << r.err;
        // rfind with position 0 looks only at the start of the text, so this checks that the line
        // begins with the program's name.
        EXPECT_EQ(r.err.rfind("flyover-import: ", 0), 0u) << t.name << ": " << r.err;
        for (const char* part : t.message_parts)
            EXPECT_NE(r.err.find(part), std::string::npos)
                << t.name << ": \"" << part << "\" in " << r.err;
        // Not even the empty folder may be left behind. The rows share one directory, so a folder
        // left by one would make the later rows fail as well.
        EXPECT_FALSE(exists("made")) << t.name;
        for (const char* name : map_files) EXPECT_FALSE(exists(std::string("plain/maps/") + name));
    }
}

// Inputs that an output would replace, by their names or through links, are refused before any
// work: one line, exit status 2, and every file as it was.
TEST(import_program, refuses_to_write_over_its_own_inputs) {
    temp_dir dir;
    ASSERT_TRUE(write_png16("ALTITUDE.PCX", 32, 32, rough));
    ASSERT_TRUE(write_rgb_png(
        "COLOR.PCX", 32, 32, colours_of(32, 32, [](int x, int y) {
            return rgba{static_cast<uint8_t>(x * 8), 90, static_cast<uint8_t>(y * 8), 255};
        })));
    ASSERT_TRUE(write_rgb_png("SKY.PCX", 256, 64, colours_of(256, 64, [](int x, int) {
                                  return rgba{20, static_cast<uint8_t>(x), 230, 255};
                              })));
    ASSERT_TRUE(write_png16("h.png", 32, 32, rough));
    ASSERT_EQ(mkdir("linked", 0777), 0);
    ASSERT_EQ(symlink("../h.png", "linked/ALTITUDE.PCX"), 0);
    ASSERT_EQ(mkdir("hard", 0777), 0);
    ASSERT_EQ(link("COLOR.PCX", "hard/SKY.PCX"), 0);
    ASSERT_EQ(mkdir("sub", 0777), 0);
    ASSERT_EQ(mkdir("land", 0777), 0);
    ASSERT_TRUE(write_png16("land/HEIGHTS.PNG", 32, 32, rough));
    write_text("land/HEIGHTS.PGW", "1\n0\n0\n-1\n0.5\n-0.5\n");
    struct row {
        const char* name;
        std::string args;
        std::vector<const char*> message_parts;
    };
    const row rows[] = {
        {"the height map named ALTITUDE.PCX",
         "--height ALTITUDE.PCX --out .",
         {"\"./ALTITUDE.PCX\"", "\"ALTITUDE.PCX\"", "--height"}},
        {"the colour picture named COLOR.PCX",
         "--height h.png --color COLOR.PCX --out .",
         {"\"./COLOR.PCX\"", "--color"}},
        {"the sky picture named SKY.PCX",
         "--height h.png --sky SKY.PCX --out .",
         {"\"./SKY.PCX\"", "--sky"}},
        {"the folder by another path",
         "--height h.png --color COLOR.PCX --out sub/..",
         {"\"sub/../COLOR.PCX\"", "--color"}},
        {"a symbolic link to the height map",
         "--height h.png --out linked",
         {"\"linked/ALTITUDE.PCX\"", "\"h.png\"", "--height"}},
        {"a hard link to the colour picture",
         "--height h.png --color COLOR.PCX --out hard",
         {"\"hard/SKY.PCX\"", "--color"}},
        {"a landscape's own full-precision heights imported again",
         "--height land/HEIGHTS.PNG --out land",
         {"\"land/HEIGHTS.PNG\"", "--height"}},
        {"its georeference as the colour picture",
         "--height h.png --color land/HEIGHTS.PGW --out land",
         {"\"land/HEIGHTS.PGW\"", "--color"}},
    };
    // Every file and link as it was (the listing's own file and its totals aside).
    auto listing = [] {
        const std::string all = listing_of(". linked hard sub land");
        std::string kept;
        size_t from = 0;
        for (size_t end; (end = all.find('\n', from)) != std::string::npos; from = end + 1) {
            const std::string line = all.substr(from, end - from);
            if (line.find("ls.txt") == std::string::npos && line.rfind("total", 0) != 0)
                kept += line + "\n";
        }
        return kept;
    };
    const std::string before = listing();
    for (const row& t : rows) {
        const run_result r = run_import(t.args);
        EXPECT_EQ(r.status, 2) << t.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << t.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << t.name << ": " << r.err;
        for (const char* part : t.message_parts)
            EXPECT_NE(r.err.find(part), std::string::npos)
                << t.name << ": \"" << part << "\" in " << r.err;
        EXPECT_NE(r.err.find("does not write over its own inputs"), std::string::npos) << r.err;
        EXPECT_EQ(listing(), before) << t.name;
    }
}

TEST(import_args, options_are_read) {
    struct row {
        const char* name;
        std::vector<const char*> argv;
        std::function<void(const import_args&)> check;
    };
    const row rows[] = {
        {"only the height map",
         {"--height", "a.tif"},
         [](const import_args& a) {
             EXPECT_STREQ(a.options.height_file, "a.tif");
             EXPECT_EQ(a.options.color_file, nullptr);
             EXPECT_EQ(a.options.size, 0);
             EXPECT_EQ(a.options.edges, import_edges_blend);
             EXPECT_FALSE(a.options.has_range);
             EXPECT_FALSE(a.options.has_sea);
             EXPECT_STREQ(a.out_dir, ".");
         }},
        {"everything, with =",
         {"--height=h.png", "--color=c.jpg", "--sky=s.png", "--look=canyon", "--size=512",
          "--range=-420.5:8848", "--sea=-3", "--edges=mirror", "--out=maps/x"},
         [](const import_args& a) {
             EXPECT_STREQ(a.options.color_file, "c.jpg");
             EXPECT_STREQ(a.options.sky_file, "s.png");
             EXPECT_EQ(a.options.look, mapgen_find_preset("canyon"));
             EXPECT_EQ(a.options.size, 512);
             EXPECT_TRUE(a.options.has_range);
             EXPECT_EQ(a.options.range_lo, -420.5);
             EXPECT_EQ(a.options.range_hi, 8848);
             EXPECT_TRUE(a.options.has_sea);
             EXPECT_EQ(a.options.sea, -3);
             EXPECT_EQ(a.options.edges, import_edges_mirror);
             EXPECT_STREQ(a.out_dir, "maps/x");
         }},
        {"negative range ends",
         {"--height", "h", "--range", "-500:-20"},
         [](const import_args& a) {
             EXPECT_EQ(a.options.range_lo, -500);
             EXPECT_EQ(a.options.range_hi, -20);
         }},
        {"help needs no height map",
         {"--help"},
         [](const import_args& a) { EXPECT_EQ(a.help, 1); }},
    };
    for (const row& t : rows) {
        std::vector<const char*> argv = {"flyover-import"};
        argv.insert(argv.end(), t.argv.begin(), t.argv.end());
        import_args a;
        char message[256] = "";
        args_error error{message, sizeof message};
        ASSERT_EQ(import_parse_args(static_cast<int>(argv.size()), argv.data(), &a, &error), 0)
            << t.name << ": " << message;
        SCOPED_TRACE(t.name);
        t.check(a);
    }
}

// ---------------------------------------------------------------------------------------------
// Hostile inputs: files that name other files or URLs, files that are not files, headers that
// lie, damaged data and extreme numbers.

namespace {

// Runs flyover-import with `args`, ended after `seconds` (status 124 then); `shell` runs first in
// the same shell, `wrapper` runs the program.
run_result run_import_within(const std::string& args, int seconds, const std::string& shell = "",
                             const std::string& wrapper = "") {
    std::string command = shell + "timeout -k 5 " + std::to_string(seconds) + " " + wrapper + "'";
    command += program("flyover-import");
    command += "' " + args + " >run.out 2>run.err </dev/null";
    const int status = std::system(command.c_str());
    run_result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, text_of("run.out"),
                 text_of("run.err")};
    std::remove("run.out");
    std::remove("run.err");
    return r;
}

// A TCP listener on 127.0.0.1 that only counts who connects.
struct listener {
    int fd = -1;
    int port = 0;
    listener() {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            listen(fd, 8) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~listener() {
        if (fd >= 0) close(fd);
    }
    listener(const listener&) = delete;
    listener& operator=(const listener&) = delete;
    bool anyone_connected() const {
        const int c = accept(fd, nullptr, nullptr);
        if (c >= 0) close(c);
        return c >= 0;
    }
};

// A grey picture through GDAL's MEM dataset and a copy in `driver` ("JPEG", "GTiff").
bool write_grey_copy(const std::string& path, const char* driver, int w, int h,
                     const std::vector<const char*>& options) {
    GDALAllRegister();
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 1, GDT_Byte, nullptr);
    if (!mem) return false;
    std::vector<uint8_t> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) v.push_back(static_cast<uint8_t>((x * 7 + y * 3) ^ (x * y)));
    bool ok = GDALRasterIO(GDALGetRasterBand(mem, 1), GF_Write, 0, 0, w, h, v.data(), w, h,
                           GDT_Byte, 0, 0) == CE_None;
    std::vector<const char*> opts = options;
    opts.push_back(nullptr);
    GDALDatasetH copy = ok ? GDALCreateCopy(GDALGetDriverByName(driver), path.c_str(), mem, FALSE,
                                            const_cast<char**>(opts.data()), nullptr, nullptr)
                           : nullptr;
    ok = copy != nullptr;
    if (copy) GDALClose(copy);
    GDALClose(mem);
    return ok;
}

// A GeoTIFF of any size whose cells are never written: a header and little else.
bool write_sparse_geotiff(const std::string& path, int w, int h) {
    GDALAllRegister();
    const char* options[] = {"TILED=YES",      "BLOCKXSIZE=16384", "BLOCKYSIZE=16384",
                             "SPARSE_OK=TRUE", "BIGTIFF=YES",      "COMPRESS=DEFLATE",
                             nullptr};
    GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), w, h, 1, GDT_Byte,
                                 const_cast<char**>(options));
    if (!ds) return false;
    GDALClose(ds);
    return true;
}

// A Float64 GeoTIFF of w x h cells from `rule`, holes as `no_data` (when set) or NaN.
bool write_float64_geotiff(const std::string& path, int w, int h, const height_rule& rule,
                           bool has_no_data, double no_data) {
    GDALAllRegister();
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), w, h, 1, GDT_Float64, nullptr);
    if (!ds) return false;
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    if (has_no_data) GDALSetRasterNoDataValue(band, no_data);
    GDALSetRasterUnitType(band, "m");
    std::vector<double> v;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double c = rule(x, y);
            v.push_back(std::isnan(c) && has_no_data ? no_data : c);
        }
    const bool ok =
        GDALRasterIO(band, GF_Write, 0, 0, w, h, v.data(), w, h, GDT_Float64, 0, 0) == CE_None;
    GDALClose(ds);
    return ok;
}

} // namespace

// Files that are not what they say, or not files: each refused at once with one line naming the
// file and the reason, exit status 2; no other file read or changed, no connection made, and
// the folder of a previous import left as it was.
TEST(import_hostile, inputs_that_reach_beyond_the_file_are_refused) {
    temp_dir dir;
    ASSERT_EQ(mkdir("in", 0777), 0);
    ASSERT_TRUE(write_png16("in/good.png", 32, 32, [](int x, int y) { return 100.0 * x + y; }));
    // A previous import that no failed run may touch.
    ASSERT_EQ(run_import("--height in/good.png --out old").status, 0);
    const std::string old_listing = listing_of("old");
    bytes old_files[3];
    for (int f = 0; f < 3; ++f)
        old_files[f] = read_file((std::string("old/") + map_files[f]).c_str());

    bytes secret(256);
    for (size_t i = 0; i < secret.size(); ++i) secret[i] = static_cast<uint8_t>(i * 37);
    write_file("secret", secret);
    chmod("secret", 0644);
    const listener net;
    ASSERT_GT(net.port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(net.port) + "/dem.tif";
    const char* vrt_head = "<VRTDataset rasterXSize=\"16\" rasterYSize=\"16\">";
    write_text("in/raw.tif",
               std::string(vrt_head) +
                   "<VRTRasterBand dataType=\"Byte\" band=\"1\" subClass=\"VRTRawRasterBand\">"
                   "<SourceFilename relativeToVRT=\"1\">../secret</SourceFilename>"
                   "<ImageOffset>0</ImageOffset><PixelOffset>1</PixelOffset>"
                   "<LineOffset>16</LineOffset></VRTRasterBand></VRTDataset>");
    write_text("in/url.tif", std::string(vrt_head) +
                                 "<VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>"
                                 "<SourceFilename>/vsicurl/" +
                                 url +
                                 "</SourceFilename><SourceBand>1</SourceBand></SimpleSource>"
                                 "</VRTRasterBand></VRTDataset>");
    write_text("in/pointer.png",
               std::string(vrt_head) +
                   "<VRTRasterBand dataType=\"Byte\" band=\"1\"><SimpleSource>"
                   "<SourceFilename>MEM:::DATAPOINTER=0x1234,PIXELS=16,LINES=16</SourceFilename>"
                   "<SourceBand>1</SourceBand></SimpleSource></VRTRasterBand></VRTDataset>");
    write_text("in/plain.vrt", text_of("in/raw.tif"));
    ASSERT_EQ(mkfifo("in/fifo.tif", 0666), 0);
    ASSERT_EQ(symlink("fifo.tif", "in/link.png"), 0);

    struct row {
        const char* name;
        std::string args;
        std::vector<const char*> message_parts;
    };
    const row rows[] = {
        {"a VRT named .tif with a raw band reading another file",
         "--height in/raw.tif",
         {"\"in/raw.tif\"", "VRT", "does not read"}},
        {"a VRT named .tif reading a URL", "--height in/url.tif", {"\"in/url.tif\"", "VRT"}},
        {"a VRT named .png pointing into memory",
         "--height in/pointer.png",
         {"\"in/pointer.png\"", "VRT"}},
        {"a VRT as the colour picture",
         "--height in/good.png --color in/plain.vrt",
         {"\"in/plain.vrt\"", "VRT"}},
        {"a VRT as the sky", "--height in/good.png --sky in/raw.tif", {"\"in/raw.tif\"", "VRT"}},
        {"a URL through a virtual file system",
         "--height /vsicurl/" + url,
         {"/vsicurl/", "virtual file system"}},
        {"a file in GDAL's memory", "--height /vsimem/dem.tif", {"virtual file system"}},
        {"a FIFO as the heights", "--height in/fifo.tif", {"\"in/fifo.tif\"", "FIFO"}},
        {"a FIFO as the colours",
         "--height in/good.png --color in/fifo.tif",
         {"\"in/fifo.tif\"", "FIFO"}},
        {"a FIFO as the sky",
         "--height in/good.png --sky in/fifo.tif",
         {"\"in/fifo.tif\"", "FIFO"}},
        {"a link to a FIFO", "--height in/link.png", {"\"in/link.png\"", "FIFO"}},
        {"an endless device", "--height /dev/zero", {"\"/dev/zero\"", "not a regular file"}},
        {"a device of random bytes",
         "--height /dev/urandom",
         {"\"/dev/urandom\"", "not a regular file", "device"}},
        {"the empty device as the sky",
         "--height in/good.png --sky /dev/null",
         {"\"/dev/null\"", "device"}},
    };
    for (const row& t : rows) {
        const run_result r = run_import_within(t.args + " --out old", 30);
        EXPECT_EQ(r.status, 2) << t.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << t.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << t.name << ": " << r.err;
        EXPECT_EQ(r.err.rfind("flyover-import: ", 0), 0u) << t.name << ": " << r.err;
        for (const char* part : t.message_parts)
            EXPECT_NE(r.err.find(part), std::string::npos)
                << t.name << ": \"" << part << "\" in " << r.err;
        EXPECT_FALSE(net.anyone_connected()) << t.name << ": a connection was made";
        EXPECT_EQ(read_file("secret"), secret) << t.name;
        EXPECT_EQ(listing_of("old"), old_listing) << t.name;
        for (int f = 0; f < 3; ++f)
            EXPECT_EQ(read_file((std::string("old/") + map_files[f]).c_str()), old_files[f])
                << t.name << " " << map_files[f];
    }
    EXPECT_EQ(listing_of("in").find(".aux.xml"), std::string::npos) << "nothing beside the inputs";
}

// Headers that claim more than can be worth reading, and damaged data: refused (from the header,
// at once, with the limit said), never imported as if they were whole.
TEST(import_hostile, lying_headers_and_damaged_data_are_refused) {
    temp_dir dir;
    ASSERT_TRUE(write_png16("good.png", 32, 32, [](int x, int y) { return 100.0 * x + y; }));
    ASSERT_TRUE(write_sparse_geotiff("huge.tif", 1000000, 1000000));
    ASSERT_LT(read_file("huge.tif").size(), 2u << 20) << "a small file that claims much";
    ASSERT_TRUE(write_grey_copy("whole.jpg", "JPEG", 256, 256, {"QUALITY=90"}));
    bytes jpeg = read_file("whole.jpg");
    jpeg.resize(jpeg.size() / 3);
    write_file("cut.jpg", jpeg);
    ASSERT_TRUE(write_grey_copy("jpeg.tif", "GTiff", 256, 256,
                                {"COMPRESS=JPEG", "TILED=YES", "BLOCKXSIZE=64", "BLOCKYSIZE=64"}));
    bytes tiff = read_file("jpeg.tif");
    // A run of zeros inside one tile's data: libjpeg warns of corrupt data and decodes on.
    for (size_t i = tiff.size() * 60 / 100; i < tiff.size() * 61 / 100; ++i) tiff[i] = 0;
    write_file("zeroed.tif", tiff);
    struct row {
        const char* name;
        std::string args;
        std::vector<const char*> message_parts;
    };
    const row rows[] = {
        {"a million cells square, sparse",
         "--height huge.tif",
         {"\"huge.tif\"", "1000000 x 1000000", "32768 x 32768"}},
        {"the same as the colour picture",
         "--height good.png --color huge.tif",
         {"\"huge.tif\"", "32768 x 32768"}},
        {"a truncated JPEG", "--height cut.jpg", {"\"cut.jpg\"", "damaged"}},
        {"a truncated JPEG as the colours", "--height good.png --color cut.jpg", {"\"cut.jpg\""}},
        {"a truncated JPEG as the sky", "--height good.png --sky cut.jpg", {"\"cut.jpg\""}},
        {"a JPEG-compressed GeoTIFF with zeroed bytes",
         "--height zeroed.tif",
         {"\"zeroed.tif\"", "damaged"}},
    };
    for (const row& t : rows) {
        const run_result r = run_import_within(t.args + " --out made", 30);
        EXPECT_EQ(r.status, 2) << t.name << ": " << r.err;
        EXPECT_EQ(r.out, "") << t.name;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << t.name << ": " << r.err;
        for (const char* part : t.message_parts)
            EXPECT_NE(r.err.find(part), std::string::npos)
                << t.name << ": \"" << part << "\" in " << r.err;
        EXPECT_FALSE(exists("made")) << t.name;
    }
    // The whole files import.
    for (const char* whole : {"whole.jpg", "jpeg.tif"}) {
        const run_result r =
            run_import_within(std::string("--height ") + whole + " --out made", 30);
        EXPECT_EQ(r.status, 0) << whole << ": " << r.err;
    }
}

// Holes are holes on every path (SRTM voids under any name, NaN cells of a file without a
// no-data value) and never spread; heights near the type's limit and a range as wide as the
// type map without overflow.
TEST(import_hostile, holes_and_extreme_heights_give_sound_maps) {
    temp_dir dir;
    // Voids over a sixth of the tile, the data 10..1800 m.
    auto voids = [](int x, int y) {
        if (x >= 300 && x < 700 && y >= 200 && y < 800) return hole;
        return 10.0 + x + (y % 7);
    };
    ASSERT_TRUE(write_hgt("N10E020.hgt", voids));
    ASSERT_TRUE(write_hgt("renamed.hgt", voids));
    std::mt19937 random(3);
    std::vector<bool> nan_cells(64 * 64);
    for (size_t i = 0; i < nan_cells.size(); ++i) nan_cells[i] = random() % 100 < 17;
    auto with_nan = [&](int x, int y) {
        return nan_cells[static_cast<size_t>(y * 64 + x)] ? hole : 500.0 + 10 * x;
    };
    ASSERT_TRUE(write_float64_geotiff("nan.tif", 64, 64, with_nan, false, 0));
    auto extreme = [](int x, int y) {
        if ((x + y) % 5 == 0) return hole;
        return (x < 32 ? -1.7e308 : 1.7e308) * (0.5 + 0.5 * ((y % 3) / 2.0));
    };
    ASSERT_TRUE(write_float64_geotiff("extreme.tif", 64, 64, extreme, true, -9999));
    ASSERT_TRUE(write_geotiff("plain.tif", 64, 64, [](int x, int y) { return 100.0 * x + y; }));

    struct row {
        const char* name;
        const char* file;
        int size;
        bool has_range;
        double lo, hi;
        double low_at_least, high_at_most; // the heights that became 0 and 255
    };
    const row rows[] = {
        {"SRTM tile with voids, shrunk", "N10E020.hgt", 256, false, 0, 0, 10, 1811},
        {"renamed SRTM tile with voids, shrunk", "renamed.hgt", 256, false, 0, 0, 10, 1811},
        {"renamed SRTM tile with voids, as it is", "renamed.hgt", 1200, false, 0, 0, 10, 1811},
        {"renamed SRTM tile with voids, enlarged", "renamed.hgt", 2048, false, 0, 0, 0, 1900},
        {"17% NaN without a no-data value", "nan.tif", 64, false, 0, 0, 500, 1130},
        {"17% NaN, enlarged", "nan.tif", 256, false, 0, 0, 400, 1230},
        {"Float64 near its limit with holes", "extreme.tif", 64, false, 0, 0, -DBL_MAX, DBL_MAX},
        {"Float64 near its limit, enlarged", "extreme.tif", 128, false, 0, 0, -DBL_MAX, DBL_MAX},
        {"a range as wide as the type", "plain.tif", 64, true, -1e308, 1e308, -1e308, 1e308},
    };
    for (const row& t : rows) {
        import_options o = options_for(t.file, t.size);
        o.has_range = t.has_range;
        o.range_lo = t.lo;
        o.range_hi = t.hi;
        o.no_sea = true;
        const imported m(o);
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        EXPECT_GE(m.s.low, t.low_at_least) << t.name;
        EXPECT_LE(m.s.high, t.high_at_most) << t.name;
        EXPECT_LT(m.s.low, m.s.high) << t.name;
        const size_t cells = static_cast<size_t>(m.r.size) * static_cast<size_t>(m.r.size);
        int lowest = 255, highest = 0;
        for (size_t i = 0; i < cells; ++i) {
            lowest = std::min<int>(lowest, m.r.altitude[i]);
            highest = std::max<int>(highest, m.r.altitude[i]);
        }
        if (!t.has_range) {
            EXPECT_EQ(lowest, 0) << t.name;
            EXPECT_EQ(highest, 255) << t.name;
        } else {
            EXPECT_NEAR(lowest, 127, 1) << t.name;
        }
    }
    // The voids filled from their rim: the void's middle lies between the rim's heights.
    import_options o = options_for("renamed.hgt", 1200);
    o.no_sea = true;
    const imported m(o);
    ASSERT_EQ(m.code, import_ok) << m.message;
    const int middle = m.height(500, 500), left = m.height(290, 500), right = m.height(710, 500);
    EXPECT_GE(middle, left - 1);
    EXPECT_LE(middle, right + 1);
}

namespace {

// Runs flyover-import with `args` (without the program's name) and sends it SIGTERM at the
// `nth` (0, 1, ...) change inotify sees in `dir`: a temporary file made, an old file kept under
// a second name, or a new one renamed into place. Returns the status waitpid gives.
int run_import_signalled_at(const std::vector<std::string>& args, const char* dir, int nth) {
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, dir, IN_CREATE | IN_MOVED_TO) < 0) return -1;
    const std::string path = program("flyover-import");
    std::vector<char*> argv = {const_cast<char*>(path.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    int seen = 0;
    bool sent = false;
    alignas(inotify_event) char buffer[4096];
    pollfd p{watch, POLLIN, 0};
    while (!sent && poll(&p, 1, 20000) > 0) {
        const ssize_t got = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got && !sent;) {
            const inotify_event* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            const std::string name = e->len ? e->name : "";
            auto ends_with = [&](const char* end) {
                const size_t n = std::strlen(end);
                return name.size() > n && name.compare(name.size() - n, n, end) == 0;
            };
            const bool made = (e->mask & IN_CREATE) && (ends_with(".kept") || ends_with(".part"));
            const bool renamed = (e->mask & IN_MOVED_TO) && ends_with(".PCX");
            if ((made || renamed) && seen++ == nth) {
                kill(child, SIGTERM);
                sent = true;
            }
        }
    }
    if (!sent) kill(child, SIGTERM);
    close(watch);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

} // namespace

// SIGTERM at any moment of the writing and the commit (as a temporary file is made, an old file
// kept aside, a new one renamed into place), with libimagequant's threads about: every time the
// folder holds the whole old set or the whole new one, and nothing else (no file kept aside, no
// temporary file).
TEST(import_hostile, a_signal_at_the_commit_leaves_a_whole_set) {
    temp_dir dir;
    ASSERT_TRUE(write_png16("h.png", 64, 64, rough));
    ASSERT_EQ(run_import("--height h.png --look canyon --out old").status, 0);
    bytes old[3];
    for (int f = 0; f < 3; ++f) old[f] = read_file((std::string("old/") + map_files[f]).c_str());
    int changed = 0;
    constexpr int runs = 30;
    for (int run = 0; run < runs; ++run) {
        char out_name[16];
        std::snprintf(out_name, sizeof out_name, "o%d", run);
        const std::string out = out_name;
        ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
        for (int f = 0; f < 3; ++f) write_file((out + "/" + map_files[f]).c_str(), old[f]);
        const int status = run_import_signalled_at(
            {"--height", "h.png", "--look", "islands", "--out", out}, out.c_str(), run % 9);
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) ||
                    (WIFEXITED(status) && WEXITSTATUS(status) == 0))
            << "run " << run << ": status " << status;
        std::string listing = listing_of(out.c_str());
        int news = 0;
        for (int f = 0; f < 3; ++f) {
            const std::string name = out + "/" + map_files[f];
            ASSERT_TRUE(exists(name)) << "run " << run << ": " << name;
            news += read_file(name.c_str()) != old[f];
        }
        EXPECT_TRUE(news == 0 || news == 3) << "run " << run << ": " << news << " of 3 files new";
        changed += news == 3;
        // The new set is six files: the three PCX files and the three PNG files beside them.
        int entries = 0;
        for (const char c : listing) entries += c == '\n';
        EXPECT_EQ(entries, news == 3 ? 7 : 4) << "run " << run << ": only the set's files:\n"
                                              << listing;
    }
    std::printf("%d of %d runs committed the new set before the signal ended them\n", changed,
                runs);
}

// Memory and threads that cannot be had end the run with one line and exit status 2.
TEST(import_hostile, no_memory_and_no_threads_end_with_status_2) {
    temp_dir dir;
    chmod(".", 0777);
    ASSERT_TRUE(write_png16("h.png", 64, 64, rough));
    chmod("h.png", 0644);
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    const bool sanitized = true;
#else
    const bool sanitized = false;
#endif
#else
    const bool sanitized = false;
#endif
    if (!sanitized) { // the address sanitizer reserves more address space than the limit
        const run_result r = run_import_within("--height h.png --size 4096 --edges mirror --out m",
                                               60, "ulimit -v 600000; ");
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find("memory"), std::string::npos) << r.err;
        EXPECT_FALSE(exists("m"));
    }
    // One process, no more threads: as another user when this is the superuser (whom the limit
    // does not hold).
    const std::string as_user = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup "
                                                 "--clear-groups prlimit --nproc=1 "
                                               : "prlimit --nproc=1 ";
    if (geteuid() == 0 && !tool_installed("setpriv")) GTEST_SKIP() << "setpriv is not installed";
    // The leak checker needs a thread of its own at exit.
    const std::string quiet = sanitized ? "env ASAN_OPTIONS=detect_leaks=0 " : "";
    const run_result r = run_import_within("--height h.png --out t", 60, "", as_user + quiet);
    EXPECT_TRUE(r.status == 0 ||
                (r.status == 2 && std::count(r.err.begin(), r.err.end(), '\n') == 1))
        << r.status << ": " << r.err;
}

// A colour picture taken as heights gives its luminance (not its red), and says so.
TEST(import_heights, a_colour_height_file_gives_its_luminance) {
    temp_dir dir;
    // Red the same everywhere; green rising along x.
    ASSERT_TRUE(write_rgb_png("rgb.png", 64, 64, colours_of(64, 64, [](int x, int) {
                                  return rgba{200, static_cast<uint8_t>(x * 4), 10, 255};
                              })));
    const imported m(options_for("rgb.png", 64));
    ASSERT_EQ(m.code, import_ok) << m.message;
    EXPECT_EQ(m.s.heights_from, raster_rgb_luminance);
    for (int x = 0; x + 1 < 64; ++x) EXPECT_LE(m.height(x, 10), m.height(x + 1, 10)) << x;
    EXPECT_EQ(m.height(0, 10), 0);
    EXPECT_EQ(m.height(63, 10), 255);
    const run_result r = run_import("--height rgb.png --out o");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("luminance"), std::string::npos) << r.out;
}

// Elevation data in metres has its sea at 0 m: a coast comes out as water without --sea, --sea
// still decides, and the summary says what was taken as water. The default edges keep the coast
// where it touches the map's edge and make no straight ramps.
TEST(import_heights, elevation_data_has_its_sea_at_0_metres) {
    temp_dir dir;
    // Sea over the western fifth (-40 m and deeper), land rising to a rough plateau.
    auto coast = [](int x, int y) {
        if (x < 16) return -40.0 - x + 2 * jitter(x, y);
        return 300.0 + 3 * jitter(x, y) + (x > 40 ? 200.0 : 0.0);
    };
    ASSERT_TRUE(write_geotiff("coast.tif", 80, 80, coast));
    struct row {
        const char* name;
        std::string args;
        std::vector<const char*> summary_parts;
        bool water;
    };
    const row rows[] = {
        {"elevation data: sea level", "", {"20% water", "at or below 0 m, sea level"}, true},
        {"--sea given", " --sea 250", {"20% water", "at or below 250 m"}, true},
        {"--sea none", " --sea none", {"no water"}, false},
    };
    for (const row& t : rows) {
        const run_result r = run_import("--height coast.tif --edges none --out o" + t.args);
        ASSERT_EQ(r.status, 0) << t.name << ": " << r.err;
        for (const char* part : t.summary_parts)
            EXPECT_NE(r.out.find(part), std::string::npos) << t.name << ": " << r.out;
    }
    struct edge_row {
        const char* name;
        int edges;
    };
    int water_none = 0;
    for (const edge_row& t :
         {edge_row{"none", import_edges_none}, edge_row{"blend", import_edges_blend}}) {
        const imported m(options_for("coast.tif", 80, t.edges));
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        EXPECT_EQ(m.s.water, import_water_sea_zero) << t.name;
        const int n = m.r.size;
        int water = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                water += m.r.altitude[y * n + x] == 0;
                if (t.edges == import_edges_none && x < 16) {
                    ASSERT_EQ(m.height(x, y), 0) << t.name << " below 0 m at " << x << "," << y;
                }
            }
        if (t.edges == import_edges_none) water_none = water;
        EXPECT_GE(water * 100, water_none * 95) << t.name << ": the water kept";
        // No straight ramp: no run of 6 cells along a row or a column rising or falling by more
        // than 8 levels a cell at a steady rate.
        auto at = [&](int x, int y) { return static_cast<int>(m.r.altitude[y * n + x]); };
        int ramps = 0;
        for (int a = 0; a < n; ++a) {
            for (int dir2 = 0; dir2 < 2; ++dir2) {
                int run = 0, last_step = 0;
                for (int b = 1; b < n; ++b) {
                    const int step = dir2 == 0 ? at(b, a) - at(b - 1, a) : at(a, b) - at(a, b - 1);
                    const bool steady = std::abs(step) > 8 && run > 0 &&
                                        (step > 0) == (last_step > 0) &&
                                        std::abs(step - last_step) <= 4;
                    run = steady ? run + 1 : (std::abs(step) > 8 ? 1 : 0);
                    last_step = step;
                    ramps += run == 5;
                }
            }
        }
        EXPECT_EQ(ramps, 0) << t.name;
    }
}

// The summary and the messages say "m" wherever the file's heights or its coordinate system are
// in metres: the band's unit in any spelling, or, where the band names none, a projected system
// in metres or a vertical one; "units" in the summary where nothing says.
TEST(import_heights, heights_in_metres_are_said_to_be_in_metres) {
    temp_dir dir;
    auto coast = [](int x, int y) { return x < 10 ? -5.0 - x % 3 : 100.0 * x + y; };
    struct row {
        const char* name;
        geotiff_georeference where;
        const char* unit;
    };
    const row rows[] = {
        {"the band in metres, no coordinate system", {"m", nullptr, 0, 0, 1}, "m"},
        {"the band in \"metre\"", {"metre", nullptr, 0, 0, 1}, "m"},
        {"no band unit, UTM 32N (metres)", {"", "EPSG:32632", 500000, 5200000, 30}, "m"},
        {"no band unit, a vertical system in metres", {"", "EPSG:4326+5773", 7, 46, 0.001}, "m"},
        {"no band unit, latitude and longitude", {"", "EPSG:4326", 7, 46, 0.001}, "units"},
        {"no band unit, no coordinate system", {"", nullptr, 0, 0, 1}, "units"},
    };
    for (const row& t : rows) {
        ASSERT_TRUE(write_geotiff("dem.tif", 40, 40, coast, t.where)) << t.name;
        const run_result r = run_import("--height dem.tif --size 40 --edges none --out o");
        ASSERT_EQ(r.status, 0) << t.name << ": " << r.err;
        const std::string unit = t.unit;
        for (const std::string& part :
             {"heights 0..3939 " + unit + " as 0..255", "(at or below 0 " + unit + ", sea level)"})
            EXPECT_NE(r.out.find(part), std::string::npos)
                << t.name << ": " << part << " in " << r.out;
        // The messages too.
        const run_result under =
            run_import("--height dem.tif --size 40 --edges none --sea 5000 --out o");
        EXPECT_EQ(under.status, 2) << t.name;
        const std::string said =
            std::string(t.unit) == "m" ? "5000 m (highest 3939 m)" : "5000 (highest 3939)";
        EXPECT_NE(under.err.find(said), std::string::npos) << t.name << ": " << under.err;
    }
}

// The georeference of the map: a world file, the coordinate system and the heights in metres
// beside HEIGHTS.PNG, as GDAL reads them with it; the map keeps its cells in place (it is not
// turned for a first view), and the place of a peak in the file's coordinates leads to the peak's
// cell in the map with every kind of edges. Files that say nothing of their place get none, and an
// older landscape's georeference goes.
TEST(import_georeference, is_kept_beside_the_heights_as_gis_tools_read_it) {
    temp_dir dir;
    // An island in UTM 32N, 90 m cells from (400000, 5100000), a sharp peak at cell (37, 21).
    const double west = 400000, north = 5100000, cell = 90;
    auto island = [](int x, int y) {
        const double r = std::hypot(x - 40, y - 36);
        const double peak = 1500 * std::exp(-(std::pow(x - 37, 2) + std::pow(y - 21, 2)) / 2);
        return r > 28 ? -20.0 + jitter(x, y) : 300 * (1 - r / 28) + 10 * jitter(x, y) + peak;
    };
    ASSERT_TRUE(write_geotiff("utm.tif", 80, 72, island, {"m", "EPSG:32632", west, north, cell}));
    const double peak_x = west + 37.5 * cell, peak_y = north - 21.5 * cell;
    struct row {
        const char* name;
        int size, edges;
    };
    const row rows[] = {{"as it is", 80, import_edges_none},
                        {"blended", 80, import_edges_blend},
                        {"mirrored", 80, import_edges_mirror},
                        {"shrunk, blended", 48, import_edges_blend},
                        {"enlarged, blended: large enough to be turned if it were not placed", 256,
                         import_edges_blend}};
    for (const row& t : rows) {
        const imported m(options_for("utm.tif", t.size, t.edges));
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        const import_georeference& g = m.r.where;
        ASSERT_TRUE(g.known) << t.name;
        EXPECT_EQ(m.s.start_x, 0) << t.name;
        EXPECT_EQ(m.s.start_y, 0) << t.name;
        const int n = m.r.size;
        // The peak's cell from the world file, modulo the side.
        const double col = (peak_x - g.world[4]) / g.world[0],
                     row_ = (peak_y - g.world[5]) / g.world[3];
        const int cx = ((static_cast<int>(std::lround(col)) % n) + n) % n;
        const int cy = ((static_cast<int>(std::lround(row_)) % n) + n) % n;
        int best = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                best =
                    std::max<int>(best, m.r.altitude[((cy + dy + n) % n) * n + (cx + dx + n) % n]);
        EXPECT_EQ(best, 255) << t.name << ": the peak at cell " << cx << "," << cy;
        EXPECT_NEAR(g.world[0],
                    80.0 / (t.edges == import_edges_blend ? t.size + t.size / 8 : t.size) * cell,
                    1e-6)
            << t.name;
        EXPECT_NEAR(g.world[1], 0, 1e-9) << t.name;
        EXPECT_NEAR(g.world[2], 0, 1e-9) << t.name;
        EXPECT_NEAR(g.metres_at_zero, m.s.low, 1e-9) << t.name;
        EXPECT_NEAR(g.metres_per_unit * 255, m.s.high - m.s.low, 1e-6) << t.name;
    }

    // Through the program, and read back by GDAL beside a HEIGHTS.PNG of the map's size.
    const run_result r = run_import("--height utm.tif --size 80 --edges none --out o");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(", HEIGHTS.PGW, HEIGHTS.PRJ in o"), std::string::npos) << r.out;
    const imported m(options_for("utm.tif", 80, import_edges_none));
    ASSERT_EQ(m.code, import_ok);
    const std::string world = text_of("o/HEIGHTS.PGW");
    double numbers[6];
    ASSERT_EQ(std::sscanf(world.c_str(), "%lf %lf %lf %lf %lf %lf", &numbers[0], &numbers[1],
                          &numbers[2], &numbers[3], &numbers[4], &numbers[5]),
              6)
        << world;
    const double down = cell * 72 / 80; // the 72 rows stretched to 80
    const double expected[6] = {
        cell, 0, 0, -down, west + (m.s.start_x + 0.5) * cell, north - (m.s.start_y + 0.5) * down};
    for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(numbers[i], expected[i]) << "line " << i + 1;
    GDALAllRegister();
    ASSERT_TRUE(exists("o/HEIGHTS.PNG"));
    // As any GIS tool opens it: the side files read (the importer, in this process, told GDAL
    // to read none).
    const char* const importers[] = {"GDAL_PAM_ENABLED", "GDAL_DISABLE_READDIR_ON_OPEN",
                                     "GDAL_GEOREF_SOURCES"};
    std::string kept[3];
    for (int i = 0; i < 3; ++i) {
        kept[i] = CPLGetConfigOption(importers[i], "");
        CPLSetConfigOption(importers[i], nullptr);
    }
    GDALDatasetH back = GDALOpen("o/HEIGHTS.PNG", GA_ReadOnly);
    for (int i = 0; i < 3; ++i)
        CPLSetConfigOption(importers[i], kept[i].empty() ? nullptr : kept[i].c_str());
    ASSERT_NE(back, nullptr);
    double gt[6];
    ASSERT_EQ(GDALGetGeoTransform(back, gt), CE_None);
    const double want[6] = {west + m.s.start_x * cell,  cell, 0,
                            north - m.s.start_y * down, 0,    -down};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(gt[i], want[i], 1e-6) << "geotransform " << i;
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(utm, 32632);
    OGRSpatialReferenceH srs = GDALGetSpatialRef(back);
    ASSERT_NE(srs, nullptr) << "no coordinate system beside HEIGHTS.PNG";
    EXPECT_TRUE(OSRIsSame(srs, utm));
    OSRDestroySpatialReference(utm);
    GDALRasterBandH band = GDALGetRasterBand(back, 1);
    int has = 0;
    EXPECT_STREQ(GDALGetRasterUnitType(band), "m");
    // A map height h is h x 256 in HEIGHTS.PNG.
    EXPECT_NEAR(GDALGetRasterOffset(band, &has) + GDALGetRasterScale(band, &has) * 255 * 256,
                m.s.high, 1e-6);
    EXPECT_NEAR(GDALGetRasterOffset(band, &has), m.s.low, 1e-6);
    // Its highest value in metres is the highest height.
    std::vector<uint16_t> values(80 * 80);
    ASSERT_EQ(GDALRasterIO(band, GF_Read, 0, 0, 80, 80, values.data(), 80, 80, GDT_UInt16, 0, 0),
              CE_None);
    const uint16_t top = *std::max_element(values.begin(), values.end());
    EXPECT_NEAR(GDALGetRasterOffset(band, &has) + GDALGetRasterScale(band, &has) * top, m.s.high,
                1e-6 * (m.s.high - m.s.low));
    GDALClose(back);
    EXPECT_EQ(text_of("o/HEIGHTS.PRJ").find("UTM zone 32N") != std::string::npos, true);

    // A grid without a coordinate system: the world file alone. A picture: nothing, and the
    // older landscape's georeference goes.
    ASSERT_TRUE(write_ascii_grid("grid.asc", 32, 32, [](int x, int y) { return 10.0 * x + y; }));
    ASSERT_EQ(run_import("--height grid.asc --out a").status, 0);
    EXPECT_TRUE(exists("a/HEIGHTS.PGW"));
    EXPECT_FALSE(exists("a/HEIGHTS.PRJ"));
    ASSERT_TRUE(write_png16("h.png", 32, 32, rough));
    const run_result picture = run_import("--height h.png --out o");
    ASSERT_EQ(picture.status, 0) << picture.err;
    EXPECT_EQ(picture.out.find("HEIGHTS.PGW"), std::string::npos) << picture.out;
    for (const char* gone : {"o/HEIGHTS.PGW", "o/HEIGHTS.PRJ", "o/HEIGHTS.PNG.aux.xml"})
        EXPECT_FALSE(exists(gone)) << gone;
}

// Several height files joined into one map: tiles side by side, overlapping or with a gap give
// the map one file over the whole extent gives (the gap filled from around it, as a file's
// holes are); files that cannot be joined are refused, naming the file and the reason. Read
// in memory: nothing appears beside the tiles.
TEST(import_join, tiles_are_joined_into_one_map) {
    temp_dir dir;
    ASSERT_EQ(mkdir("in", 0777), 0);
    // One terrain over 96 x 64 cells of 30 m in UTM 32N; tiles cut from it.
    const double west = 500000, north = 5200000, cell = 30;
    auto terrain = [](int x, int y) {
        return 800 + 400 * std::sin(x * 0.11) * std::cos(y * 0.07) + 5.0 * x + 20 * jitter(x, y);
    };
    auto tile = [&](const char* name, int x0, int y0, int w, int h) {
        return write_geotiff(std::string("in/") + name, w, h,
                             [&, x0, y0](int x, int y) { return terrain(x0 + x, y0 + y); },
                             {"m", "EPSG:32632", west + x0 * cell, north - y0 * cell, cell});
    };
    ASSERT_TRUE(tile("whole.tif", 0, 0, 96, 64));
    ASSERT_TRUE(tile("west.tif", 0, 0, 48, 64));
    ASSERT_TRUE(tile("east.tif", 48, 0, 48, 64));
    ASSERT_TRUE(tile("west_wide.tif", 0, 0, 60, 64)); // 12 columns over the east tile
    ASSERT_TRUE(tile("north_west.tif", 0, 0, 48, 32));
    ASSERT_TRUE(tile("south_east.tif", 48, 32, 48, 32));
    ASSERT_TRUE(write_geotiff("in/other_system.tif", 48, 64, terrain,
                              {"m", "EPSG:32633", west, north, cell}));
    ASSERT_TRUE(
        write_geotiff("in/other_cells.tif", 48, 64, terrain, {"m", "EPSG:32632", west, north, 60}));
    ASSERT_TRUE(write_png16("in/picture.png", 48, 64, rough));

    const imported whole(options_for("in/whole.tif", 96, import_edges_none));
    ASSERT_EQ(whole.code, import_ok) << whole.message;
    struct row {
        const char* name;
        std::vector<const char*> files;
        bool same_as_whole;
    };
    const row rows[] = {
        {"side by side", {"in/west.tif", "in/east.tif"}, true},
        {"side by side, the other way round", {"in/east.tif", "in/west.tif"}, true},
        {"overlapping", {"in/west_wide.tif", "in/east.tif"}, true},
        {"diagonal, with two gaps", {"in/north_west.tif", "in/south_east.tif"}, false},
    };
    for (const row& t : rows) {
        import_options o = options_for(t.files[0], 96, import_edges_none);
        o.more_height_files = t.files.data() + 1;
        o.more_height_count = static_cast<int>(t.files.size()) - 1;
        const imported m(o);
        ASSERT_EQ(m.code, import_ok) << t.name << ": " << m.message;
        EXPECT_EQ(m.s.source_width, 96) << t.name;
        EXPECT_EQ(m.s.source_height, 64) << t.name;
        const size_t cells = 96 * 96;
        if (t.same_as_whole) {
            EXPECT_EQ(std::memcmp(m.r.altitude, whole.r.altitude, cells), 0) << t.name;
            EXPECT_EQ(std::memcmp(m.r.where.world, whole.r.where.world, sizeof m.r.where.world), 0)
                << t.name;
            continue;
        }
        // The gaps filled between the heights around them.
        EXPECT_GE(m.s.low, whole.s.low - 1) << t.name;
        EXPECT_LE(m.s.high, whole.s.high + 1) << t.name;
    }
    const std::string inputs = listing_of("in");
    struct bad {
        const char* name;
        std::string args;
        std::vector<const char*> message_parts;
    };
    const bad refused[] = {
        {"another coordinate system",
         "--height in/west.tif --height in/other_system.tif",
         {"\"in/other_system.tif\"", "another coordinate system", "\"in/west.tif\""}},
        {"cells of another size",
         "--height in/west.tif --height in/other_cells.tif",
         {"\"in/other_cells.tif\"", "cells of another size"}},
        {"a picture that says nothing of its place",
         "--height in/west.tif --height in/picture.png",
         {"\"in/picture.png\"", "does not say where it lies"}},
        {"a missing tile",
         "--height in/west.tif --height in/gone.tif",
         {"\"in/gone.tif\"", "no such file"}},
    };
    for (const bad& t : refused) {
        const run_result r = run_import(t.args + " --out made");
        EXPECT_EQ(r.status, 2) << t.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << t.name << ": " << r.err;
        for (const char* part : t.message_parts)
            EXPECT_NE(r.err.find(part), std::string::npos)
                << t.name << ": \"" << part << "\" in " << r.err;
        EXPECT_FALSE(exists("made")) << t.name;
    }
    const run_result r = run_import("--height in/west.tif --height in/east.tif --out o");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("in/west.tif and 1 more joined (96 x 64)"), std::string::npos) << r.out;
    EXPECT_EQ(listing_of("in"), inputs) << "nothing beside the tiles";
}

namespace {

// A GPX track through `points` (latitude, longitude).
void write_gpx(const char* path, const std::vector<std::pair<double, double>>& points) {
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                       "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<trk><trkseg>\n";
    for (const auto& p : points) {
        char line[128];
        std::snprintf(line, sizeof line, "<trkpt lat=\"%.8f\" lon=\"%.8f\"></trkpt>\n", p.first,
                      p.second);
        text += line;
    }
    write_text(path, text + "</trkseg></trk></gpx>\n");
}

// The latitude and longitude of a place in UTM 32N.
std::pair<double, double> from_utm(double x, double y) {
    OGRSpatialReferenceH utm = OSRNewSpatialReference(nullptr);
    OGRSpatialReferenceH wgs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(utm, 32632);
    OSRImportFromEPSG(wgs, 4326);
    OSRSetAxisMappingStrategy(wgs, OAMS_TRADITIONAL_GIS_ORDER);
    OSRSetAxisMappingStrategy(utm, OAMS_TRADITIONAL_GIS_ORDER);
    OGRCoordinateTransformationH t = OCTNewCoordinateTransformation(utm, wgs);
    double lon = x, lat = y;
    OCTTransform(t, 1, &lon, &lat, nullptr);
    OCTDestroyCoordinateTransformation(t);
    OSRDestroySpatialReference(utm);
    OSRDestroySpatialReference(wgs);
    return {lat, lon};
}

} // namespace

// --around cuts the heights to the route's surroundings, a square where the data allows, with
// the georeference of the cut; a route outside the data, a margin out of range or data that
// says nothing of its place are refused in one line.
TEST(import_join, around_a_route_cuts_the_heights_to_its_surroundings) {
    temp_dir dir;
    // 20 x 20 km of 100 m cells in UTM 32N.
    const double west = 600000, north = 5100000, cell = 100;
    ASSERT_TRUE(
        write_geotiff("dem.tif", 200, 200,
                      [](int x, int y) { return 500 + 3.0 * x + 2.0 * y + 30 * jitter(x, y); },
                      {"m", "EPSG:32632", west, north, cell}));
    ASSERT_TRUE(write_png16("picture.png", 64, 64, rough));
    // A route 3 km east and 1 km south, from 5 km east and 6 km south of the corner.
    write_gpx("route.gpx",
              {from_utm(west + 5000, north - 6000), from_utm(west + 6500, north - 6500),
               from_utm(west + 8000, north - 7000)});
    write_gpx("far.gpx",
              {from_utm(west + 40000, north - 6000), from_utm(west + 41000, north - 6000)});
    write_gpx("edge.gpx",
              {from_utm(west + 19500, north - 10000), from_utm(west + 19900, north - 12000)});
    struct row {
        const char* name;
        std::string args;
        int low_side, high_side; // the cut's width and height lie within these
    };
    const row rows[] = {
        // 3 km + 2 x 1 km across (50 cells), 1 km + 2 km down, widened to a square.
        {"a margin of 1 km", "--around route.gpx --margin 1", 49, 52},
        {"the default margin, 2 km", "--around route.gpx", 69, 72},
        {"at the data's edge: cut off there", "--around edge.gpx --margin 1", 20, 42},
    };
    for (const row& t : rows) {
        const run_result r = run_import("--height dem.tif " + t.args + " --edges none --out o");
        ASSERT_EQ(r.status, 0) << t.name << ": " << r.err;
        int w = 0, h = 0;
        const size_t at = r.out.find(") (");
        ASSERT_NE(at, std::string::npos) << r.out;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at, ") (%d x %d)", &w, &h), 2) << r.out;
        EXPECT_GE(w, t.low_side) << t.name << ": " << r.out;
        EXPECT_LE(w, t.high_side) << t.name << ": " << r.out;
        EXPECT_GE(h, t.low_side) << t.name << ": " << r.out;
        EXPECT_LE(h, t.high_side) << t.name << ": " << r.out;
        // The cut's world file lies within the data, near the route.
        double world[6];
        const std::string text = text_of("o/HEIGHTS.PGW");
        ASSERT_EQ(std::sscanf(text.c_str(), "%lf %lf %lf %lf %lf %lf", &world[0], &world[1],
                              &world[2], &world[3], &world[4], &world[5]),
                  6);
        EXPECT_GT(world[4], west) << t.name;
        EXPECT_LT(world[4], west + 20000) << t.name;
        EXPECT_LT(world[5], north) << t.name;
        EXPECT_GT(world[5], north - 20000) << t.name;
    }
    struct bad {
        const char* name;
        std::string args;
        std::vector<const char*> message_parts;
    };
    const bad refused[] = {
        {"a route outside the data",
         "--height dem.tif --around far.gpx",
         {"\"far.gpx\"", "outside the height data", "km from it"}},
        {"a margin of 0", "--height dem.tif --around route.gpx --margin 0", {"--margin", "\"0\""}},
        {"a margin too large",
         "--height dem.tif --around route.gpx --margin 201",
         {"--margin", "at most 200"}},
        {"a margin that is no number",
         "--height dem.tif --around route.gpx --margin far",
         {"--margin", "\"far\""}},
        {"a margin without a route", "--height dem.tif --margin 3", {"--margin", "--around"}},
        {"data that says nothing of its place",
         "--height picture.png --around route.gpx",
         {"\"picture.png\"", "does not say where it lies"}},
        {"a missing route", "--height dem.tif --around gone.gpx", {"\"gone.gpx\""}},
    };
    for (const bad& t : refused) {
        const run_result r = run_import(t.args + " --out made");
        EXPECT_EQ(r.status, 2) << t.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << t.name << ": " << r.err;
        for (const char* part : t.message_parts)
            EXPECT_NE(r.err.find(part), std::string::npos)
                << t.name << ": \"" << part << "\" in " << r.err;
        EXPECT_FALSE(exists("made")) << t.name;
    }
    // How far: the route lies 20 km east of the data's east edge.
    const run_result far = run_import("--height dem.tif --around far.gpx --out made");
    const size_t about = far.err.find("about ");
    ASSERT_NE(about, std::string::npos) << far.err;
    EXPECT_NEAR(std::atof(far.err.c_str() + about + 6), 20, 2.5) << far.err;
}

// A sky picture whose left and right edges do not meet is cross-faded into a seamless turn, with
// the cross-fade behind the first view: straight ahead (sky column 0) shows the picture's middle.
TEST(import_palette, a_sky_that_does_not_tile_is_cross_faded_behind_the_first_view) {
    temp_dir dir;
    ASSERT_TRUE(write_png16("h.png", 32, 32, rough));
    // Red rising from left to right, blue falling: the edges differ the most.
    ASSERT_TRUE(write_rgb_png(
        "sky.png", 1024, 150, colours_of(1024, 150, [](int x, int) {
            return rgba{static_cast<uint8_t>(x / 4), 40, static_cast<uint8_t>(255 - x / 4), 255};
        })));
    import_options o = options_for("h.png", 32);
    o.sky_file = "sky.png";
    const imported m(o);
    ASSERT_EQ(m.code, import_ok) << m.message;
    EXPECT_TRUE(m.s.sky_crossfaded);
    const int w = m.r.sky_width, row = m.r.sky_height / 2;
    auto red = [&](int x) { return static_cast<int>(m.r.palette[3 * m.r.sky[row * w + x]]); };
    int largest = 0;
    for (int x = 0; x < w; ++x) largest = std::max(largest, std::abs(red((x + 1) % w) - red(x)));
    EXPECT_LE(largest, 16) << "no seam anywhere round the turn";
    EXPECT_NEAR(red(0), 128, 24) << "the picture's middle straight ahead";
    const run_result r = run_import("--height h.png --sky sky.png --out o");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("cross-faded"), std::string::npos) << r.out;
}

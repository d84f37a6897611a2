// flyover-import's full-precision files: a Float32 DEM's fine relief in HEIGHTS.PNG with its
// metres, a colour picture's own colours in GROUND.PNG at the cells of the heights, a sky picture's
// colours in SKY.PNG; the 8-bit maps rounded from them as before.
#include <gtest/gtest.h>

#include <gdal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "assets/precise_maps.h"
#include "import.h"
#include "import_precise.h"

namespace {

// Builds small rasters on disk with GDAL, runs the importer on them in-process, writes the
// resulting landscape to a folder and reads it back through precise_maps_load, so importer and
// loader are checked against each other. Two rules give the expected values: a height formula and
// a colour that encodes its cell. Each test keeps its temporary folder alive until the end, since
// the folder's destructor deletes inputs and output alike. The importer may turn the map for its
// first view, so cell comparisons add start_x and start_y, modulo the side, to find the source
// cell.
struct temp_dir {
    std::string path;
    temp_dir() {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array.
        char name[] = "/tmp/flyover-import-precise-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~temp_dir() {
        // An empty path means that no folder was made, so there is nothing to remove.
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

// A one-band Float32 GeoTIFF in metres, or an RGB PNG (through GDAL's memory driver).
bool write_float32(const std::string& path, int n, const std::function<double(int, int)>& rule) {
    GDALAllRegister();
    GDALDatasetH ds =
        GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), n, n, 1, GDT_Float32, nullptr);
    if (!ds) return false;
    GDALRasterBandH band = GDALGetRasterBand(ds, 1);
    GDALSetRasterUnitType(band, "m");
    std::vector<float> v;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) v.push_back(static_cast<float>(rule(x, y)));
    const bool ok =
        GDALRasterIO(band, GF_Write, 0, 0, n, n, v.data(), n, n, GDT_Float32, 0, 0) == CE_None;
    // Closing flushes GDAL's cached blocks; before that the file may be incomplete for the
    // importer.
    GDALClose(ds);
    return ok;
}

// The rule gives 0xRRGGBB. GDAL's PNG driver can only copy a finished dataset, so the bands are
// filled in memory first.
bool write_rgb(const std::string& path, int w, int h,
               const std::function<uint32_t(int, int)>& rule) {
    GDALAllRegister();
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 3, GDT_Byte, nullptr);
    bool ok = mem != nullptr;
    for (int b = 0; ok && b < 3; ++b) {
        std::vector<uint8_t> v;
        // Band b takes its byte from shift 16 - 8 * b: for 0x3366cc the bands get 0x33, 0x66 and
        // 0xcc.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                v.push_back(static_cast<uint8_t>(rule(x, y) >> (16 - 8 * b)));
        ok = GDALRasterIO(GDALGetRasterBand(mem, b + 1), GF_Write, 0, 0, w, h, v.data(), w, h,
                          GDT_Byte, 0, 0) == CE_None;
    }
    GDALDatasetH png = ok ? GDALCreateCopy(GDALGetDriverByName("PNG"), path.c_str(), mem, FALSE,
                                           nullptr, nullptr, nullptr)
                          : nullptr;
    ok = png != nullptr;
    if (png) GDALClose(png);
    if (mem) GDALClose(mem);
    return ok;
}

// Owns the result of one import and frees it once, also when a failed assertion leaves the test
// early; a copy would free the same buffers twice, hence the deleted copies.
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
};

// A gentle tilted plane with a ripple far finer than one step of the 8-bit map (0.05 m).
double fine_relief(int x, int y) {
    // Over 32 x 32 cells this runs from 100 to 111.78 m, so one 16-bit unit is 11.78 / 65280,
    // about 0.00018 m, and the 0.002 m ripple spans some 11 units.
    return 100.0 + x * 0.01 + y * 0.37 + 0.002 * ((x * 7 + y * 3) % 5);
}

} // namespace

TEST(import_precise, a_float32_dem_keeps_its_fine_relief_and_its_metres) {
    const temp_dir dir;
    const std::string dem = dir.file("dem.tif");
    ASSERT_TRUE(write_float32(dem, 32, fine_relief));
    import_options o = import_default_options();
    // The options hold a bare pointer into dem, so the string must outlive the import.
    o.height_file = dem.c_str();
    // Same side as the source and no edge treatment: each map cell answers to one source cell,
    // which the exact comparisons below need.
    o.size = 32;
    o.edges = import_edges_none;
    o.no_sea = true;
    const imported m(o);
    ASSERT_EQ(m.code, import_ok) << m.message;
    ASSERT_EQ(import_write(m.r, dir.file("out").c_str(), nullptr), mapgen_ok);
    precise_maps p;
    char message[256] = "";
    ASSERT_EQ(precise_maps_load(dir.file("out").c_str(), 32, 32, &p, message, sizeof message),
              precise_ok)
        << message;
    ASSERT_NE(p.heights, nullptr);
    const double low = m.s.low, high = m.s.high;
    // 65280 is 255 * 256: the top 8-bit height, 255, lies at 65280 in the 16-bit file.
    EXPECT_NEAR(p.metres_per_unit, (high - low) / 65280.0, 1e-9);
    int off_steps = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            // The cell the map turned to (x, y) for its first view.
            const int sx = (x + m.s.start_x) % 32, sy = (y + m.s.start_y) % 32;
            const int v = p.heights[y * 32 + x];
            const double metres = low + v * p.metres_per_unit;
            EXPECT_NEAR(metres, fine_relief(sx, sy), 2 * p.metres_per_unit) << x << "," << y;
            // The 8-bit map is the fine one rounded to nearest: 127 gives 0, 128 gives 1, and
            // 65280 gives 255.
            EXPECT_EQ(m.r.altitude[y * 32 + x], (v + 128) / 256) << x << "," << y;
            off_steps += v % 256 != 0;
        }
    }
    // Heights merely widened from 8 bits would all be multiples of 256 and count 0 here; more than
    // 921 of the 1024 cells must lie between those steps.
    EXPECT_GT(off_steps, 32 * 32 * 9 / 10);
    precise_maps_free(&p);
}

TEST(import_precise, a_colour_picture_and_a_sky_picture_keep_their_colours) {
    const temp_dir dir;
    const std::string dem = dir.file("dem.tif"), colour = dir.file("c.png"),
                      sky = dir.file("s.png");
    ASSERT_TRUE(write_float32(dem, 32, fine_relief));
    // Each cell's colour names the cell: red its column, green its row.
    ASSERT_TRUE(write_rgb(colour, 32, 32, [](int x, int y) {
        // The largest component is 31 * 8 = 248, so nothing spills into the next byte; cell (3, 5)
        // is 0x18285a.
        return uint32_t(x * 8) << 16 | uint32_t(y * 8) << 8 | 0x5a;
    }));
    // A single colour stays the same under resampling or blending, so the check does not depend on
    // how the sky is fitted to its final size.
    ASSERT_TRUE(write_rgb(sky, 512, 100, [](int, int) { return 0x3366ccu; }));
    import_options o = import_default_options();
    o.height_file = dem.c_str();
    o.color_file = colour.c_str();
    o.sky_file = sky.c_str();
    o.size = 32;
    o.edges = import_edges_none;
    o.no_sea = true;
    const imported m(o);
    ASSERT_EQ(m.code, import_ok) << m.message;
    ASSERT_EQ(import_write(m.r, dir.file("out").c_str(), nullptr), mapgen_ok);
    precise_maps p;
    char message[256] = "";
    ASSERT_EQ(precise_maps_load(dir.file("out").c_str(), 32, 32, &p, message, sizeof message),
              precise_ok)
        << message;
    ASSERT_NE(p.ground, nullptr);
    ASSERT_NE(p.sky, nullptr);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int sx = (x + m.s.start_x) % 32, sy = (y + m.s.start_y) % 32;
            EXPECT_EQ(p.ground[y * 32 + x], uint32_t(sx * 8) << 16 | uint32_t(sy * 8) << 8 | 0x5a)
                << x << "," << y;
        }
    }
    EXPECT_EQ(p.sky_width, m.r.sky_width);
    EXPECT_EQ(p.sky_height, m.r.sky_height);
    for (int i = 0; i < p.sky_width * p.sky_height; i += 101) EXPECT_EQ(p.sky[i], 0x3366ccu) << i;
    precise_maps_free(&p);
}

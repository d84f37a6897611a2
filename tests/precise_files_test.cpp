// The full-precision files flyover-mapgen writes beside the PCX files (precise_files.h): the PCX
// files the same bytes as before, HEIGHTS.PNG the heights that ALTITUDE.PCX rounds, GROUND.PNG
// the paint without the light, SKY.PNG the true-colour sky, and the six files one set.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/precise_maps.h"
#include "height_field.h"
#include "landscape_files.h"
#include "mapgen.h"
#include "palette.h"
#include "precise_files.h"
#include "presets.h"
#include "sky_picture.h"
#include "terrain_light.h"
#include "terrain_paint.h"

namespace {

struct temp_dir {
    std::string path;
    temp_dir() {
        char name[] = "/tmp/flyover-precise-files-XXXXXX";
        path = mkdtemp(name) ? name : "";
    }
    ~temp_dir() {
        if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string file(const char* name) const { return path + "/" + name; }
};

std::vector<uint8_t> read_file(const std::string& path) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
        std::fclose(f);
    }
    return bytes;
}

uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

struct made {
    mapgen_result r{};
    int code;
    made(const char* preset, uint64_t seed, int size) {
        code = mapgen_make(mapgen_options{mapgen_find_preset(preset), seed, size}, &r);
    }
    ~made() { mapgen_free(&r); }
};

} // namespace

// The PCX files of each preset at seed 5, 64 x 64, as they were before the PNG files came
// beside them (FNV-1a of SKY.PCX, ALTITUDE.PCX, COLOR.PCX).
TEST(precise_files, the_pcx_files_stay_the_same_bytes) {
    struct golden {
        const char* preset;
        uint64_t sums[3];
    };
    static const golden goldens[] = {
        {"alpine", {0xca3531e50cd143eaull, 0xfb8b198a2a9b9595ull, 0x2cc5891a66ae2081ull}},
        {"islands", {0x831489a60bd4543eull, 0x45a4ee5fefde8827ull, 0xbd3c160085f62f9eull}},
        {"canyon", {0x9124e4df96bc5521ull, 0x71ac31dd9df866d0ull, 0x54d003caef531c22ull}},
    };
    const char* const names[3] = {"SKY.PCX", "ALTITUDE.PCX", "COLOR.PCX"};
    for (const golden& g : goldens) {
        const temp_dir dir;
        const made m(g.preset, 5, 64);
        ASSERT_EQ(m.code, mapgen_ok);
        ASSERT_EQ(mapgen_write(m.r, dir.path.c_str()), mapgen_ok);
        for (int f = 0; f < 3; ++f) {
            EXPECT_EQ(fnv1a(read_file(dir.file(names[f]))), g.sums[f])
                << g.preset << " " << names[f];
        }
    }
}

TEST(precise_files, the_png_files_hold_the_maps_at_full_precision) {
    const temp_dir dir;
    const made m("alpine", 3, 48);
    ASSERT_EQ(m.code, mapgen_ok);
    ASSERT_EQ(mapgen_write(m.r, dir.path.c_str()), mapgen_ok);
    precise_maps p;
    char message[256] = "";
    ASSERT_EQ(precise_maps_load(dir.path.c_str(), 48, 48, &p, message, sizeof message), precise_ok)
        << message;
    ASSERT_NE(p.heights, nullptr);
    ASSERT_NE(p.ground, nullptr);
    ASSERT_NE(p.sky, nullptr);
    EXPECT_EQ(p.metres_per_unit, 0.0); // a made-up landscape has no metres
    // ALTITUDE.PCX is HEIGHTS.PNG / 256 rounded to nearest, at most 255; the PNG has more.
    int finer = 0;
    for (int i = 0; i < 48 * 48; ++i) {
        const int rounded = (p.heights[i] + 128) / 256;
        EXPECT_EQ(m.r.altitude[i], rounded > 255 ? 255 : rounded) << i;
        EXPECT_EQ(p.heights[i], m.r.heights[i]);
        EXPECT_EQ(p.ground[i], m.r.ground[i]);
        finer += p.heights[i] % 256 != 0;
    }
    EXPECT_GT(finer, 48 * 48 / 2);
    // The sky: a whole turn at mapgen_sky_png_scale pixels a unit; below the horizon the PCX
    // sky's haze (one entry of the ramp, undithered there) in the same colour.
    EXPECT_EQ(p.sky_width, mapgen_sky_width * mapgen_sky_png_scale);
    EXPECT_EQ(p.sky_height, mapgen_sky_height * mapgen_sky_png_scale);
    const int row = (sky_horizon_row + 50) * mapgen_sky_png_scale;
    const uint8_t entry = m.r.sky[(sky_horizon_row + 50) * mapgen_sky_width];
    const uint32_t haze = uint32_t{m.r.palette[3 * entry]} << 16 |
                          uint32_t{m.r.palette[3 * entry + 1]} << 8 | m.r.palette[3 * entry + 2];
    for (int x = 0; x < p.sky_width; x += 997)
        EXPECT_EQ(p.sky[size_t(row) * p.sky_width + x], haze);
    precise_maps_free(&p);
}

// GROUND.PNG is the paint before the light: the same terrain painted under two suns gets two
// colour maps, one ground.
TEST(precise_files, the_ground_holds_no_light) {
    const int n = 32;
    const preset& p = preset_table[mapgen_find_preset("alpine")];
    finished_terrain t;
    t.land.resize(n * n);
    t.depth.assign(n * n, 0);
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // A ridge across the map, high enough for rock and meadow.
            const int d = x < n / 2 ? x : n - x;
            t.land[y * n + x] = (p.sea_level + 10 + d * 6) * height_unit;
        }
    }
    const std::vector<int32_t> area(n * n, 1);
    uint8_t palette[768];
    build_palette(p.palette, palette);
    std::vector<uint8_t> colour[2] = {std::vector<uint8_t>(n * n), std::vector<uint8_t>(n * n)};
    std::vector<uint32_t> ground[2] = {std::vector<uint32_t>(n * n), std::vector<uint32_t>(n * n)};
    for (int s = 0; s < 2; ++s) {
        light_recipe light = p.light;
        light.sun_azimuth = s == 0 ? 0 : 1024; // from the east, then from the west
        const terrain_light lit = bake_light(t.land, n, light);
        paint_terrain(p, n, t, area, lit, 9, colour[s].data(), palette, ground[s].data());
    }
    EXPECT_NE(colour[0], colour[1]);
    EXPECT_EQ(ground[0], ground[1]);
    // Without a ground, the colours are the same as with one.
    light_recipe east = p.light;
    east.sun_azimuth = 0;
    std::vector<uint8_t> alone(n * n);
    paint_terrain(p, n, t, area, bake_light(t.land, n, east), 9, alone.data());
    EXPECT_EQ(alone, colour[0]);
}

// The six files are one set: a PNG that cannot be written leaves the old set whole.
TEST(precise_files, the_six_files_are_written_as_one_set) {
    const temp_dir dir;
    const made first("canyon", 1, 32), second("canyon", 2, 32);
    ASSERT_EQ(mapgen_write(first.r, dir.path.c_str()), mapgen_ok);
    const char* const names[6] = {"SKY.PCX",     "ALTITUDE.PCX", "COLOR.PCX",
                                  "HEIGHTS.PNG", "GROUND.PNG",   "SKY.PNG"};
    std::vector<uint8_t> before[6];
    for (int f = 0; f < 6; ++f) {
        before[f] = read_file(dir.file(names[f]));
        ASSERT_FALSE(before[f].empty()) << names[f];
    }
    // GROUND.PNG made a folder: refused before anything is written.
    ASSERT_EQ(std::rename(dir.file("GROUND.PNG").c_str(), dir.file("kept").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("GROUND.PNG").c_str(), 0700), 0);
    landscape_failure failure{};
    EXPECT_EQ(mapgen_write(second.r, dir.path.c_str(), &failure), mapgen_write_failed);
    EXPECT_EQ(landscape_failure_message(failure),
              "cannot write \"" + dir.file("GROUND.PNG") + "\": Is a directory");
    for (int f = 0; f < 6; ++f) {
        if (f != 4) {
            EXPECT_EQ(read_file(dir.file(names[f])), before[f]) << names[f];
        }
    }
}

// A set of the PCX files alone (a tool without the full-precision maps) takes the PNG files of
// an older set away: they would show another landscape beside the new maps.
TEST(precise_files, a_set_of_pcx_files_alone_takes_old_png_files_away) {
    const temp_dir dir;
    const made m("islands", 4, 32);
    ASSERT_EQ(mapgen_write(m.r, dir.path.c_str()), mapgen_ok);
    ASSERT_TRUE(exists(dir.file("HEIGHTS.PNG")));
    ASSERT_EQ(landscape_write(dir.path.c_str(), {m.r.sky_width, m.r.sky_height, m.r.sky},
                              {32, 32, m.r.altitude}, {32, 32, m.r.color}, m.r.palette, nullptr),
              landscape_written);
    for (const char* name : precise_file_names) EXPECT_FALSE(exists(dir.file(name))) << name;
    EXPECT_TRUE(exists(dir.file("COLOR.PCX")));
}

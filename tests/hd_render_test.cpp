// The HD renderer against the plain HD renderer (tests/reference/hd_reference.cpp): a table of
// views (headings, bank, horizon, map edges, altitudes, ray lengths, fields of view) over small
// rough, smooth and odd-sized maps, at frame sizes from 16 x 16 to 1920 x 1080 (odd widths,
// tall shapes, a pitch wider than the frame), with smoothing and fog in all four combinations,
// on 1, 2, 3 and 8 threads and at every vector level, compared pixel for pixel; the sky view
// likewise; options and frames out of range; and the HD picture box-filtered to the classic
// window's size against the classic picture of the same view.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#if !defined(__EMSCRIPTEN__)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "assets/image.h"
#include "hd_reference.h"
#include "map_fixture.h"
#include "mapgen.h"
#include "render/composer.h"
#include "render/hd/hd_render.h"
#include "render/kernels.h"
#include "render/view.h"

namespace {

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

// A palette with every entry different, components 0..63.
void install_test_palette() {
    for (int32_t i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i & 63);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 7 + 5) & 63);
        palette[3 * i + 2] = static_cast<uint8_t>((255 - i) >> 2);
    }
}

enum terrain_kind { rough_terrain, smooth_terrain, ramp_terrain, ridged_terrain };

// Heights between a coarse grid of random points (smooth), random per cell (rough), a ramp
// rising along x, or low rough ground crossed by high ridges 4 cells wide every 32 (ridged:
// long stretches of steps that no lane shows, each followed by steps that do); colours random
// per cell, or following the height (smooth).
void install_terrain(terrain_kind kind, int32_t width, int32_t height) {
    const auto smooth_height = [](int32_t x, int32_t y) {
        const int32_t cell = 8, gx = x / cell, gy = y / cell, fx = x % cell, fy = y % cell;
        const auto g = [](int32_t a, int32_t b) {
            return static_cast<int32_t>(hash(a, b, 3) >> 24);
        };
        const int32_t top = g(gx, gy) * (cell - fx) + g(gx + 1, gy) * fx;
        const int32_t bottom = g(gx, gy + 1) * (cell - fx) + g(gx + 1, gy + 1) * fx;
        return static_cast<uint8_t>((top * (cell - fy) + bottom * fy) / (cell * cell));
    };
    switch (kind) {
    case rough_terrain:
        install_maps(
            width, height,
            [](int32_t x, int32_t y) { return static_cast<uint8_t>(hash(x, y, 1) >> 24); },
            [](int32_t x, int32_t y) { return static_cast<uint8_t>(hash(x, y, 2) >> 24); });
        break;
    case smooth_terrain:
        install_maps(width, height, smooth_height, smooth_height);
        break;
    case ridged_terrain:
        install_maps(
            width, height,
            [](int32_t x, int32_t y) {
                const bool ridge = x % 32 < 4 || y % 32 < 4;
                return static_cast<uint8_t>(ridge ? 200 + (hash(x, y, 4) >> 26)
                                                  : hash(x, y, 5) >> 28);
            },
            [](int32_t x, int32_t y) { return static_cast<uint8_t>(hash(x, y, 6) >> 24); });
        break;
    case ramp_terrain:
        install_maps(
            width, height, [](int32_t x, int32_t) { return static_cast<uint8_t>(x * 5); },
            [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + 16 * y); });
        break;
    }
}

void install_test_sky(int32_t width, int32_t height) {
    install_sky(width, height,
                [](int32_t x, int32_t y) { return static_cast<uint8_t>(hash(x, y, 9) >> 24); });
}

// A frame of its own, its pixels (and the padding beyond each row) filled with a marker.
struct test_frame {
    std::vector<uint32_t> pixels;
    hd_frame f;
    test_frame(int32_t width, int32_t height, int32_t pitch = 0)
        : pixels(static_cast<size_t>(pitch > 0 ? pitch : width) * height, 0xDEADBEEFu),
          f{pixels.data(), width, height, pitch > 0 ? pitch : width} {}
};

struct view_case {
    const char* name;
    terrain_kind terrain;
    int32_t map_w, map_h;
    int32_t frame_w, frame_h, pitch;
    void (*adjust)(view* v);
};

void as_started(view*) {}

void PrintTo(const view_case& c, std::ostream* os) {
    *os << c.name;
}

const view_case view_cases[] = {
    {"start_view_1200x600", smooth_terrain, 128, 128, 1200, 600, 0, as_started},
    {"heading_45_degrees", rough_terrain, 96, 80, 301, 151, 0, [](view* v) { v->heading = 256; }},
    {"heading_across_one_turn", smooth_terrain, 64, 64, 240, 120, 0,
     [](view* v) { v->heading = 2040; }},
    {"bank_left_20_rows", smooth_terrain, 128, 128, 320, 160, 0,
     [](view* v) { v->bank = 20 * 65536; }},
    {"bank_right_steep", rough_terrain, 96, 96, 333, 167, 0,
     [](view* v) { v->bank = -300 * 65536; }},
    {"bank_extreme", rough_terrain, 64, 64, 64, 32, 0, [](view* v) { v->bank = INT32_MIN; }},
    {"horizon_top", smooth_terrain, 128, 128, 400, 200, 0, [](view* v) { v->horizon = 4; }},
    {"horizon_bottom", smooth_terrain, 128, 128, 400, 200, 0, [](view* v) { v->horizon = 255; }},
    {"camera_on_map_corner", ramp_terrain, 50, 70, 200, 100, 0,
     [](view* v) {
         v->pos_x = 49;
         v->pos_y = 69;
         v->heading = 300;
     }},
    {"camera_off_the_map", rough_terrain, 40, 40, 160, 80, 0,
     [](view* v) {
         v->pos_x = -77;
         v->pos_y = 1000;
     }},
    {"low_over_rough_ground", rough_terrain, 128, 128, 300, 150, 0,
     [](view* v) { v->altitude = 5; }},
    {"high_up", smooth_terrain, 128, 128, 300, 150, 0, [](view* v) { v->altitude = 511; }},
    {"short_rays", smooth_terrain, 64, 64, 256, 128, 0,
     [](view* v) {
         v->steps = 1;
         view_recompute(v);
     }},
    {"long_rays_tiny_map", rough_terrain, 9, 11, 180, 90, 0,
     [](view* v) {
         v->steps = 199;
         view_recompute(v);
     }},
    {"one_cell_map", rough_terrain, 1, 1, 64, 32, 0, as_started},
    {"longest_rays_one_cell_map", rough_terrain, 1, 1, 48, 24, 0,
     [](view* v) {
         v->steps = 200;
         view_recompute(v);
     }},
    {"narrow_field_of_view", smooth_terrain, 128, 128, 300, 150, 0,
     [](view* v) {
         v->fov = 1;
         view_recompute(v);
     }},
    {"widest_field_of_view", rough_terrain, 96, 96, 300, 150, 0,
     [](view* v) {
         v->fov = 4096;
         view_recompute(v);
     }},
    {"flat_terrain_scale", smooth_terrain, 96, 96, 300, 150, 0,
     [](view* v) {
         v->height_div = 32767;
         view_recompute(v);
     }},
    {"steep_terrain_scale", rough_terrain, 96, 96, 300, 150, 0,
     [](view* v) {
         v->height_div = 1;
         view_recompute(v);
     }},
    {"smallest_frame_16x16", rough_terrain, 64, 64, 16, 16, 0, as_started},
    {"odd_width_17x33", smooth_terrain, 64, 64, 17, 33, 0, as_started},
    {"tall_frame_90x400", smooth_terrain, 128, 128, 90, 400, 0,
     [](view* v) { v->bank = 5 * 65536; }},
    {"wide_frame_1000x100", rough_terrain, 128, 128, 1000, 100, 0, as_started},
    {"pitch_wider_than_frame", smooth_terrain, 96, 96, 130, 70, 150,
     [](view* v) { v->bank = -3 * 65536; }},
    {"ridges_across_low_ground", ridged_terrain, 128, 128, 600, 300, 0, as_started},
    {"ridges_round_a_small_map_at_45_degrees", ridged_terrain, 64, 96, 400, 200, 0,
     [](view* v) {
         v->heading = 256 + 7;
         v->altitude = 40;
     }},
    {"full_hd", smooth_terrain, 256, 256, 1920, 1080, 0,
     [](view* v) {
         v->heading = 700;
         v->bank = 2 * 65536;
     }},
};

struct option_case {
    const char* name;
    uint8_t smooth, fog;
    hd_light light;
};
const option_case option_cases[] = {{"smooth_fog", 1, 1, hd_default_light},
                                    {"plain", 0, 0, {0, 0, 0}},
                                    {"smooth", 1, 0, {0, 0, 0}},
                                    {"fog", 0, 1, hd_default_light},
                                    {"low_sun_in_the_east", 1, 1, {1, 90, 4}},
                                    {"sun_overhead", 0, 1, {1, 0, 90}}};
const int32_t thread_counts[] = {1, 2, 3, 8};

// Where two frames first differ (row, column), or an empty string.
std::string first_difference(const test_frame& a, const test_frame& b) {
    for (int32_t y = 0; y < a.f.height; ++y) {
        for (int32_t x = 0; x < a.f.pitch; ++x) {
            const size_t i = static_cast<size_t>(y) * a.f.pitch + x;
            if (a.pixels[i] != b.pixels[i]) {
                char text[96];
                std::snprintf(text, sizeof text, "row %d column %d: %06X, expected %06X", y, x,
                              a.pixels[i], b.pixels[i]);
                return text;
            }
        }
    }
    return "";
}

// Each view at each vector level built (the level chooses the march; a level this processor
// does not run is skipped).
class hd_views : public testing::TestWithParam<std::tuple<view_case, vector_level>> {
  protected:
    void TearDown() override { vector_level_use(vector_level_best()); }
};

TEST_P(hd_views, fast_frame_equals_plain_frame_at_every_option_and_thread_count) {
    const view_case& c = std::get<0>(GetParam());
    if (!vector_level_use(std::get<1>(GetParam()))) {
        GTEST_SKIP() << "this processor does not run "
                     << vector_level_name(std::get<1>(GetParam()));
    }
    install_test_palette();
    install_terrain(c.terrain, c.map_w, c.map_h);
    install_test_sky(2048, 400);
    test_view t;
    c.adjust(&t.v);
    for (const option_case& o : option_cases) {
        test_frame expected(c.frame_w, c.frame_h, c.pitch);
        reference_hd_render_frame(&t.v, &expected.f, o.smooth != 0, o.fog != 0, &o.light);
        for (const int32_t threads : thread_counts) {
            const hd_options options{o.smooth, o.fog, threads, o.light};
            ASSERT_EQ(hd_begin(&options), 0);
            test_frame got(c.frame_w, c.frame_h, c.pitch);
            for (int32_t frame = 0; frame < 2; ++frame) { // the second over the first
                hd_render_frame(&t.v, &got.f);
                EXPECT_EQ(first_difference(got, expected), "")
                    << o.name << ", " << threads << " threads, frame " << frame;
            }
            hd_end();
        }
    }
}

std::vector<vector_level> built_levels() {
    std::vector<vector_level> levels;
    for (const vector_level level : every_vector_level) {
        if (vector_level_built(level)) levels.push_back(level);
    }
    return levels;
}

INSTANTIATE_TEST_SUITE_P(
    views, hd_views,
    testing::Combine(testing::ValuesIn(view_cases), testing::ValuesIn(built_levels())),
    [](const testing::TestParamInfo<std::tuple<view_case, vector_level>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               vector_level_name(std::get<1>(info.param));
    });

// Cameras between the view record's whole cells, angle units, heights and rows, each frame
// drawn with its depth plane, against the plain renderer's pixels and depths, at every level
// built, with and without smoothing and fog, on 1 and 3 threads. Each fraction must move the
// picture (the frame differs from the camera's whole part), and asking for depths must not
// change a pixel.
struct camera_case {
    const char* name;
    void (*adjust)(hd_camera* c);
};
constexpr int64_t one = int64_t{1} << 32;
const camera_case camera_cases[] = {
    {"half_a_cell_along_x", [](hd_camera* c) { c->x += one / 2; }},
    {"a_quarter_cell_along_y_and_back_off_the_map",
     [](hd_camera* c) { c->y -= 300 * one + one / 4; }},
    {"a_third_of_an_angle_unit", [](hd_camera* c) { c->heading += 300 * one + one / 3; }},
    {"a_fraction_of_a_height_unit", [](hd_camera* c) { c->altitude -= one * 3 / 5; }},
    {"the_horizon_between_rows", [](hd_camera* c) { c->horizon += one * 7 / 10; }},
    {"every_fraction_at_once_banked",
     [](hd_camera* c) {
         c->x += one / 3;
         c->y += one / 7;
         c->heading -= one / 9;
         c->altitude += one / 2;
         c->horizon -= one / 5;
         c->bank = 5 * 65536 + 123;
     }},
};

class hd_cameras : public testing::TestWithParam<vector_level> {
  protected:
    void TearDown() override { vector_level_use(vector_level_best()); }
};

TEST_P(hd_cameras, fractional_cameras_and_depths_equal_the_plain_frame) {
    if (!vector_level_use(GetParam())) {
        GTEST_SKIP() << "this processor does not run " << vector_level_name(GetParam());
    }
    install_test_palette();
    install_terrain(smooth_terrain, 128, 96);
    install_test_sky(2048, 400);
    test_view t;
    t.v.pos_x = 40;
    t.v.pos_y = 30;
    t.v.heading = 300;
    const int32_t w = 333, h = 170;
    for (const camera_case& c : camera_cases) {
        hd_camera camera = hd_camera_of_view(&t.v);
        const hd_camera whole = camera;
        c.adjust(&camera);
        for (const option_case& o : {option_cases[0], option_cases[1]}) {
            test_frame expected(w, h), expected_depth(w, h), whole_frame(w, h);
            expected.f.depth = expected_depth.pixels.data();
            reference_hd_render_camera(&camera, &expected.f, o.smooth != 0, o.fog != 0, &o.light);
            reference_hd_render_camera(&whole, &whole_frame.f, o.smooth != 0, o.fog != 0, &o.light);
            EXPECT_NE(first_difference(whole_frame, expected), "") << c.name << ": no change";
            for (const int32_t threads : {1, 3}) {
                const hd_options options{1, 1, threads}; // the frame's own settings below
                ASSERT_EQ(hd_begin(&options), 0);
                const hd_settings settings{o.smooth, o.fog, o.light};
                test_frame got(w, h), got_depth(w, h), without(w, h);
                got.f.depth = got_depth.pixels.data();
                hd_render_with(&camera, &settings, &got.f);
                hd_render_with(&camera, &settings, &without.f);
                hd_end();
                const std::string where = std::string(c.name) + ", " + o.name + ", " +
                                          std::to_string(threads) + " threads";
                EXPECT_EQ(first_difference(got, expected), "") << where;
                EXPECT_EQ(first_difference(got_depth, expected_depth), "") << where << " (depth)";
                EXPECT_EQ(first_difference(without, expected), "") << where << " (no depth)";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(levels, hd_cameras, testing::ValuesIn(built_levels()),
                         [](const testing::TestParamInfo<vector_level>& info) {
                             return std::string(vector_level_name(info.param));
                         });

// The depth plane itself: sky is UINT32_MAX, terrain within the ray's reach, and the frame's
// bottom row (the ground nearest the camera) nearer than the terrain higher up its column.
TEST(hd_depth, sky_is_farthest_and_the_ground_nears_towards_the_bottom) {
    install_test_palette();
    install_terrain(smooth_terrain, 128, 128);
    install_test_sky(2048, 400);
    test_view t;
    const hd_options options{1, 1, 2};
    ASSERT_EQ(hd_begin(&options), 0);
    test_frame got(400, 200), depth(400, 200);
    got.f.depth = depth.pixels.data();
    hd_render_frame(&t.v, &got.f);
    hd_end();
    const hd_camera camera = hd_camera_of_view(&t.v);
    int64_t sky_pixels = 0;
    for (int32_t x = 0; x < 400; x += 7) {
        const uint32_t bottom = depth.pixels[static_cast<size_t>(199) * 400 + x];
        EXPECT_LE(bottom, static_cast<uint32_t>(camera.reach)) << "column " << x;
        EXPECT_EQ(depth.pixels[static_cast<size_t>(x)], UINT32_MAX) << "column " << x;
        for (int32_t y = 0; y < 200; ++y) {
            const uint32_t d = depth.pixels[static_cast<size_t>(y) * 400 + x];
            sky_pixels += d == UINT32_MAX;
            if (d != UINT32_MAX) {
                EXPECT_GE(d, bottom) << "column " << x << " row " << y;
            }
        }
    }
    EXPECT_GT(sky_pixels, 0);
}

// Frames one after the other that change size (wider, narrower, taller) and view, on 8 threads:
// workers still finishing one frame never draw into the next.
TEST(hd_frames_in_a_row, changing_sizes_on_eight_threads_equal_the_plain_frames) {
    install_test_palette();
    install_terrain(rough_terrain, 96, 96);
    install_test_sky(2048, 400);
    test_view t;
    const hd_options options{1, 1, 8};
    ASSERT_EQ(hd_begin(&options), 0);
    const int32_t sizes[][2] = {{64, 32}, {1000, 60}, {16, 16}, {700, 300}, {65, 500}, {1280, 40}};
    for (int32_t frame = 0; frame < 24; ++frame) {
        const int32_t w = sizes[frame % 6][0], h = sizes[frame % 6][1];
        t.v.heading = (frame * 131) % 2048;
        t.v.bank = (frame % 5 - 2) * 4 * 65536;
        test_frame got(w, h), expected(w, h);
        hd_render_frame(&t.v, &got.f);
        reference_hd_render_frame(&t.v, &expected.f, true, true);
        EXPECT_EQ(first_difference(got, expected), "") << "frame " << frame;
    }
    // A second hd_begin changes smoothing and fog only.
    const hd_options plain{0, 0, 2};
    ASSERT_EQ(hd_begin(&plain), 0);
    test_frame got(300, 150), expected(300, 150);
    hd_render_frame(&t.v, &got.f);
    reference_hd_render_frame(&t.v, &expected.f, false, false);
    EXPECT_EQ(first_difference(got, expected), "");
    hd_end();
}

// With smoothing, ground near the camera is shaded between its distance steps: over flat ground
// whose colour changes from cell to cell, no column of the lower frame holds one colour over a
// run of rows (a band painted in one colour is ~10 rows tall there at 1080 rows), in the fast
// frame (the best vector level) and the plain one alike. Without smoothing the bands stay flat.
TEST(hd_smooth_ground, near_ground_is_shaded_within_bands_not_flat) {
    install_test_palette();
    install_maps(
        256, 256, [](int32_t, int32_t) { return uint8_t{0}; },
        [](int32_t x, int32_t y) { return static_cast<uint8_t>((x + y) * 8); });
    install_test_sky(2048, 400);
    test_view t;
    t.v.heading = 100;
    const int32_t w = 1920, h = 1080;
    // The longest run of equal pixels down columns 0, 240, ... in rows 0.6 h .. 0.9 h.
    const auto longest_run = [&](const test_frame& f) {
        int32_t longest = 0;
        for (int32_t x = 0; x < w; x += 240) {
            int32_t run = 1;
            for (int32_t y = h * 6 / 10 + 1; y < h * 9 / 10; ++y) {
                const bool same = f.pixels[static_cast<size_t>(y) * w + x] ==
                                  f.pixels[static_cast<size_t>(y - 1) * w + x];
                run = same ? run + 1 : 1;
                longest = std::max(longest, run);
            }
        }
        return longest;
    };
    const hd_options options{1, 0, 3};
    ASSERT_EQ(hd_begin(&options), 0);
    test_frame fast(w, h), plain(w, h), flat(w, h);
    hd_render_frame(&t.v, &fast.f);
    hd_end();
    reference_hd_render_frame(&t.v, &plain.f, true, false);
    reference_hd_render_frame(&t.v, &flat.f, false, false);
    EXPECT_EQ(first_difference(fast, plain), "");
    EXPECT_LE(longest_run(fast), 3);
    EXPECT_LE(longest_run(plain), 3);
    EXPECT_GE(longest_run(flat), 6); // the ground really has tall bands there
}

// The workers' tests run in child processes (fork), which the WebAssembly build, drawing on one
// thread, has neither.
#if !defined(__EMSCRIPTEN__)
// A process that exits while the workers sleep (a machine ending the run with exit(), without
// hd_end) ends at once with its own status: nothing it destroys on the way out is still in use
// by a worker. Run in a child, which an alarm ends should the exit hang.
TEST(hd_workers, exit_without_hd_end_ends_the_process_with_its_status) {
    install_test_palette();
    install_terrain(rough_terrain, 64, 64);
    install_test_sky(2048, 400);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        alarm(20);
        test_view t;
        const hd_options options{1, 1, 4};
        if (hd_begin(&options) != 0) _exit(90);
        test_frame got(320, 160);
        hd_render_frame(&t.v, &got.f);
        usleep(50000); // the workers have gone to sleep
        std::exit(7);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// Where the system gives fewer threads than asked for, hd_begin still succeeds and the frames
// are the plain renderer's: the threads that did start draw them. The limits, each set in a
// child whose limit ends with it: an address space a little above what the process holds (only
// a worker or two find room for their stacks; not under the address sanitizer, which reserves
// far more), and one process for the user (as an unprivileged user where this is the superuser,
// whom the limit does not hold: no worker at all).
bool address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

int limit_address_space() {
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) return 1;
    std::fclose(statm);
    const rlim_t room =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(getpagesize()) + (rlim_t{20} << 20);
    const rlimit limit{room, room};
    return setrlimit(RLIMIT_AS, &limit) == 0 ? 0 : 1;
}

int limit_processes() {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 1;
    const rlimit limit{1, 1};
    return setrlimit(RLIMIT_NPROC, &limit) == 0 ? 0 : 1;
}

TEST(hd_workers, fewer_threads_than_asked_for_still_draw_the_same_frame) {
    install_test_palette();
    install_terrain(rough_terrain, 64, 64);
    install_test_sky(2048, 400);
    test_view t;
    test_frame expected(320, 160);
    reference_hd_render_frame(&t.v, &expected.f, true, true);
    struct limit_case {
        const char* name;
        int (*set)();
    };
    const limit_case cases[] = {{"address space", limit_address_space},
                                {"one process", limit_processes}};
    for (const limit_case& c : cases) {
        if (c.set == limit_address_space && address_sanitizer()) continue;
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            alarm(20);
            test_frame got(320, 160);
            if (c.set() != 0) _exit(92);
            const hd_options options{1, 1, 16};
            if (hd_begin(&options) != 0) _exit(93);
            hd_render_frame(&t.v, &got.f);
            hd_end();
            _exit(first_difference(got, expected).empty() ? 0 : 94);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0)
            << c.name << " (92: no limit set; 93: hd_begin failed; 94: the frame differs)";
    }
}
#endif

struct sky_view_case {
    const char* name;
    int32_t sky_w, sky_h;
    int32_t frame_w, frame_h;
};
const sky_view_case sky_view_cases[] = {
    {"picture_larger_than_320x200", 2048, 400, 1280, 800},
    {"picture_smaller_than_320x200", 40, 24, 333, 211},
    {"one_pixel_picture", 1, 1, 16, 16},
    {"tall_frame", 320, 200, 100, 700},
    {"no_picture", 0, 0, 64, 64},
};

TEST(hd_sky_view, fast_frame_equals_plain_frame) {
    install_test_palette();
    for (const sky_view_case& c : sky_view_cases) {
        if (c.sky_w == 0) {
            install_sky(0, 0, [](int32_t, int32_t) { return uint8_t{0}; });
        } else {
            install_test_sky(c.sky_w, c.sky_h);
        }
        test_frame expected(c.frame_w, c.frame_h), got(c.frame_w, c.frame_h);
        reference_hd_render_sky_view(&expected.f);
        hd_render_sky_view(&got.f);
        EXPECT_EQ(first_difference(got, expected), "") << c.name;
    }
}

TEST(hd_sky_view, corners_show_the_picture_corners) {
    install_test_palette();
    install_sky(320, 200, [](int32_t x, int32_t y) {
        return static_cast<uint8_t>(x < 160 ? (y < 100 ? 1 : 2) : (y < 100 ? 3 : 4));
    });
    test_frame got(640, 400);
    hd_render_sky_view(&got.f);
    const auto rgb = [](int32_t i) {
        const auto wide = [](uint8_t six) { return static_cast<uint32_t>(six << 2 | six >> 4); };
        return wide(palette[3 * i]) << 16 | wide(palette[3 * i + 1]) << 8 |
               wide(palette[3 * i + 2]);
    };
    EXPECT_EQ(got.pixels[0], rgb(1));
    EXPECT_EQ(got.pixels[639], rgb(3));
    EXPECT_EQ(got.pixels[399 * 640], rgb(2));
    EXPECT_EQ(got.pixels[399 * 640 + 639], rgb(4));
}

TEST(hd_options_and_frames, out_of_range_is_refused_and_draws_nothing) {
    const hd_options bad_options[] = {{1, 1, 0}, {1, 1, 65}, {1, 1, -3}};
    for (const hd_options& o : bad_options) EXPECT_EQ(hd_begin(&o), 1) << o.threads << " threads";
    EXPECT_EQ(hd_begin(nullptr), 1);

    install_test_palette();
    install_terrain(smooth_terrain, 64, 64);
    install_test_sky(2048, 400);
    test_view t;
    const hd_options options{1, 1, 2};
    ASSERT_EQ(hd_begin(&options), 0);
    struct frame_shape {
        const char* name;
        int32_t w, h, pitch;
    };
    const frame_shape shapes[] = {{"15 columns", 15, 64, 15},
                                  {"15 rows", 64, 15, 64},
                                  {"7681 columns", 7681, 16, 7681},
                                  {"4321 rows", 16, 4321, 16},
                                  {"pitch below width", 64, 64, 63}};
    for (const frame_shape& s : shapes) {
        std::vector<uint32_t> pixels(static_cast<size_t>(s.w > s.pitch ? s.w : s.pitch) * s.h,
                                     0xDEADBEEFu);
        hd_frame f{pixels.data(), s.w, s.h, s.pitch};
        hd_render_frame(&t.v, &f);
        bool untouched = true;
        for (const uint32_t p : pixels) untouched = untouched && p == 0xDEADBEEFu;
        EXPECT_TRUE(untouched) << s.name;
    }
    hd_frame no_pixels{nullptr, 64, 64, 64};
    hd_render_frame(&t.v, &no_pixels); // nothing to draw into: returns
    hd_render_sky_view(&no_pixels);
    hd_end();
}

// The box filter of 4 x 4 HD pixels against one classic pixel, over the classic window of the
// same view (interlacing off, so that every classic column is cast). Components are compared in
// 8 bits; a pixel agrees when no component is more than 48 apart, and at least 95% of the
// pixels must agree with a mean difference of at most 7 (of 255). What remains apart is where a
// colour changes: HD places cell edges, band tops and the bank's tilt to the sub-pixel where the
// classic window rounds them to whole rows, whole angle units and whole cells, so that about a
// pixel along every edge differs (a mean of 3 to 6.5 here); the same view turned by 4 angle
// units misses by 8 to 10.5 with 93% agreeing, which the test also checks it tells apart. Left out
// are the classic window's sky pixels less than 3 rows above its horizon line or below it: there
// HD's rays, eight times as long, show the terrain beyond the classic 160 cells. HD is a flat
// picture and the classic window one of equal angles: they agree in the frame's middle (the
// window's middle 100 columns, 19 degrees, where they are less than half a column apart), with
// HD's light off (its colours as they are) and without smoothing or fog.
struct agreement {
    double agreeing; // share of the compared pixels that agree
    double mean;     // mean absolute difference per component
    double compared; // share of the window compared
};

// Which pixels of the classic window show sky: those that change with the sky picture.
std::vector<bool> classic_sky(view* v) {
    const image picture = sky;
    std::vector<uint8_t> one_colour(static_cast<size_t>(picture.width) * picture.height);
    std::vector<uint8_t> first(static_cast<size_t>(v->win_w) * v->win_h);
    std::vector<bool> is_sky(first.size());
    sky.pixels = one_colour.data();
    for (uint8_t colour = 0; colour < 2; ++colour) {
        std::fill(one_colour.begin(), one_colour.end(), colour);
        render_frame(v);
        for (size_t i = 0; i < first.size(); ++i) {
            if (colour == 0)
                first[i] = v->frame[i];
            else
                is_sky[i] = first[i] != v->frame[i];
        }
    }
    sky = picture;
    return is_sky;
}

agreement compare_with_classic(view* v, const std::vector<bool>& is_sky, const hd_frame& f) {
    const int32_t first_column = v->win_w / 3, end_column = v->win_w - v->win_w / 3;
    const auto component = [](uint32_t c, int32_t shift) {
        return static_cast<int32_t>(c >> shift & 255);
    };
    int64_t agreeing = 0, compared = 0, total_difference = 0;
    const int32_t bank_step = v->bank * 2 / v->win_w;
    for (int32_t i = first_column; i < end_column; ++i) {
        const int32_t horizon = v->horizon + ((-v->bank + i * bank_step) >> 16);
        for (int32_t r = 0; r < v->win_h; ++r) {
            if (is_sky[static_cast<size_t>(r) * v->win_w + i] && r >= horizon - 3) continue;
            const int32_t index = v->frame[r * v->win_w + i];
            bool agrees = true;
            for (int32_t c = 0; c < 3; ++c) {
                const int32_t six = palette[3 * index + c];
                const int32_t classic = six << 2 | six >> 4;
                int32_t sum = 0;
                for (int32_t y = 4 * r; y < 4 * r + 4; ++y) {
                    for (int32_t x = 4 * i; x < 4 * i + 4; ++x) {
                        sum +=
                            component(f.pixels[static_cast<size_t>(y) * f.pitch + x], 16 - 8 * c);
                    }
                }
                const int32_t difference = std::abs((sum + 8) / 16 - classic);
                total_difference += difference;
                agrees = agrees && difference <= 48;
            }
            agreeing += agrees ? 1 : 0;
            ++compared;
        }
    }
    const double pixels = static_cast<double>(compared);
    return {static_cast<double>(agreeing) / pixels,
            static_cast<double>(total_difference) / (3.0 * pixels),
            pixels / (double{1.0} * (end_column - first_column) * v->win_h)};
}

struct agreement_case {
    const char* name;
    void (*adjust)(view* v);
};
const agreement_case agreement_cases[] = {
    {"start_view", as_started},
    {"heading_45_degrees", [](view* v) { v->heading = 256; }},
    {"low_and_looking_along_y",
     [](view* v) {
         v->heading = 512;
         v->altitude = 120;
     }},
    {"banked", [](view* v) { v->bank = 10 * 65536; }},
    {"horizon_raised",
     [](view* v) {
         v->horizon = 30;
         view_update_ground(v);
     }},
};

// Landscapes as the generator makes them (256 x 256 cells): terrain, colours, sky and palette.
struct made_maps {
    mapgen_result maps{};
    explicit made_maps(int preset) {
        mapgen_options options = mapgen_default_options();
        options.preset = preset;
        options.size = 256;
        if (mapgen_make(options, &maps) != mapgen_ok) return;
        install_maps(
            maps.size, maps.size,
            [this](int32_t x, int32_t y) { return maps.altitude[y * maps.size + x]; },
            [this](int32_t x, int32_t y) { return maps.color[y * maps.size + x]; });
        install_sky(maps.sky_width, maps.sky_height,
                    [this](int32_t x, int32_t y) { return maps.sky[y * maps.sky_width + x]; });
        for (int32_t i = 0; i < 768; ++i) palette[i] = static_cast<uint8_t>(maps.palette[i] >> 2);
    }
    ~made_maps() { mapgen_free(&maps); }
    made_maps(const made_maps&) = delete;
    made_maps& operator=(const made_maps&) = delete;
};

TEST(hd_agrees_with_classic, box_filtered_frame_matches_the_classic_window) {
    const made_maps made(0);
    ASSERT_NE(made.maps.altitude, nullptr);
    const hd_options options{0, 0, 1, {0, 0, 0}};
    ASSERT_EQ(hd_begin(&options), 0);
    for (const agreement_case& c : agreement_cases) {
        test_view t;
        t.v.interlace = 0;
        c.adjust(&t.v);
        const std::vector<bool> is_sky = classic_sky(&t.v);
        render_frame(&t.v);
        test_frame hd(1200, 600);
        hd_render_frame(&t.v, &hd.f);
        const agreement same = compare_with_classic(&t.v, is_sky, hd.f);
        EXPECT_GE(same.agreeing, 0.95) << c.name;
        EXPECT_LE(same.mean, 7.0) << c.name;
        // The same comparison tells a view turned by 4 angle units (4 classic columns) apart.
        const int32_t heading = t.v.heading;
        t.v.heading = (heading + 4) % 2048;
        hd_render_frame(&t.v, &hd.f);
        t.v.heading = heading;
        const agreement turned = compare_with_classic(&t.v, is_sky, hd.f);
        EXPECT_LT(turned.agreeing, same.agreeing - 0.02) << c.name;
        EXPECT_GT(turned.mean, same.mean + 2.0) << c.name;
        EXPECT_GE(same.compared, 0.85) << c.name;
        std::printf("%s: %.4f of %.4f agree, mean %.2f; turned %.4f, mean %.2f\n", c.name,
                    same.agreeing, same.compared, same.mean, turned.agreeing, turned.mean);
    }
    hd_end();
}

} // namespace

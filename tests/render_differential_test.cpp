// The fast renderer against the plain one: many random views over small, odd-sized, rough
// and smooth maps, starting from the same random frame buffer and compared byte for byte
// after each of several consecutive frames (the frame buffer carries over between frames).
// Every case runs once per vector level that this build has, as a test of its own (named
// after the level), skipped where the processor lacks the level.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/image.h"
#include "map_fixture.h"
#include "reference_renderer.h"
#include "render/caster.h"
#include "render/composer.h"
#include "render/kernels.h"

namespace {

// splitmix64: small, seeded, the same on every platform.
struct prng {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in lo..hi, both included.
    int32_t in(int32_t lo, int32_t hi) {
        const uint64_t span = static_cast<uint64_t>(int64_t{hi} - lo) + 1;
        return static_cast<int32_t>(lo + static_cast<int64_t>(next() % span));
    }
    bool one_in(int32_t n) { return in(1, n) == 1; }
    uint8_t byte() { return static_cast<uint8_t>(next() >> 56); }
};

enum map_kind { flat_low, rough, smooth, ramps };

struct map_case {
    const char* name;
    int32_t width;
    int32_t height;
    map_kind kind;
};

// Heights from a coarse random grid, interpolated between its points.
uint8_t smooth_height(uint64_t seed, int32_t x, int32_t y) {
    const auto grid = [seed](int32_t gx, int32_t gy) {
        prng p{seed ^ (static_cast<uint64_t>(gx) * 0x1F1F1F1Full) ^
               (static_cast<uint64_t>(gy) << 32)};
        return static_cast<int32_t>(p.byte());
    };
    const int32_t cell = 16;
    const int32_t gx = x / cell, gy = y / cell, fx = x % cell, fy = y % cell;
    const int32_t top = grid(gx, gy) * (cell - fx) + grid(gx + 1, gy) * fx;
    const int32_t bottom = grid(gx, gy + 1) * (cell - fx) + grid(gx + 1, gy + 1) * fx;
    return static_cast<uint8_t>((top * (cell - fy) + bottom * fy) / (cell * cell));
}

uint8_t cell_hash(uint64_t seed, int32_t x, int32_t y) {
    prng p{seed ^ (static_cast<uint64_t>(static_cast<uint32_t>(x)) << 20) ^
           static_cast<uint64_t>(static_cast<uint32_t>(y))};
    return p.byte();
}

void install_case_maps(const map_case& m, uint64_t seed) {
    const pixel_rule colour = [seed](int32_t x, int32_t y) { return cell_hash(seed + 1, x, y); };
    switch (m.kind) {
    case flat_low:
        install_maps(
            m.width, m.height, [](int32_t, int32_t) { return uint8_t{3}; }, colour);
        break;
    case rough:
        install_maps(
            m.width, m.height, [seed](int32_t x, int32_t y) { return cell_hash(seed, x, y); },
            colour);
        break;
    case smooth:
        install_maps(
            m.width, m.height, [seed](int32_t x, int32_t y) { return smooth_height(seed, x, y); },
            colour);
        break;
    case ramps:
        install_maps(
            m.width, m.height,
            [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 29 + y * 7) & 0xFF); },
            colour);
        break;
    }
}

struct sky_case {
    const char* name;
    int32_t width;
    int32_t height;
};

// 40x24: just wide enough to take sky rows straight from the picture, and so short that most
// rows repeat its top or bottom row.
const sky_case sky_cases[] = {
    {"1x1", 1, 1}, {"3x40", 3, 40}, {"40x24", 40, 24}, {"2048x400", 2048, 400}, {"none", 0, 0}};
constexpr int32_t sky_case_count = sizeof sky_cases / sizeof sky_cases[0];

void install_case_sky(const sky_case& s, uint64_t seed) {
    if (s.width == 0) {
        install_sky(0, 0, [](int32_t, int32_t) { return uint8_t{0}; });
        return;
    }
    install_sky(s.width, s.height, [seed](int32_t x, int32_t y) { return cell_hash(seed, x, y); });
}

struct window_size {
    int32_t w;
    int32_t h;
};

// Mostly the program's own window; now and then an odd one, down to a single row. Windows
// are at least 16 columns wide: narrower ones would take angle_step past one turn at the
// widest fields of view.
window_size random_window(prng& p) {
    const window_size odd[] = {{16, 1},    {17, 7},   {19, 2}, {301, 149},
                               {320, 200}, {33, 200}, {64, 17}};
    if (p.one_in(4)) return odd[p.in(0, 6)];
    return {300, 150};
}

// Sets every setting the renderers read, then the derived tables, in both views alike.
void random_settings(prng& p, view* v) {
    v->fov = p.one_in(3) ? p.in(1, 4096) : p.in(30, 120);
    v->height_div = p.one_in(3) ? p.in(1, 32767) : (p.one_in(2) ? p.in(1, 20) : p.in(100, 600));
    v->steps = p.one_in(4) ? p.in(1, 199) : (p.one_in(2) ? 160 : p.in(150, 199));
    v->interlace = p.in(0, 1);
    v->horizon = p.in(4, 255);
    v->altitude = p.in(5, 511);
    v->heading = p.in(0, 2047);
    switch (p.in(0, 4)) {
    case 0:
        v->bank = 0;
        break;
    case 1:
        v->bank = p.in(-40 * 65536, 40 * 65536);
        break;
    case 2:
        v->bank = p.in(-300 * 65536, 300 * 65536);
        break;
    case 3:
        v->bank = static_cast<int32_t>(static_cast<uint32_t>(p.next()));
        break;
    default:
        v->bank = p.one_in(2) ? INT32_MIN : INT32_MAX;
        break;
    }
    view_recompute(v);
}

// A camera cell anywhere, often on an edge or a corner of the map, now and then off the map
// by up to one map size (every ray's first step brings it on).
void random_position(prng& p, view* v) {
    const auto coordinate = [&p](int32_t size) {
        switch (p.in(0, 4)) {
        case 0:
            return 0;
        case 1:
            return size - 1;
        case 2:
            if (size <= 16383) return p.one_in(2) ? -p.in(1, size) : size + p.in(0, size - 1);
            return p.in(0, size - 1);
        default:
            return p.in(0, size - 1);
        }
    };
    v->pos_x = coordinate(altitude_map.width);
    v->pos_y = coordinate(altitude_map.height);
}

std::string describe(const view& v) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "window %dx%d pos (%d,%d) heading %d bank %d steps %d horizon %d fov %d "
                  "height_div %d altitude %d interlace %d",
                  v.win_w, v.win_h, v.pos_x, v.pos_y, v.heading, v.bank, v.steps, v.horizon, v.fov,
                  v.height_div, v.altitude, v.interlace);
    return text;
}

// Index of the first byte where the two frames differ, or -1.
int64_t first_difference(const view& a, const view& b) {
    const int64_t bytes = int64_t{a.win_w} * a.win_h;
    for (int64_t i = 0; i < bytes; ++i) {
        if (a.frame[i] != b.frame[i]) return i;
    }
    return -1;
}

void copy_settings(const view& from, view* to) {
    uint8_t* const frame = to->frame;
    uint8_t* row_ptr[200];
    std::memcpy(row_ptr, to->row_ptr, sizeof row_ptr);
    *to = from;
    to->frame = frame;
    std::memcpy(to->row_ptr, row_ptr, sizeof row_ptr);
}

// Renders `frames` consecutive frames with the plain renderer and with the fast one at the
// level in use, both from one random frame buffer, moving and turning the camera a little
// between frames; fails at the first differing byte.
void compare_frames(prng& p, int32_t frames) {
    const window_size size = random_window(p);
    test_view plain(size.w, size.h);
    random_settings(p, &plain.v);
    random_position(p, &plain.v);
    const int64_t bytes = int64_t{size.w} * size.h;
    for (int64_t i = 0; i < bytes; ++i) plain.v.frame[i] = p.byte();
    test_view fast(size.w, size.h);
    copy_settings(plain.v, &fast.v);
    std::memcpy(fast.v.frame, plain.v.frame, static_cast<size_t>(bytes));

    for (int32_t f = 0; f < frames; ++f) {
        reference_render_frame(&plain.v);
        render_frame(&fast.v);
        const int64_t at = first_difference(plain.v, fast.v);
        ASSERT_EQ(at, -1) << "frame " << f << ", column " << at % size.w << " row " << at / size.w
                          << ": plain " << int{plain.v.frame[at]} << " fast "
                          << int{fast.v.frame[at]} << "\n  " << describe(plain.v);
        // Fly on: a step in some direction, a turn, sometimes interlacing toggled.
        plain.v.pos_x = (plain.v.pos_x + p.in(0, 2)) % altitude_map.width;
        plain.v.pos_y = (plain.v.pos_y + altitude_map.height - p.in(0, 2)) % altitude_map.height;
        plain.v.heading = (plain.v.heading + p.in(0, 40)) % 2048;
        if (p.one_in(4)) plain.v.interlace ^= 1;
        copy_settings(plain.v, &fast.v);
    }
}

const map_case map_cases[] = {
    {"1x1", 1, 1, rough},
    {"3x5", 3, 5, rough},
    {"16x16 ramps", 16, 16, ramps},
    {"37x23 rough", 37, 23, rough},
    {"64x64 rough", 64, 64, rough},
    {"256x200 smooth", 256, 200, smooth},
    {"199x211 flat", 199, 211, flat_low},
    {"300x1 rough", 300, 1, rough},
    {"512x512 rough", 512, 512, rough}, // large enough for a frame's map window
};

void compare_on_maps(int32_t first, int32_t last, uint64_t seed, int32_t views) {
    prng p{seed};
    for (int32_t m = first; m <= last; ++m) {
        install_case_maps(map_cases[m], seed + static_cast<uint64_t>(m));
        for (int32_t n = 0; n < views; ++n) {
            const sky_case& s = sky_cases[n % sky_case_count];
            install_case_sky(s, seed + static_cast<uint64_t>(n));
            SCOPED_TRACE(std::string("map ") + map_cases[m].name + ", sky " + s.name + ", view " +
                         std::to_string(n));
            compare_frames(p, 3);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// Each case at one vector level: the level is in use for the test's duration.
class render_differential : public testing::TestWithParam<vector_level> {
  protected:
    void SetUp() override {
        if (!vector_level_use(GetParam())) {
            GTEST_SKIP() << "this processor, or its operating system, does not run the "
                         << vector_level_name(GetParam()) << " level";
        }
    }
    void TearDown() override { vector_level_use(vector_level_best()); }
};

std::vector<vector_level> built_levels() {
    std::vector<vector_level> levels;
    for (const vector_level level : every_vector_level) {
        if (vector_level_built(level)) levels.push_back(level);
    }
    return levels;
}

INSTANTIATE_TEST_SUITE_P(level, render_differential, testing::ValuesIn(built_levels()),
                         [](const testing::TestParamInfo<vector_level>& info) {
                             return std::string(vector_level_name(info.param));
                         });

TEST_P(render_differential, tiny_and_odd_maps) {
    compare_on_maps(0, 3, 11, 40);
}
TEST_P(render_differential, rough_map) {
    compare_on_maps(4, 4, 22, 60);
}
TEST_P(render_differential, smooth_map) {
    compare_on_maps(5, 5, 33, 60);
}
TEST_P(render_differential, flat_and_one_row_maps) {
    compare_on_maps(6, 7, 44, 30);
}

// Narrow windows at the widest fields of view, where one column's angle step is more than a
// quarter turn: every frame at every heading, interlaced and not, over a rough map.
TEST_P(render_differential, narrow_windows_at_the_widest_fields_of_view) {
    prng p{66};
    install_case_maps(map_cases[4], 66);
    install_case_sky(sky_cases[3], 66);
    const window_size windows[] = {{16, 9}, {17, 7}, {19, 2}, {33, 20}};
    for (const window_size size : windows) {
        for (const int32_t fov : {2000, 3000, 4096}) {
            for (int32_t interlace = 0; interlace <= 1; ++interlace) {
                test_view plain(size.w, size.h);
                plain.v.fov = fov;
                plain.v.interlace = interlace;
                plain.v.heading = p.in(0, 2047);
                view_recompute(&plain.v);
                for (int64_t i = 0; i < int64_t{size.w} * size.h; ++i) plain.v.frame[i] = p.byte();
                test_view fast(size.w, size.h);
                copy_settings(plain.v, &fast.v);
                std::memcpy(fast.v.frame, plain.v.frame, static_cast<size_t>(size.w * size.h));
                reference_render_frame(&plain.v);
                render_frame(&fast.v);
                ASSERT_EQ(first_difference(plain.v, fast.v), -1) << describe(plain.v);
            }
        }
    }
}

// Level views (every block's sky starts at the same sky row) at fields of view of one to
// several turns over a whole-turn sky: the blocks whose sky columns lie far apart are written
// after the strips, a band of rows at a time; a few frames each, carried over.
TEST_P(render_differential, level_views_at_wide_fields_of_view) {
    prng p{67};
    install_case_maps(map_cases[5], 67);
    install_case_sky(sky_cases[3], 67);
    for (const int32_t fov : {360, 720, 1500, 4096}) {
        for (int32_t interlace = 0; interlace <= 1; ++interlace) {
            test_view plain(320, 200);
            plain.v.fov = fov;
            plain.v.interlace = interlace;
            plain.v.heading = p.in(0, 2047);
            view_recompute(&plain.v);
            for (int64_t i = 0; i < int64_t{320} * 200; ++i) plain.v.frame[i] = p.byte();
            test_view fast(320, 200);
            copy_settings(plain.v, &fast.v);
            std::memcpy(fast.v.frame, plain.v.frame, size_t{320} * 200);
            for (int32_t frame = 0; frame < 3; ++frame) {
                plain.v.heading = fast.v.heading = (plain.v.heading + 37) % 2048;
                reference_render_frame(&plain.v);
                render_frame(&fast.v);
                ASSERT_EQ(first_difference(plain.v, fast.v), -1) << describe(plain.v);
            }
        }
    }
}

// Views whose rays read the maps through a window of them (headings near the map's columns,
// over a map four times the window's size or more): random views and every frame from cameras
// on the map's corners and edges, so that windows straddle its edges, looking along and across
// the columns both ways.
TEST_P(render_differential, views_through_a_map_window) {
    compare_on_maps(8, 8, 77, 30);
    if (HasFatalFailure()) return;
    prng p{78};
    install_case_sky(sky_cases[3], 78);
    const int32_t headings[] = {512, 1536, 400, 1650, 700, 1100};
    const int32_t places[][2] = {{0, 0}, {511, 511}, {0, 300}, {300, 511}, {256, 0}};
    for (const int32_t heading : headings) {
        for (const auto& place : places) {
            test_view plain(300, 150);
            plain.v.heading = heading;
            plain.v.pos_x = place[0];
            plain.v.pos_y = place[1];
            plain.v.steps = p.one_in(2) ? 199 : p.in(3, 199);
            plain.v.fov = p.in(1, 110);
            plain.v.interlace = p.in(0, 1);
            plain.v.altitude = p.in(5, 300);
            view_recompute(&plain.v);
            for (int64_t i = 0; i < 45000; ++i) plain.v.frame[i] = p.byte();
            test_view fast(300, 150);
            copy_settings(plain.v, &fast.v);
            std::memcpy(fast.v.frame, plain.v.frame, 45000);
            for (int32_t frame = 0; frame < 2; ++frame) {
                reference_render_frame(&plain.v);
                render_frame(&fast.v);
                ASSERT_EQ(first_difference(plain.v, fast.v), -1) << describe(plain.v);
                plain.v.pos_y = fast.v.pos_y = (plain.v.pos_y + 1) % 512;
            }
        }
    }
}

// cast_column on its own, with projection tables that no setting produces (rows far outside
// the window, zero and huge scales) and bank offsets up to the ends of 32 bits.
TEST_P(render_differential, cast_column_with_arbitrary_tables) {
    prng p{55};
    install_case_maps(map_cases[4], 55);
    for (int32_t n = 0; n < 300; ++n) {
        test_view fast;
        test_view plain;
        view& v = plain.v;
        v.steps = p.in(1, 199);
        v.altitude = p.in(-300, 600);
        v.pos_x = p.in(0, 63);
        v.pos_y = p.in(0, 63);
        for (int32_t k = 0; k < v.steps; ++k) {
            v.ground_row[k] = p.one_in(8) ? static_cast<int32_t>(static_cast<uint32_t>(p.next()))
                                          : p.in(-200, 400);
            v.scale[k] = p.one_in(8) ? static_cast<int32_t>(static_cast<uint32_t>(p.next()))
                                     : p.in(0, 2000000);
        }
        copy_settings(v, &fast.v);
        for (int64_t i = 0; i < 45000; ++i) plain.v.frame[i] = p.byte();
        std::memcpy(fast.v.frame, plain.v.frame, 45000);
        const int32_t column = p.in(0, 299);
        const int32_t angle = p.in(0, 2047);
        const int32_t bank_offset =
            p.one_in(4) ? static_cast<int32_t>(static_cast<uint32_t>(p.next())) : p.in(-200, 200);
        const int32_t plain_top = reference_cast_column(&plain.v, column, angle, bank_offset);
        const int32_t fast_top = cast_column(&fast.v, column, angle, bank_offset);
        ASSERT_EQ(fast_top, plain_top) << "case " << n;
        const int64_t at = first_difference(plain.v, fast.v);
        ASSERT_EQ(at, -1) << "case " << n << ": column " << at % 300 << " row " << at / 300
                          << " steps " << v.steps << " bank_offset " << bank_offset;
    }
}

} // namespace

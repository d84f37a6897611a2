// The HD picture with a true-colour sky (render/hd/hd_true_sky.h): the fast renderer against the
// plain one over tiny made-up true-colour skies (twice the sky picture's size, a size that is
// no whole multiple of it, one smaller than a vector kernel reads), views that bank, turn across
// the turn's end and look up and down, at every vector level and on 1, 3 and 8 threads; the sky
// view likewise; and what the sky shows: a sky of one colour is that colour everywhere above
// the land and the colour the far land fades into, and a sky without its sky picture, or none
// given, leaves the frame the sky picture's. And each level's true-colour sky kernel on its own
// against the picture's colours, where the lanes lie in one, two or three of the sky's strips
// of columns, farther apart, round the turn's end and in the last strip (cut short), with rows
// above and below the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "assets/image.h"
#include "hd_reference.h"
#include "map_fixture.h"
#include "render/hd/hd_kernels.h"
#include "render/hd/hd_level_kernels.h"
#include "render/hd/hd_render.h"
#include "render/hd/hd_sky_rows.h"
#include "render/hd/hd_true_sky.h"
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

void install_scene(int32_t sky_w, int32_t sky_h) {
    for (int32_t i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i & 63);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 7 + 5) & 63);
        palette[3 * i + 2] = static_cast<uint8_t>((255 - i) >> 2);
    }
    install_maps(
        96, 96,
        [](int32_t x, int32_t y) {
            return static_cast<uint8_t>((hash(x / 8, y / 8, 3) >> 26) + (hash(x, y, 4) >> 29));
        },
        [](int32_t x, int32_t y) { return static_cast<uint8_t>(hash(x, y, 2) >> 24); });
    install_sky(sky_w, sky_h,
                [](int32_t x, int32_t y) { return static_cast<uint8_t>(hash(x, y, 9) >> 24); });
}

// A true-colour sky of random pixels (kept until replaced).
std::vector<uint32_t> true_pixels;
void use_random_true_sky(int32_t width, int32_t height) {
    true_pixels.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            true_pixels[static_cast<size_t>(y) * width + x] = hash(x, y, 17) & 0xFFFFFFu;
        }
    }
    hd_use_true_sky(true_pixels.data(), width, height);
}

struct test_frame {
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> depths;
    hd_frame f;
    test_frame(int32_t width, int32_t height)
        : pixels(static_cast<size_t>(width) * height, 0xDEADBEEFu),
          depths(pixels.size(), 0), f{pixels.data(), width, height, width, depths.data()} {}
};

std::string first_difference(const test_frame& a, const test_frame& b) {
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] != b.pixels[i]) {
            char text[96];
            std::snprintf(text, sizeof text, "row %d column %d: %06X, expected %06X",
                          static_cast<int>(i / a.f.width), static_cast<int>(i % a.f.width),
                          a.pixels[i], b.pixels[i]);
            return text;
        }
    }
    return "";
}

struct sky_case {
    const char* name;
    int32_t sky_w, sky_h;   // the sky picture's
    int32_t true_w, true_h; // the true-colour sky's
};
void PrintTo(const sky_case& c, std::ostream* os) {
    *os << c.name;
}

const sky_case sky_cases[] = {
    {"twice_the_picture", 2048, 400, 4096, 800},
    {"no_whole_multiple", 64, 40, 200, 131},
    {"smaller_than_the_picture", 64, 40, 50, 30},
    {"fewer_than_four_pixels", 64, 40, 3, 1},
};

struct view_case {
    const char* name;
    int32_t frame_w, frame_h;
    void (*adjust)(view* v);
};
const view_case view_cases[] = {
    {"start_view", 480, 240, [](view*) {}},
    {"across_the_turn", 320, 160, [](view* v) { v->heading = 2040; }},
    {"banked", 333, 167, [](view* v) { v->bank = -30 * 65536; }},
    {"looking_down", 256, 128, [](view* v) { v->horizon = 255; }},
    {"looking_up_tall", 90, 400, [](view* v) { v->horizon = 4; }},
    {"smallest_frame", 16, 16, [](view*) {}},
    {"full_hd", 1920, 1080, [](view* v) { v->heading = 700; }},
};

std::vector<vector_level> built_levels() {
    std::vector<vector_level> levels;
    for (const vector_level level : every_vector_level) {
        if (vector_level_built(level)) levels.push_back(level);
    }
    return levels;
}

class hd_true_sky_frames : public testing::TestWithParam<std::tuple<sky_case, vector_level>> {
  protected:
    void TearDown() override {
        vector_level_use(vector_level_best());
        hd_use_true_sky(nullptr, 0, 0);
    }
};

TEST_P(hd_true_sky_frames, fast_frame_equals_plain_frame_at_every_level_and_thread_count) {
    const sky_case& s = std::get<0>(GetParam());
    if (!vector_level_use(std::get<1>(GetParam()))) GTEST_SKIP() << "level not run here";
    install_scene(s.sky_w, s.sky_h);
    use_random_true_sky(s.true_w, s.true_h);
    const uint8_t options[][2] = {{1, 1}, {0, 0}};
    for (const view_case& c : view_cases) {
        test_view t;
        c.adjust(&t.v);
        for (const auto& o : options) {
            test_frame expected(c.frame_w, c.frame_h);
            reference_hd_render_frame(&t.v, &expected.f, o[0] != 0, o[1] != 0);
            for (const int32_t threads : {1, 3, 8}) {
                const hd_options hd{o[0], o[1], threads};
                ASSERT_EQ(hd_begin(&hd), 0);
                test_frame got(c.frame_w, c.frame_h);
                hd_render_frame(&t.v, &got.f);
                EXPECT_EQ(first_difference(got, expected), "")
                    << c.name << ", smooth and fog " << int{o[0]} << ", " << threads << " threads";
                hd_end();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    skies, hd_true_sky_frames,
    testing::Combine(testing::ValuesIn(sky_cases), testing::ValuesIn(built_levels())),
    [](const testing::TestParamInfo<std::tuple<sky_case, vector_level>>& info) {
        return std::string(std::get<0>(info.param).name) + "_" +
               vector_level_name(std::get<1>(info.param));
    });

TEST(hd_true_sky_view, fast_view_equals_plain_view) {
    for (const sky_case& s : sky_cases) {
        install_scene(s.sky_w, s.sky_h);
        use_random_true_sky(s.true_w, s.true_h);
        for (const int32_t size : {16, 333, 1280}) {
            const int32_t rows = size < 100 ? size : size * 5 / 8 + 1;
            test_frame expected(size, rows), got(size, rows);
            reference_hd_render_sky_view(&expected.f);
            hd_render_sky_view(&got.f);
            EXPECT_EQ(first_difference(got, expected), "") << s.name << ", " << size;
        }
    }
    hd_use_true_sky(nullptr, 0, 0);
}

// A sky of one colour: every sky pixel is that colour, and the far land with fog fades into it
// (the frame's pixels next to the sky are nearer to it than the land's own colours are).
TEST(hd_true_sky_shows, one_colour_sky_is_the_sky_and_the_haze) {
    install_scene(2048, 400);
    const uint32_t blue = 0x3080F0u;
    std::vector<uint32_t> one(64 * 16, blue);
    hd_use_true_sky(one.data(), 64, 16);
    test_view t;
    const hd_options hd{1, 1, 2};
    ASSERT_EQ(hd_begin(&hd), 0);
    test_frame got(400, 200);
    hd_render_frame(&t.v, &got.f);
    hd_end();
    int64_t sky_pixels = 0, near_blue = 0, below_sky = 0;
    for (int32_t x = 0; x < 400; ++x) {
        for (int32_t y = 0; y + 1 < 200; ++y) {
            const size_t i = static_cast<size_t>(y) * 400 + x;
            if (got.depths[i] != UINT32_MAX) continue;
            ++sky_pixels;
            EXPECT_EQ(got.pixels[i], blue) << "row " << y << " column " << x;
            if (got.depths[i + 400] != UINT32_MAX) {
                // The land's first row under the sky: its blue stands out of random colours.
                ++below_sky;
                const uint32_t p = got.pixels[i + 400];
                const int32_t db = static_cast<int32_t>(p & 255) - 0xF0;
                const int32_t dr = static_cast<int32_t>(p >> 16) - 0x30;
                near_blue += db * db + dr * dr < 40 * 40;
            }
        }
    }
    EXPECT_GT(sky_pixels, 400 * 20);
    EXPECT_GT(below_sky, 300);
    EXPECT_GT(near_blue, below_sky * 9 / 10);
    hd_use_true_sky(nullptr, 0, 0);
}

// A true-colour sky given but no sky picture to place it by: the frame is the one without it.
TEST(hd_true_sky_shows, without_the_sky_picture_it_is_not_used) {
    install_scene(2048, 400);
    install_sky(0, 0, [](int32_t, int32_t) { return uint8_t{0}; });
    std::vector<uint32_t> one(64 * 16, 0x3080F0u);
    hd_use_true_sky(one.data(), 64, 16);
    test_view t;
    test_frame expected(200, 100), got(200, 100);
    hd_use_true_sky(nullptr, 0, 0);
    reference_hd_render_frame(&t.v, &expected.f, true, true);
    hd_use_true_sky(one.data(), 64, 16);
    const hd_options hd{1, 1, 1};
    ASSERT_EQ(hd_begin(&hd), 0);
    hd_render_frame(&t.v, &got.f);
    hd_end();
    EXPECT_EQ(first_difference(got, expected), "");
    hd_use_true_sky(nullptr, 0, 0);
}

// One lane layout of the kernel table below: lane c's left pixel, its right being the next (round
// the turn's end).
struct lanes_case {
    const char* name;
    int32_t (*left)(int32_t c);
    int32_t strips; // the strips hd_true_sky_place finds (0: farther apart)
};
const lanes_case lanes_cases[] = {
    {"one_strip", [](int32_t c) { return 33 + c / 2; }, 1},
    {"two_strips", [](int32_t c) { return 20 + c; }, 2},
    {"three_strips", [](int32_t c) { return 16 + 3 * c; }, 3},
    {"three_strips_at_their_edges",
     [](int32_t c) {
         constexpr int32_t at[hd_lanes] = {0,  15, 16, 31, 32, 46, 1,  14,
                                           17, 30, 33, 45, 5,  20, 40, 46};
         return 16 + at[c];
     },
     3},
    {"four_strips", [](int32_t c) { return 10 + 4 * c; }, 0},
    {"round_the_end", [](int32_t c) { return 190 + c % 10; }, 0},
    {"the_last_strip_cut_short", [](int32_t c) { return 185 + c * 13 / 15; }, 2},
};

TEST(hd_true_sky_kernels, every_level_mixes_the_pictures_pixels) {
    constexpr int32_t width = 200, height = 37; // 13 strips, the last of 8 columns
    install_scene(64, 40);
    use_random_true_sky(width, height);
    const hd_true_sky s = hd_true_sky_now();
    ASSERT_NE(s.pixels, nullptr);
    constexpr int32_t most = 24, least = 6, pitch = 20, stride = 28;
    for (const lanes_case& l : lanes_cases) {
        // Frame rows 0.55 picture rows apart, from above the picture, inside it, and to below it.
        for (const int64_t base :
             {int64_t{-5} << 16, int64_t{9} << 16 | 0x9000, int64_t{26} << 16}) {
            hd_sky_job job{};
            job.sky_width = width;
            job.sky_height = height;
            job.count = hd_lanes;
            int64_t sky_rows[most];
            for (int32_t y = 0; y < most; ++y) sky_rows[y] = y * 36045;
            for (int32_t c = 0; c < hd_lanes; ++c) {
                job.left[c] = l.left(c);
                job.right[c] = job.left[c] + 1 == width ? 0 : job.left[c] + 1;
                job.weight[c] = (c * 37 + 11) & 255;
                job.covered[c] = least + c * (most - least) / (hd_lanes - 1);
            }
            job.first_row = (base + sky_rows[0]) >> 16;
            job.last_row = ((base + sky_rows[most - 1]) >> 16) + 1;
            job.sky_rows = sky_rows;
            job.base = base;
            job.least = least;
            job.most = most;
            job.pitch = pitch;
            job.stride = stride;
            job.true_colours = s.pixels;
            hd_true_sky_place(&job);
            EXPECT_EQ(job.strips, l.strips) << l.name;
            const size_t plane_rows = static_cast<size_t>(job.last_row - job.first_row + 1);
            for (const vector_level level : built_levels()) {
                hd_kernels k{};
                if (!vector_level_runs(level) || !hd_kernels_of_level(level, &k)) continue;
                std::vector<uint32_t> plane(plane_rows * hd_lanes);
                std::vector<uint16_t> split(3 * plane_rows * hd_lanes);
                std::vector<uint32_t> frame(static_cast<size_t>(most) * pitch, 0xDEADBEEFu);
                std::vector<uint32_t> columns(static_cast<size_t>(hd_lanes) * stride, 0xDEADBEEFu);
                job.plane = plane.data();
                job.split_plane = split.data();
                job.frame = frame.data();
                job.columns = columns.data();
                k.true_sky(&job);
                for (int32_t c = 0; c < hd_lanes; ++c) {
                    const hd_sky_columns pair{job.left[c], job.right[c],
                                              static_cast<uint32_t>(job.weight[c])};
                    for (int32_t y = 0; y < most; ++y) {
                        const uint32_t want = hd_true_sky_colour(s, pair, base + sky_rows[y]);
                        const uint32_t got = y < least
                                                 ? frame[static_cast<size_t>(y) * pitch + c]
                                                 : columns[static_cast<size_t>(c) * stride + y];
                        const bool drawn = y < least || y < job.covered[c];
                        ASSERT_EQ(got, drawn ? want : 0xDEADBEEFu)
                            << l.name << ", base " << (base >> 16) << ", "
                            << vector_level_name(level) << ", lane " << c << ", row " << y;
                    }
                }
                for (int32_t y = 0; y < most; ++y) {
                    for (int32_t x = hd_lanes; x < pitch; ++x) {
                        ASSERT_EQ(frame[static_cast<size_t>(y) * pitch + x], 0xDEADBEEFu)
                            << l.name << ", " << vector_level_name(level) << ", past the group";
                    }
                }
            }
        }
    }
    hd_use_true_sky(nullptr, 0, 0);
}

// The renderer's strips of a sky taken from malloc (turned round where it lies where its width is
// a whole number of strips, else copied) are those of the same sky copied.
TEST(hd_true_sky_kernels, a_sky_taken_is_the_sky_copied) {
    install_scene(64, 40);
    const struct {
        int32_t width, height;
    } sizes[] = {{16, 1}, {32, 3}, {48, 5}, {64, 37}, {1024, 13}, {16, 7}, {50, 3}, {3, 1}};
    for (const auto& z : sizes) {
        const size_t count = static_cast<size_t>(z.width) * z.height;
        std::vector<uint32_t> row_major(count);
        for (size_t i = 0; i < count; ++i) row_major[i] = hash(static_cast<uint32_t>(i), 5, 6);
        ASSERT_TRUE(hd_use_true_sky(row_major.data(), z.width, z.height));
        const hd_true_sky copied = hd_true_sky_now();
        std::vector<uint32_t> want(count);
        for (int32_t y = 0; y < z.height; ++y) {
            for (int32_t x = 0; x < z.width; ++x) {
                want[static_cast<size_t>(y) * z.width + x] =
                    copied.pixels[hd_true_sky_at(copied, x, y)];
            }
        }
        EXPECT_EQ(want, row_major) << z.width << " x " << z.height << ", copied";
        auto* const block = static_cast<uint32_t*>(std::malloc(count * sizeof(uint32_t)));
        ASSERT_NE(block, nullptr);
        std::memcpy(block, row_major.data(), count * sizeof(uint32_t));
        ASSERT_TRUE(hd_take_true_sky(block, z.width, z.height));
        const hd_true_sky taken = hd_true_sky_now();
        ASSERT_EQ(taken.width, z.width);
        ASSERT_EQ(taken.height, z.height);
        for (int32_t y = 0; y < z.height; ++y) {
            for (int32_t x = 0; x < z.width; ++x) {
                ASSERT_EQ(taken.pixels[hd_true_sky_at(taken, x, y)],
                          row_major[static_cast<size_t>(y) * z.width + x])
                    << z.width << " x " << z.height << ", taken, pixel " << x << ", " << y;
            }
        }
    }
    EXPECT_FALSE(hd_take_true_sky(nullptr, 16, 1));
    EXPECT_EQ(hd_true_sky_now().pixels, nullptr);
    hd_use_true_sky(nullptr, 0, 0);
}

} // namespace

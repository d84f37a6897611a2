// The HD picture measured, not only compared with its plain form: its edges against the same
// frame drawn four times larger and box-filtered, relief on a map of one colour, no terraces on
// a gentle cone stored in whole height steps, straight lines on flat ground, and the far land
// fading into the sky. Each over a tiny landscape made here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "assets/image.h"
#include "map_fixture.h"
#include "render/hd/hd_light.h"
#include "render/hd/hd_render.h"
#include "render/hd/hd_true_sky.h"
#include "render/view.h"

namespace {

// Palette entry i as 0x00RRGGBB (6-bit components widened to 8 bits, as the renderer does).
uint32_t rgb_of(int32_t i) {
    uint32_t c = 0;
    for (int32_t p = 0; p < 3; ++p) {
        const uint32_t six = palette[3 * i + p] & 63u;
        c = c << 8 | (six << 2 | six >> 4);
    }
    return c;
}

void set_entry(int32_t i, uint8_t r, uint8_t g, uint8_t b) {
    palette[3 * i] = r;
    palette[3 * i + 1] = g;
    palette[3 * i + 2] = b;
}

int32_t component(uint32_t c, int32_t p) {
    return static_cast<int32_t>(c >> (16 - 8 * p) & 255);
}

// The mean of the three components' absolute differences.
double difference(uint32_t a, uint32_t b) {
    int32_t sum = 0;
    for (int32_t p = 0; p < 3; ++p) sum += std::abs(component(a, p) - component(b, p));
    return sum / 3.0;
}

struct frame {
    std::vector<uint32_t> pixels, depth;
    hd_frame f;
    frame(int32_t w, int32_t h)
        : pixels(static_cast<size_t>(w) * h),
          depth(static_cast<size_t>(w) * h), f{pixels.data(), w, h, w, depth.data()} {}
    uint32_t at(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * f.pitch + x]; }
    bool sky_at(int32_t x, int32_t y) const {
        return depth[static_cast<size_t>(y) * f.pitch + x] == UINT32_MAX;
    }
};

void draw(const view* v, frame* out, const hd_settings& settings) {
    const hd_options options{settings.smooth, settings.fog, 8, settings.light};
    ASSERT_EQ(hd_begin(&options), 0);
    const hd_camera camera = hd_camera_of_view(v);
    hd_render_with(&camera, &settings, &out->f);
    hd_end();
}

// Rolling hills: sums of waves, 0..250.
uint8_t hills(int32_t x, int32_t y) {
    const double a = std::sin(x * 0.11) * std::cos(y * 0.07) + 0.6 * std::sin(x * 0.031 + y * 0.05);
    return static_cast<uint8_t>(125.0 + 78.0 * a);
}

constexpr hd_light light_off{0, 0, 0};

// Silhouettes against the sky in the 1920 x 1080 frame and in the same frame drawn at
// 7680 x 4320 and box-filtered 4 x 4: where the large frame's block holds both sky and terrain,
// the small frame's pixel comes within a sixth of the contrast of the block's mean. (A frame
// whose edge pixels were all sky or all terrain would miss by a quarter of the contrast on
// average: the test checks that it tells such a frame apart.)
TEST(hd_look, silhouettes_come_close_to_the_frame_drawn_four_times_larger) {
    set_entry(1, 8, 40, 12);  // the terrain, dark green
    set_entry(2, 40, 50, 63); // the sky, pale blue
    install_maps(256, 256, hills, [](int32_t, int32_t) { return uint8_t{1}; });
    install_sky(2048, 400, [](int32_t, int32_t) { return uint8_t{2}; });
    test_view t;
    t.v.altitude = 90;
    t.v.heading = 300;
    const hd_settings settings{1, 0, light_off};
    frame small(1920, 1080), large(7680, 4320);
    draw(&t.v, &small, settings);
    draw(&t.v, &large, settings);
    const double contrast = difference(rgb_of(1), rgb_of(2));
    double error = 0, hard = 0;
    int64_t edges = 0;
    for (int32_t y = 0; y < 1080; ++y) {
        for (int32_t x = 0; x < 1920; ++x) {
            int32_t sum[3] = {0, 0, 0}, skies = 0;
            for (int32_t dy = 0; dy < 4; ++dy) {
                for (int32_t dx = 0; dx < 4; ++dx) {
                    const uint32_t c = large.at(4 * x + dx, 4 * y + dy);
                    for (int32_t p = 0; p < 3; ++p) sum[p] += component(c, p);
                    skies += large.sky_at(4 * x + dx, 4 * y + dy) ? 1 : 0;
                }
            }
            if (skies == 0 || skies == 16) continue;
            const uint32_t mean = static_cast<uint32_t>((sum[0] + 8) / 16) << 16 |
                                  static_cast<uint32_t>((sum[1] + 8) / 16) << 8 |
                                  static_cast<uint32_t>((sum[2] + 8) / 16);
            error += difference(small.at(x, y), mean);
            hard += difference(skies >= 8 ? rgb_of(2) : rgb_of(1), mean);
            ++edges;
        }
    }
    ASSERT_GT(edges, 1000) << "the frame shows silhouettes";
    const double mean_error = error / static_cast<double>(edges);
    const double mean_hard = hard / static_cast<double>(edges);
    std::printf("silhouette pixels %lld: %.2f of contrast %.2f off (hard edges %.2f)\n",
                static_cast<long long>(edges), mean_error, contrast, mean_hard);
    EXPECT_LT(mean_error, contrast / 6.0);
    EXPECT_GT(mean_hard, contrast / 6.0) << "hard edges would miss by more";
}

// A steep cone close by, standing against the sky (its flanks a row a column and more at 1080
// rows): against the same frame drawn 4 x 4 times larger and box-filtered, the pixels the
// silhouette crosses come within a fifteenth of the contrast on average (the columns' tops
// alone, each column's top pixel covered only within its column, leave stair steps between
// the columns: a tenth off).
uint8_t steep_cone(int32_t x, int32_t y) {
    const double r = std::hypot(x - 16, y < 128 ? y : y - 256);
    return static_cast<uint8_t>(std::max(0.0, 250.0 - 40.0 * r));
}

// The 4 x 4 blocks of `large` that hold both sky and terrain: the mean difference of `small`'s
// pixel from the block's mean, and their count.
struct edge_error {
    double mean;
    int64_t pixels;
};
edge_error against_large(const frame& small, const frame& large) {
    double error = 0;
    int64_t edges = 0;
    for (int32_t y = 0; y < small.f.height; ++y) {
        for (int32_t x = 0; x < small.f.width; ++x) {
            int32_t sum[3] = {0, 0, 0}, skies = 0;
            for (int32_t dy = 0; dy < 4; ++dy) {
                for (int32_t dx = 0; dx < 4; ++dx) {
                    const uint32_t c = large.at(4 * x + dx, 4 * y + dy);
                    for (int32_t p = 0; p < 3; ++p) sum[p] += component(c, p);
                    skies += large.sky_at(4 * x + dx, 4 * y + dy) ? 1 : 0;
                }
            }
            if (skies == 0 || skies == 16) continue;
            const uint32_t mean = static_cast<uint32_t>((sum[0] + 8) / 16) << 16 |
                                  static_cast<uint32_t>((sum[1] + 8) / 16) << 8 |
                                  static_cast<uint32_t>((sum[2] + 8) / 16);
            error += difference(small.at(x, y), mean);
            ++edges;
        }
    }
    return {edges > 0 ? error / static_cast<double>(edges) : 0.0, edges};
}

TEST(hd_look, a_steep_silhouette_comes_close_to_the_frame_drawn_four_times_larger) {
    set_entry(1, 8, 40, 12);  // the terrain, dark green
    set_entry(2, 40, 50, 63); // the sky, pale blue
    install_maps(256, 256, steep_cone, [](int32_t, int32_t) { return uint8_t{1}; });
    install_sky(2048, 400, [](int32_t, int32_t) { return uint8_t{2}; });
    test_view t;
    t.v.altitude = 40;
    const hd_settings settings{1, 0, light_off};
    frame small(1920, 1080), large(7680, 4320);
    draw(&t.v, &small, settings);
    draw(&t.v, &large, settings);
    const edge_error e = against_large(small, large);
    const double contrast = difference(rgb_of(1), rgb_of(2));
    std::printf("steep silhouette pixels %lld: %.2f of contrast %.2f off\n",
                static_cast<long long>(e.pixels), e.mean, contrast);
    ASSERT_GT(e.pixels, 300) << "the cone stands against the sky";
    EXPECT_LT(e.mean, contrast / 15.0);
}

// Flat land of one colour under a sky of one colour, the camera banked so far that the land's
// far edge crosses the frame as a straight line 2.5 rows a column: along every row the terrain's
// share (read back from the colours) ends where that line crosses the row, so the rows' shares
// grow by the same amount from row to row, without the whole-column steps of the columns' tops
// alone; and as the horizon moves down in steps of a sixty-fourth of a classic row (the edge
// moving sideways by a twentieth of a column each), the share of a row grows by equal steps too
// (the edge does not crawl).
struct banked_edge {
    std::vector<double> shares; // the terrain's share of each row, in pixels
};
banked_edge draw_banked(int64_t horizon_shift) {
    test_view t;
    t.v.altitude = 100;
    hd_camera camera = hd_camera_of_view(&t.v);
    camera.bank = 375 << 16; // 2 x 375 / 300 rows a column
    camera.horizon += horizon_shift;
    frame f(1920, 1080);
    const hd_settings settings{1, 0, light_off};
    const hd_options options{1, 0, 8, light_off};
    EXPECT_EQ(hd_begin(&options), 0);
    hd_render_with(&camera, &settings, &f.f);
    hd_end();
    const int32_t land = component(rgb_of(1), 1), sky_level = component(rgb_of(2), 1);
    banked_edge e;
    for (int32_t y = 0; y < 1080; ++y) {
        double share = 0;
        for (int32_t x = 0; x < 1920; ++x) {
            share += static_cast<double>(component(f.at(x, y), 1) - sky_level) / (land - sky_level);
        }
        e.shares.push_back(share);
    }
    return e;
}

// The largest distance of the values from their least-squares line.
double off_the_line(const std::vector<double>& v) {
    const double n = static_cast<double>(v.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const double x = static_cast<double>(i);
        sx += x;
        sy += v[i];
        sxx += x * x;
        sxy += x * v[i];
    }
    const double b = (n * sxy - sx * sy) / (n * sxx - sx * sx), a = (sy - b * sx) / n;
    double most = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        most = std::max(most, std::abs(v[i] - (a + b * static_cast<double>(i))));
    }
    return most;
}

TEST(hd_look, a_straight_steep_edge_has_no_steps_and_does_not_crawl) {
    set_entry(1, 0, 0, 0);    // the land, black
    set_entry(2, 63, 63, 63); // the sky, white
    install_flat_maps(256, 256, 0, 1);
    install_sky(2048, 400, [](int32_t, int32_t) { return uint8_t{2}; });
    const banked_edge still = draw_banked(0);
    // The rows the edge crosses away from the frame's sides.
    std::vector<double> rows(still.shares.begin() + 300, still.shares.begin() + 780);
    ASSERT_GT(std::abs(rows.front() - rows.back()), 100.0) << "the edge crosses the rows";
    const double steps = off_the_line(rows);
    std::vector<double> moving;
    for (int32_t k = 0; k < 32; ++k) {
        moving.push_back(draw_banked(int64_t{k} << 26).shares[540]);
    }
    ASSERT_GT(std::abs(moving.back() - moving.front()), 1.0) << "the edge moves";
    const double crawl = off_the_line(moving);
    std::printf("straight edge: rows %.3f columns off a line, moving %.3f columns off\n", steps,
                crawl);
    EXPECT_LT(steps, 0.08);
    EXPECT_LT(crawl, 0.08);
}

// The terrain's brightness over the lower part of the frame: its standard deviation in 8-bit
// levels of the green component.
double relief_of(const frame& f) {
    double sum = 0, squares = 0;
    int64_t n = 0;
    for (int32_t y = f.f.height / 2; y < f.f.height; y += 2) {
        for (int32_t x = 0; x < f.f.width; x += 2) {
            if (f.sky_at(x, y)) continue;
            const double g = component(f.at(x, y), 1);
            sum += g;
            squares += g * g;
            ++n;
        }
    }
    const double mean = sum / static_cast<double>(n);
    return std::sqrt(squares / static_cast<double>(n) - mean * mean);
}

// A colour map of one colour over hills (an imported elevation model with a plain colour):
// lit, the slopes show (the brightness varies by many levels); unlit, the land is one colour.
TEST(hd_look, a_colour_map_of_one_colour_shows_the_relief_when_lit) {
    set_entry(1, 40, 40, 40);
    set_entry(2, 30, 40, 60);
    install_maps(256, 256, hills, [](int32_t, int32_t) { return uint8_t{1}; });
    install_sky(2048, 400, [](int32_t, int32_t) { return uint8_t{2}; });
    test_view t;
    t.v.altitude = 200;
    frame lit(640, 360), unlit(640, 360);
    draw(&t.v, &lit, hd_settings{1, 0, hd_default_light});
    draw(&t.v, &unlit, hd_settings{1, 0, light_off});
    std::printf("relief: %.2f levels lit, %.2f unlit\n", relief_of(lit), relief_of(unlit));
    EXPECT_GT(relief_of(lit), 12.0);
    EXPECT_LT(relief_of(unlit), 0.5);
}

// A gentle cone, one height unit every 4 cells, stored in whole 8-bit steps. Along a line down
// its slope the slope is the same everywhere, so the light should be too: baked from the 8-bit
// steps it stays within a few levels of its median (no terraces), while the same steps taken as
// exact heights (what a bake without the smoothing would see) light each terrace's flat and its
// step apart.
TEST(hd_look, a_gentle_cone_in_whole_steps_shows_no_terraces) {
    constexpr int32_t side = 512;
    std::vector<uint8_t> heights(side * side), colours(side * side, 1);
    std::vector<uint16_t> exact(side * side);
    for (int32_t y = 0; y < side; ++y) {
        for (int32_t x = 0; x < side; ++x) {
            const double r = std::hypot(x - side / 2, y - side / 2);
            const uint8_t h = static_cast<uint8_t>(std::max(0.0, 250.0 - r / 4.0));
            heights[y * side + x] = h;
            exact[y * side + x] = static_cast<uint16_t>(h * 256);
        }
    }
    uint32_t rgb[256];
    for (uint32_t& c : rgb) c = 0x808080;
    const hd_light sun{1, 90, 30}; // from the east
    std::vector<uint32_t> smoothed(side * side), stepped(side * side);
    hd_ground ground{heights.data(), nullptr, colours.data(), rgb,
                     nullptr,        side,    side,           hd_default_cells_per_unit()};
    hd_bake_ground(&ground, &sun, smoothed.data());
    ground.fine_heights = exact.data();
    hd_bake_ground(&ground, &sun, stepped.data());
    // The spread about the median of the green level along the cone's eastern slope.
    const auto spread = [&](const std::vector<uint32_t>& lit) {
        std::vector<int32_t> levels;
        for (int32_t x = side / 2 + 40; x < side / 2 + 200; ++x) {
            levels.push_back(component(lit[(side / 2) * side + x], 1));
        }
        std::vector<int32_t> sorted = levels;
        std::sort(sorted.begin(), sorted.end());
        const int32_t median = sorted[sorted.size() / 2];
        int32_t most = 0;
        for (const int32_t l : levels) most = std::max(most, std::abs(l - median));
        return most;
    };
    std::printf("cone: light within %d levels (exact steps: %d)\n", spread(smoothed),
                spread(stepped));
    EXPECT_LE(spread(smoothed), 3);
    EXPECT_GE(spread(stepped), 6) << "terraces taken as they are stored do show";
}

// Flat ground with lines across the view every 16 cells, seen straight along the map's x axis
// (a flat grid, as an imported orthophoto would show one): each line is level on the screen,
// in the middle of the frame as at its sides, at every distance. (Columns at equal angles, with
// heights over the distance along each ray, bend such a line by tens of rows at 1080 rows.)
TEST(hd_look, straight_lines_on_flat_ground_stay_straight) {
    set_entry(1, 63, 63, 63);
    set_entry(2, 0, 20, 0);
    set_entry(3, 30, 40, 60);
    install_maps(
        512, 512, [](int32_t, int32_t) { return uint8_t{0}; },
        [](int32_t x, int32_t) { return static_cast<uint8_t>(x % 16 < 2 ? 1 : 2); });
    install_sky(2048, 400, [](int32_t, int32_t) { return uint8_t{3}; });
    test_view t;
    t.v.pos_x = 8;
    t.v.pos_y = 200;
    t.v.altitude = 60;
    frame f(1920, 1080);
    draw(&t.v, &f, hd_settings{0, 0, light_off});
    // A line's pixels: brighter than halfway between the line's colour and the ground's (the far
    // lines are read from the pre-filtered colours, so they are paler there).
    const int32_t half = (component(rgb_of(1), 1) + component(rgb_of(2), 1)) / 2;
    const auto line = [&](int32_t x, int32_t y) { return component(f.at(x, y), 1) > half; };
    // The lines' lower edges in the middle column, from the bottom up: the first four.
    std::vector<int32_t> edges;
    for (int32_t y = 1078; y > 560 && edges.size() < 4; --y) {
        if (line(960, y) && !line(960, y + 1)) edges.push_back(y);
    }
    ASSERT_EQ(edges.size(), 4u);
    for (const int32_t middle : edges) {
        int32_t highest = middle, lowest = middle;
        for (int32_t x = 0; x < 1920; x += 4) {
            // The same line's lower edge in column x: the nearest to the middle's.
            int32_t best = -1;
            for (int32_t y = middle - 40; y <= middle + 40; ++y) {
                if (y < 1 || y + 1 >= 1080) continue;
                if (line(x, y) && !line(x, y + 1) &&
                    (best < 0 || std::abs(y - middle) < std::abs(best - middle))) {
                    best = y;
                }
            }
            ASSERT_GE(best, 0) << "column " << x;
            highest = std::min(highest, best);
            lowest = std::max(lowest, best);
        }
        std::printf("the line at row %d: rows %d to %d across the frame\n", middle, highest,
                    lowest);
        EXPECT_LE(lowest - highest, 1) << "the line at row " << middle;
    }
}

// Flat ground in a checkerboard of two colours, one cell each: far off, where a distance step
// skips many cells, the land shows their mean from the colours' levels of detail, steady from
// column to column, instead of one colour or the other by chance (which would make neighbouring
// pixels differ by half the contrast on average and shimmer as the camera moves).
TEST(hd_look, the_far_view_does_not_shimmer) {
    set_entry(1, 63, 63, 63);
    set_entry(2, 0, 0, 0);
    set_entry(3, 30, 40, 60);
    install_maps(
        512, 512, [](int32_t, int32_t) { return uint8_t{0}; },
        [](int32_t x, int32_t y) { return static_cast<uint8_t>((x + y) % 2 == 0 ? 1 : 2); });
    install_sky(2048, 400, [](int32_t, int32_t) { return uint8_t{3}; });
    test_view t;
    t.v.heading = 100;
    frame f(960, 540);
    draw(&t.v, &f, hd_settings{1, 0, light_off});
    // The rows of land whose steps are 8 cells or longer: from the horizon (row 270) down to
    // where the ground is 256 cells away, 2947 / 256 classic rows below it (3.6 rows a classic
    // row).
    double total = 0;
    int64_t n = 0;
    for (int32_t y = 272; y < 270 + 40; ++y) {
        for (int32_t x = 0; x + 1 < 960; ++x) {
            if (f.sky_at(x, y) || f.sky_at(x + 1, y)) continue;
            total += difference(f.at(x, y), f.at(x + 1, y));
            ++n;
        }
    }
    ASSERT_GT(n, 10000);
    const double contrast = difference(rgb_of(1), rgb_of(2));
    std::printf("far view: neighbours %.2f apart, of a contrast of %.2f\n", total / n, contrast);
    EXPECT_LT(total / n, contrast / 20.0);
}

// A land of one colour against a sky of one colour, with haze: right under the land's far edge
// (the horizon) the land has become the sky's colour within a few levels, while the near land
// keeps its own; down the frame the land's colour goes from the one to the other without a
// jump.
TEST(hd_look, the_far_land_fades_into_the_sky) {
    set_entry(1, 10, 35, 8);  // the land
    set_entry(2, 45, 52, 63); // the sky
    install_maps(
        256, 256, [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 7 + y * 3) % 5); },
        [](int32_t, int32_t) { return uint8_t{1}; });
    install_sky(2048, 400, [](int32_t, int32_t) { return uint8_t{2}; });
    test_view t;
    frame f(960, 540);
    draw(&t.v, &f, hd_settings{1, 1, light_off});
    const uint32_t sky_colour = rgb_of(2), land = rgb_of(1);
    const int32_t x = 480;
    int32_t top = 0;
    while (top < 540 && f.sky_at(x, top)) ++top;
    ASSERT_LT(top, 500) << "the column shows land";
    const double at_horizon = difference(f.at(x, top), sky_colour);
    const double near = difference(f.at(x, 539), land);
    double jump = 0;
    for (int32_t y = top; y + 1 < 540; ++y) {
        jump = std::max(jump, difference(f.at(x, y), f.at(x, y + 1)));
    }
    jump = std::max(jump, difference(f.at(x, top - 1), f.at(x, top)));
    std::printf("haze: horizon %.2f from the sky, near land %.2f from its colour, largest "
                "step %.2f of %.2f\n",
                at_horizon, near, jump, difference(land, sky_colour));
    EXPECT_LE(at_horizon, 3.0);
    EXPECT_LE(near, 0.15 * difference(land, sky_colour));
    EXPECT_LE(jump, 0.1 * difference(land, sky_colour));
}

// Flat land of one colour under a blue sky with bright clouds (a cloud every 256 sky columns,
// 96 wide, over every row, so that some sit on the horizon's row wherever it falls), with haze:
// the land's colour along a row where the haze is strong changes little from column to column
// (haze taken from the one sky pixel on the horizon's row jumps by the cloud's share of the
// contrast wherever a column crosses a cloud's edge: vertical stripes in the far land). Level,
// the row right under the horizon; looking steeply down (the horizon two windows above the
// frame, the land's far end within the frame's top), the frame's top row; with the sky picture
// and with a true-colour sky.
struct haze_case {
    const char* name;
    int64_t horizon;  // classic rows
    int32_t altitude; // height units
    int32_t reach;    // quarter cells, 0: the view's
    bool true_colour; // the same sky as a true-colour sky twice its size
};

TEST(hd_look, the_haze_takes_no_stripes_from_a_cloud_on_the_horizon) {
    set_entry(1, 10, 35, 8);  // the land
    set_entry(2, 20, 36, 60); // the sky
    set_entry(3, 63, 63, 63); // the clouds
    install_maps(
        256, 256, [](int32_t, int32_t) { return uint8_t{0}; },
        [](int32_t, int32_t) { return uint8_t{1}; });
    install_sky(2048, 400,
                [](int32_t x, int32_t) { return static_cast<uint8_t>(x % 256 < 96 ? 3 : 2); });
    const double contrast = difference(rgb_of(2), rgb_of(3));
    std::vector<uint32_t> true_sky(4096 * 800);
    for (size_t i = 0; i < true_sky.size(); ++i) true_sky[i] = rgb_of(i % 4096 % 512 < 192 ? 3 : 2);
    const haze_case cases[] = {{"level", 0, 0, 0, false},
                               {"looking down", -300, 1000, 160, false},
                               {"level, true colour", 0, 0, 0, true},
                               {"looking down, true colour", -300, 1000, 160, true}};
    for (const haze_case& h : cases) {
        if (h.true_colour) {
            ASSERT_TRUE(hd_use_true_sky(true_sky.data(), 4096, 800));
        }
        test_view t;
        hd_camera camera = hd_camera_of_view(&t.v);
        camera.heading = int64_t{700} << 32;
        if (h.horizon != 0) camera.horizon = h.horizon * (int64_t{1} << 32);
        if (h.altitude != 0) camera.altitude = int64_t{h.altitude} << 32;
        if (h.reach != 0) camera.reach = h.reach;
        frame f(960, 540);
        const hd_settings settings{1, 1, light_off};
        const hd_options options{1, 1, 8, light_off};
        ASSERT_EQ(hd_begin(&options), 0);
        hd_render_with(&camera, &settings, &f.f);
        hd_end();
        hd_use_true_sky(nullptr, 0, 0);
        // The first row that is land in every column, and the one under it.
        int32_t y = 0;
        for (int32_t x = 0; x < 960; ++x) {
            while (y < 540 && f.sky_at(x, y)) ++y;
        }
        y = h.horizon < 0 ? y : y + 1;
        ASSERT_LT(y, 540) << h.name << ": the frame shows land";
        double jump = 0, haze = 0;
        for (int32_t x = 0; x + 1 < 960; ++x) {
            jump = std::max(jump, difference(f.at(x, y), f.at(x + 1, y)));
            haze += difference(f.at(x, y), rgb_of(1)) / 959.0;
        }
        std::printf("haze under clouds, %s: row %d, %.2f from the land, neighbours at most %.2f "
                    "apart (clouds %.2f from the sky)\n",
                    h.name, y, haze, jump, contrast);
        EXPECT_GT(haze, 0.5 * difference(rgb_of(1), rgb_of(2))) << h.name << ": strong haze";
        EXPECT_LT(jump, contrast / 40.0) << h.name;
    }
}

} // namespace

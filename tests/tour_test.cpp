// The tour: the route placed through a landscape's georeference, the timeline, the camera (behind
// the current point, above the ground, no jerks), the route hidden behind a ridge by the
// renderer's depth plane, and the profile strip.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "map_fixture.h"
#include "pcx_fixture.h"
#include "render/hd/hd_render.h"
#include "tour/band_workers.h"
#include "tour/frame_yuv.h"
#include "tour/route_overlay.h"
#include "tour/tour_args.h"
#include "tour/tour_camera.h"
#include "tour/tour_plan.h"
#include "tour/tour_route.h"

namespace {

constexpr double pi = 3.141592653589793;

const char* const wgs84_wkt =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433],AUTHORITY[\"EPSG\",\"4326\"]]";

void write_text(const char* name, const std::string& text) {
    write_file(name, bytes(text.begin(), text.end()));
}

track track_of(const std::vector<std::pair<double, double>>& lat_lon) {
    track t;
    t.has_elevation = false;
    t.has_time = false;
    t.format = track_csv;
    t.name[0] = '\0';
    for (const auto& [lat, lon] : lat_lon) t.points.push_back({lat, lon, NAN, NAN});
    return t;
}

// ---------------------------------------------------------------------------------------------
// The route on the landscape.

struct placement_case {
    const char* name;
    const char* pgw; // nullptr: no file
    const char* prj;
    std::vector<std::pair<double, double>> points;
    int32_t png_side; // > 0: a HEIGHTS.PNG of this side beside them
    double first_x, first_y, metres_per_cell;
    const char* says; // nullptr: placed
};

void PrintTo(const placement_case& c, std::ostream* os) {
    *os << c.name;
}

class route_placement : public ::testing::TestWithParam<placement_case> {};

void write_png_header(const char* name, int32_t side) {
    bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (int k = 0; k < 2; ++k)
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(side >> shift));
    b.insert(b.end(), {16, 0, 0, 0, 0});
    write_file(name, b);
}

TEST_P(route_placement, places_the_track_in_the_maps_cells) {
    const placement_case& c = GetParam();
    temp_dir dir;
    if (c.pgw) write_text("HEIGHTS.PGW", c.pgw);
    if (c.prj) write_text("HEIGHTS.PRJ", c.prj);
    if (c.png_side > 0) write_png_header("HEIGHTS.PNG", c.png_side);
    tour_route r;
    char message[400];
    const int result = place_route(track_of(c.points), ".", 512, 512, &r, message, sizeof message);
    if (c.says) {
        EXPECT_EQ(result, 1);
        EXPECT_NE(std::string(message).find(c.says), std::string::npos) << message;
        return;
    }
    ASSERT_EQ(result, 0) << message;
    if (!std::isnan(c.first_x)) {
        EXPECT_NEAR(r.points[0].x, c.first_x, 1e-6);
        EXPECT_NEAR(r.points[0].y, c.first_y, 1e-6);
    }
    EXPECT_NEAR(r.metres_per_cell, c.metres_per_cell, 0.01 * c.metres_per_cell);
    EXPECT_DOUBLE_EQ(r.points[0].metres, 0.0);
    EXPECT_GT(r.points.back().metres, 0.0);
}

const char* const degrees_pgw = "0.0003\n0\n0\n-0.0003\n7.0\n45.3\n";
// UTM zone 32 N, 30 m cells, its upper left pixel's centre at 350000 E, 5020000 N.
const char* const utm_pgw = "30\n0\n0\n-30\n350000\n5020000\n";

INSTANTIATE_TEST_SUITE_P(
    each, route_placement,
    ::testing::Values(
        placement_case{"geographic_cells",
                       degrees_pgw,
                       wgs84_wkt,
                       {{45.27, 7.03}, {45.27, 7.06}},
                       0,
                       100,
                       100,
                       0.0003 * 111195 * std::cos(45.27 * pi / 180),
                       nullptr},
        placement_case{"heights_twice_the_maps_size",
                       degrees_pgw,
                       wgs84_wkt,
                       {{45.27, 7.03}, {45.27, 7.06}},
                       1024,
                       50,
                       50,
                       2 * 0.0003 * 111195 * std::cos(45.27 * pi / 180),
                       nullptr},
        // (its cells' places are GDAL's to say; their size, 30 m, is the route's own)
        placement_case{"utm_cells",
                       utm_pgw,
                       "EPSG:32632",
                       {{45.25, 7.2}, {45.26, 7.2}},
                       0,
                       NAN,
                       NAN,
                       30,
                       nullptr},
        placement_case{"no_world_file",
                       nullptr,
                       wgs84_wkt,
                       {{45.27, 7.03}, {45.27, 7.06}},
                       0,
                       0,
                       0,
                       0,
                       "the landscape has no georeference (HEIGHTS.PGW beside its maps): a track "
                       "needs a landscape made by flyover-import"},
        placement_case{"no_projection",
                       degrees_pgw,
                       nullptr,
                       {{45.27, 7.03}, {45.27, 7.06}},
                       0,
                       0,
                       0,
                       0,
                       "has no georeference (HEIGHTS.PRJ beside"},
        placement_case{"neither",
                       nullptr,
                       nullptr,
                       {{45.27, 7.03}, {45.27, 7.06}},
                       0,
                       0,
                       0,
                       0,
                       "(HEIGHTS.PGW and HEIGHTS.PRJ beside"},
        placement_case{"world_file_of_words",
                       "a\nb\n",
                       wgs84_wkt,
                       {{45.27, 7.03}, {45.27, 7.06}},
                       0,
                       0,
                       0,
                       0,
                       "HEIGHTS.PGW is not a world file"},
        placement_case{"cells_of_no_size",
                       "0\n0\n0\n0\n7\n45\n",
                       wgs84_wkt,
                       {{45.27, 7.03}, {45.27, 7.06}},
                       0,
                       0,
                       0,
                       0,
                       "cells of no size"},
        placement_case{"projection_unknown",
                       degrees_pgw,
                       "NOT A SYSTEM",
                       {{45.27, 7.03}, {45.27, 7.06}},
                       0,
                       0,
                       0,
                       0,
                       "HEIGHTS.PRJ names no coordinate system GDAL knows"},
        // The map wraps: a route across its edge lies in one period of it.
        placement_case{"across_the_maps_edge",
                       degrees_pgw,
                       wgs84_wkt,
                       {{45.27, 7.03}, {45.27, 6.97}},
                       0,
                       612,
                       100,
                       0.0003 * 111195 * std::cos(45.27 * pi / 180),
                       nullptr},
        placement_case{"point_west_of_the_landscape",
                       degrees_pgw,
                       wgs84_wkt,
                       {{45.27, 7.03}, {45.27, 6.87}},
                       0,
                       0,
                       0,
                       0,
                       "point 2 (45.27000, 6.87000) lies outside the landscape, 0.5 km west of it "
                       "(22 cells)"},
        placement_case{"point_south_of_the_landscape",
                       degrees_pgw,
                       wgs84_wkt,
                       {{45.32, 7.03}, {45.15, 7.03}},
                       0,
                       0,
                       0,
                       0,
                       "point 2 (45.15000, 7.03000) lies outside the landscape, 1.9 km south"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Routes made directly in cells, 30 m each, over made-up maps.

constexpr double cell_metres = 30;

tour_route route_through(const std::vector<std::pair<double, double>>& cells,
                         double seconds_per_cell) {
    tour_route r;
    r.has_elevation = false;
    r.has_time = seconds_per_cell > 0;
    double metres = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            metres += cell_metres * std::hypot(cells[i].first - cells[i - 1].first,
                                               cells[i].second - cells[i - 1].second);
        r.points.push_back({cells[i].first, cells[i].second, NAN,
                            r.has_time ? metres / cell_metres * seconds_per_cell : NAN, metres,
                            NAN});
    }
    r.length_metres = metres;
    r.metres_per_cell = cell_metres;
    r.flight = false;
    return r;
}

// A zigzag of sharp corners with GPS noise on every point (the same noise on every run).
tour_route noisy_zigzag() {
    std::vector<std::pair<double, double>> cells;
    uint32_t seed = 12345;
    const auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 1.4;
    };
    for (int i = 0; i <= 400; ++i) {
        const double along = i;
        const double side = (i / 100) % 2 == 0 ? i % 100 : 100 - i % 100; // corners every 100
        cells.push_back({60 + along + noise(), 200 + side + noise()});
    }
    return route_through(cells, 0.5);
}

tour_route straight_east() {
    std::vector<std::pair<double, double>> cells;
    for (int i = 0; i <= 300; ++i) cells.push_back({100.0 + i, 256.0});
    return route_through(cells, 0);
}

void install_hills() {
    install_maps(
        512, 512,
        [](int32_t x, int32_t y) {
            const double h = 90 + 70 * std::sin(x * 0.05) * std::cos(y * 0.04) +
                             40 * std::sin(x * 0.013 + y * 0.021);
            return static_cast<uint8_t>(std::clamp(h, 0.0, 255.0));
        },
        [](int32_t x, int32_t y) { return static_cast<uint8_t>((x + y) % 200); });
}

// ---------------------------------------------------------------------------------------------
// The timeline.

struct timing_case {
    const char* name;
    double duration, speed;
    int32_t fps;
    double seconds_per_cell; // 0: a route without times
    int64_t frames;          // -1: refused
    const char* says;
};

void PrintTo(const timing_case& c, std::ostream* os) {
    *os << c.name;
}

class tour_timeline : public ::testing::TestWithParam<timing_case> {};

TEST_P(tour_timeline, has_duration_times_fps_frames) {
    const timing_case& c = GetParam();
    const tour_route r = route_through({{10, 10}, {110, 10}}, c.seconds_per_cell);
    tour_timing t;
    char message[200] = "";
    const tour_settings s{c.duration, c.speed, c.fps, 0, 0, 0, camera_follow};
    const int result = plan_timing(r, s, &t, message, sizeof message);
    if (c.frames < 0) {
        EXPECT_EQ(result, 1);
        EXPECT_NE(std::string(message).find(c.says), std::string::npos) << message;
        return;
    }
    ASSERT_EQ(result, 0) << message;
    EXPECT_EQ(t.frames, c.frames);
    // The current point: at the start through the opening, at the end through the closing,
    // and forward in between.
    size_t seg = 0;
    EXPECT_EQ(route_metres_of_frame(r, t, 0, &seg), 0.0);
    if (t.frames > 1) {
        EXPECT_EQ(route_metres_of_frame(r, t, t.frames - 1, &seg), r.length_metres);
    }
    double last = 0;
    for (int64_t f = 0; f < t.frames; ++f) {
        const double m = route_metres_of_frame(r, t, f, &seg);
        EXPECT_GE(m, last);
        last = m;
    }
}

INSTANTIATE_TEST_SUITE_P(
    each, tour_timeline,
    ::testing::Values(timing_case{"a_minute_at_30", 60, 0, 30, 0, 1800, nullptr},
                      timing_case{"ten_seconds_at_60", 10, 0, 60, 1, 600, nullptr},
                      timing_case{"a_fraction_of_a_second", 0.25, 0, 30, 0, 8, nullptr},
                      timing_case{"one_frame", 0.02, 0, 30, 0, 1, nullptr},
                      // 100 cells at 2 s a cell: 200 s, at 10 times 20 s, and the overviews
                      // (3 s each) around it.
                      timing_case{"speed_ten", 0, 10, 30, 2, 780, nullptr},
                      timing_case{"speed_without_times", 0, 2, 30, 0, -1,
                                  "--speed needs a track with times"},
                      timing_case{"no_frame_at_all", 0.001, 0, 30, 0, -1, "no frame"},
                      timing_case{"more_than_a_day", 86400, 0, 120, 0, -1, "more than"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The camera.

struct camera_case {
    const char* name;
    tour_camera_kind kind;
    bool zigzag;
};

void PrintTo(const camera_case& c, std::ostream* os) {
    *os << c.name;
}

class tour_cameras : public ::testing::TestWithParam<camera_case> {};

TEST_P(tour_cameras, stay_above_the_ground_and_move_without_jerks) {
    const camera_case& c = GetParam();
    install_hills();
    test_view base;
    const tour_route r = c.zigzag ? noisy_zigzag() : straight_east();
    const tour_settings s{20, 0, 30, 0, 0, 0, c.kind};
    tour_timing t;
    char message[200];
    ASSERT_EQ(plan_timing(r, s, &t, message, sizeof message), 0) << message;
    std::vector<tour_camera> cams;
    plan_cameras(r, t, s, base.v, &cams);
    ASSERT_EQ(static_cast<int64_t>(cams.size()), t.frames);
    const camera_reach reach = camera_reach_of(r, s, base.v);
    const double clearance = camera_clearance(r, s, base.v);
    double most_turn = 0, most_climb = 0;
    size_t seg = 0;
    for (size_t f = 0; f < cams.size(); ++f) {
        const tour_camera& k = cams[f];
        // Above the ground under it and around it, by the clearance.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                ASSERT_GE(k.altitude, tour_ground(k.x + dx, k.y + dy) + clearance - 1e-9)
                    << "frame " << f;
        const route_point p =
            route_at(r, route_metres_of_frame(r, t, static_cast<int64_t>(f), &seg), &seg);
        const bool on_route =
            static_cast<int64_t>(f) >= t.opening && static_cast<int64_t>(f) < t.frames - t.closing;
        // Above the ground between it and the current point.
        for (int k2 = 0; k2 <= 16 && on_route; ++k2) {
            const double u = k2 / 16.0;
            ASSERT_GT(k.altitude, tour_ground(k.x + (p.x - k.x) * u, k.y + (p.y - k.y) * u))
                << "frame " << f;
        }
        if (on_route && c.kind == camera_follow) {
            // Behind the current point, looking towards it, at about the distance asked for.
            const double ahead =
                (p.x - k.x) * std::cos(k.heading) + (p.y - k.y) * std::sin(k.heading);
            EXPECT_GT(ahead, 0.5 * reach.behind_cells) << "frame " << f;
            EXPECT_LT(std::hypot(p.x - k.x, p.y - k.y), 1.5 * reach.behind_cells) << "frame " << f;
        }
        if (f > 0 && on_route) {
            most_turn = std::max(
                most_turn, std::fabs(std::remainder(k.heading - cams[f - 1].heading, 2 * pi)));
            most_climb = std::max(most_climb, std::fabs(k.altitude - cams[f - 1].altitude));
        }
    }
    // Along the route: turns of at most 90 degrees a second, climbs of at most a third of the
    // camera's height above the ground a second.
    if (c.kind != camera_circle) {
        EXPECT_LE(most_turn, pi / 2 / 30 + 1e-9);
    } else {
        EXPECT_LE(most_turn, 2 * pi / 24 / 30 * 1.5);
    }
    EXPECT_LE(most_climb, reach.above_units / 3 / 30)
        << "a climb of " << most_climb << " units in one frame";
}

INSTANTIATE_TEST_SUITE_P(each, tour_cameras,
                         ::testing::Values(camera_case{"follow_straight", camera_follow, false},
                                           camera_case{"follow_noisy_zigzag", camera_follow, true},
                                           camera_case{"above_noisy_zigzag", camera_above, true},
                                           camera_case{"circle_straight", camera_circle, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The route behind a ridge, and the profile.

struct drawn_frame {
    std::vector<uint32_t> pixels, depth;
    hd_frame f;
    drawn_frame(int32_t w, int32_t h)
        : pixels(static_cast<size_t>(w) * static_cast<size_t>(h)),
          depth(pixels.size()), f{pixels.data(), w, h, w, depth.data()} {}
};

TEST(tour_overlay, a_ridge_hides_the_route_behind_it) {
    // Flat ground at 20 with a ridge of 200 across x = 60..63, and the same without it.
    for (const bool ridge : {true, false}) {
        install_maps(
            256, 256,
            [ridge](int32_t x, int32_t) {
                return static_cast<uint8_t>(ridge && x >= 60 && x < 64 ? 200 : 20);
            },
            [](int32_t, int32_t) { return 7; });
        install_sky(64, 32, [](int32_t, int32_t) { return 3; });
        test_view base;
        const hd_options options{1, 0, 1};
        ASSERT_EQ(hd_begin(&options), 0);
        const tour_camera cam{20, 128, 80, 0, 40};
        const hd_camera hd = tour_hd_camera(cam, base.v, true);
        drawn_frame d(320, 160);
        const hd_settings settings{1, 0};
        hd_render_with(&hd, &settings, &d.f);
        hd_end();
        struct place_case {
            double x;
            bool seen_with_ridge;
        };
        for (const place_case p : {place_case{40, true}, place_case{55, true},
                                   place_case{90, false}, place_case{150, false}}) {
            frame_place at;
            ASSERT_TRUE(tour_project(cam, base.v, 320, 160, p.x, 128, 20.5, &at));
            EXPECT_EQ(overlay_place_seen(d.f, at), ridge ? p.seen_with_ridge : true)
                << "x = " << p.x << (ridge ? " with" : " without") << " the ridge";
        }
        // A ribbon behind the ridge leaves the picture as it was there (its marker, at its first
        // point, aside); one in front of the ridge is drawn.
        const tour_route behind = route_through({{90, 128}, {150, 128}}, 0);
        const tour_route in_front = route_through({{30, 128}, {55, 128}}, 0);
        route_overlay o, o2;
        overlay_prepare(behind, &o);
        overlay_prepare(in_front, &o2);
        const std::vector<uint32_t> before = d.pixels;
        overlay_draw(&o, behind, cam, base.v, 0, &d.f);
        overlay_draw(&o2, in_front, cam, base.v, 0, &d.f);
        {
            frame_place at;
            ASSERT_TRUE(tour_project(cam, base.v, 320, 160, 45, 128, 20.5, &at));
            const size_t i = static_cast<size_t>(std::floor(at.row)) * 320 +
                             static_cast<size_t>(std::floor(at.column));
            EXPECT_NE(d.pixels[i], before[i]) << "the route in front of the ridge not drawn";
        }
        for (const double x : {110.0, 130.0, 150.0}) {
            frame_place at;
            ASSERT_TRUE(tour_project(cam, base.v, 320, 160, x, 128, 20.5, &at));
            const size_t i = static_cast<size_t>(std::floor(at.row)) * 320 +
                             static_cast<size_t>(std::floor(at.column));
            if (ridge)
                EXPECT_EQ(d.pixels[i], before[i])
                    << "the route drawn behind the ridge at x = " << x;
            else
                EXPECT_NE(d.pixels[i], before[i]) << "the route not drawn at x = " << x;
        }
    }
}

// A place lands where the renderer drew it, off the middle of the frame too: the tops of
// pillars across the view project onto pixels of the pillar (their depth the pillar's distance
// ahead), not onto the ground beside or behind it.
TEST(tour_overlay, places_land_on_their_terrain_across_the_frame) {
    struct pillar {
        int32_t x, y; // its first cell; 3 x 3 cells of height 120 on ground at 20
    };
    const pillar pillars[] = {{70, 107}, {70, 116}, {70, 126}, {70, 136}, {70, 147}};
    install_maps(
        256, 256,
        [&](int32_t x, int32_t y) {
            for (const pillar& p : pillars)
                if (x >= p.x && x < p.x + 3 && y >= p.y && y < p.y + 3) return uint8_t{120};
            return uint8_t{20};
        },
        [](int32_t, int32_t) { return 7; });
    install_sky(64, 32, [](int32_t, int32_t) { return 3; });
    test_view base;
    const hd_options options{0, 0, 1};
    ASSERT_EQ(hd_begin(&options), 0);
    const tour_camera cam{20, 128, 60, 0, 40};
    const hd_camera hd = tour_hd_camera(cam, base.v, false);
    drawn_frame d(320, 160);
    const hd_settings settings{0, 0};
    hd_render_with(&hd, &settings, &d.f);
    hd_end();
    for (const pillar& p : pillars) {
        // The middle of the pillar's top, a little below it (its front face shows there too).
        frame_place at;
        ASSERT_TRUE(tour_project(cam, base.v, 320, 160, p.x + 1, p.y + 1, 110, &at));
        const int32_t x = static_cast<int32_t>(std::floor(at.column));
        const int32_t y = static_cast<int32_t>(std::floor(at.row));
        ASSERT_TRUE(x >= 0 && x < 320 && y >= 0 && y < 160)
            << "pillar at " << p.x << ", " << p.y << " off the frame at " << x << ", " << y;
        const uint32_t depth = d.depth[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)];
        ASSERT_NE(depth, UINT32_MAX) << "sky at the pillar at " << p.x << ", " << p.y;
        EXPECT_NEAR(depth / 4.0, at.distance, 2.5)
            << "the pillar at " << p.x << ", " << p.y << " lands at " << x << ", " << y;
    }
}

// The frame drawn with the depths of only the columns the overlay tests (as the tour draws its
// frames), or only their blocks the overlay tests, is the frame drawn with the whole depth plane,
// route and all: for routes in front of a ridge, behind it and across the frame. The columns
// and blocks left out keep what they held (0 here, the nearest terrain there is: a route tested in
// one of them would be hidden and show).
TEST(tour_overlay, depths_of_the_routes_columns_alone_draw_the_same_frame) {
    install_maps(
        256, 256,
        [](int32_t x, int32_t) { return static_cast<uint8_t>(x >= 60 && x < 64 ? 200 : 20); },
        [](int32_t, int32_t) { return 7; });
    install_sky(64, 32, [](int32_t, int32_t) { return 3; });
    test_view base;
    const tour_camera cam{20, 128, 80, 0, 40};
    const hd_camera hd = tour_hd_camera(cam, base.v, true);
    const hd_settings settings{1, 0};
    struct route_case {
        const char* name;
        std::vector<std::pair<double, double>> points;
        double metres;
        bool some_left_out;        // the route leaves columns of the frame untested
        bool some_blocks_left_out; // and blocks of the columns it tests
    };
    const route_case cases[] = {
        {"in_front_to_one_side", {{30, 100}, {55, 110}}, 0, true, false},
        {"behind_the_ridge", {{90, 140}, {150, 150}}, 200, true, true},
        {"across_the_frame", {{30, 60}, {70, 128}, {120, 200}}, 500, false, true},
    };
    for (const int32_t threads : {1, 3}) {
        const hd_options options{1, 0, threads};
        ASSERT_EQ(hd_begin(&options), 0);
        for (const route_case& c : cases)
            for (const bool by_rows : {false, true}) {
                const tour_route r = route_through(c.points, 0);
                route_overlay whole, part;
                overlay_prepare(r, &whole);
                overlay_prepare(r, &part);
                drawn_frame a(320, 160), b(320, 160);
                hd_render_with(&hd, &settings, &a.f);
                overlay_draw(&whole, r, cam, base.v, c.metres, &a.f);
                overlay_plan(&part, r, cam, base.v, c.metres, 320, 160);
                std::vector<uint8_t> columns(320);
                std::vector<uint8_t> blocks(20 * 10);
                overlay_depth_columns(part, 320, 160, columns.data(),
                                      by_rows ? blocks.data() : nullptr);
                b.f.depth_columns = columns.data();
                b.f.depth_blocks = by_rows ? blocks.data() : nullptr;
                hd_render_with(&hd, &settings, &b.f);
                overlay_draw_planned(&part, &b.f);
                const std::string what = std::string(c.name) + (by_rows ? ", rows" : "") + ", " +
                                         std::to_string(threads) + " threads";
                EXPECT_EQ(a.pixels, b.pixels) << what;
                int32_t left_out = 0, rows_left_out = 0;
                for (int32_t x = 0; x < 320; ++x) {
                    if (columns[static_cast<size_t>(x)] == 0) {
                        left_out += b.depth[static_cast<size_t>(x)] == 0;
                        continue;
                    }
                    for (int32_t y = 0; y < 160; ++y) {
                        const size_t i = static_cast<size_t>(y) * 320 + static_cast<size_t>(x);
                        if (by_rows && blocks[static_cast<size_t>(y / 16 * 20 + x / 16)] == 0) {
                            rows_left_out += b.depth[i] == 0;
                            continue;
                        }
                        ASSERT_EQ(a.depth[i], b.depth[i]) << what << " at " << x << ", " << y;
                    }
                }
                if (c.some_left_out) {
                    EXPECT_GT(left_out, 0) << what << ": every column drawn";
                }
                if (by_rows && c.some_blocks_left_out) {
                    EXPECT_GT(rows_left_out, 0) << what << ": every block drawn";
                }
            }
        hd_end();
    }
}

TEST(tour_overlay, the_profile_shows_the_climb_and_the_current_point) {
    install_flat_maps(256, 256, 20, 7);
    install_sky(64, 32, [](int32_t, int32_t) { return 3; });
    test_view base;
    // 200 cells climbing from 100 m to 300 m, the current point half way.
    tour_route r = route_through({{20, 128}, {120, 128}, {220, 128}}, 0);
    r.has_elevation = true;
    r.points[0].elevation = 100;
    r.points[1].elevation = 200;
    r.points[2].elevation = 300;
    route_overlay o;
    overlay_prepare(r, &o);
    EXPECT_DOUBLE_EQ(o.lowest, 100);
    EXPECT_DOUBLE_EQ(o.highest, 300);
    drawn_frame d(400, 200);
    std::fill(d.pixels.begin(), d.pixels.end(), 0x000000u);
    std::fill(d.depth.begin(), d.depth.end(), 0u);
    // A camera looking away from the route: only the strip is drawn.
    const tour_camera cam{20, 20, 100, -pi / 2, 40};
    overlay_draw(&o, r, cam, base.v, r.length_metres / 2, &d.f);
    const auto at = [&](int32_t x, int32_t y) {
        return d.pixels[static_cast<size_t>(y) * 400 + static_cast<size_t>(x)];
    };
    const auto red = [](uint32_t c) { return static_cast<int>(c >> 16 & 255); };
    const auto green = [](uint32_t c) { return static_cast<int>(c >> 8 & 255); };
    // The filled height of a column of the strip: the rows that are not the background.
    const auto filled = [&](int32_t x) {
        int rows = 0;
        for (int32_t y = 0; y < 200; ++y) rows += red(at(x, y)) > 40;
        return rows;
    };
    const int32_t quarter = 12 + (400 - 24) / 4, three_quarters = 12 + 3 * (400 - 24) / 4;
    EXPECT_GT(filled(three_quarters), filled(quarter) + 4) << "the profile does not climb";
    EXPECT_GT(red(at(quarter, 190)), green(at(quarter, 190)) + 60) << "the travelled part";
    EXPECT_LT(std::abs(red(at(three_quarters, 190)) - green(at(three_quarters, 190))), 30)
        << "the part ahead";
    // The current point's line, white, in the middle.
    int white_columns = 0;
    for (int32_t x = 0; x < 400; ++x) white_columns += at(x, 176) == 0xFFFFFFu;
    EXPECT_GE(white_columns, 1);
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// Flights: the landscape's heights in metres, a track well above the ground, its line drawn at
// its height.

TEST(tour_flight, the_vertical_scale_is_read_from_the_heights_side_file) {
    temp_dir dir;
    double per_unit = -1, at_zero = -1;
    read_vertical_scale(".", &per_unit, &at_zero);
    EXPECT_EQ(per_unit, 0.0) << "no side file: unknown";
    write_text("HEIGHTS.PNG.aux.xml",
               "<PAMDataset>\n  <PAMRasterBand band=\"1\">\n    <UnitType>m</UnitType>\n"
               "    <Offset>376.5</Offset>\n    <Scale>0.05</Scale>\n  </PAMRasterBand>\n"
               "</PAMDataset>\n");
    read_vertical_scale(".", &per_unit, &at_zero);
    EXPECT_DOUBLE_EQ(per_unit, 0.05 * 256);
    EXPECT_DOUBLE_EQ(at_zero, 376.5);
}

struct flight_case {
    const char* name;
    double metres_above; // the track's elevation over the ground under it
    double metres_per_unit;
    bool flight;
};
void PrintTo(const flight_case& c, std::ostream* os) {
    *os << c.name;
}

class tour_flights : public ::testing::TestWithParam<flight_case> {};

TEST_P(tour_flights, are_told_from_walks) {
    const flight_case& c = GetParam();
    install_flat_maps(256, 256, 20, 7); // the ground at 20 units: 100 + 20 x 10 = 300 m
    tour_route r = route_through({{20, 128}, {120, 128}, {220, 128}}, 0);
    r.has_elevation = true;
    for (route_point& p : r.points) p.elevation = 300 + c.metres_above;
    mark_flight(&r, c.metres_per_unit, 100);
    EXPECT_EQ(r.flight, c.flight);
    if (c.flight) {
        EXPECT_DOUBLE_EQ(r.points[1].air, (300 + c.metres_above - 100) / c.metres_per_unit);
    } else {
        EXPECT_TRUE(std::isnan(r.points[1].air));
    }
}

INSTANTIATE_TEST_SUITE_P(each, tour_flights,
                         ::testing::Values(flight_case{"a_glider_400_m_up", 400, 10, true},
                                           flight_case{"a_walk_on_the_ground", 2, 10, false},
                                           flight_case{"a_walk_on_a_ridge_the_map_smooths", 30, 10,
                                                       false},
                                           flight_case{"heights_in_unknown_units", 400, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(tour_flight, the_line_is_drawn_at_its_height_with_lines_down) {
    install_flat_maps(256, 256, 20, 7);
    install_sky(64, 32, [](int32_t, int32_t) { return 3; });
    test_view base;
    tour_route r = route_through({{60, 100}, {60, 156}}, 0); // across the view, 40 cells ahead
    r.has_elevation = true;
    for (route_point& p : r.points) p.elevation = 300 + 500; // 50 units over the ground
    mark_flight(&r, 10, 100);
    ASSERT_TRUE(r.flight);
    route_overlay o;
    overlay_prepare(r, &o);
    const hd_options options{1, 0, 1};
    ASSERT_EQ(hd_begin(&options), 0);
    const tour_camera cam{20, 128, 60, 0, 40};
    const hd_camera hd = tour_hd_camera(cam, base.v, true);
    drawn_frame d(320, 160);
    const hd_settings settings{1, 0};
    hd_render_with(&hd, &settings, &d.f);
    hd_end();
    const std::vector<uint32_t> before = d.pixels;
    overlay_draw(&o, r, cam, base.v, 0, &d.f);
    // The line at 70 units, above the ground at 20: drawn where the air point lands; and a line
    // down from it (one every 8 cells from the first point: at y = 124), so that pixels between
    // the two are drawn too.
    frame_place air, ground;
    ASSERT_TRUE(tour_project(cam, base.v, 320, 160, 60, 124, 70, &air));
    ASSERT_TRUE(tour_project(cam, base.v, 320, 160, 60, 124, 20, &ground));
    ASSERT_LT(air.row + 5, ground.row);
    const auto changed = [&](double column, double row) {
        const size_t i = static_cast<size_t>(row) * 320 + static_cast<size_t>(column);
        return d.pixels[i] != before[i];
    };
    EXPECT_TRUE(changed(air.column, air.row)) << "the flight's line";
    int drawn_between = 0;
    for (double row = air.row + 2; row < ground.row - 1; row += 1)
        for (double dc = -6; dc <= 6; dc += 1) drawn_between += changed(air.column + dc, row);
    EXPECT_GT(drawn_between, 0) << "no line down to the ground";
}

// ---------------------------------------------------------------------------------------------
// The HD options on the tour's command line: --light and --sun as the other programs take them.

struct light_case {
    const char* name;
    std::vector<const char*> options; // after "flyover-tour ride.gpx --video v.mp4"
    hd_light light;                   // what the renderer is given
    const char* says;                 // nullptr: read
};

void PrintTo(const light_case& c, std::ostream* os) {
    *os << c.name;
}

class tour_light_options : public ::testing::TestWithParam<light_case> {};

TEST_P(tour_light_options, give_the_renderer_its_sun) {
    const light_case& c = GetParam();
    std::vector<const char*> argv = {"flyover-tour", "ride.gpx", "--video", "v.mp4"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    tour_args a;
    char message[300] = "";
    const int result =
        read_tour_args(static_cast<int>(argv.size()), argv.data(), &a, message, sizeof message);
    if (c.says) {
        EXPECT_EQ(result, 1);
        EXPECT_EQ(std::string(message), c.says);
        return;
    }
    ASSERT_EQ(result, 0) << message;
    const hd_light l = tour_light(a);
    EXPECT_EQ(l.on, c.light.on);
    EXPECT_EQ(l.azimuth, c.light.azimuth);
    EXPECT_EQ(l.elevation, c.light.elevation);
}

INSTANTIATE_TEST_SUITE_P(
    each, tour_light_options,
    ::testing::Values(
        light_case{"the_pictures_own_sun", {}, hd_default_light, nullptr},
        light_case{"light_off", {"--light", "off"}, {0, 210, 30}, nullptr},
        light_case{"a_sun_of_its_own", {"--sun", "90:45"}, {1, 90, 45}, nullptr},
        light_case{
            "its_ends_written_with_equals", {"--sun=360:90", "--light=on"}, {1, 360, 90}, nullptr},
        light_case{
            "off_keeps_the_sun_given", {"--sun", "0:1", "--light", "off"}, {0, 0, 1}, nullptr},
        light_case{"light_dim", {"--light", "dim"}, {}, "--light takes on or off, not \"dim\""},
        light_case{"sun_too_far_round",
                   {"--sun", "361:10"},
                   {},
                   "--sun takes AZIMUTH:ELEVATION in whole degrees, 0 to 360 and 1 to 90, not "
                   "\"361:10\""},
        light_case{"sun_below_the_horizon",
                   {"--sun", "90:0"},
                   {},
                   "--sun takes AZIMUTH:ELEVATION in whole degrees, 0 to 360 and 1 to 90, not "
                   "\"90:0\""},
        light_case{"sun_without_elevation",
                   {"--sun", "90"},
                   {},
                   "--sun takes AZIMUTH:ELEVATION in whole degrees, 0 to 360 and 1 to 90, not "
                   "\"90\""},
        light_case{"sun_signed",
                   {"--sun", "-5:10"},
                   {},
                   "--sun takes AZIMUTH:ELEVATION in whole degrees, 0 to 360 and 1 to 90, not "
                   "\"-5:10\""},
        light_case{"sun_without_a_value", {"--sun"}, {}, "option --sun needs a value"}),
    [](const ::testing::TestParamInfo<light_case>& info) { return std::string(info.param.name); });

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// The frames in 4:2:0 YUV for the encoder: BT.709 limited range, chroma from each 2 x 2 block,
// the same bytes however the rows are shared out.

TEST(tour_yuv, converts_bt709_limited_range_by_2x2_blocks) {
    struct colour_case {
        uint32_t rgb;
        int y, u, v;
    };
    for (const colour_case c :
         {colour_case{0x000000, 16, 128, 128}, colour_case{0xFFFFFF, 235, 128, 128},
          colour_case{0xFF0000, 63, 102, 240}, colour_case{0x00FF00, 173, 42, 26},
          colour_case{0x0000FF, 32, 240, 118}}) {
        const std::vector<uint32_t> frame(4, c.rgb);
        uint8_t y[4], u[1], v[1];
        frame_to_yuv420(frame.data(), 2, 2, 2, 0, 1, yuv_planes{y, u, v, 2, 1});
        EXPECT_EQ(y[0], c.y) << std::hex << c.rgb;
        EXPECT_EQ(y[3], c.y) << std::hex << c.rgb;
        EXPECT_EQ(u[0], c.u) << std::hex << c.rgb;
        EXPECT_EQ(v[0], c.v) << std::hex << c.rgb;
    }
    // A block's chroma is its mean: two black and two white pixels are mid grey's.
    const std::vector<uint32_t> half{0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000};
    uint8_t y[4], u[1], v[1];
    frame_to_yuv420(half.data(), 2, 2, 2, 0, 1, yuv_planes{y, u, v, 2, 1});
    EXPECT_EQ(y[0], 16);
    EXPECT_EQ(y[1], 235);
    EXPECT_EQ(u[0], 128);
    EXPECT_EQ(v[0], 128);
    // Odd sizes: the last column and row make blocks of their own; rows in any bands.
    const int32_t w = 7, h = 5, cw = 4, ch = 3;
    std::vector<uint32_t> frame(static_cast<size_t>(w * h));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFFu;
    std::vector<uint8_t> whole(static_cast<size_t>(w * h + 2 * cw * ch), 1), banded = whole;
    const auto planes = [&](std::vector<uint8_t>& b) {
        return yuv_planes{b.data(), b.data() + w * h, b.data() + w * h + cw * ch, w, cw};
    };
    frame_to_yuv420(frame.data(), w, w, h, 0, 3, planes(whole));
    for (int32_t pair = 0; pair < 3; ++pair)
        frame_to_yuv420(frame.data(), w, w, h, pair, pair + 1, planes(banded));
    EXPECT_EQ(whole, banded);
    const size_t last_u = static_cast<size_t>(w * h + cw * ch - 1);
    EXPECT_NE(whole[last_u], 1) << "the corner block's chroma not written";
}

} // namespace

namespace {

// ---------------------------------------------------------------------------------------------
// The band workers: every band of every job drawn once, with that job's context, whoever takes
// it (jobs one after another, as the frames give them, some of them right after the threads
// went to sleep).

TEST(tour_band_workers, draw_every_band_of_each_job_once) {
    struct job_record {
        int32_t id;
        std::atomic<int32_t> drawn[64];
        std::atomic<int32_t> strays; // bands drawn with another job's count
    };
    for (const int32_t threads : {1, 3, 8}) {
        ASSERT_EQ(band_workers_begin(threads), 0);
        EXPECT_EQ(band_workers_threads(), threads);
        for (int32_t n = 0; n < 400; ++n) {
            job_record job{n, {}, {0}};
            for (std::atomic<int32_t>& d : job.drawn) d.store(0);
            const int32_t bands = 1 + n % 64;
            band_workers_run(
                [](void* context, int32_t band, int32_t count) {
                    job_record& j = *static_cast<job_record*>(context);
                    if (count != 1 + j.id % 64) j.strays.fetch_add(1);
                    j.drawn[band].fetch_add(1);
                },
                &job, bands);
            for (int32_t b = 0; b < 64; ++b)
                ASSERT_EQ(job.drawn[b].load(), b < bands ? 1 : 0)
                    << threads << " threads, job " << n << ", band " << b;
            ASSERT_EQ(job.strays.load(), 0);
            if (n % 100 == 99) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        band_workers_end();
    }
}

} // namespace

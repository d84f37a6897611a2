// The route of a track over the viewer's HD picture: where a place lands on the frame (the
// renderer's own projection, its bank and its depth plane), the route's lines on the renderer's
// camera (hidden behind a ridge, across the map's edge, none behind the camera or beyond the
// rays), the track read and refused as the viewer reads it, and the overlay hook of the HD
// display (planned before a frame is drawn, drawn after it with the depth plane, never for a
// frame the frame buffer already holds).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/image.h"
#include "display/hd_display.h"
#include "map_fixture.h"
#include "pcx_fixture.h"
#include "platform/headless/headless_machine.h"
#include "platform/lfb_device.h"
#include "render/hd/hd_render.h"
#include "viewer_track/frame_projection.h"
#include "viewer_track/viewer_track.h"

namespace {

constexpr double one = 4294967296.0;

struct drawn_frame {
    std::vector<uint32_t> pixels, depth;
    hd_frame f;
    drawn_frame(int32_t w, int32_t h)
        : pixels(static_cast<size_t>(w) * static_cast<size_t>(h)),
          depth(pixels.size()), f{pixels.data(), w, h, w, depth.data()} {}
    uint32_t at(const frame_place& p) const {
        return pixels[static_cast<size_t>(std::floor(p.row)) * static_cast<size_t>(f.width) +
                      static_cast<size_t>(std::floor(p.column))];
    }
    uint32_t depth_at(const frame_place& p) const {
        return depth[static_cast<size_t>(std::floor(p.row)) * static_cast<size_t>(f.width) +
                     static_cast<size_t>(std::floor(p.column))];
    }
};

// A palette of distinct colours (6-bit, as the DAC takes them).
void install_palette() {
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i % 64);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 7) % 64);
        palette[3 * i + 2] = static_cast<uint8_t>((i * 13) % 64);
    }
}

// The renderer's camera of a view record's settings, at a place and heading of its own.
hd_camera camera_at(const view& base, double x, double y, double heading_units, double altitude,
                    int32_t bank) {
    hd_camera c = hd_camera_of_view(&base);
    c.x = static_cast<int64_t>(std::llround(x * one));
    c.y = static_cast<int64_t>(std::llround(y * one));
    c.heading = static_cast<int64_t>(std::llround(heading_units * one));
    c.altitude = static_cast<int64_t>(std::llround(altitude * one));
    c.horizon = int64_t{40} << 32;
    c.bank = bank;
    return c;
}

hd_settings unlit(uint8_t smooth) {
    hd_light light = hd_default_light;
    light.on = 0;
    return hd_settings{smooth, 0, light};
}

// A place on flat ground lands on the pixel where the renderer drew that place's cell, and the
// depth plane there holds its distance straight ahead: across the frame (left, middle, right,
// where the flat projection's columns and the distance along the ray part most), near and far,
// at headings off the map's axes, banked either way, in frames of other shapes, with smoothing
// and without. One cell of the flat map is given a colour of its own and the frame drawn with it
// and without it: the pixel a place projects to changes exactly when it is that cell's.
TEST(viewer_track_projection, a_place_lands_where_the_renderer_draws_it) {
    struct camera_case {
        const char* name;
        double heading; // classic angle units, 2048 a turn
        int32_t bank;   // 16.16 classic rows
        int32_t width, height;
        uint8_t smooth;
    };
    const camera_case cases[] = {
        {"level, along the map's x", 0, 0, 320, 160, 1},
        {"turned 37 degrees", 37.0 * 2048 / 360, 0, 320, 160, 1},
        {"turned 200 degrees, a fraction of a unit", 1137.6, 0, 320, 160, 1},
        {"banked right", 0, 12 * 65536, 320, 160, 1},
        {"banked left, turned", 300, -9 * 65536, 320, 160, 1},
        {"a 4:3 frame", 90, 0, 400, 300, 1},
        {"a wide frame", 512, 0, 640, 200, 1},
        {"cells without smoothing", 61, 0, 320, 160, 0},
    };
    install_palette();
    install_sky(64, 32, [](int32_t, int32_t) { return 3; });
    const test_view base;
    for (const camera_case& k : cases) {
        SCOPED_TRACE(k.name);
        const hd_camera c = camera_at(base.v, 100.25, 128.75, k.heading, 60, k.bank);
        install_flat_maps(256, 256, 20, 7);
        const frame_projection p = frame_projection_of(c, k.width, k.height, 256, 256);
        const hd_options options{k.smooth, 0, 1, unlit(k.smooth).light};
        ASSERT_EQ(hd_begin(&options), 0);
        const hd_settings settings = unlit(k.smooth);
        drawn_frame plain(k.width, k.height);
        hd_render_with(&c, &settings, &plain.f);
        hd_end();
        int tried = 0;
        for (const double ahead : {9.0, 14.0, 30.0})
            // (Cells without smoothing take the colour of a band's nearer step: far off, where a
            // cell is a row or so deep, that is the next cell's as often as its own.)
            if (k.smooth != 0 || ahead < 20)
                for (const double side : {-0.8, -0.4, 0.0, 0.4, 0.8}) {
                    // A place `ahead` cells straight ahead, `side` of the way to the frame's edge.
                    const double edge_t = (k.width / 2.0) / p.columns_per_t;
                    const double across = side * edge_t * ahead;
                    const double cx = p.x + ahead * p.cos - across * p.sin;
                    const double cy = p.y + ahead * p.sin + across * p.cos;
                    const int32_t cell_x = static_cast<int32_t>(std::lround(cx));
                    const int32_t cell_y = static_cast<int32_t>(std::lround(cy));
                    frame_place at;
                    ASSERT_TRUE(frame_place_of(p, cell_x, cell_y, 20, &at));
                    if (at.row < 1 || at.row >= k.height - 1 || at.column < 1 ||
                        at.column >= k.width - 1)
                        continue; // banked off the frame
                    ++tried;
                    install_maps(
                        256, 256, [](int32_t, int32_t) { return 20; },
                        [&](int32_t x, int32_t y) { return x == cell_x && y == cell_y ? 200 : 7; });
                    ASSERT_EQ(hd_begin(&options), 0);
                    drawn_frame marked(k.width, k.height);
                    hd_render_with(&c, &settings, &marked.f);
                    hd_end();
                    SCOPED_TRACE("ahead " + std::to_string(ahead) + ", side " +
                                 std::to_string(side));
                    EXPECT_NE(marked.at(at), plain.at(at)) << "the place's pixel is not its cell's";
                    // The depth plane holds its distance straight ahead, within the renderer's
                    // step.
                    const double want = 4.0 * at.distance;
                    EXPECT_NEAR(static_cast<double>(plain.depth_at(at)), want, want / 16.0 + 8.0);
                }
        EXPECT_GE(tried, 8);
    }
}

// The reach and the side of the camera: nothing nearer than a cell ahead, behind, or beyond the
// rays' end lands on the frame.
TEST(viewer_track_projection, nothing_behind_or_beyond_the_rays) {
    const test_view base;
    hd_camera c = camera_at(base.v, 10.5, 10.5, 0, 60, 0);
    c.reach = 4 * 50; // 50 cells
    const frame_projection p = frame_projection_of(c, 320, 160, 256, 256);
    frame_place at;
    EXPECT_TRUE(frame_place_of(p, 30, 10, 20, &at));
    EXPECT_NEAR(at.distance, 30 - p.x, 1e-9);
    EXPECT_FALSE(frame_place_of(p, 5, 10, 20, &at)) << "behind";
    EXPECT_FALSE(frame_place_of(p, p.x + 0.5, 10, 20, &at)) << "nearer than a cell";
    EXPECT_FALSE(frame_place_of(p, p.x + 50.5, 10, 20, &at)) << "beyond the rays' end";
}

// A route given in the map's cells, its samples made as the viewer makes them.
viewer_track track_through(const std::vector<std::pair<double, double>>& cells) {
    viewer_track t;
    double metres = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            metres += 30 * std::hypot(cells[i].first - cells[i - 1].first,
                                      cells[i].second - cells[i - 1].second);
        t.route.points.push_back({cells[i].first, cells[i].second, NAN, NAN, metres, NAN});
    }
    t.route.has_elevation = t.route.has_time = t.route.flight = false;
    t.route.length_metres = metres;
    t.route.metres_per_cell = 30;
    viewer_track_prepare(&t);
    return t;
}

size_t pixels_of(const std::vector<uint32_t>& pixels, uint32_t colour) {
    size_t n = 0;
    for (const uint32_t p : pixels) n += p == colour;
    return n;
}

// The route over a frame: drawn in its colour where it is in front of the terrain, hidden behind
// a ridge, nothing where it is behind the camera or past the rays' end (no depth plane is asked
// for then), drawn where it lies across the map's edge from the camera (the map repeats), and
// nothing of the tour's marker or profile strip: the pixels the lines do not reach stay as the
// renderer drew them.
TEST(viewer_track_route, drawn_in_front_of_the_terrain_and_only_there) {
    install_palette();
    install_sky(64, 32, [](int32_t, int32_t) { return 3; });
    const test_view base;
    struct route_case {
        const char* name;
        std::vector<std::pair<double, double>> cells;
        double camera_x;
        int32_t reach; // quarter cells; 0: the view's
        bool planned;  // any line on the frame
        bool seen;     // any pixel of the route's colour
    };
    const route_case cases[] = {
        {"in front of the ridge", {{30, 120}, {55, 136}}, 20, 0, true, true},
        {"behind the ridge", {{90, 122}, {150, 134}}, 20, 0, true, false},
        {"behind the camera (its next repetition beyond the rays)",
         {{2, 120}, {12, 136}},
         20,
         4 * 200,
         false,
         false},
        {"past the rays' end", {{90, 122}, {150, 134}}, 20, 4 * 60, false, false},
        {"across the map's edge", {{10, 120}, {40, 136}}, 240, 0, true, true},
    };
    for (const route_case& k : cases) {
        SCOPED_TRACE(k.name);
        // Flat ground at 20, a ridge of 200 across x = 60..63.
        install_maps(
            256, 256,
            [](int32_t x, int32_t) { return static_cast<uint8_t>(x >= 60 && x < 64 ? 200 : 20); },
            [](int32_t, int32_t) { return 7; });
        hd_camera c = camera_at(base.v, k.camera_x, 128, 0, 80, 0);
        if (k.reach > 0) c.reach = k.reach;
        if (k.camera_x > 200) {
            // Across the edge: the ridge is far behind; nothing hides the route there.
            install_flat_maps(256, 256, 20, 7);
        }
        const hd_options options{1, 0, 2, unlit(1).light};
        ASSERT_EQ(hd_begin(&options), 0);
        const hd_settings settings = unlit(1);
        viewer_track t = track_through(k.cells);
        const uint8_t* columns = viewer_track_plan(&t, c, settings, 320, 160);
        ASSERT_EQ(columns != nullptr, k.planned);
        drawn_frame d(320, 160);
        d.f.depth_columns = columns;
        d.f.depth_blocks = t.blocks.data();
        hd_render_with(&c, &settings, &d.f);
        const std::vector<uint32_t> before = d.pixels;
        if (columns != nullptr) viewer_track_draw(&t, &d.f);
        // The same with the whole depth plane: the depths of the columns and blocks the lines
        // read are all they need.
        drawn_frame whole(320, 160);
        hd_render_with(&c, &settings, &whole.f);
        if (columns != nullptr) viewer_track_draw(&t, &whole.f);
        EXPECT_EQ(whole.pixels, d.pixels) << "the route drawn with the depths it asked for only";
        hd_end();
        EXPECT_EQ(pixels_of(d.pixels, viewer_track_colour) > 0, k.seen);
        // Every changed pixel is near a line of the route.
        for (int32_t y = 0; y < 160; ++y)
            for (int32_t x = 0; x < 320; ++x) {
                const size_t i = static_cast<size_t>(y) * 320 + static_cast<size_t>(x);
                if (d.pixels[i] == before[i]) continue;
                bool near = false;
                for (const overlay_line& l : t.overlay.lines) {
                    const double lo_x = std::min(l.a.column, l.b.column) - l.radius - 2;
                    const double hi_x = std::max(l.a.column, l.b.column) + l.radius + 2;
                    const double lo_y = std::min(l.a.row, l.b.row) - l.radius - 2;
                    const double hi_y = std::max(l.a.row, l.b.row) + l.radius + 2;
                    near = near || (x >= lo_x && x <= hi_x && y >= lo_y && y <= hi_y);
                }
                ASSERT_TRUE(near) << "pixel " << x << ", " << y << " changed away from the route";
            }
    }
}

// The track read and placed as the viewer reads it: the reader's refusals and the landscape's
// (no georeference, a point outside), each one line that says what to do.
TEST(viewer_track_route, a_track_that_cannot_be_drawn_is_refused_in_one_line) {
    struct load_case {
        const char* name;
        const char* csv; // nullptr: no file
        bool georeferenced;
        const char* says; // nullptr: drawn
    };
    const load_case cases[] = {
        {"a route", "lat,lon\n45.29,7.02\n45.28,7.03\n", true, nullptr},
        {"no file", nullptr, true, "no such file"},
        {"empty", "", true, "is empty"},
        {"one point", "lat,lon\n45.29,7.02\n", true, "holds only one point"},
        {"not a number", "lat,lon\n45.29,7.02\nnan,7.03\n", true, "not a number"},
        {"outside the landscape", "lat,lon\n45.29,7.02\n44.0,7.02\n", true,
         "lies outside the landscape"},
        {"no georeference", "lat,lon\n45.29,7.02\n45.28,7.03\n", false,
         "the landscape has no georeference (HEIGHTS.PGW and HEIGHTS.PRJ beside its maps)"},
    };
    for (const load_case& k : cases) {
        SCOPED_TRACE(k.name);
        temp_dir dir;
        install_flat_maps(256, 256, 20, 7);
        if (k.georeferenced) {
            const std::string pgw = "0.0003\n0\n0\n-0.0003\n7.0\n45.3\n";
            const std::string prj =
                "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
                "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
            write_file("HEIGHTS.PGW", bytes(pgw.begin(), pgw.end()));
            write_file("HEIGHTS.PRJ", bytes(prj.begin(), prj.end()));
        }
        if (k.csv != nullptr) {
            const std::string csv = k.csv;
            write_file("track.csv", bytes(csv.begin(), csv.end()));
        }
        viewer_track t;
        char message[512] = "";
        const int got = viewer_track_load("track.csv", &t, message, sizeof message);
        if (k.says == nullptr) {
            ASSERT_EQ(got, 0) << message;
            EXPECT_FALSE(t.overlay.x.empty());
            EXPECT_FALSE(t.overlay.marker_shown);
            continue;
        }
        EXPECT_EQ(got, 1);
        EXPECT_NE(std::string(message).find(k.says), std::string::npos) << message;
        EXPECT_EQ(std::string(message).find('\n'), std::string::npos) << "one line: " << message;
    }
}

// A track that lingers (a thousand fixes wandering about one place, then on) is drawn with the
// points a cell apart, its first and last kept.
TEST(viewer_track_route, a_lingering_track_keeps_the_points_a_cell_apart) {
    temp_dir dir;
    install_flat_maps(256, 256, 20, 7);
    const std::string pgw = "0.0003\n0\n0\n-0.0003\n7.0\n45.3\n";
    const std::string prj =
        "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
        "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";
    write_file("HEIGHTS.PGW", bytes(pgw.begin(), pgw.end()));
    write_file("HEIGHTS.PRJ", bytes(prj.begin(), prj.end()));
    std::string csv = "lat,lon\n";
    char line[64];
    for (int i = 0; i < 1000; ++i) {
        // About cell (100, 100), a third of a cell about it.
        const double x = 100 + 0.3 * std::sin(i * 1.7), y = 100 + 0.3 * std::cos(i * 2.3);
        std::snprintf(line, sizeof line, "%.8f,%.8f\n", 45.3 - 0.0003 * y, 7.0 + 0.0003 * x);
        csv += line;
    }
    csv += "45.27,7.06\n"; // cell (200, 100)
    write_file("track.csv", bytes(csv.begin(), csv.end()));
    viewer_track t;
    char message[512] = "";
    ASSERT_EQ(viewer_track_load("track.csv", &t, message, sizeof message), 0) << message;
    EXPECT_LE(t.route.points.size(), 4u);
    EXPECT_NEAR(t.route.points.front().x, 100 + 0.3 * std::sin(0.0), 1e-6);
    EXPECT_NEAR(t.route.points.back().x, 200, 1e-6);
    for (size_t i = 1; i + 1 < t.route.points.size(); ++i)
        EXPECT_GE(std::hypot(t.route.points[i].x - t.route.points[i - 1].x,
                             t.route.points[i].y - t.route.points[i - 1].y),
                  1.0);
}

// --- The overlay hook of the HD display --------------------------------------------------------

struct hook_calls {
    int begun = 0, planned = 0, drawn = 0, ended = 0;
    std::string path, shown;
    int32_t threads = 0;
    hd_camera camera{};
    int32_t width = 0, height = 0;
    bool refuse = false, nothing_on_frame = false;
    bool depth_given = false, columns_given = false;
    std::vector<uint8_t> columns;
};
hook_calls calls;

int fake_begin(const char* path, const char* shown, int32_t threads) {
    ++calls.begun;
    calls.path = path;
    calls.shown = shown;
    calls.threads = threads;
    return calls.refuse ? 1 : 0;
}
const uint8_t* fake_plan(const hd_camera* c, const hd_settings*, int32_t width, int32_t height,
                         const uint8_t** blocks) {
    *blocks = nullptr;
    ++calls.planned;
    calls.camera = *c;
    calls.width = width;
    calls.height = height;
    calls.columns.assign(static_cast<size_t>(width), 1);
    return calls.nothing_on_frame ? nullptr : calls.columns.data();
}
void fake_draw(hd_frame* f) {
    ++calls.drawn;
    calls.depth_given = f->depth != nullptr;
    calls.columns_given = f->depth_columns == calls.columns.data();
    f->pixels[0] = 0x00ABCDEFu; // the overlay's mark
}
void fake_end() {
    ++calls.ended;
}
const hd_overlay fake_overlay{fake_begin, fake_plan, fake_draw, fake_end};

// The hook as the viewer uses it, on the headless machine: started with the machine's track and
// threads; each frame drawn is planned first with the renderer's camera and the frame's size,
// drawn with a depth plane and the columns the plan named, then marked by the overlay; a still
// camera's frame is presented again as it is, overlay and all, without planning or drawing; a
// frame with nothing of the overlay on it is drawn without a depth plane; the overlay ends with
// the display.
TEST(viewer_track_hook, planned_before_each_frame_drawn_and_drawn_after) {
    install_flat_maps(64, 64, 20, 7);
    install_sky(64, 32, [](int32_t, int32_t) { return 3; });
    headless_reset();
    ASSERT_EQ(headless_load_script("at 1000000 press Esc\n"), 0);
    headless_offer_hd(96, 48, 1, 1, 3);
    machine_lfb_track("/somewhere/ride.gpx", "ride.gpx");
    calls = hook_calls{};
    hd_display_use_overlay(&fake_overlay);
    view v;
    view_init(&v);
    ASSERT_EQ(hd_display_begin(), 0);
    EXPECT_EQ(calls.begun, 1);
    EXPECT_EQ(calls.path, "/somewhere/ride.gpx");
    EXPECT_EQ(calls.shown, "ride.gpx");
    EXPECT_EQ(calls.threads, 3);

    ASSERT_TRUE(hd_present_frame(&v));
    EXPECT_EQ(calls.planned, 1);
    EXPECT_EQ(calls.drawn, 1);
    EXPECT_TRUE(calls.depth_given);
    EXPECT_TRUE(calls.columns_given);
    EXPECT_EQ(calls.width, 96);
    EXPECT_EQ(calls.height, 48);
    const hd_camera want = hd_camera_of_view(&v);
    EXPECT_EQ(calls.camera.x, want.x);
    EXPECT_EQ(calls.camera.heading, want.heading);
    EXPECT_EQ(calls.camera.reach, want.reach);
    EXPECT_EQ(machine_lfb_last()->pixels[0], 0x00ABCDEFu) << "the overlay drew over the frame";

    // Standing still: the frame is the one already there.
    const uint32_t pictures = machine_lfb_pictures();
    ASSERT_TRUE(hd_present_frame(&v));
    EXPECT_EQ(calls.planned, 1);
    EXPECT_EQ(calls.drawn, 1);
    EXPECT_EQ(machine_lfb_pictures(), pictures);
    EXPECT_EQ(machine_lfb_last()->pixels[0], 0x00ABCDEFu);

    // Turned: drawn again; nothing of the overlay on it: no depth plane, no drawing.
    v.heading = 300;
    calls.nothing_on_frame = true;
    ASSERT_TRUE(hd_present_frame(&v));
    EXPECT_EQ(calls.planned, 2);
    EXPECT_EQ(calls.drawn, 1);
    EXPECT_NE(machine_lfb_last()->pixels[0], 0x00ABCDEFu);

    hd_display_end();
    EXPECT_EQ(calls.ended, 1);
    std::free(v.frame);
    hd_display_use_overlay(nullptr);
    headless_reset();
}

// A track the overlay refuses, or one given to a program without an overlay, ends the start-up
// with hd_display_track_refused (and nothing of the HD picture left running); without a track
// the overlay is never started.
TEST(viewer_track_hook, a_refused_track_ends_the_start) {
    install_flat_maps(64, 64, 20, 7);
    install_sky(64, 32, [](int32_t, int32_t) { return 3; });
    struct start_case {
        const char* name;
        const hd_overlay* overlay;
        bool track, refuse;
        int result;
        int begun;
    };
    const start_case cases[] = {
        {"refused by the overlay", &fake_overlay, true, true, hd_display_track_refused, 1},
        {"no overlay in the program", nullptr, true, false, hd_display_track_refused, 0},
        {"no track", &fake_overlay, false, false, 0, 0},
    };
    for (const start_case& k : cases) {
        SCOPED_TRACE(k.name);
        headless_reset();
        headless_offer_hd(64, 32, 1, 1, 1);
        if (k.track) machine_lfb_track("ride.gpx", "ride.gpx");
        calls = hook_calls{};
        calls.refuse = k.refuse;
        hd_display_use_overlay(k.overlay);
        EXPECT_EQ(hd_display_begin(), k.result);
        EXPECT_EQ(calls.begun, k.begun);
        EXPECT_EQ(hd_display_running(), k.result == 0);
        hd_display_end();
        EXPECT_EQ(calls.ended, 0) << "an overlay that refused, or never started, is not ended";
    }
    hd_display_use_overlay(nullptr);
    headless_reset();
}

} // namespace

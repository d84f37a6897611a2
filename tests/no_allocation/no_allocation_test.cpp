// The frame loop takes nothing from the heap: a few hundred frames of render_frame,
// present_frame and handle_keys on the headless machine, with keys held and commands given
// (turns, moves, climbs, bank, interlacing, steps, field of view, horizon, terrain scale),
// while every operator new of the program is counted.
//
// A program of its own, since it replaces the global allocation functions. Allocations
// through malloc are not counted: the per-frame code is C++ without any, and replacing
// malloc would fight the sanitizers' own.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "assets/image.h"
#include "display/hd_display.h"
#include "display/sky_view.h"
#include "display/vga_display.h"
#include "input/flight.h"
#include "input/keyboard.h"
#include "platform/headless/headless_machine.h"
#include "platform/lfb_device.h"
#include "render/composer.h"
#include "render/hd/hd_render.h"
#include "render/tables.h"
#include "render/view.h"
#include "viewer_track/viewer_track.h"

namespace {
std::atomic<int64_t> allocations{0};

void* counted_allocation(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t size) {
    return counted_allocation(size);
}
void* operator new[](std::size_t size) {
    return counted_allocation(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

// Small maps with rough terrain and a sky, in static storage.
constexpr int32_t map_size = 96;
uint8_t heights[map_size * map_size];
uint8_t colours[map_size * map_size];
uint8_t sky_pixels[256 * 120];

void install_maps() {
    uint32_t state = 12345;
    for (int32_t i = 0; i < map_size * map_size; ++i) {
        state = state * 1664525u + 1013904223u;
        heights[i] = static_cast<uint8_t>(state >> 24);
        colours[i] = static_cast<uint8_t>(state >> 16);
    }
    for (int32_t i = 0; i < 256 * 120; ++i) sky_pixels[i] = static_cast<uint8_t>(i / 256);
    altitude_map = {map_size, map_size, heights};
    color_map = {map_size, map_size, colours};
    sky = {256, 120, sky_pixels};
    build_sin_table();
    build_row_offsets();
}

struct key_event {
    int32_t frame;
    std::vector<uint8_t> bytes; // keyboard controller bytes, delivered before handle_keys
};

// Held keys (cursor and keypad) and character commands, pressed and released.
const key_event key_events[] = {
    {5, {0x48}},         {60, {0xC8}},        // cursor up held: move forward
    {20, {0x4B}},        {90, {0xCB}},        // cursor left held: turn
    {100, {0x4A}},       {140, {0xCA}},       // keypad minus held: sink
    {150, {0x4E}},       {190, {0xCE}},       // keypad plus held: climb
    {30, {0x1E}},        {31, {0x9E}},        // A: bank
    {32, {0x1E}},        {33, {0x9E}},        // A
    {40, {0x20}},        {41, {0xA0}},        // D: interlacing off
    {70, {0x0D}},        {71, {0x8D}},        // =: one more step
    {72, {0x0C}},        {73, {0x8C}},        // -: one step less
    {80, {0x1B}},        {81, {0x9B}},        // ]: wider field of view
    {110, {0x27}},       {111, {0xA7}},       // ;: steeper terrain
    {120, {0xE0, 0x49}}, {121, {0xE0, 0xC9}}, // Page Up: horizon up
    {130, {0x06}},       {131, {0x86}},       // 5: speed
    {160, {0x33}},       {161, {0xB3}},       // ,: sideways
    {200, {0x20}},       {201, {0xA0}},       // D: interlacing on
    {210, {0x1F}},       {211, {0x9F}},       // S: bank back
};

TEST(frame_loop, takes_nothing_from_the_heap_after_the_first_frame) {
    install_maps();
    headless_reset();
    // The machine presses Esc once nothing is scheduled; one entry far ahead keeps it waiting.
    ASSERT_EQ(headless_load_script("at 1000000 press Esc\n"), 0);
    static view v;
    view_init(&v);
    set_video_mode(0x13);
    set_palette(palette);
    kbd_install();

    const int32_t frames = 300;
    int64_t after_first_frame = 0;
    for (int32_t frame = 1; frame <= frames; ++frame) {
        last_char = 0;
        render_frame(&v);
        present_frame(&v);
        for (const key_event& e : key_events) {
            if (e.frame != frame) continue;
            for (uint8_t b : e.bytes) headless_keyboard_byte(b);
        }
        handle_keys(&v);
        if (frame == 1) after_first_frame = allocations.load();
    }
    const int64_t during_the_loop = allocations.load() - after_first_frame;
    kbd_remove();
    EXPECT_EQ(during_the_loop, 0) << "heap allocations in frames 2.." << frames;
    EXPECT_NE(v.interlace, 0);
    EXPECT_NE(v.pos_x + v.pos_y, 0) << "the camera moved";
    std::free(v.frame);
}

// The HD picture takes nothing from the heap per frame either, on one thread and on four (the
// workers are started, and may allocate, in hd_begin): frames of several sizes, banked and
// turning, with smoothing and fog switched, and the sky view.
TEST(frame_loop, hd_frames_take_nothing_from_the_heap) {
    install_maps();
    palette[3] = 63;
    static view v;
    view_init(&v);
    static uint32_t pixels[640 * 360];
    for (const int32_t threads : {1, 4}) {
        const hd_options options{1, 1, threads};
        ASSERT_EQ(hd_begin(&options), 0);
        const int64_t before = allocations.load();
        for (int32_t frame = 0; frame < 40; ++frame) {
            hd_frame f{pixels, frame % 2 == 0 ? 640 : 333, frame % 3 == 0 ? 360 : 100, 640};
            v.heading = (frame * 37) % 2048;
            v.bank = (frame - 20) * 65536;
            hd_set_smooth_fog(frame % 2, frame % 3 == 0 ? 1 : 0);
            hd_render_frame(&v, &f);
            if (frame % 10 == 0) hd_render_sky_view(&f);
        }
        EXPECT_EQ(allocations.load() - before, 0) << threads << " threads";
        hd_end();
    }
    std::free(v.frame);
}

// The frame loop through the machine's HD frame buffer (display/hd_display.h): once the frame
// buffer is there (the first request), frames, the sky view's looks at it and the machine's
// showing of it take nothing from the heap; only a new size does.
TEST(frame_loop, the_machines_hd_frame_buffer_takes_nothing_per_frame) {
    install_maps();
    headless_reset();
    ASSERT_EQ(headless_load_script("at 1000000 press Esc\n"), 0);
    headless_offer_hd(320, 180, 1, 1, 2);
    static view v;
    view_init(&v);
    set_video_mode(0x13);
    set_palette(palette);
    ASSERT_EQ(hd_display_begin(), 0);
    kbd_install();
    const int64_t before = allocations.load();
    sky_place place = sky_nowhere;
    for (int32_t frame = 1; frame <= 60; ++frame) {
        last_char = 0;
        ASSERT_TRUE(hd_present_frame(&v));
        v.heading = (frame * 37) % 2048;
        if (frame % 20 == 0) place = sky_view_show(place);
    }
    EXPECT_EQ(place, sky_in_lfb);
    EXPECT_EQ(allocations.load() - before, 0);
    kbd_remove();
    hd_display_end();
    headless_reset();
    std::free(v.frame);
}

// The route of a track over the HD frames (viewer_track/, through the HD display's overlay hook):
// once its lists and the depth plane have grown over a flight, the same flight again, turning
// and banked round the route, across the map's edge, takes nothing from the heap.
viewer_track route_over;
int route_begin(const char*, const char*, int32_t) {
    return 0;
}
const uint8_t* route_plan(const hd_camera* c, const hd_settings* s, int32_t width, int32_t height,
                          const uint8_t** blocks) {
    const uint8_t* columns = viewer_track_plan(&route_over, *c, *s, width, height);
    *blocks = route_over.blocks.data();
    return columns;
}
void route_draw(hd_frame* f) {
    viewer_track_draw(&route_over, f);
}
void route_end() {}
const hd_overlay route_hook{route_begin, route_plan, route_draw, route_end};

TEST(frame_loop, the_route_over_hd_frames_takes_nothing_per_frame) {
    install_maps();
    route_over = viewer_track{};
    for (int32_t i = 0; i <= 40; ++i) {
        const double a = i * 0.157;
        route_over.route.points.push_back(
            {48 + 30 * std::cos(a), 48 + 30 * std::sin(a), NAN, NAN, 100.0 * i, NAN});
    }
    route_over.route.length_metres = 4000;
    route_over.route.metres_per_cell = 20;
    viewer_track_prepare(&route_over);
    headless_reset();
    ASSERT_EQ(headless_load_script("at 1000000 press Esc\n"), 0);
    headless_offer_hd(320, 180, 1, 1, 2);
    machine_lfb_track("route", "route");
    hd_display_use_overlay(&route_hook);
    static view v;
    view_init(&v);
    ASSERT_EQ(hd_display_begin(), 0);
    int64_t drawn = 0;
    const auto fly = [&] {
        for (int32_t frame = 0; frame < 60; ++frame) {
            v.pos_x = (frame * 5) % map_size;
            v.pos_y = 40;
            v.heading = (frame * 37) % 2048;
            v.bank = (frame % 7 - 3) * 65536;
            ASSERT_TRUE(hd_present_frame(&v));
            drawn += route_over.overlay.lines.empty() ? 0 : 1;
        }
    };
    fly();
    const int64_t before = allocations.load();
    fly();
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_GT(drawn, 20) << "the route was on the frames";
    hd_display_end();
    hd_display_use_overlay(nullptr);
    headless_reset();
    std::free(v.frame);
}

// The counting itself works: a vector's storage is counted.
TEST(frame_loop, allocation_counter_sees_operator_new) {
    const int64_t before = allocations.load();
    std::vector<int32_t>* numbers = new std::vector<int32_t>(100);
    EXPECT_GE(allocations.load() - before, 2);
    delete numbers;
}

} // namespace

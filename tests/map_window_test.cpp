// The frame's window of the maps: when the rays read through one, and that through it every
// ray of the frame finds the cells, heights and colours it finds in the maps themselves.
#include <gtest/gtest.h>

#include <cstdint>

#include "assets/image.h"
#include "map_fixture.h"
#include "render/kernels.h"
#include "render/level_kernels.h"
#include "render/map_window.h"
#include "render/ray_march.h"
#include "render/tables.h"

namespace {

struct window_case {
    const char* name;
    int32_t map_w, map_h;
    int32_t pos_x, pos_y;
    // Angles have 2048 units to a turn, so 512 is a quarter turn, and 0 lies along the rows.
    int32_t heading;
    int32_t fov;
    int32_t steps;
    bool through_window;
};

const window_case window_cases[] = {
    {"along the columns", 512, 512, 200, 200, 512, 60, 160, true},
    {"along them the other way, from a corner", 512, 512, 0, 0, 1536, 60, 199, true},
    {"diagonally, from the far corner", 600, 520, 599, 519, 1300, 90, 199, true},
    {"across a map narrower than the box", 170, 2000, 100, 1990, 600, 100, 160, true},
    {"the narrowest field of view, the shortest rays", 512, 512, 511, 0, 512, 1, 3, true},
    {"along the rows", 512, 512, 200, 200, 0, 60, 160, false},
    {"along the rows of a map 4096 cells wide", 4096, 64, 10, 60, 0, 60, 40, true},
    {"nearly along the rows of a map 2048 cells wide", 2048, 100, 2040, 5, 2040, 30, 80, true},
    {"nearly along the rows of a map 2000 cells wide", 2000, 100, 1990, 5, 2040, 30, 80, false},
    {"a map too small for it", 256, 200, 100, 100, 512, 60, 160, false},
    {"a box too large", 1024, 1024, 500, 500, 512, 360, 199, false},
    {"a camera off the map", 512, 512, -3, 100, 512, 60, 160, false},
};

uint8_t height_at(int32_t x, int32_t y) {
    return static_cast<uint8_t>((x * 131 + y * 17 + ((x * y) >> 3)) & 0xFF);
}
// One step in x adds 7 and one in y adds 251, which is -5 modulo 256, so a cell never has the
// colour of its direct neighbour: (0, 0) gives 99, (1, 0) 106 and (0, 1) 94.
uint8_t colour_at(int32_t x, int32_t y) {
    return static_cast<uint8_t>((x * 7 + y * 251 + 99) & 0xFF);
}

TEST(map_window, rays_read_the_same_cells_through_it) {
    for (const window_case& c : window_cases) {
        SCOPED_TRACE(c.name);
        install_maps(c.map_w, c.map_h, height_at, colour_at);
        test_view t;
        view& v = t.v;
        v.pos_x = c.pos_x;
        v.pos_y = c.pos_y;
        v.heading = c.heading;
        v.fov = c.fov;
        v.steps = c.steps;
        // test_view already ran view_init with its default settings, so the derived fields have to
        // be brought up to date with the values just set.
        view_recompute(&v);
        // Angle in 16.16 fixed point, with 12345 as a fraction so that the first ray does not
        // start on a whole unit. For heading 512 this is 33566777, and shifting right by 16 gives
        // table index 512.
        const int32_t first_angle = (c.heading * 65536 + 12345) % (2048 * 65536);
        const ray_plan maps = plan_rays(&v);
        // Begins as a copy so that a refused window can be recognised below: the plan and the
        // colour pointer must then still point at the maps.
        ray_plan windowed = maps;
        const uint8_t* colours = color_map.pixels;
        ASSERT_EQ(frame_map_window(&v, first_angle, &windowed, &colours), c.through_window);
        if (!c.through_window) {
            EXPECT_EQ(windowed.job.heights, altitude_map.pixels);
            EXPECT_EQ(colours, color_map.pixels);
            continue;
        }
        // Every column's ray, marched by the level in use through the window and step by step
        // over the maps.
        int32_t angle = first_angle;
        for (int32_t column = 0; column < v.win_w; ++column) {
            march_job through = windowed.job;
            march_job over = maps.job;
            through.dx = over.dx = cos_table[angle >> 16];
            through.dy = over.dy = sin_table[angle >> 16];
            ray_samples near;
            ray_samples far;
            kernels_in_use().march(through, &near);
            march_scalar(over, &far);
            for (int32_t k = 0; k < v.steps; ++k) {
                ASSERT_EQ(near.height[k], far.height[k]) << "column " << column << " step " << k;
                // The offsets count cells in different blocks, so they are not compared with each
                // other; the colours they lead to are.
                ASSERT_EQ(colours[near.offset[k]], color_map.pixels[far.offset[k]])
                    << "column " << column << " step " << k;
            }
            // Keeps angle >> 16 within 0 to 2047, one whole turn, for the next column's table
            // lookup.
            angle += v.angle_step;
            if (angle >= 2048 * 65536) angle -= 2048 * 65536;
        }
    }
}

} // namespace

// The view record: initial camera, frame buffer and the projection tables.
#include <gtest/gtest.h>

#include <cstdlib>

#include "map_fixture.h"
#include "render/view.h"

namespace {

// Checks the numbers view_init derives, then changes settings on a ready view and checks what
// view_recompute and view_update_ground rewrite and what they leave alone. Tests on a ready view
// take it from test_view; those that need other settings before view_init build a bare view and
// call it themselves. Tests for untouched entries copy the view first and compare up to entry 199,
// past the 160 steps in use.
struct field_case {
    const char* name;
    int32_t actual;
    int32_t expected;
};

// persp[k] is 500 / k cut to a whole number, so 500 / 3 gives 166 and 500 / 159 gives 3; entry 0
// repeats entry 1. ground_row[k] adds the horizon: 500 + 75 = 575, 3 + 75 = 78. scale[1] is 150 x
// 16 x 65536 / 255 = 616809, while scale[0] is 16 x 65536 whatever height_div is.
TEST(view_init, camera_settings_and_tables_with_the_defaults) {
    test_view t;
    const view& v = t.v;
    const field_case cases[] = {
        {"win_x", v.win_x, 10},
        {"win_y", v.win_y, 25},
        {"win_w", v.win_w, 300},
        {"win_h", v.win_h, 150},
        {"fov", v.fov, 60},
        {"height_div", v.height_div, 255},
        {"steps", v.steps, 160},
        {"interlace", v.interlace, 1},
        {"pos_x", v.pos_x, 0},
        {"pos_y", v.pos_y, 0},
        {"heading", v.heading, 0},
        {"horizon is win_h / 2", v.horizon, 75},
        {"altitude", v.altitude, 260},
        {"speed", v.speed, 3},
        {"bank", v.bank, 0},
        {"angle_step: one angle unit per column", v.angle_step, 65536},
        {"persp[0]", v.persp[0], 500},
        {"persp[1]", v.persp[1], 500},
        {"persp[2]", v.persp[2], 250},
        {"persp[3]", v.persp[3], 166},
        {"persp[159]", v.persp[159], 3},
        {"ground_row[0]", v.ground_row[0], 575},
        {"ground_row[1]", v.ground_row[1], 575},
        {"ground_row[159]", v.ground_row[159], 78},
        {"scale[0]", v.scale[0], 1048576},
        {"scale[1]", v.scale[1], 616809},
        {"scale[2]", v.scale[2], 308404},
        {"scale[3]", v.scale[3], 205602},
        {"scale[20]: an exact whole product", v.scale[20], 30840},
        {"scale[159]", v.scale[159], 3878},
    };
    for (const field_case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(view_init, clears_the_frame_buffer_and_points_rows_into_it) {
    test_view t;
    const view& v = t.v;
    ASSERT_NE(v.frame, nullptr);
    for (int32_t i = 0; i < 300 * 150; ++i) ASSERT_EQ(v.frame[i], 0) << i;
    EXPECT_EQ(v.row_ptr[149], v.frame + 44700);
    for (int32_t r = 0; r < 150; ++r) EXPECT_EQ(v.row_ptr[r], v.frame + r * 300) << r;
}

TEST(view_init, keeps_the_settings_it_finds) {
    view v;
    v.fov = 90;
    v.steps = 40;
    v.interlace = 0;
    view_init(&v);
    EXPECT_EQ(v.fov, 90);
    EXPECT_EQ(v.steps, 40);
    EXPECT_EQ(v.interlace, 0);
    EXPECT_EQ(v.angle_step, 98304); // (90 / 360) x 6 x 65536
    // view_init allocated the frame for this bare view, so the test has to free it.
    std::free(v.frame);
}

// EXPECT_EXIT runs the block in a child process, so the exit does not end the test run.
TEST(view_init, a_frame_buffer_that_cannot_be_had_ends_the_program) {
    // A zero-byte request counts as a failed allocation.
    EXPECT_EXIT(
        {
            view v;
            v.win_h = 0;
            view_init(&v);
        },
        ::testing::ExitedWithCode(1), "");
}

struct setting_case {
    const char* name;
    int32_t fov;
    int32_t height_div;
    int32_t scale_1;
    int32_t angle_step;
};

// angle_step is fov x 65536 / 60, cut down: fov 1 gives 1092.27, hence 1092. scale_1 is 157286400
// / height_div: 32767 gives 4800.15, hence 4800.
const setting_case setting_cases[] = {
    {"defaults", 60, 255, 616809, 65536},
    {"height_div 1: 150 x 16.0", 60, 1, 157286400, 65536},
    {"height_div 32767", 60, 32767, 4800, 65536},
    {"fov 1", 1, 255, 616809, 1092},
    {"fov 360: six units per column", 360, 255, 616809, 393216},
    {"fov 4096", 4096, 255, 616809, 4473924},
};

TEST(view_recompute, scale_and_angle_step_follow_the_settings) {
    for (const setting_case& c : setting_cases) {
        test_view t;
        t.v.fov = c.fov;
        t.v.height_div = c.height_div;
        view_recompute(&t.v);
        EXPECT_EQ(t.v.scale[1], c.scale_1) << c.name;
        EXPECT_EQ(t.v.angle_step, c.angle_step) << c.name;
    }
}

// The new horizon and height_div would show in any later entry that was rewritten: scale[1] would
// become 157286400. Only entry 0 may move, its ground row to 500 + 100 = 600.
TEST(view_recompute, one_step_writes_entry_zero_alone) {
    test_view t;
    const view before = t.v;
    t.v.steps = 1;
    t.v.horizon = 100;
    t.v.height_div = 1;
    view_recompute(&t.v);
    EXPECT_EQ(t.v.persp[0], 500);
    EXPECT_EQ(t.v.scale[0], 1048576);
    EXPECT_EQ(t.v.ground_row[0], 600);
    for (int32_t k = 1; k < 200; ++k) {
        EXPECT_EQ(t.v.persp[k], before.persp[k]) << k;
        EXPECT_EQ(t.v.scale[k], before.scale[k]) << k;
        EXPECT_EQ(t.v.ground_row[k], before.ground_row[k]) << k;
    }
}

// The short pass leaves entries 0 to 9 made with other settings; the second must overwrite them to
// match a view that never changed.
TEST(view_recompute, lowering_and_raising_steps_rewrites_every_entry_in_use) {
    test_view fresh;
    test_view t;
    t.v.steps = 10;
    t.v.height_div = 7;
    t.v.horizon = 30;
    view_recompute(&t.v);
    t.v.steps = 160;
    t.v.height_div = 255;
    t.v.horizon = 75;
    view_recompute(&t.v);
    for (int32_t k = 0; k < 160; ++k) {
        EXPECT_EQ(t.v.persp[k], fresh.v.persp[k]) << k;
        EXPECT_EQ(t.v.scale[k], fresh.v.scale[k]) << k;
        EXPECT_EQ(t.v.ground_row[k], fresh.v.ground_row[k]) << k;
    }
}

TEST(view_update_ground, changes_ground_row_alone) {
    test_view t;
    const view before = t.v;
    t.v.horizon = 120;
    view_update_ground(&t.v);
    EXPECT_EQ(t.v.angle_step, before.angle_step);
    for (int32_t k = 0; k < 200; ++k) {
        EXPECT_EQ(t.v.persp[k], before.persp[k]) << k;
        EXPECT_EQ(t.v.scale[k], before.scale[k]) << k;
        EXPECT_EQ(t.v.row_ptr[k], before.row_ptr[k]) << k;
        // Entries from 160 on lie beyond steps and keep their old value.
        const int32_t expected = k < 160 ? before.persp[k] + 120 : before.ground_row[k];
        EXPECT_EQ(t.v.ground_row[k], expected) << k;
    }
    EXPECT_EQ(t.v.ground_row[1], 620);
}

} // namespace

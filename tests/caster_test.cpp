// The column caster on small maps whose picture can be worked out by hand.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "map_fixture.h"
#include "render/caster.h"
#include "render/tables.h"

namespace {

constexpr uint8_t untouched = 0xEE; // what the frame holds before the call
constexpr int32_t test_column = 7;

// A run of rows in one window column that holds one colour.
struct band {
    int32_t first_row;
    int32_t last_row;
    uint8_t colour;
};

// Checks column `column`: the listed bands (later ones over earlier ones), `untouched`
// elsewhere; and every other column untouched.
void expect_column(test_view& t, int32_t column, std::initializer_list<band> bands,
                   const char* name) {
    std::vector<uint8_t> expected(static_cast<size_t>(t.v.win_h), untouched);
    for (const band& b : bands) {
        for (int32_t r = b.first_row; r <= b.last_row; ++r)
            expected[static_cast<size_t>(r)] = b.colour;
    }
    for (int32_t r = 0; r < t.v.win_h; ++r) {
        for (int32_t c = 0; c < t.v.win_w; ++c) {
            const uint8_t want = c == column ? expected[static_cast<size_t>(r)] : untouched;
            ASSERT_EQ(t.at(c, r), want) << name << ": column " << c << " row " << r;
        }
    }
}

// Projection set by hand: terrain and camera at height 0, so that step k's row is simply
// rows[k] + bank_offset. `far_to_near` lists rows[steps - 1] down to rows[1].
void set_hand_rows(view* v, std::initializer_list<int32_t> far_to_near) {
    v->steps = static_cast<int32_t>(far_to_near.size()) + 1;
    v->altitude = 0;
    int32_t k = v->steps - 1;
    for (int32_t row : far_to_near) {
        v->ground_row[k] = row;
        v->scale[k] = 65536;
        --k;
    }
}

// A ray along direction 0 advances 65535/65536 of a cell per step, so from (0, 0) step k
// (k >= 1) lies in map column k - 1. With colour x + 1 in column x, step k has colour k.
void install_step_coloured_maps() {
    install_maps(
        16, 4, [](int32_t, int32_t) { return 0; },
        [](int32_t x, int32_t) { return static_cast<uint8_t>(x + 1); });
}

struct band_case {
    const char* name;
    std::initializer_list<int32_t> far_to_near;
    int32_t bank_offset;
    std::initializer_list<band> bands;
    int32_t top_row;
};

// Window 300 x 150. Step k's band has colour k.
const band_case band_cases[] = {
    {"one band per step, far to near",
     {60, 70, 80, 90},
     0,
     {{60, 69, 3}, {70, 79, 2}, {80, 89, 1}},
     70},
    {"bank_offset -2 draws every band two rows higher",
     {60, 70, 80, 90},
     -2,
     {{58, 67, 3}, {68, 77, 2}, {78, 87, 1}},
     68},
    {"nearer terrain rising into view lifts the next band",
     {60, 50, 80, 90},
     0,
     {{50, 79, 2}, {80, 89, 1}},
     80},
    {"a nearer band paints over a farther one",
     {60, 80, 50, 90},
     0,
     {{60, 79, 3}, {50, 89, 1}},
     80},
    {"rows below the window clamp to its bottom", {100, 200}, 0, {{100, 149, 1}}, 150},
    {"rows above the window clamp to its top", {-5, 20}, 0, {{0, 19, 1}}, 20},
    {"a band of the full window height is not painted", {-5, 200}, 0, {}, 150},
    {"a full-height band leaves the farther bands and top_row",
     {60, 70, -5, 200},
     0,
     {{60, 69, 3}},
     70},
    {"a band from row 1 to the bottom is painted", {1, 200}, 0, {{1, 149, 1}}, 150},
    {"a band from the top to row 149 is painted", {-5, 149}, 0, {{0, 148, 1}}, 149},
    {"a positive bank_offset pushes the nearest rows off the bottom",
     {60, 70, 80, 90},
     70,
     {{130, 139, 3}, {140, 149, 2}},
     140},
    {"the farthest step alone paints nothing", {60}, 0, {}, 150},
    {"no step has a band when the rows climb towards the camera", {90, 80, 70}, 0, {}, 150},
};

TEST(cast_column, bands_from_hand_set_rows) {
    install_step_coloured_maps();
    for (const band_case& c : band_cases) {
        test_view t;
        set_hand_rows(&t.v, c.far_to_near);
        t.fill(untouched);
        EXPECT_EQ(cast_column(&t.v, test_column, 0, c.bank_offset), c.top_row) << c.name;
        expect_column(t, test_column, c.bands, c.name);
    }
}

struct cell {
    int32_t x;
    int32_t y;
};

struct ray_case {
    const char* name;
    int32_t pos_x;
    int32_t pos_y;
    int32_t angle;
    cell steps[4]; // the cells of steps 1..4
};

// On a 4 x 4 map; a step is 65535/65536 of a cell along each axis it moves on.
const ray_case ray_cases[] = {
    {"east from the last column goes on in column 0 of the same row",
     3,
     1,
     0,
     {{3, 1}, {0, 1}, {1, 1}, {2, 1}}},
    {"west from column 0 goes on in the last column", 0, 2, 1024, {{3, 2}, {2, 2}, {1, 2}, {0, 2}}},
    {"south from the last row goes on in row 0", 1, 3, 512, {{1, 3}, {1, 0}, {1, 1}, {1, 2}}},
    {"north from row 0 goes on in the last row", 2, 0, 1536, {{2, 3}, {2, 2}, {2, 1}, {2, 0}}},
    {"diagonally off the corner into the opposite corner",
     3,
     3,
     256,
     {{3, 3}, {0, 0}, {1, 1}, {1, 1}}},
};

TEST(cast_column, rays_wrap_around_the_map_edges) {
    install_maps(
        4, 4, [](int32_t, int32_t) { return 0; },
        [](int32_t x, int32_t y) { return static_cast<uint8_t>(1 + x + 4 * y); });
    const auto colour = [](cell c) { return static_cast<uint8_t>(1 + c.x + 4 * c.y); };
    for (const ray_case& c : ray_cases) {
        test_view t;
        // Steps 4..1 paint rows 50..59, 60..69, 70..79 and 80..89 in their cells' colours.
        set_hand_rows(&t.v, {50, 60, 70, 80, 90});
        t.v.pos_x = c.pos_x;
        t.v.pos_y = c.pos_y;
        t.fill(untouched);
        EXPECT_EQ(cast_column(&t.v, test_column, c.angle, 0), 60) << c.name;
        expect_column(t, test_column,
                      {{50, 59, colour(c.steps[3])},
                       {60, 69, colour(c.steps[2])},
                       {70, 79, colour(c.steps[1])},
                       {80, 89, colour(c.steps[0])}},
                      c.name);
    }
}

TEST(cast_column, wrapped_height_product_is_clamped) {
    // height_div 1 makes scale[1] = 150 x 16.0; with the camera at 511 over height 0 the
    // product -511 x 157286400 leaves 32 bits. Its low 32 bits are 1231028224, so t is
    // +18784 and the row clamps to 0, above the farther step's row 100: no band. (Without
    // the wrap the row would clamp to 150 and paint rows 100..149.)
    install_flat_maps(16, 4, 0, 9);
    test_view t;
    t.v.steps = 3;
    t.v.altitude = 511;
    t.v.scale[2] = 0;
    t.v.ground_row[2] = 100;
    t.v.scale[1] = 157286400;
    t.v.ground_row[1] = 575;
    t.fill(untouched);
    EXPECT_EQ(cast_column(&t.v, test_column, 0, 0), 150);
    expect_column(t, test_column, {}, "wrapped product");
}

struct flat_case {
    const char* name;
    int32_t column;
    int32_t angle;
    int32_t pos_x;
    int32_t pos_y;
};

const flat_case flat_cases[] = {
    {"column 0, direction 0", 0, 0, 0, 0},
    {"centre column, direction 1024", 150, 1024, 10, 20},
    {"last column, direction 2047", 299, 2047, 63, 63},
    {"diagonal", 1, 300, 31, 5},
};

TEST(cast_column, flat_map_at_the_default_view) {
    // Projected rows run from 94 at step 159 (t = -16) down to 150 at the nearest steps.
    install_flat_maps(64, 64, 0, 42);
    for (const flat_case& c : flat_cases) {
        test_view t;
        t.v.pos_x = c.pos_x;
        t.v.pos_y = c.pos_y;
        t.fill(untouched);
        EXPECT_EQ(cast_column(&t.v, c.column, c.angle, 0), 95) << c.name;
        expect_column(t, c.column, {{94, 149, 42}}, c.name);
    }
}

struct nothing_case {
    const char* name;
    int32_t steps;
    int32_t horizon;
};

const nothing_case nothing_cases[] = {
    {"one step", 1, 75},
    {"two steps", 2, 75},
    {"horizon 255 with the camera above all terrain", 160, 255},
};

TEST(cast_column, views_without_a_band_leave_the_column_as_it_was) {
    install_maps(
        64, 64, [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 37 + y * 11) % 251); },
        [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + y); });
    for (const nothing_case& c : nothing_cases) {
        test_view t;
        t.v.steps = c.steps;
        t.v.horizon = c.horizon;
        view_recompute(&t.v);
        t.fill(untouched);
        EXPECT_EQ(cast_column(&t.v, test_column, 100, 0), 150) << c.name;
        expect_column(t, test_column, {}, c.name);
    }
}

} // namespace

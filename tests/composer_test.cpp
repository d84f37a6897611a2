// The frame composer: angle sweep, bank, sky slices and interlacing, on a flat map.
//
// Over a flat map of height 0 at the default view every cast column gets terrain in rows
// 95..149 (the caster returns 95), so rows 0..94 of each cast column are sky.
#include <gtest/gtest.h>

#include <cstdint>

#include "map_fixture.h"
#include "render/composer.h"

namespace {

constexpr uint8_t terrain = 250; // colour of the flat map; no sky picture here uses it
constexpr int32_t first_terrain_row = 95;

// A sky 2048 columns wide whose even rows hold the low byte of the column and odd rows the
// high byte: with no bank, window rows 0 and 1 (sky rows 100 and 101) spell out the angle.
void install_angle_sky() {
    install_sky(2048, 200, [](int32_t x, int32_t y) {
        return static_cast<uint8_t>(y % 2 == 0 ? x & 0xFF : x >> 8);
    });
}
int32_t angle_seen(test_view& t, int32_t column) {
    return t.at(column, 1) * 256 + t.at(column, 0);
}

struct angle_case {
    const char* name;
    int32_t fov;
    int32_t heading;
    int32_t column;
    int32_t angle;
};

const angle_case angle_cases[] = {
    {"heading 0: column 0", 60, 0, 0, 1898},
    {"heading 0: column 1", 60, 0, 1, 1899},
    {"heading 0: column 149 is the last before the turn", 60, 0, 149, 2047},
    {"heading 0: the centre column looks along the heading", 60, 0, 150, 0},
    {"heading 0: column 151", 60, 0, 151, 1},
    {"heading 0: column 299", 60, 0, 299, 149},
    {"heading 1000 does not cross the turn", 60, 1000, 0, 850},
    {"heading 1000: column 299", 60, 1000, 299, 1149},
    {"heading 2047 crosses between columns 150 and 151", 60, 2047, 151, 0},
    {"fov 819: one correction still suffices", 819, 0, 0, 0},
    {"fov 820: start reduced by a whole turn", 820, 0, 0, 2046},
    {"fov 820: column 1", 820, 0, 1, 11},
    {"fov 1639 at heading 2047", 1639, 2047, 0, 2045},
    {"fov 4096 at heading 0: column 0", 4096, 0, 0, 0},
    {"fov 4096 at heading 0: column 1", 4096, 0, 1, 68},
    {"fov 4096 at heading 0: column 149", 4096, 0, 149, 1979},
    {"fov 4096 at heading 0: centre column", 4096, 0, 150, 0},
    {"fov 4096 at heading 0: column 299", 4096, 0, 299, 1979},
    {"fov 4096 at heading 2047: column 1", 4096, 2047, 1, 67},
    {"fov 4096 at heading 1024: column 299", 4096, 1024, 299, 955},
};

TEST(render_frame, sweeps_the_ray_angle_across_the_columns) {
    install_flat_maps(64, 64, 0, terrain);
    install_angle_sky();
    for (const angle_case& c : angle_cases) {
        test_view t;
        t.v.interlace = 0;
        t.v.fov = c.fov;
        view_recompute(&t.v);
        t.v.heading = c.heading;
        render_frame(&t.v);
        EXPECT_EQ(angle_seen(t, c.column), c.angle) << c.name;
    }
}

TEST(render_frame, crosses_from_2047_to_0_without_gap_or_repeat) {
    install_flat_maps(64, 64, 0, terrain);
    install_angle_sky();
    test_view t;
    t.v.interlace = 0;
    render_frame(&t.v);
    for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(angle_seen(t, i), (1898 + i) % 2048) << i;
}

TEST(render_frame, sky_slice_sits_above_the_terrain) {
    // Sky 37 columns by 200 rows, each pixel naming its column and whether its row is one of
    // 100..194: rows 0..94 of the window show sky rows 100..194 of column angle mod 37.
    install_flat_maps(64, 64, 0, terrain);
    install_sky(37, 200, [](int32_t x, int32_t y) {
        return static_cast<uint8_t>(y >= 100 && y <= 194 ? x : 100 + x);
    });
    test_view t;
    t.v.interlace = 0;
    render_frame(&t.v);
    const int32_t columns[] = {0, 1, 149, 150, 151, 299};
    for (int32_t i : columns) {
        const int32_t angle = (1898 + i) % 2048;
        for (int32_t r = 0; r < first_terrain_row; ++r) {
            ASSERT_EQ(t.at(i, r), angle % 37) << "column " << i << " row " << r;
        }
        for (int32_t r = first_terrain_row; r < 150; ++r) {
            ASSERT_EQ(t.at(i, r), terrain) << "column " << i << " row " << r;
        }
    }
}

TEST(render_frame, sky_rows_follow_the_picture_row_for_row) {
    install_flat_maps(64, 64, 0, terrain);
    install_sky(5, 200, [](int32_t, int32_t y) { return static_cast<uint8_t>(y); });
    test_view t;
    render_frame(&t.v);
    for (int32_t r = 0; r < first_terrain_row; ++r) EXPECT_EQ(t.at(151, r), 100 + r) << r;
}

struct bank_run {
    int32_t first_column;
    int32_t last_column;
    int32_t bank_offset;
};

struct bank_case {
    const char* name;
    int32_t bank;
    bank_run runs[4];
};

// bank_step = 2 x 98304 / 300 = 655 (not 655.36); the offset is the accumulator rounded down.
const bank_case bank_cases[] = {
    {"bank 1.5 rows", 98304, {{0, 50, -2}, {51, 150, -1}, {151, 250, 0}, {251, 299, 1}}},
    {"bank -1.5 rows", -98304, {{0, 50, 1}, {51, 150, 0}, {151, 250, -1}, {251, 299, -2}}},
    {"no bank", 0, {{0, 299, 0}, {0, 299, 0}, {0, 299, 0}, {0, 299, 0}}},
};

TEST(render_frame, bank_shifts_terrain_and_sky_of_each_column) {
    // Sky pixels name their row, so window row 0 shows sky row 100 - bank_offset.
    install_flat_maps(64, 64, 0, terrain);
    install_sky(16, 200, [](int32_t, int32_t y) { return static_cast<uint8_t>(y); });
    for (const bank_case& c : bank_cases) {
        test_view t;
        t.v.interlace = 0;
        t.v.bank = c.bank;
        render_frame(&t.v);
        for (const bank_run& run : c.runs) {
            for (int32_t i = run.first_column; i <= run.last_column; ++i) {
                const int32_t terrain_from = first_terrain_row + run.bank_offset;
                ASSERT_EQ(t.at(i, terrain_from - 1), 100 - run.bank_offset + terrain_from - 1)
                    << c.name << " column " << i;
                ASSERT_EQ(t.at(i, terrain_from), terrain) << c.name << " column " << i;
                ASSERT_EQ(t.at(i, 0), 100 - run.bank_offset) << c.name << " column " << i;
            }
        }
    }
}

TEST(render_frame, banks_at_the_ends_of_32_bits_wrap_without_fault) {
    // 2 x bank and -bank wrap to 32 bits; every column's offset then lies far outside the
    // window, so every row clamps to its top or bottom, no step has a band and nothing is painted.
    install_flat_maps(64, 64, 0, terrain);
    install_angle_sky();
    const int32_t banks[] = {INT32_MIN, INT32_MAX, INT32_MIN + 1};
    for (int32_t bank : banks) {
        test_view t;
        t.v.interlace = 0;
        t.v.bank = bank;
        t.fill(0xEE);
        render_frame(&t.v);
        for (int32_t r = 0; r < 150; ++r) {
            for (int32_t i = 0; i < 300; ++i)
                ASSERT_EQ(t.at(i, r), 0xEE) << bank << " " << i << " " << r;
        }
    }
}

struct sky_clamp_case {
    const char* name;
    int32_t sky_height;
    int32_t horizon; // moves the flat terrain's top row up or down with it
    int32_t bank;
    int32_t column;
    int32_t bank_offset; // of that column
};

// Sky rows above the picture show its top row, those below its bottom row.
const sky_clamp_case sky_clamp_cases[] = {
    {"short sky: rows below the picture", 20, 75, 0, 10, 0},
    {"raised column reads below a short sky", 20, 75, 30 * 65536, 0, -30},
    {"lowered column reads above the picture", 20, 75, 30 * 65536, 299, 29},
    {"one-row sky", 1, 75, 0, 5, 0},
    {"lowered column above a tall sky", 200, 4, 120 * 65536, 299, 119},
    {"raised column below a tall sky", 200, 195, -120 * 65536, 299, -120},
};

TEST(render_frame, sky_rows_outside_the_picture_repeat_its_edge_rows) {
    install_flat_maps(64, 64, 0, terrain);
    for (const sky_clamp_case& c : sky_clamp_cases) {
        install_sky(3, c.sky_height, [](int32_t, int32_t y) { return static_cast<uint8_t>(y); });
        test_view t;
        t.v.interlace = 0;
        t.v.horizon = c.horizon;
        view_update_ground(&t.v);
        t.v.bank = c.bank;
        render_frame(&t.v);
        const int32_t top_row = first_terrain_row + (c.horizon - 75) + c.bank_offset;
        const int32_t s0 = c.sky_height / 2 - c.bank_offset;
        for (int32_t r = 0; r < top_row; ++r) {
            const int32_t s = s0 + r < 0 ? 0 : (s0 + r >= c.sky_height ? c.sky_height - 1 : s0 + r);
            ASSERT_EQ(t.at(c.column, r), s) << c.name << " row " << r;
        }
        ASSERT_EQ(t.at(c.column, top_row), terrain) << c.name;
    }
}

TEST(render_frame, interlace_casts_odd_columns_and_column_0_and_copies_the_rest) {
    install_flat_maps(64, 64, 0, terrain);
    install_angle_sky();
    test_view t;
    t.fill(0xEE); // a previous frame
    render_frame(&t.v);
    EXPECT_EQ(angle_seen(t, 0), 1898) << "column 0 is cast";
    for (int32_t r = first_terrain_row; r < 150; ++r) EXPECT_EQ(t.at(0, r), terrain) << r;
    for (int32_t i = 1; i < 300; i += 2) EXPECT_EQ(angle_seen(t, i), (1898 + i) % 2048) << i;
    for (int32_t i = 2; i < 300; i += 2) {
        for (int32_t r = 0; r < 150; ++r) ASSERT_EQ(t.at(i, r), t.at(i - 1, r)) << i << " " << r;
    }
}

uint8_t previous_frame_pixel(int32_t column, int32_t row) {
    return static_cast<uint8_t>(column * 7 + row * 3);
}

struct keep_case {
    const char* name;
    int32_t interlace;
};

const keep_case keep_cases[] = {{"interlace off", 0}, {"interlace on", 1}};

TEST(render_frame, pixels_no_step_writes_keep_the_previous_frame) {
    // Horizon 255 with the camera above all terrain: no band and no sky in any column.
    install_maps(
        64, 64, [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 5 + y * 3) % 256); },
        [](int32_t, int32_t) { return terrain; });
    install_angle_sky();
    for (const keep_case& c : keep_cases) {
        test_view t;
        t.v.interlace = c.interlace;
        t.v.horizon = 255;
        view_update_ground(&t.v);
        for (int32_t r = 0; r < 150; ++r) {
            for (int32_t i = 0; i < 300; ++i) t.at(i, r) = previous_frame_pixel(i, r);
        }
        render_frame(&t.v);
        for (int32_t r = 0; r < 150; ++r) {
            for (int32_t i = 0; i < 300; ++i) {
                const bool copied = c.interlace != 0 && i % 2 == 0 && i != 0;
                ASSERT_EQ(t.at(i, r), previous_frame_pixel(copied ? i - 1 : i, r))
                    << c.name << " column " << i << " row " << r;
            }
        }
    }
}

} // namespace

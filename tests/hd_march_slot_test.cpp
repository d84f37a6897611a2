// Each vector level's HD march against the plain march, group by group inside real frames:
// every group's march at the level and the plain march on a copy of the same lanes and scratch
// must leave the same lane state (the rows covered, and the waiting top pixel's share, row and
// whether it waits) and the same painted rows (covered..height - 1 of every column, and their
// depths). The frames alone do not show all of that: a waiting pixel's row is not drawn, and
// the rows above a lane's cover are the sky's (a march may leave anything there).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "assets/image.h"
#include "map_fixture.h"
#include "render/hd/hd_kernels.h"
#include "render/hd/hd_level_kernels.h"
#include "render/hd/hd_render.h"
#include "render/kernels.h"
#include "render/view.h"

namespace {

// The march of the level under test, and what the groups it marched so far differed in.
hd_march_fn* level_march = nullptr;
int32_t groups_marched = 0;
std::string first_difference;

std::vector<uint32_t> plain_columns, plain_depths;

void note(const std::string& what) {
    if (first_difference.empty()) {
        first_difference = "group " + std::to_string(groups_marched) + ": " + what;
    }
}

// The level's march on the group, the plain march on copies of its lanes and scratch, then
// the two compared.
void compared_march(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
                    const hd_march_map* map) {
    const size_t cells = static_cast<size_t>(map->stride) * hd_lanes;
    plain_columns.assign(map->columns, map->columns + cells);
    if (map->depths != nullptr) plain_depths.assign(map->depths, map->depths + cells);
    hd_lane_state plain = *lanes;
    hd_march_map plain_map = *map;
    plain_map.columns = plain_columns.data();
    plain_map.depths = map->depths != nullptr ? plain_depths.data() : nullptr;
    hd_march_scalar(&plain, steps, step_count, &plain_map);
    level_march(lanes, steps, step_count, map);
    if (lanes->pending != plain.pending) note("pending lanes differ");
    for (int32_t c = 0; c < hd_lanes; ++c) {
        const std::string lane = "lane " + std::to_string(c) + ": ";
        if (lanes->covered[c] != plain.covered[c]) {
            note(lane + "covered " + std::to_string(lanes->covered[c]) + ", plain " +
                 std::to_string(plain.covered[c]));
            continue;
        }
        if ((plain.pending >> c & 1u) != 0 &&
            (lanes->alpha[c] != plain.alpha[c] || lanes->pending_row[c] != plain.pending_row[c])) {
            note(lane + "the waiting pixel's share or row");
        }
        const int32_t from = plain.covered[c];
        const size_t at = static_cast<size_t>(c) * map->stride + from;
        const size_t rows = static_cast<size_t>(map->rows - from);
        if (std::memcmp(map->columns + at, plain_columns.data() + at, rows * 4) != 0) {
            note(lane + "painted rows");
        }
        if (map->depths != nullptr &&
            std::memcmp(map->depths + at, plain_depths.data() + at, rows * 4) != 0) {
            note(lane + "depths");
        }
    }
    ++groups_marched;
}

uint32_t mix(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ h >> 12;
}

struct march_case {
    const char* name;
    int32_t map_w, map_h; // the sides of two, and others (the positions wrap either way)
    int32_t frame_w, frame_h;
    bool smooth, fog, depths;
    void (*adjust)(view* v);
};

void as_started(view*) {}

const march_case march_cases[] = {
    {"smooth_fog_square_map", 128, 128, 320, 200, true, true, false, as_started},
    {"smooth_fog_with_depths_odd_map", 96, 80, 301, 151, true, true, true,
     [](view* v) { v->heading = 256; }},
    {"smooth_banked_tall_frame", 64, 96, 90, 400, true, false, true,
     [](view* v) { v->bank = 5 * 65536; }},
    {"plain_fog_wide_frame", 128, 64, 1000, 100, false, true, true, as_started},
    {"plain_steep_heights", 96, 96, 300, 150, false, false, false,
     [](view* v) {
         v->height_div = 1;
         view_recompute(v);
     }},
    {"smooth_low_over_the_map", 256, 256, 640, 360, true, true, false,
     [](view* v) {
         v->altitude = 40;
         v->horizon = 40;
         view_recompute(v);
     }},
};

class hd_march_slot : public testing::TestWithParam<vector_level> {
  protected:
    void TearDown() override { vector_level_use(vector_level_best()); }
};

std::vector<vector_level> built_levels() {
    std::vector<vector_level> levels;
    for (const vector_level level : every_vector_level) {
        if (vector_level_built(level)) levels.push_back(level);
    }
    return levels;
}

} // namespace

TEST_P(hd_march_slot, every_group_marches_as_the_plain_march_does) {
    const vector_level level = GetParam();
    hd_kernels kernels{};
    if (!vector_level_runs(level) || !hd_kernels_of_level(level, &kernels)) {
        GTEST_SKIP() << "this processor does not run " << vector_level_name(level);
    }
    if (kernels.march == hd_march_scalar) GTEST_SKIP() << "no march of its own";
    for (int32_t i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i & 63);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 7 + 5) & 63);
        palette[3 * i + 2] = static_cast<uint8_t>((255 - i) >> 2);
    }
    install_sky(2048, 400, [](int32_t x, int32_t y) { return static_cast<uint8_t>(mix(x, y, 9)); });
    for (const march_case& c : march_cases) {
        // Rough heights over slow hills, so that bands both long and one row high show.
        install_maps(
            c.map_w, c.map_h,
            [](int32_t x, int32_t y) {
                return static_cast<uint8_t>((mix(x / 8, y / 8, 3) >> 26) * 3 +
                                            (mix(x, y, 1) >> 27));
            },
            [](int32_t x, int32_t y) { return static_cast<uint8_t>(mix(x, y, 2) >> 24); });
        test_view t;
        c.adjust(&t.v);
        const hd_options options{static_cast<uint8_t>(c.smooth), static_cast<uint8_t>(c.fog), 1};
        ASSERT_EQ(hd_begin(&options), 0);
        level_march = kernels.march;
        hd_kernels checked = kernels;
        checked.march = compared_march;
        ASSERT_TRUE(hd_kernels_use_table(level, checked));
        std::vector<uint32_t> pixels(static_cast<size_t>(c.frame_w) * c.frame_h);
        std::vector<uint32_t> depths(c.depths ? pixels.size() : 0);
        hd_frame f{pixels.data(), c.frame_w, c.frame_h, c.frame_w};
        if (c.depths) f.depth = depths.data();
        groups_marched = 0;
        first_difference.clear();
        hd_render_frame(&t.v, &f);
        hd_kernels_use_table(level, kernels);
        hd_end();
        EXPECT_GT(groups_marched, 0) << c.name;
        EXPECT_EQ(first_difference, "") << c.name << " at " << vector_level_name(level);
    }
}

INSTANTIATE_TEST_SUITE_P(levels, hd_march_slot, testing::ValuesIn(built_levels()),
                         [](const testing::TestParamInfo<vector_level>& info) {
                             return std::string(vector_level_name(info.param));
                         });

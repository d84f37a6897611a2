// The per-level kernel tables: every level this build has fills every slot, and a level is
// used only where the processor runs it; and the kernels that no table takes on this processor
// (kept for processors on which they may be the faster), checked against the scalar ones here
// since the frames do not reach them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "map_fixture.h"
#include "render/cpu_features.h"
#include "render/kernels.h"
#include "render/level_kernels.h"
#include "render/step_projection.h"
#include "render/view.h"

namespace {

// Checks the kernel tables through a list of named predicates, one per function pointer, so that a
// failure names both the level and its empty slot. The tests walk every_vector_level and compare
// what the level functions say about each entry. One of them also switches the level in use, which
// outlasts the call, and so ends by choosing the best level again.
struct kernel_slot {
    const char* name;
    bool (*filled)(const render_kernels& k);
};

// One row per slot of render_kernels; the size check below fails when a slot is added to the
// table without a row here.
const kernel_slot kernel_slots[] = {
    {"march", [](const render_kernels& k) { return k.march != nullptr; }},
    {"project", [](const render_kernels& k) { return k.project != nullptr; }},
    {"outline", [](const render_kernels& k) { return k.outline != nullptr; }},
    {"paint", [](const render_kernels& k) { return k.paint != nullptr; }},
    {"sky_rows", [](const render_kernels& k) { return k.sky_rows != nullptr; }},
    {"write_strips", [](const render_kernels& k) { return k.write_strips != nullptr; }},
    {"copy_rows", [](const render_kernels& k) { return k.copy_rows != nullptr; }},
};
// Seven rows must equal the room of seven function pointers, so this works only while
// render_kernels holds nothing else.
static_assert(sizeof(render_kernels) ==
                  sizeof(kernel_slots) / sizeof(kernel_slots[0]) * sizeof(void (*)()),
              "every slot of render_kernels has a row in kernel_slots");

// Levels that kernels_of_level refuses are skipped; counting the others keeps the test from
// passing with nothing checked.
TEST(kernel_tables, every_level_built_fills_every_slot) {
    int32_t built = 0;
    for (const vector_level level : every_vector_level) {
        render_kernels k{};
        if (!kernels_of_level(level, &k)) continue;
        ++built;
        for (const kernel_slot& slot : kernel_slots) {
            EXPECT_TRUE(slot.filled(k))
                << vector_level_name(level) << " leaves " << slot.name << " empty";
        }
    }
    EXPECT_GE(built, 1) << "the scalar level is built everywhere";
}

// A refused switch must leave the level alone. Accepted switches carry over, so from the second
// turn on, before is the level last accepted.
TEST(kernel_tables, a_level_is_used_only_where_it_runs) {
    EXPECT_TRUE(vector_level_runs(vector_scalar));
    EXPECT_TRUE(vector_level_runs(vector_level_best()));
    for (const vector_level level : every_vector_level) {
        SCOPED_TRACE(vector_level_name(level));
        const vector_level before = vector_level_in_use();
        const bool used = vector_level_use(level);
        EXPECT_EQ(used, vector_level_runs(level));
        EXPECT_EQ(vector_level_in_use(), used ? level : before);
        if (!vector_level_built(level)) {
            render_kernels k{};
            EXPECT_FALSE(kernels_of_level(level, &k));
            EXPECT_EQ(k.march, nullptr) << "a level that is not built fills nothing";
        }
    }
    vector_level_use(vector_level_best());
    EXPECT_EQ(vector_level_in_use(), vector_level_best());
}

// FLYOVER_LEVEL's values: a level's name in any case holds the run to it where it can be had
// here; anything else holds nothing, and says why.
TEST(kernel_tables, the_environment_names_the_level_to_hold_to) {
    // What a level's own name gives on this build and processor.
    const auto named = [](vector_level level) {
        render_kernels k{};
        if (!kernels_of_level(level, &k)) return vector_hold_not_built;
        return processor_runs(level) ? vector_hold_taken : vector_hold_not_run;
    };
    struct hold_case {
        const char* text;
        vector_hold expected;
        vector_level ceiling; // where a level is named
    };
    const hold_case cases[] = {
        {nullptr, vector_hold_none, vector_scalar},
        {"", vector_hold_none, vector_scalar},
        {"scalar", vector_hold_taken, vector_scalar},
        {"SSE2", named(vector_sse2), vector_sse2},
        {"avx2", named(vector_avx2), vector_avx2},
        {"Avx512", named(vector_avx512), vector_avx512},
        {"simd128", named(vector_simd128), vector_simd128},
        {"avx", vector_hold_unknown, vector_scalar},
        {"avx2 ", vector_hold_unknown, vector_scalar},
        {"avx2,sse2", vector_hold_unknown, vector_scalar},
        {"3", vector_hold_unknown, vector_scalar},
        {"none", vector_hold_unknown, vector_scalar},
    };
    for (const hold_case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(unset)");
        vector_level ceiling = vector_scalar;
        EXPECT_EQ(vector_level_hold_of(c.text, &ceiling), c.expected);
        EXPECT_EQ(ceiling, c.ceiling);
    }
}

TEST(kernel_tables, the_best_level_is_the_widest_that_runs) {
    for (const vector_level level : every_vector_level) {
        if (vector_level_runs(level)) {
            EXPECT_GE(vector_level_best(), level) << vector_level_name(level) << " runs";
        }
    }
}

#if defined(FLYOVER_LEVEL_avx512)
// AVX-512's projection, 64 steps per vector: the AVX-512 level takes AVX2's, measured faster on
// Zen 5 (render/kernels.cpp), so no frame goes through this one.
TEST(kernels_beside_the_table, avx512_projection_matches_the_scalar_one) {
    if (!vector_level_runs(vector_avx512)) GTEST_SKIP() << "this processor does not run avx512";
    struct row {
        const char* name;
        int32_t steps, altitude, horizon, height_div, bank_offset;
    };
    const row rows[] = {
        {"the program's view", 160, 200, 100, 255, 0},
        {"fewest steps", 3, 200, 100, 255, 0},
        {"one vector of steps and one more", 65, 200, 100, 255, 0},
        {"most steps", 199, 200, 100, 255, 0},
        {"low over the terrain", 160, 5, 100, 255, 0},
        {"high above it", 160, 511, 4, 255, 0},
        {"horizon at the bottom", 160, 300, 255, 255, 0},
        {"steep terrain", 160, 100, 100, 1, 0},
        {"banked up", 160, 200, 100, 255, 40},
        {"banked down", 160, 200, 100, 255, -40},
        {"banked far beyond the window", 160, 200, 100, 255, 5000},
    };
    std::mt19937 random(27);
    int32_t compared = 0;
    for (const row& t : rows) {
        test_view tv;
        view& v = tv.v;
        v.steps = t.steps;
        v.altitude = t.altitude;
        v.horizon = t.horizon;
        v.height_div = t.height_div;
        view_recompute(&v);
        step_tables tables;
        prepare_step_tables(&v, &tables);
        for (int column = 0; column < 20; ++column) {
            ray_samples ray;
            for (int32_t k = 0; k < step_store_size; ++k)
                ray.height[k] = k < t.steps ? static_cast<uint8_t>(random()) : ray.height[k - 1];
            step_rows wide, plain;
            if (!project_avx512(tables, ray.height, t.bank_offset, wide.rows())) {
                // Tables or bank offsets its lanes do not hold: the caller projects plainly.
                continue;
            }
            project_scalar(tables, ray.height, t.bank_offset, plain.rows());
            ++compared;
            for (int32_t k = 1; k < t.steps; ++k)
                ASSERT_EQ(wide.rows()[k], plain.rows()[k]) << t.name << ", step " << k;
        }
    }
    EXPECT_GE(compared, 20 * 10) << "columns the kernel projected";
}
#endif

} // namespace

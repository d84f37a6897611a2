// The per-level kernel tables: every level this build has fills every slot, and a level is
// used only where the processor runs it.
#include <gtest/gtest.h>

#include "render/kernels.h"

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

// Compares levels as numbers, so the values of vector_level must rise with width.
TEST(kernel_tables, the_best_level_is_the_widest_that_runs) {
    for (const vector_level level : every_vector_level) {
        if (vector_level_runs(level)) {
            EXPECT_GE(vector_level_best(), level) << vector_level_name(level) << " runs";
        }
    }
}

} // namespace

// Sine/cosine table and map row offsets.
#include <gtest/gtest.h>

#include <algorithm>

#include "map_fixture.h"
#include "render/tables.h"

namespace {

struct trig_case {
    const char* name;
    int32_t entry; // index into the 2560-entry array
    int32_t value;
};

// Each entry is 65536 x sin(i x c) truncated toward zero, c = 13176795 / 2^32, computed on its
// own. Values checked against an extended-precision evaluation.
const trig_case trig_cases[] = {
    {"zero", 0, 0},
    {"first step", 1, 201},
    {"eighth turn", 256, 46340},
    {"before quarter turn", 511, 65535},
    {"quarter turn falls short of 65536", 512, 65535},
    {"after quarter turn", 513, 65535},
    {"half turn truncates a small negative to 0", 1024, 0},
    {"before three quarters", 1535, -65535},
    {"three quarters falls short of -65536", 1536, -65535},
    {"after three quarters", 1537, -65535},
    {"last angle", 2047, -201},
    {"full turn truncates a small positive to 0", 2048, 0},
    {"last cosine entry", 2559, 65535},
    {"151 truncates 29285.997", 151, 29285},
    {"2199 is not a copy of 151", 2199, 29286},
    {"1010 truncates 2813.996", 1010, 2813},
    {"2207 truncates 30716.002", 2207, 30716},
};

TEST(trig_table, telling_entries) {
    build_sin_table();
    for (const trig_case& c : trig_cases) {
        EXPECT_EQ(trig_table[c.entry], c.value) << c.name;
    }
}

TEST(trig_table, not_folded_by_symmetry) {
    build_sin_table();
    // Mirror and period partners differ because the step is not exactly pi/1024.
    EXPECT_NE(trig_table[1010], trig_table[1024 - 1010]) << "mirror of 1010 is 14";
    EXPECT_NE(trig_table[2207], trig_table[2207 - 2048]) << "period partner of 2207 is 159";
    EXPECT_NE(trig_table[2199], trig_table[151]);
}

TEST(trig_table, cosine_views_the_same_array_a_quarter_turn_on) {
    build_sin_table();
    EXPECT_EQ(sin_table, &trig_table[0]);
    EXPECT_EQ(cos_table, &trig_table[512]);
    EXPECT_EQ(cos_table[0], 65535);
    EXPECT_EQ(cos_table[1024], -65535);
    EXPECT_EQ(cos_table[2047], 65535);
    EXPECT_EQ(cos_table[1687], 29286);
}

TEST(trig_table, no_entry_reaches_65536) {
    build_sin_table();
    for (int32_t i = 0; i < 2560; ++i) {
        ASSERT_LE(trig_table[i], 65535) << i;
        ASSERT_GE(trig_table[i], -65535) << i;
    }
}

struct row_offset_case {
    const char* name;
    int32_t width;
    int32_t height;
};

// Run in this order: the table is rebuilt for each map, a short one after a tall one too.
const row_offset_case row_offset_cases[] = {
    {"one row", 9, 1},
    {"a few rows", 5, 3},
    {"exactly 1024 rows fill the table", 7, 1024},
    {"taller than 1024 rows", 3, 1500},
    {"short map after a tall one", 4, 10},
    {"wide map", 32767, 64},
};

TEST(row_offset, one_entry_per_map_row_and_zero_above) {
    for (const row_offset_case& c : row_offset_cases) {
        install_flat_maps(c.width, c.height, 0, 0);
        for (int32_t y = 0; y < c.height; ++y) {
            ASSERT_EQ(row_offset[y], y * c.width) << c.name << " row " << y;
        }
        EXPECT_EQ(row_offset[c.height - 1], (c.height - 1) * c.width) << c.name;
        // At least 1024 entries; those from the map's height up are zero.
        for (int32_t y = c.height; y < std::max(c.height, 1024); ++y) {
            ASSERT_EQ(row_offset[y], 0) << c.name << " row " << y;
        }
    }
}

} // namespace

// The asset set: the three images loaded into their descriptors with one palette, every row
// attempted, and the maps measured against each other.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "assets/asset_set.h"
#include "assets/image.h"
#include "pcx_fixture.h"

namespace {

// Unsigned 16-bit fields let the tables ask for sizes past the signed limit, such as 32768 and
// 65535.
struct size2 {
    uint16_t width;
    uint16_t height;
};
using maybe_file = std::optional<size2>; // nullopt: the file is missing

// Serves as an address to compare against; it is static storage, so TearDown must not pass it to
// free.
uint8_t sentinel_block[1];
// None of these values is zero or null, so a descriptor that load_assets left alone cannot pass
// for one that it zeroed.
const image image_before = {7, 9, sentinel_block};

// The palette each file carries: sky 1, altitude 2, colour 3.
uint8_t palette_seed(const char* name) {
    // The first letter alone decides, and a name starting with neither S nor A gets 3. The seeds
    // must differ, because the tests tell from the palette which file set it last.
    return name[0] == 'S' ? 1 : name[0] == 'A' ? 2 : 3;
}

// The same formula fills the file and gives the expected result. Values wrap at 256: column 300 of
// row 0 holds 300 - 256 = 44, and column 19 of row 9 holds 19 + 27 = 46.
bytes pixels_for(size2 size) {
    return pixels_of(size.width, size.height,
                     [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + 3 * y); });
}

// Takes an optional so that a table row can pass its field straight through; a plain size2
// converts to it.
void write_asset(const char* name, maybe_file file) {
    if (!file) return;
    write_image_file(name, file->width, file->height, pixels_for(*file),
                     test_palette8(palette_seed(name)), 8);
}

// The three descriptors and the palette are globals that outlive a test, while gtest builds a new
// fixture object per test. SetUp and TearDown reset the descriptors but not the palette, so a test
// that checks the palette must have a file of its own set it.
class load_assets_test : public testing::Test {
  protected:
    temp_dir dir;

    void SetUp() override { sky = altitude_map = color_map = image_before; }
    // The images stay loaded in the system; a test gives them back so the leak checker sees
    // only real leaks.
    void TearDown() override {
        // Runs after a failed assertion too, so blocks from a half-failed test are still given
        // back.
        for (image* i : {&sky, &altitude_map, &color_map}) {
            // A refused or missing file leaves a null pointer here, which free accepts. The
            // sentinel is still there if the load did not reach that descriptor.
            if (i->pixels != sentinel_block) std::free(i->pixels);
            *i = image{0, 0, nullptr};
        }
    }

    // Call it after the files are written. The previous content of output is replaced by what
    // load_assets printed to stdout.
    int run_load(std::string* output) {
        testing::internal::CaptureStdout();
        const int result = load_assets();
        *output = testing::internal::GetCapturedStdout();
        // Returned only once the capture has ended, so that gtest's own failure messages reach the
        // real stdout again.
        return result;
    }
};

// Expects a cleared descriptor, as opposed to the 7, 9 and sentinel that SetUp put there.
void expect_zeroed(const image& i) {
    EXPECT_EQ(i.width, 0);
    EXPECT_EQ(i.height, 0);
    EXPECT_EQ(i.pixels, nullptr);
}

void expect_loaded(const image& i, size2 size) {
    EXPECT_EQ(i.width, size.width);
    EXPECT_EQ(i.height, size.height);
    // These two stop the function before the pixels are read through a null pointer or past the
    // one-byte sentinel. ASSERT returns from this helper alone; the calling test carries on.
    ASSERT_NE(i.pixels, nullptr);
    ASSERT_NE(i.pixels, sentinel_block);
    // The product is taken in size_t because two uint16_t operands would be multiplied as int, and
    // 65535 x 65535 does not fit in 32 bits. Rows are expected back to back, without padding.
    EXPECT_EQ(bytes(i.pixels, i.pixels + size_t{size.width} * size.height), pixels_for(size));
}

// gtest accepts only letters, digits and underscores in a parameter name, so "sky missing" becomes
// "sky_missing". Names within one table must still differ after this replacement.
std::string case_name(const char* name) {
    std::string id;
    for (const char* p = name; *p != '\0'; ++p)
        id += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return id;
}

TEST_F(load_assets_test, loads_all_three_with_the_palette_of_the_colour_map) {
    write_asset("SKY.PCX", size2{20, 10});
    write_asset("ALTITUDE.PCX", size2{16, 8});
    write_asset("COLOR.PCX", size2{16, 8});
    std::string output;
    EXPECT_EQ(run_load(&output), 0);
    EXPECT_EQ(output, "");
    expect_loaded(sky, {20, 10});
    expect_loaded(altitude_map, {16, 8});
    expect_loaded(color_map, {16, 8});
    // All three files carry different palettes and the colour map's seed is 3, so this fails if an
    // earlier file's palette is left in place. 768 bytes are 256 entries of three components.
    EXPECT_EQ(bytes(palette, palette + 768), shifted_palette(test_palette8(3)));
}

// ---------------------------------------------------------------------------------------------
// Files that do not load: a line for each, in table order, after the reader's own messages.

struct missing_case {
    const char* name;
    bool sky, altitude, color; // present and valid
    // The whole of stdout, compared exactly, so an extra or reordered line fails the case.
    const char* output;
};
// gtest finds this by argument lookup and prints the case's name instead of the raw bytes of the
// struct.
void PrintTo(const missing_case& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const missing_case missing_cases[] = {
    {"sky missing", false, true, true, "Unable to read file \"SKY.PCX\"\n"},
    {"altitude missing", true, false, true, "Unable to read file \"ALTITUDE.PCX\"\n"},
    {"colour missing", true, true, false, "Unable to read file \"COLOR.PCX\"\n"},
    {"all missing", false, false, false,
     "Unable to read file \"SKY.PCX\"\nUnable to read file \"ALTITUDE.PCX\"\nUnable to read file \"COLOR.PCX\"\n"},
    {"sky and colour missing", false, true, false,
     "Unable to read file \"SKY.PCX\"\nUnable to read file \"COLOR.PCX\"\n"},
};
// clang-format on

class load_assets_missing : public load_assets_test,
                            public testing::WithParamInterface<missing_case> {};

TEST_P(load_assets_missing, reports_each_in_table_order_and_zeroes_its_descriptor) {
    const missing_case& c = GetParam();
    // One size for all the files, so the only thing wrong in a case is what is missing.
    const size2 map{8, 4};
    if (c.sky) write_asset("SKY.PCX", map);
    if (c.altitude) write_asset("ALTITUDE.PCX", map);
    if (c.color) write_asset("COLOR.PCX", map);
    std::string output;
    // The result is 1 however many files fail; "all missing" also expects 1, not 3.
    EXPECT_EQ(run_load(&output), 1);
    EXPECT_EQ(output, c.output);
    const std::pair<bool, const image*> rows[] = {
        {c.sky, &sky}, {c.altitude, &altitude_map}, {c.color, &color_map}};
    // Files after a missing one must still be loaded: with the sky missing, both maps are checked
    // pixel by pixel.
    for (const auto& [present, descriptor] : rows) {
        if (present) {
            expect_loaded(*descriptor, map);
        } else {
            expect_zeroed(*descriptor);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(table, load_assets_missing, testing::ValuesIn(missing_cases),
                         [](const auto& info) { return case_name(info.param.name); });

TEST_F(load_assets_test, reader_messages_come_before_the_line_of_their_file) {
    pcx_fixture empty_sky = lines_fixture(4, 1, {});
    // Moving the top edge below the single row makes the header's height come out as 0, which the
    // reader reports as HT:0.
    empty_sky.ymin = 1; // height 0
    write_pcx("SKY.PCX", empty_sky);
    write_asset("ALTITUDE.PCX", size2{8, 4});
    write_asset("COLOR.PCX", size2{8, 4});
    std::string output;
    EXPECT_EQ(run_load(&output), 1);
    // The first two lines come from the reader, the last one from load_assets, which names the
    // file.
    EXPECT_EQ(output, "pcx_image failed\nWT:4 HT:0\nUnable to read file \"SKY.PCX\"\n");
    expect_zeroed(sky);
}

TEST_F(load_assets_test, colour_map_failing_before_its_palette_keeps_the_altitude_palette) {
    write_asset("SKY.PCX", size2{8, 4});
    write_asset("ALTITUDE.PCX", size2{8, 4});
    pcx_fixture bad_colour = image_fixture(8, 4, pixels_for({8, 4}));
    // The reader turns this file down without a message of its own, so the output holds just the
    // line of load_assets.
    bad_colour.version = 3;
    write_pcx("COLOR.PCX", bad_colour);
    std::string output;
    EXPECT_EQ(run_load(&output), 1);
    EXPECT_EQ(output, "Unable to read file \"COLOR.PCX\"\n");
    // Seed 2 rather than 1: the altitude map was loaded after the sky and replaced its palette,
    // and the failed colour map did not touch it.
    EXPECT_EQ(bytes(palette, palette + 768), shifted_palette(test_palette8(2)));
}

// 32767 is the largest size accepted in either direction and the largest value of a signed 16-bit
// integer; the tables below cover 32768.
TEST_F(load_assets_test, one_row_32767_wide_keeps_its_width) {
    write_asset("SKY.PCX", size2{32767, 1});
    write_asset("ALTITUDE.PCX", size2{8, 4});
    write_asset("COLOR.PCX", size2{8, 4});
    std::string output;
    EXPECT_EQ(run_load(&output), 0);
    EXPECT_EQ(sky.width, 32767);
    EXPECT_EQ(sky.height, 1);
    expect_loaded(sky, {32767, 1});
}

// ---------------------------------------------------------------------------------------------
// Pictures that do not fit the renderer: one that is too large is refused from its header
// before it takes any memory (its descriptor stays zero); maps that do not fit each other are
// refused once all three have loaded.

struct fit_case {
    const char* name;
    // The sky is the one file that a row leaves out; both maps have a size in every row.
    maybe_file sky, altitude, color;
    // 0 goes with an empty output, 1 with at least one line.
    int result;
    const char* output;
    // Speaks of the altitude map alone. It stays true when the sky or the colour map is the one
    // refused, as in "colour map 32768 high".
    bool altitude_loaded; // false: refused before it took any memory
};
void PrintTo(const fit_case& c, std::ostream* os) {
    *os << c.name;
}

// clang-format off
const fit_case fit_cases[] = {
    {"altitude 32768 wide", size2{8, 4}, size2{32768, 1}, size2{32768, 1}, 1,
     "\"ALTITUDE.PCX\" is 32768 x 1 cells: maps must be less than 32768 cells in each direction\n"
     "\"COLOR.PCX\" is 32768 x 1 cells: maps must be less than 32768 cells in each direction\n", false},
    {"altitude 32768 high", size2{8, 4}, size2{1, 32768}, size2{1, 32767}, 1,
     "\"ALTITUDE.PCX\" is 1 x 32768 cells: maps must be less than 32768 cells in each direction\n", false},
    {"altitude 32767 x 2 accepted", size2{8, 4}, size2{32767, 2}, size2{32767, 2}, 0, "", true},
    {"colour map narrower", size2{8, 4}, size2{16, 8}, size2{15, 8}, 1,
     "\"COLOR.PCX\" is 15 x 8 cells and \"ALTITUDE.PCX\" is 16 x 8: the colour map must be as wide as "
     "the altitude map and at least as tall\n", true},
    {"colour map wider", size2{8, 4}, size2{16, 8}, size2{17, 8}, 1,
     "\"COLOR.PCX\" is 17 x 8 cells and \"ALTITUDE.PCX\" is 16 x 8: the colour map must be as wide as "
     "the altitude map and at least as tall\n", true},
    {"colour map shorter", size2{8, 4}, size2{16, 8}, size2{16, 7}, 1,
     "\"COLOR.PCX\" is 16 x 7 cells and \"ALTITUDE.PCX\" is 16 x 8: the colour map must be as wide as "
     "the altitude map and at least as tall\n", true},
    {"colour map taller accepted", size2{8, 4}, size2{16, 8}, size2{16, 9}, 0, "", true},
    {"colour map 32768 high", size2{8, 4}, size2{16, 8}, size2{16, 32768}, 1,
     "\"COLOR.PCX\" is 16 x 32768 cells: maps must be less than 32768 cells in each direction\n", true},
    {"too wide and not fitting", size2{8, 4}, size2{32768, 1}, size2{100, 1}, 1,
     "\"ALTITUDE.PCX\" is 32768 x 1 cells: maps must be less than 32768 cells in each direction\n", false},
    {"sky 32767 wide accepted", size2{32767, 3}, size2{16, 8}, size2{16, 8}, 0, "", true},
    {"sky 32768 wide", size2{32768, 3}, size2{16, 8}, size2{16, 8}, 1,
     "\"SKY.PCX\" is 32768 x 3 pixels: the sky picture must be less than 32768 pixels in each "
     "direction\n", true},
    {"sky 65535 wide", size2{65535, 1}, size2{16, 8}, size2{16, 8}, 1,
     "\"SKY.PCX\" is 65535 x 1 pixels: the sky picture must be less than 32768 pixels in each "
     "direction\n", true},
    {"sky 32768 high", size2{2, 32768}, size2{16, 8}, size2{16, 8}, 1,
     "\"SKY.PCX\" is 2 x 32768 pixels: the sky picture must be less than 32768 pixels in each "
     "direction\n", true},
    {"not measured when a file failed", std::nullopt, size2{8, 1}, size2{5, 1}, 1,
     "Unable to read file \"SKY.PCX\"\n", true},
};
// clang-format on

class load_assets_fit : public load_assets_test, public testing::WithParamInterface<fit_case> {};

TEST_P(load_assets_fit, refuses_maps_that_do_not_fit) {
    const fit_case& c = GetParam();
    write_asset("SKY.PCX", c.sky);
    write_asset("ALTITUDE.PCX", c.altitude);
    write_asset("COLOR.PCX", c.color);
    std::string output;
    EXPECT_EQ(run_load(&output), c.result);
    // Also proves which checks are skipped: an altitude map 32768 wide beside a colour map 100
    // wide gives the size line but no line about the mismatch.
    EXPECT_EQ(output, c.output);
    // A map refused for not fitting the other stays loaded: the program ends without using it.
    if (c.altitude_loaded) {
        // Dereferences the optional, so a row with altitude_loaded set must give the altitude map
        // a size.
        expect_loaded(altitude_map, *c.altitude);
    } else {
        expect_zeroed(altitude_map);
    }
}

INSTANTIATE_TEST_SUITE_P(table, load_assets_fit, testing::ValuesIn(fit_cases),
                         [](const auto& info) { return case_name(info.param.name); });

} // namespace

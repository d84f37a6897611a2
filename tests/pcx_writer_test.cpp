// The PCX writer: the bytes it writes, the round trip through the reader, and a decode by a
// reader that is not ours (netpbm or ImageMagick, when installed).
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>

#include "assets/pcx_reader.h"
#include "assets/pcx_writer.h"
#include "pcx_fixture.h"

namespace {

struct picture {
    uint16_t width;
    uint16_t height;
    bytes pixels;
};

// Pixels that look random, the same on every run.
bytes noise(size_t count, uint32_t seed) {
    bytes out(count);
    uint32_t state = seed;
    for (uint8_t& p : out) {
        state = state * 1664525u + 1013904223u;
        p = static_cast<uint8_t>(state >> 24);
    }
    return out;
}

picture of_rule(uint16_t width, uint16_t height, uint8_t (*rule)(int32_t x, int32_t y)) {
    return {width, height, pixels_of(width, height, rule)};
}

std::string case_name(const char* name) {
    std::string id;
    for (const char* p = name; *p != '\0'; ++p)
        id += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return id;
}

// The pixel data of a written file: between the header and the trailer.
bytes pixel_data_of(const bytes& file) {
    return bytes(file.begin() + 128, file.end() - 769);
}

// ---------------------------------------------------------------------------------------------
// What the writer puts in the file.

TEST(pcx_save, writes_the_header_the_reader_takes) {
    temp_dir dir;
    const bytes palette8 = test_palette8(4);
    ASSERT_EQ(pcx_save("OUT.PCX", 321, 7, bytes(321 * 7, 1).data(), palette8.data()), 0);
    const bytes file = read_file("OUT.PCX");
    ASSERT_GT(file.size(), 128u + 769u);
    auto word = [&](size_t at) { return file[at] | file[at + 1] << 8; };
    EXPECT_EQ(file[0], 10);   // manufacturer
    EXPECT_EQ(file[1], 5);    // version
    EXPECT_EQ(file[2], 1);    // run-length encoding
    EXPECT_EQ(file[3], 8);    // bits per pixel
    EXPECT_EQ(word(4), 0);    // xmin
    EXPECT_EQ(word(6), 0);    // ymin
    EXPECT_EQ(word(8), 320);  // xmax
    EXPECT_EQ(word(10), 6);   // ymax
    EXPECT_GT(word(12), 0);   // horizontal resolution
    EXPECT_GT(word(14), 0);   // vertical resolution
    EXPECT_EQ(file[65], 1);   // planes
    EXPECT_EQ(word(66), 321); // bytes per line: the width, no padding
    EXPECT_EQ(file[file.size() - 769], 12);
    EXPECT_EQ(bytes(file.end() - 768, file.end()), palette8);
}

struct encoding_case {
    const char* name;
    picture image;
    bytes data;
};
void PrintTo(const encoding_case& c, std::ostream* os) {
    *os << c.name;
}

const encoding_case encoding_cases[] = {
    {"literals below 192", {3, 1, {0, 100, 191}}, {0, 100, 191}},
    {"single bytes of 192 and more as runs of one",
     {3, 1, {192, 200, 255}},
     {run(1), 192, run(1), 200, run(1), 255}},
    {"run of 63", {63, 1, bytes(63, 9)}, {run(63), 9}},
    {"run of 64 split 63 + 1", {64, 1, bytes(64, 9)}, {run(63), 9, 9}},
    {"run of 64 of 200 split 63 + 1", {64, 1, bytes(64, 200)}, {run(63), 200, run(1), 200}},
    {"runs do not cross lines", {3, 2, bytes(6, 5)}, {run(3), 5, run(3), 5}},
    {"short runs", {5, 1, {4, 4, 8, 8, 8}}, {run(2), 4, run(3), 8}},
};

class pcx_save_encoding : public testing::TestWithParam<encoding_case> {};

TEST_P(pcx_save_encoding, encodes_lines_as_expected) {
    const encoding_case& c = GetParam();
    temp_dir dir;
    ASSERT_EQ(pcx_save("OUT.PCX", c.image.width, c.image.height, c.image.pixels.data(),
                       test_palette8(0).data()),
              0);
    EXPECT_EQ(pixel_data_of(read_file("OUT.PCX")), c.data);
}

INSTANTIATE_TEST_SUITE_P(table, pcx_save_encoding, testing::ValuesIn(encoding_cases),
                         [](const auto& info) { return case_name(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Round trip: what our reader loads is what was written (the palette comes back as 6 bits).

struct round_trip_case {
    const char* name;
    picture image;
};
void PrintTo(const round_trip_case& c, std::ostream* os) {
    *os << c.name;
}

const round_trip_case round_trip_cases[] = {
    {"one pixel", {1, 1, {200}}},
    {"odd width",
     of_rule(37, 5, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x * 9 + y * 50); })},
    {"one row", of_rule(1000, 1, [](int32_t x, int32_t) { return static_cast<uint8_t>(x / 70); })},
    {"one column", of_rule(1, 300, [](int32_t, int32_t y) { return static_cast<uint8_t>(y); })},
    {"runs of 63 and 64",
     of_rule(127, 2, [](int32_t x, int32_t) { return static_cast<uint8_t>(x < 63 ? 191 : 192); })},
    {"values 191 and 192 alternating",
     of_rule(9, 3,
             [](int32_t x, int32_t y) { return static_cast<uint8_t>((x + y) % 2 ? 191 : 192); })},
    {"whole lines of one value",
     of_rule(320, 4, [](int32_t, int32_t y) { return static_cast<uint8_t>(250 + y); })},
    {"random data", {301, 77, noise(301 * 77, 1)}},
    {"widest one row", {65535, 1, noise(65535, 2)}},
    {"tallest one column", {1, 65535, noise(65535, 3)}},
};

class pcx_save_round_trip : public testing::TestWithParam<round_trip_case> {};

TEST_P(pcx_save_round_trip, loads_back_exactly) {
    const picture& p = GetParam().image;
    temp_dir dir;
    const bytes palette8 = noise(768, 99);
    ASSERT_EQ(pcx_save("OUT.PCX", p.width, p.height, p.pixels.data(), palette8.data()), 0);
    pcx_desc desc{};
    bytes palette(768);
    ASSERT_EQ(pcx_load("OUT.PCX", &desc, palette.data()), pcx_ok);
    EXPECT_EQ(desc.width, p.width);
    EXPECT_EQ(desc.height, p.height);
    EXPECT_EQ(bytes(desc.pixels, desc.pixels + size_t{desc.width} * desc.height), p.pixels);
    EXPECT_EQ(palette, shifted_palette(palette8));
    std::free(desc.pixels);
}

INSTANTIATE_TEST_SUITE_P(table, pcx_save_round_trip, testing::ValuesIn(round_trip_cases),
                         [](const auto& info) { return case_name(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Failures: non-zero, and no file left behind.

TEST(pcx_save, refuses_sizes_out_of_range_without_writing) {
    struct size_case {
        int width, height;
    };
    const bytes pixels(65536 * 2, 0);
    const bytes palette8(768, 0);
    for (const size_case s : {size_case{0, 1}, size_case{1, 0}, size_case{65536, 1},
                              size_case{1, 65536}, size_case{-1, 5}}) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height);
        temp_dir dir;
        EXPECT_NE(pcx_save("OUT.PCX", s.width, s.height, pixels.data(), palette8.data()), 0);
        EXPECT_FALSE(std::filesystem::exists("OUT.PCX"));
    }
}

TEST(pcx_save, reports_a_file_that_cannot_be_created) {
    temp_dir dir;
    const bytes pixels(4, 0);
    EXPECT_NE(pcx_save("no-such-folder/OUT.PCX", 2, 2, pixels.data(), test_palette8(0).data()), 0);
}

// Saves a 200 x 200 picture in a process whose files may not grow beyond 1000 bytes, so that
// writes past that fail; exits 0 when pcx_save reported it and left no file behind.
void save_beyond_file_size_limit() {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const bytes pixels = noise(200 * 200, 5);
    const int result = pcx_save("OUT.PCX", 200, 200, pixels.data(), test_palette8(0).data());
    std::exit(result != 0 && !std::filesystem::exists("OUT.PCX") ? 0 : 1);
}

TEST(pcx_save, removes_the_partial_file_when_a_write_fails) {
    temp_dir dir;
    EXPECT_EXIT(save_beyond_file_size_limit(), testing::ExitedWithCode(0), "");
}

// ---------------------------------------------------------------------------------------------
// A decoder that is not ours reads our files to the same pixels and colours.

struct decoder {
    const char* name;
    const char* command; // prints the picture as a binary PPM (P6) on standard output
};
void PrintTo(const decoder& c, std::ostream* os) {
    *os << c.name;
}

const decoder decoders[] = {
    {"netpbm", "pcxtoppm OUT.PCX 2>/dev/null"},
    {"imagemagick", "convert OUT.PCX ppm:- 2>/dev/null"},
};

class pcx_save_third_party : public testing::TestWithParam<decoder> {};

TEST_P(pcx_save_third_party, decodes_to_the_same_pixels_and_colours) {
    const decoder& d = GetParam();
    const std::string program(d.command, std::string(d.command).find(' '));
    if (!tool_installed(program.c_str())) GTEST_SKIP() << program << " is not installed";
    for (const round_trip_case& c : round_trip_cases) {
        const picture& p = c.image;
        // These decoders take the extents as signed 16-bit values, so they stop at 32767.
        if (p.width > 32767 || p.height > 32767) continue;
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const bytes palette8 = noise(768, 7);
        ASSERT_EQ(pcx_save("OUT.PCX", p.width, p.height, p.pixels.data(), palette8.data()), 0);
        int width = 0, height = 0;
        bytes rgb;
        ASSERT_TRUE(read_ppm(d.command, &width, &height, &rgb));
        EXPECT_EQ(width, p.width);
        EXPECT_EQ(height, p.height);
        bytes expected;
        for (const uint8_t index : p.pixels) {
            expected.insert(expected.end(), palette8.begin() + index * 3,
                            palette8.begin() + index * 3 + 3);
        }
        EXPECT_EQ(rgb, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(table, pcx_save_third_party, testing::ValuesIn(decoders),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

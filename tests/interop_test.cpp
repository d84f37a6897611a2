// PCX files written by other programs: pictures made here are turned into 8-bit PCX files by
// ImageMagick and by netpbm, and our reader must give the same pixels, through its palette,
// as those programs' own decoders give. (Our writer's files read by those decoders are tested
// with the writer.)
//
// What these encoders write, as seen with ImageMagick 6.9 and netpbm 10: version 5, one plane
// of 8 bits, run-length encoded, the 256-colour trailer, and bytes per line equal to the width
// also for odd widths (no pad column). Should a version pad lines, the pad is our last column:
// the test compares the decoders' columns and checks that our width is the header's bytes per line.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "assets/pcx_reader.h"
#include "pcx_fixture.h"

namespace {

struct picture_case {
    const char* name;
    int32_t width, height;
    uint8_t (*index)(int32_t x, int32_t y); // which of the colours below a pixel has
};

// 256 distinct colours.
uint8_t colour_component(int index, int channel) {
    const int factor[3] = {37, 91, 53};
    return static_cast<uint8_t>((index * factor[channel] + channel * 7) & 0xFF);
}

// clang-format off
const picture_case pictures[] = {
    {"odd width, 200 colours", 37, 11, [](int32_t x, int32_t y) { return static_cast<uint8_t>((x * 3 + y * 5) % 200); }},
    {"all 256 colours", 64, 32, [](int32_t x, int32_t y) { return static_cast<uint8_t>(x + 64 * (y % 4)); }},
    {"long flat runs", 301, 3, [](int32_t x, int32_t) { return static_cast<uint8_t>(x / 100 * 90); }},
    {"one column", 1, 40, [](int32_t, int32_t y) { return static_cast<uint8_t>(y * 6); }},
};
// clang-format on

struct encoder {
    const char* name;
    const char* program;
    const char* command; // reads IN.PPM, writes OUT.PCX
};
void PrintTo(const encoder& e, std::ostream* os) {
    *os << e.name;
}

const encoder encoders[] = {
    {"imagemagick", "convert", "convert IN.PPM -type Palette -colors 256 PCX:OUT.PCX 2>/dev/null"},
    {"netpbm", "ppmtopcx", "ppmtopcx -8bit IN.PPM > OUT.PCX 2>/dev/null"},
};

const char* const decoders[] = {"pcxtoppm OUT.PCX 2>/dev/null",
                                "convert OUT.PCX ppm:- 2>/dev/null"};

void write_ppm(const char* name, const picture_case& p) {
    const std::string head =
        "P6\n" + std::to_string(p.width) + " " + std::to_string(p.height) + "\n255\n";
    bytes content(head.begin(), head.end());
    for (int32_t y = 0; y < p.height; ++y) {
        for (int32_t x = 0; x < p.width; ++x) {
            for (int channel = 0; channel < 3; ++channel)
                content.push_back(colour_component(p.index(x, y), channel));
        }
    }
    write_file(name, content);
}

class third_party_files : public testing::TestWithParam<encoder> {};

TEST_P(third_party_files, load_to_the_pixels_their_decoders_give) {
    const encoder& e = GetParam();
    if (!tool_installed(e.program)) GTEST_SKIP() << e.program << " is not installed";
    for (const picture_case& p : pictures) {
        SCOPED_TRACE(p.name);
        temp_dir dir;
        write_ppm("IN.PPM", p);
        ASSERT_EQ(std::system(e.command), 0);
        const bytes file = read_file("OUT.PCX");
        ASSERT_GE(file.size(), 128u + 769u);
        EXPECT_EQ(file[1], 5) << "version";
        EXPECT_EQ(file[65], 1) << "planes";
        EXPECT_EQ(file[3], 8) << "bits per pixel";
        const int32_t bytes_per_line = file[66] | (file[67] << 8);

        pcx_desc desc{};
        uint8_t palette6[768];
        ASSERT_EQ(pcx_load("OUT.PCX", &desc, palette6), 0) << "pcx_status " << pcx_status;
        EXPECT_EQ(desc.width, bytes_per_line);
        EXPECT_EQ(desc.height, p.height);

        for (const char* decode : decoders) {
            SCOPED_TRACE(decode);
            const std::string program(decode, std::string(decode).find(' '));
            if (!tool_installed(program.c_str())) continue;
            int width = 0, height = 0;
            bytes rgb;
            ASSERT_TRUE(read_ppm(decode, &width, &height, &rgb));
            ASSERT_EQ(width, p.width);
            ASSERT_EQ(height, p.height);
            ASSERT_LE(width, static_cast<int>(desc.width));
            ASSERT_EQ(rgb.size(), static_cast<size_t>(width) * height * 3);
            int mismatches = 0;
            for (int32_t y = 0; y < height && mismatches < 5; ++y) {
                for (int32_t x = 0; x < width; ++x) {
                    const uint8_t index = desc.pixels[static_cast<size_t>(y) * desc.width + x];
                    for (int channel = 0; channel < 3; ++channel) {
                        const uint8_t theirs =
                            rgb[(static_cast<size_t>(y) * width + x) * 3 + channel];
                        if (palette6[index * 3 + channel] != theirs >> 2) {
                            ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << channel
                                          << ": ours " << int{palette6[index * 3 + channel]}
                                          << " (6 bits), theirs " << int{theirs};
                            ++mismatches;
                            break;
                        }
                    }
                }
            }
        }
        std::free(desc.pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(table, third_party_files, testing::ValuesIn(encoders),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

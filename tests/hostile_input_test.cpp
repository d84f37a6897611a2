// Hostile image files: each row puts one file built here into the asset set (the other two files
// valid), checks what the reader makes of it (result code and pcx_status) and what start-up
// prints and returns, and, where the images load, renders and flies over them: every pixel of a
// frame must come from the colour map or the sky, the camera must stay on the map, and the sky
// view must show the sky clipped to the screen.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>

#include "assets/asset_set.h"
#include "assets/image.h"
#include "assets/pcx_reader.h"
#include "display/vga_display.h"
#include "input/flight.h"
#include "input/keyboard.h"
#include "map_fixture.h"
#include "pcx_fixture.h"
#include "platform/headless/headless_machine.h"
#include "render/composer.h"
#include "render/tables.h"

namespace {

// Value ranges that tell the pictures apart on screen: terrain colours below 128, sky pixels
// 128..191, and a frame buffer filled with 255 before the first frame.
uint8_t colour_rule(int32_t x, int32_t y) {
    return static_cast<uint8_t>((x + 3 * y) % 100);
}
uint8_t height_rule(int32_t x, int32_t y) {
    return static_cast<uint8_t>((x * 7 + y * 13) * 5);
}
uint8_t sky_rule(int32_t x, int32_t y) {
    return static_cast<uint8_t>(128 + (x + 2 * y) % 60);
}
constexpr uint8_t unpainted = 255;

bytes colour_file(uint16_t w, uint16_t h) {
    return pcx_bytes(image_fixture(w, h, pixels_of(w, h, colour_rule)));
}
bytes height_file(uint16_t w, uint16_t h) {
    return pcx_bytes(image_fixture(w, h, pixels_of(w, h, height_rule)));
}
bytes sky_file(uint16_t w, uint16_t h) {
    return pcx_bytes(image_fixture(w, h, pixels_of(w, h, sky_rule)));
}

// The default set: a 64 x 48 sky over 16 x 16 maps.
bytes default_sky() {
    return sky_file(64, 48);
}
bytes default_height() {
    return height_file(16, 16);
}
bytes default_colour() {
    return colour_file(16, 16);
}

// A file of exactly `size` bytes (128..768): a valid header, then filler.
bytes sized_file(size_t size) {
    bytes file = pcx_bytes(image_fixture(4, 4, bytes(16, 1)));
    file.resize(size, 1);
    return file;
}

// A 16 x 49 image whose pixel data is empty: the decoder takes the 769 trailer bytes as
// pixels (all literals) and runs out of data before the last line, either where the next count
// byte or literal would be, or, with `end_in_run`, right after a count byte, at its value byte.
bytes data_shorter_than_trailer(bool end_in_run) {
    pcx_fixture f = lines_fixture(16, 49, {});
    for (size_t i = 0; i < f.palette.size(); ++i) f.palette[i] = static_cast<uint8_t>(i % 192);
    if (end_in_run) f.palette.back() = run(5);
    return pcx_bytes(f);
}

// A header with these geometry fields and a few bytes of pixel data.
bytes claim(uint16_t bytes_per_line, uint16_t ymin, uint16_t ymax) {
    pcx_fixture f = lines_fixture(bytes_per_line, 1, {1, 2, 3, run(9), 4});
    f.ymin = ymin;
    f.ymax = ymax;
    return pcx_bytes(f);
}

// An encoder that pads lines to an even length: 15 pixels wide (xmax 14), 16 bytes per line;
// the pad byte (99) becomes column 15.
bytes padded_odd_width(const std::function<uint8_t(int32_t, int32_t)>& rule) {
    const bytes pixels =
        pixels_of(16, 16, [&](int32_t x, int32_t y) { return x == 15 ? uint8_t{99} : rule(x, y); });
    pcx_fixture f = image_fixture(16, 16, pixels);
    f.xmax = 14;
    return pcx_bytes(f);
}

using maker = bytes (*)();

struct hostile_case {
    const char* name;
    maker sky, altitude, colour; // the three files
    const char* subject;         // the file whose load is checked
    int result;                  // pcx_load's result for it
    int status;                  // pcx_status after it (unchanged, 0, on success)
    const char* output;          // what load_assets prints
    int assets_result;           // what load_assets returns
};
void PrintTo(const hostile_case& c, std::ostream* os) {
    *os << c.name;
}

constexpr const char* sky_name = "SKY.PCX";
constexpr const char* altitude_name = "ALTITUDE.PCX";
constexpr const char* colour_name = "COLOR.PCX";

// clang-format off
const hostile_case hostile_cases[] = {
    {"truncated header", [] { bytes f = default_sky(); f.resize(100); return f; },
     default_height, default_colour, sky_name, 3, -2, "Unable to read file \"SKY.PCX\"\n", 1},
    {"pixel data ends where a count byte is due", default_sky,
     [] { return data_shorter_than_trailer(false); }, default_colour,
     altitude_name, 3, -5, "Unable to read file \"ALTITUDE.PCX\"\n", 1},
    {"pixel data ends at a value byte", default_sky,
     [] { return data_shorter_than_trailer(true); }, default_colour,
     altitude_name, 3, -5, "Unable to read file \"ALTITUDE.PCX\"\n", 1},
    {"palette marker missing", default_sky, default_height,
     [] { pcx_fixture f = image_fixture(40, 40, pixels_of(40, 40, height_rule)); f.trailer = false;
          return pcx_bytes(f); },
     colour_name, 1, 2, "Unable to read file \"COLOR.PCX\"\n", 1},
    {"palette marker wrong", default_sky, default_height,
     [] { pcx_fixture f = image_fixture(16, 16, pixels_of(16, 16, colour_rule)); f.marker = 11;
          return pcx_bytes(f); },
     colour_name, 1, 2, "Unable to read file \"COLOR.PCX\"\n", 1},
    {"file of 128 bytes", [] { return sized_file(128); }, default_height, default_colour,
     sky_name, 1, 2, "Unable to read file \"SKY.PCX\"\n", 1},
    {"file of 300 bytes", [] { return sized_file(300); }, default_height, default_colour,
     sky_name, 1, 2, "Unable to read file \"SKY.PCX\"\n", 1},
    {"file of 768 bytes", [] { return sized_file(768); }, default_height, default_colour,
     sky_name, 1, 2, "Unable to read file \"SKY.PCX\"\n", 1},
    {"bytes per line 0", [] { return claim(0, 0, 15); }, default_height, default_colour,
     sky_name, 2, -4, "pcx_image failed\nWT:0 HT:16\nUnable to read file \"SKY.PCX\"\n", 1},
    {"bytes per line 65535 as the sky", [] { return sky_file(65535, 1); },
     default_height, default_colour, sky_name, 0, 0,
     "\"SKY.PCX\" is 65535 x 1 pixels: the sky picture must be less than 32768 pixels in each "
     "direction\n", 1},
    {"32768 x 32768 claimed as the sky, tiny body", [] { return claim(32768, 0, 32767); },
     default_height, default_colour, sky_name, 3, -5,
     "\"SKY.PCX\" is 32768 x 32768 pixels: the sky picture must be less than 32768 pixels in each "
     "direction\n", 1},
    {"bytes per line 65535 as the maps", default_sky, [] { return height_file(65535, 1); },
     [] { return colour_file(65535, 1); }, altitude_name, 0, 0,
     "\"ALTITUDE.PCX\" is 65535 x 1 cells: maps must be less than 32768 cells in each direction\n"
     "\"COLOR.PCX\" is 65535 x 1 cells: maps must be less than 32768 cells in each direction\n", 1},
    {"height 0 by wrap-around", default_sky, [] { return claim(16, 0, 65535); }, default_colour,
     altitude_name, 2, -4, "pcx_image failed\nWT:16 HT:0\nUnable to read file \"ALTITUDE.PCX\"\n", 1},
    {"height 65535 by wrap-around", default_sky, [] { return claim(16, 5, 3); }, default_colour,
     altitude_name, 3, -5,
     "\"ALTITUDE.PCX\" is 16 x 65535 cells: maps must be less than 32768 cells in each direction\n", 1},
    {"32767 x 32767 claimed, tiny body", default_sky, [] { return claim(32767, 0, 32766); },
     default_colour, altitude_name, 3, -5, "Unable to read file \"ALTITUDE.PCX\"\n", 1},
    {"odd width padded to even", default_sky, [] { return padded_odd_width(height_rule); },
     [] { return padded_odd_width(colour_rule); }, altitude_name, 0, 0, "", 0},
    {"maps of 1 x 1", default_sky, [] { return height_file(1, 1); }, [] { return colour_file(1, 1); },
     altitude_name, 0, 0, "", 0},
    {"maps of 8 x 8", default_sky, [] { return height_file(8, 8); }, [] { return colour_file(8, 8); },
     altitude_name, 0, 0, "", 0},
    {"maps of 9 x 9", default_sky, [] { return height_file(9, 9); }, [] { return colour_file(9, 9); },
     altitude_name, 0, 0, "", 0},
    {"maps of 3 x 40", default_sky, [] { return height_file(3, 40); }, [] { return colour_file(3, 40); },
     altitude_name, 0, 0, "", 0},
    {"colour map narrower", default_sky, default_height, [] { return colour_file(15, 16); },
     colour_name, 0, 0,
     "\"COLOR.PCX\" is 15 x 16 cells and \"ALTITUDE.PCX\" is 16 x 16: the colour map must be as wide "
     "as the altitude map and at least as tall\n", 1},
    {"colour map shorter", default_sky, default_height, [] { return colour_file(16, 15); },
     colour_name, 0, 0,
     "\"COLOR.PCX\" is 16 x 15 cells and \"ALTITUDE.PCX\" is 16 x 16: the colour map must be as wide "
     "as the altitude map and at least as tall\n", 1},
    {"colour map taller", default_sky, default_height, [] { return colour_file(16, 20); },
     colour_name, 0, 0, "", 0},
    {"sky of 1 x 1", [] { return sky_file(1, 1); }, default_height, default_colour,
     sky_name, 0, 0, "", 0},
    {"sky smaller than the screen", [] { return sky_file(100, 60); }, default_height, default_colour,
     sky_name, 0, 0, "", 0},
    {"altitude map of 1500 rows", default_sky, [] { return height_file(2, 1500); },
     [] { return colour_file(2, 1500); }, altitude_name, 0, 0, "", 0},
};
// clang-format on

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class hostile_input : public testing::TestWithParam<hostile_case> {
  protected:
    temp_dir dir;

    void SetUp() override {
        for (image* i : {&sky, &altitude_map, &color_map}) *i = image{0, 0, nullptr};
    }
    // The system never gives its images back; the test does, so the leak checker sees only
    // real leaks.
    void TearDown() override {
        for (image* i : {&sky, &altitude_map, &color_map}) {
            std::free(i->pixels);
            *i = image{0, 0, nullptr};
        }
    }
};

// Renders a frame and checks that every pixel is a terrain colour, a sky pixel, or unpainted.
void render_and_check(test_view& t, const char* what) {
    render_frame(&t.v);
    for (int32_t r = 0; r < t.v.win_h; ++r) {
        for (int32_t c = 0; c < t.v.win_w; ++c) {
            const uint8_t p = t.at(c, r);
            if (p < 100 || (p >= 128 && p < 188) || p == unpainted) continue;
            ADD_FAILURE() << what << ": pixel " << int{p} << " at column " << c << ", row " << r;
            return;
        }
    }
}

// A few views over the loaded maps, edges included, then a flight with every move, wrapping
// on both edges of both axes, and the sky view.
void fly_over_loaded_maps() {
    build_sin_table();
    build_row_offsets();
    test_view t;
    t.fill(unpainted);
    render_and_check(t, "default view");

    t.v.pos_x = altitude_map.width - 1;
    t.v.pos_y = altitude_map.height - 1;
    t.v.heading = 2047;
    t.v.bank = 50 * 65536;
    t.v.interlace = 0;
    render_and_check(t, "far corner, banked");

    t.v.fov = 4096;
    t.v.steps = 199;
    t.v.height_div = 1;
    t.v.horizon = 255;
    t.v.altitude = 5;
    t.v.bank = -2147483647 - 1;
    view_recompute(&t.v);
    render_and_check(t, "widest view, lowest camera, bank at its most negative");

    headless_reset();
    std::memset(key_down, 0, sizeof key_down);
    last_char = 0;
    kbd_install();
    const uint8_t speed_9 = 0x0A, up = 0x48, down = 0x50, right = 0x4D, comma = 0x33, period = 0x34;
    headless_keyboard_byte(speed_9);
    handle_keys(&t.v);
    headless_keyboard_byte(up);
    headless_keyboard_byte(right);
    for (int frame = 0; frame < 160; ++frame) {
        if (frame == 80) {
            headless_keyboard_byte(static_cast<uint8_t>(up | 0x80));
            headless_keyboard_byte(down);
        }
        last_char = 0;
        headless_keyboard_byte(frame % 2 == 0 ? comma : period);
        handle_keys(&t.v);
        ASSERT_GE(t.v.pos_x, 0);
        ASSERT_LT(t.v.pos_x, altitude_map.width);
        ASSERT_GE(t.v.pos_y, 0);
        ASSERT_LT(t.v.pos_y, altitude_map.height);
        if (frame % 20 == 0) render_and_check(t, "in flight");
    }

    // The sky view: the top-left of the sky, clipped to the picture, the rest of the screen black.
    // With nothing else to deliver the machine presses Esc, which ends the wait.
    headless_keyboard_byte(0x29);
    handle_keys(&t.v);
    EXPECT_EQ(last_char, 27);
    for (int32_t r = 0; r < screen_height; ++r) {
        for (int32_t c = 0; c < screen_width; ++c) {
            const bool inside = c < sky.width && r < sky.height;
            const uint8_t expected =
                inside ? sky.pixels[static_cast<size_t>(r) * sky.width + c] : 0;
            if (screen[r * screen_width + c] != expected) {
                ADD_FAILURE() << "sky view: screen pixel at column " << c << ", row " << r;
                return;
            }
        }
    }
    kbd_remove();
}

TEST_P(hostile_input, loads_as_expected_and_renders_what_loads) {
    const hostile_case& c = GetParam();
    write_file(sky_name, c.sky());
    write_file(altitude_name, c.altitude());
    write_file(colour_name, c.colour());

    // The subject file on its own.
    pcx_desc desc{};
    uint8_t palette_area[768];
    pcx_status = 0;
    testing::internal::CaptureStdout();
    const long rss_before = peak_rss_kib();
    const int result = pcx_load(c.subject, &desc, palette_area);
    const long rss_growth = peak_rss_kib() - rss_before;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(pcx_status, c.status);
    if (result == 0) std::free(desc.pixels);
    // Undecoded pixels are never touched: a huge claim with a tiny body stays small in memory
    // (loosely: the sanitizer's own bookkeeping of a large block counts too).
    EXPECT_LT(rss_growth, 384 * 1024) << "peak memory grew by " << rss_growth << " KiB";

    // The whole asset set.
    testing::internal::CaptureStdout();
    const int assets_result = load_assets();
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(assets_result, c.assets_result);
    EXPECT_EQ(output, c.output);
    if (assets_result == 0) fly_over_loaded_maps();
}

std::string case_name(const char* name) {
    std::string id;
    for (const char* p = name; *p != '\0'; ++p)
        id += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return id;
}

INSTANTIATE_TEST_SUITE_P(table, hostile_input, testing::ValuesIn(hostile_cases),
                         [](const auto& info) { return case_name(info.param.name); });

// The pad of an even-length encoder is the image's last column.
TEST(hostile_input_padding, the_pad_becomes_the_last_column) {
    temp_dir dir;
    write_file("PADDED.PCX", padded_odd_width(colour_rule));
    pcx_desc desc{};
    uint8_t palette_area[768];
    ASSERT_EQ(pcx_load("PADDED.PCX", &desc, palette_area), 0);
    EXPECT_EQ(desc.width, 16);
    for (int32_t y = 0; y < 16; ++y) EXPECT_EQ(desc.pixels[y * 16 + 15], 99) << "row " << y;
    std::free(desc.pixels);
}

} // namespace

// The screen: present_frame writes the window and nothing else (by the plain row copy and by
// the vector one), set_palette gives every DAC entry its own index write, and the mode switch
// clears display memory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/vga_display.h"
#include "platform/headless/headless_machine.h"
#include "render/kernels.h"
#include "render/view.h"

namespace {

constexpr uint8_t marker = 0xFF; // never a frame byte below

// The frame buffer byte at (column c, row r): 0..254, different along rows and columns.
uint8_t frame_byte(int32_t c, int32_t r) {
    return static_cast<uint8_t>((r * 31 + c) % 255);
}

struct window_case {
    const char* name;
    int32_t x, y, w, h;
};

// Presents a frame of distinct bytes in window `c` at every vector level this processor runs,
// over display memory full of the marker, and checks every display byte: the frame's bytes
// inside the window (row r of the frame at screen row y + r), the marker everywhere else. The
// frame buffer has exactly
// win_w x win_h bytes (none for an empty window, as view_init allocates it), so that a read
// past it is an error under AddressSanitizer.
void expect_window_presented(const window_case& c) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.x >= 0 && c.y >= 0 && c.w >= 0 && c.h >= 0 && c.x + c.w <= screen_width &&
                c.y + c.h <= screen_height)
        << "the window lies inside the screen";
    const size_t bytes = static_cast<size_t>(c.w) * static_cast<size_t>(c.h);
    std::vector<uint8_t> frame(bytes);
    for (int32_t r = 0; r < c.h; ++r) {
        for (int32_t col = 0; col < c.w; ++col) frame[r * c.w + col] = frame_byte(col, r);
    }
    for (const vector_level level : every_vector_level) {
        if (!vector_level_use(level)) continue; // not built here, or not run by this processor
        SCOPED_TRACE(testing::Message() << "vector level " << vector_level_name(level));
        headless_reset();
        std::memset(screen, marker, 64000);
        view v;
        v.win_x = c.x;
        v.win_y = c.y;
        v.win_w = c.w;
        v.win_h = c.h;
        v.frame = bytes == 0 ? nullptr : frame.data();
        present_frame(&v);
        vector_level_use(vector_level_best());

        int wrong = 0;
        for (int32_t y = 0; y < screen_height; ++y) {
            for (int32_t x = 0; x < screen_width; ++x) {
                const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
                const uint8_t expected = inside ? frame_byte(x - c.x, y - c.y) : marker;
                if (screen[y * screen_width + x] != expected && ++wrong <= 3) {
                    ADD_FAILURE() << "screen byte (" << x << ", " << y << ") is "
                                  << int{screen[y * screen_width + x]} << ", expected "
                                  << int{expected};
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(headless_frames_presented(), 1) << "the frame goes to the machine once";
    }
}

TEST(display, present_frame_writes_the_window_and_nothing_else) {
    const window_case cases[] = {
        {"the default window: rows 25..174, columns 10..309", 10, 25, 300, 150},
        {"a width that is not a multiple of 4", 3, 7, 13, 5},
        {"one column", 100, 0, 1, 200},
        {"the bottom right corner", 317, 198, 3, 2},
        {"the whole screen", 0, 0, 320, 200},
        {"whole rows in the middle of the screen", 0, 61, 320, 7},
        {"all columns but the first", 1, 0, 319, 200},
        {"all columns but the last", 0, 3, 319, 9},
        {"one row", 10, 199, 300, 1},
        {"one 16-byte store wide, at the right edge", 304, 0, 16, 3},
        {"one byte short of one 16-byte store", 1, 2, 15, 4},
        {"one byte past one 16-byte store", 15, 2, 17, 4},
        {"one byte short of two 16-byte stores", 289, 5, 31, 3},
        {"two 16-byte stores wide", 32, 5, 32, 3},
        {"one byte past two 16-byte stores", 7, 5, 33, 3},
        {"no rows", 10, 25, 300, 0},
        {"no columns", 10, 25, 0, 150},
    };
    for (const window_case& c : cases) expect_window_presented(c);
}

// Display rows are 320 bytes apart, so the window's left column decides where every one of
// its rows stands against a 16-byte boundary: each width here at each of the 16 places.
TEST(display, present_frame_writes_the_window_at_every_offset_from_a_16_byte_boundary) {
    const int32_t widths[] = {16, 17, 24, 40, 63, 64, 65, 299, 300};
    for (const int32_t w : widths) {
        for (int32_t x = 0; x < 16; ++x) {
            const window_case c{"a window 5 rows high", x, 40, w, 5};
            SCOPED_TRACE(testing::Message() << "width " << w << ", left column " << x);
            expect_window_presented(c);
        }
    }
}

// 768 components 0..63, different for neighbouring entries and components.
std::vector<uint8_t> test_palette() {
    std::vector<uint8_t> rgb(768);
    for (int i = 0; i < 768; ++i) rgb[i] = static_cast<uint8_t>((i * 7 + i / 3) % 64);
    return rgb;
}

TEST(display, set_palette_fills_every_dac_entry) {
    headless_reset();
    const std::vector<uint8_t> rgb = test_palette();
    set_palette(rgb.data());
    EXPECT_EQ(std::memcmp(headless_dac(), rgb.data(), 768), 0);
}

TEST(display, set_palette_writes_the_index_before_every_entry) {
    headless_reset();
    const std::vector<uint8_t> rgb = test_palette();
    headless_record_ports(true);
    set_palette(rgb.data());
    headless_record_ports(false);
    const std::vector<port_event>& log = headless_port_log();
    ASSERT_EQ(log.size(), 1024u);
    for (int n = 0; n < 256; ++n) {
        SCOPED_TRACE(n);
        const port_event* e = &log[4 * n];
        EXPECT_TRUE(e[0].is_write && e[0].port == 0x3C8 && e[0].value == n);
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(e[1 + i].is_write && e[1 + i].port == 0x3C9 &&
                        e[1 + i].value == rgb[3 * n + i]);
        }
    }
}

TEST(display, set_palette_does_not_depend_on_where_the_dac_stood) {
    headless_reset();
    pc_port_out(0x3C8, 77); // a half-written entry: index 77, one component in
    pc_port_out(0x3C9, 5);
    const std::vector<uint8_t> rgb = test_palette();
    set_palette(rgb.data());
    EXPECT_EQ(std::memcmp(headless_dac(), rgb.data(), 768), 0);
}

TEST(display, mode_13h_clears_display_memory_and_03h_returns_to_text) {
    headless_reset();
    EXPECT_EQ(headless_video_mode(), 0x03);
    std::memset(screen, 9, 64000);
    set_video_mode(0x13);
    EXPECT_EQ(headless_video_mode(), 0x13);
    const std::vector<uint8_t> zero(64000, 0);
    EXPECT_EQ(std::memcmp(screen, zero.data(), 64000), 0);
    set_video_mode(0x03);
    EXPECT_EQ(headless_video_mode(), 0x03);
}

} // namespace

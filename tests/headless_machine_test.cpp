// The headless machine: its DAC, keyboard controller, vectors and mode switch, the moments at
// which script entries and queued bytes reach the keyboard interrupt, the Esc that ends every
// run, and the PNG shots.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pcx_fixture.h"
#include "platform/headless/headless_machine.h"
#include "platform/pc.h"

namespace {

using byte_list = std::vector<uint8_t>;

// A keyboard handler of the test's own: takes each byte from port 60h, as the system's does.
byte_list seen;
// The read is part of the test: a byte is recorded as port 60h gives it at the moment of the
// interrupt, so the latch must be filled before the handler is called.
void recording_handler() {
    seen.push_back(pc_port_in(0x60));
}

// Call this after headless_reset, which puts the machine's own handler back on vector 9. Clearing
// the list here keeps bytes of an earlier test or table row out of the next comparison.
void install_recorder() {
    seen.clear();
    pc_set_vector(9, {pc_code_selector(), recording_handler});
}

TEST(headless_dac, the_index_advances_after_each_triple_and_wraps) {
    headless_reset();
    pc_port_out(0x3C8, 254);
    // Ten writes make three whole triples and one component over. Entries 254, 255 and 0 are
    // filled, and the 10 lands in the red of entry 1, which is byte 3 of the DAC. That entry is
    // unfinished, so the index still reads 1.
    const uint8_t writes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (uint8_t w : writes) pc_port_out(0x3C9, w);
    const uint8_t* dac = headless_dac();
    EXPECT_EQ(byte_list(dac + 3 * 254, dac + 3 * 256), (byte_list{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(byte_list(dac, dac + 4), (byte_list{7, 8, 9, 10})) << "after 255 comes 0";
    EXPECT_EQ(pc_port_in(0x3C8), 1) << "entry 0 done, entry 1 next";
}

TEST(headless_dac, components_keep_six_bits_and_a_new_index_restarts_at_red) {
    headless_reset();
    pc_port_out(0x3C8, 10);
    pc_port_out(0x3C9, 0xFF);
    pc_port_out(0x3C8, 20); // abandons entry 10 after its red
    // Only the low six bits stay: 0x41 becomes 1, 0x3F stays 63 and 0x80 becomes 0.
    pc_port_out(0x3C9, 0x41);
    pc_port_out(0x3C9, 0x3F);
    pc_port_out(0x3C9, 0x80);
    const uint8_t* dac = headless_dac();
    // Entry 10 starts at byte 30. Its green and blue are still 0, which shows that the three later
    // writes all went to entry 20 and none completed the abandoned triple.
    EXPECT_EQ(byte_list(dac + 30, dac + 33), (byte_list{63, 0, 0}));
    EXPECT_EQ(byte_list(dac + 60, dac + 63), (byte_list{1, 63, 0}));
}

TEST(headless_dac, entries_read_back_through_the_read_index) {
    headless_reset();
    pc_port_out(0x3C8, 5);
    for (uint8_t v : {11, 12, 13, 14, 15, 16}) pc_port_out(0x3C9, v);
    // The read index is set through its own port. Reading six components crosses from entry 5 into
    // entry 6, so the read side must advance after a triple as well.
    pc_port_out(0x3C7, 5);
    byte_list read;
    for (int i = 0; i < 6; ++i) read.push_back(pc_port_in(0x3C9));
    EXPECT_EQ(read, (byte_list{11, 12, 13, 14, 15, 16}));
}

TEST(headless_mode, mode_13h_clears_memory_and_loads_a_default_palette) {
    headless_reset();
    // Memory is filled with a nonzero value first, so that zeros afterwards can only come from the
    // mode switch.
    std::memset(pc_display_memory, 7, sizeof pc_display_memory);
    pc_set_video_mode(0x13);
    EXPECT_EQ(headless_video_mode(), 0x13);
    // A step of 997 samples 65 bytes, and the column moves on by 37 from one sample to the next,
    // so the samples are not confined to a few columns.
    for (int i = 0; i < 64000; i += 997) EXPECT_EQ(pc_display_memory[i], 0);
    const uint8_t* dac = headless_dac();
    EXPECT_EQ(byte_list(dac, dac + 3), (byte_list{0, 0, 0})) << "entry 0 is black";
    EXPECT_EQ(byte_list(dac + 765, dac + 768), (byte_list{63, 63, 63})) << "entry 255 white";
    pc_set_video_mode(0x03);
    EXPECT_EQ(headless_video_mode(), 0x03);
}

TEST(headless_keyboard, a_byte_is_latched_and_raises_one_interrupt) {
    headless_reset();
    install_recorder();
    headless_keyboard_byte(0x1E);
    headless_keyboard_byte(0xE0);
    EXPECT_EQ(seen, (byte_list{0x1E, 0xE0}));
    // The handler has already read this byte once, so the check also shows that reading port 60h
    // does not empty the latch.
    EXPECT_EQ(pc_port_in(0x60), 0xE0) << "the latch keeps the last byte";
}

TEST(headless_keyboard, the_power_on_vector_is_the_machines_own_handler) {
    headless_reset();
    // The whole vector is kept, selector included, because it is put back further down to show
    // that the machine's handler can be chained out and restored.
    const pc_vector bios = pc_get_vector(9);
    EXPECT_NE(bios.offset, nullptr);
    EXPECT_NE(bios.selector, pc_code_selector());
    headless_keyboard_byte(0x1E);
    EXPECT_EQ(headless_bios_keyboard_calls(), 1);

    install_recorder();
    headless_keyboard_byte(0x1F);
    EXPECT_EQ(headless_bios_keyboard_calls(), 1) << "not called while another is installed";
    EXPECT_EQ(seen, (byte_list{0x1F}));

    pc_set_vector(9, bios);
    headless_keyboard_byte(0x20);
    EXPECT_EQ(headless_bios_keyboard_calls(), 2);
}

TEST(headless_ports, system_control_and_the_port_log) {
    headless_reset();
    headless_record_ports(true);
    const uint8_t p = pc_port_in(0x61);
    // This is the acknowledgement a PC keyboard handler makes: bit 7 of port 61h goes up and the
    // old value is put back, then 20h goes to port 20h to end the interrupt.
    pc_port_out(0x61, static_cast<uint8_t>(p | 0x80));
    const uint8_t q = pc_port_in(0x61);
    pc_port_out(0x61, p);
    pc_port_out(0x20, 0x20);
    headless_record_ports(false);
    pc_port_out(0x20, 0x20); // not recorded any more
    EXPECT_EQ(q, p | 0x80);
    const std::vector<port_event>& log = headless_port_log();
    // The loop below indexes expected by the log's length, so a log of another length must stop
    // the test here. Reads are logged as well as writes, which makes five events.
    ASSERT_EQ(log.size(), 5u);
    const port_event expected[] = {{false, 0x61, p},
                                   {true, 0x61, static_cast<uint8_t>(p | 0x80)},
                                   {false, 0x61, static_cast<uint8_t>(p | 0x80)},
                                   {true, 0x61, p},
                                   {true, 0x20, 0x20}};
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].is_write, expected[i].is_write) << i;
        EXPECT_EQ(log[i].port, expected[i].port) << i;
        EXPECT_EQ(log[i].value, expected[i].value) << i;
    }
}

// What the keyboard receives during a sequence of machine calls.
struct schedule_case {
    const char* name;
    const char* script;
    const char* calls;               // 'F' pc_frame_presented, 'I' pc_idle
    // There must be one list for each letter of calls, with an empty list where nothing arrives,
    // because the whole sequence is compared at once.
    std::vector<byte_list> per_call; // bytes delivered in each call
};

TEST(headless_schedule, entries_reach_the_keyboard_at_their_frame) {
    // A press of A is 1E and its release 9E, the same code with bit 7 set; 01 is Esc. In "frames
    // after a wait count on", the wait takes S from frame 2 early, but waits do not advance the
    // frame count: the next two presented frames are 2 and 3 and bring nothing, and A arrives at
    // frame 4.
    const schedule_case cases[] = {
        {"no entries: Esc at the first frame", "", "F", {{0x01}}},
        {"Esc again at every later call", "", "FFI", {{0x01}, {0x01}, {0x01}}},
        {"an entry at frame 2, then Esc at the frame after it",
         "at 2 press A",
         "FFF",
         {{}, {0x1E}, {0x01}}},
        {"one interrupt per byte, file order within a frame",
         "at 1 press A\nat 1 release A\nat 1 bytes E0 48",
         "F",
         {{0x1E, 0x9E, 0xE0, 0x48}}},
        {"frames out of file order",
         "at 3 press S\nat 1 press A",
         "FFFF",
         {{0x1E}, {}, {0x1F}, {0x01}}},
        {"a wait takes the earliest pending frame, one frame per call",
         "at 1 press Grave\nat 5 release Grave\nat 5 press LShift\nat 9 press A",
         "FIII",
         {{0x29}, {0xA9, 0x2A}, {0x1E}, {0x01}}},
        {"frames after a wait count on",
         "at 1 press Grave\nat 4 press A\nat 2 press S",
         "FIFFF",
         {{0x29}, {0x1F}, {}, {}, {0x1E}}},
        {"recorded waits: one idle line per test, kept apart from the next frame's input",
         "at 1 press Grave\nat 1 idle release Grave\nat 1 idle press A\nat 2 release A",
         "FIIF",
         {{0x29}, {0xA9}, {0x1E}, {0x9E}}},
        {"a recorded wait that found nothing takes one test of the wait",
         "at 1 press Grave\nat 1 idle wait\nat 1 idle wait\nat 1 idle press A",
         "FIII",
         {{0x29}, {}, {}, {0x1E}}},
        {"idle input for a wait that never came goes in at the next frame, in order",
         "at 1 idle press A\nat 2 press S",
         "FFF",
         {{}, {0x1E, 0x1F}, {0x01}}},
    };
    for (const schedule_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row needs a fresh machine, since the frame numbers in a script count from the
        // reset. The recorder follows the reset because the reset replaces the vector.
        headless_reset();
        install_recorder();
        ASSERT_EQ(headless_load_script(c.script), 0);
        std::vector<byte_list> got;
        for (const char* call = c.calls; *call != '\0'; ++call) {
            // Clearing before each call separates the deliveries, so a byte that comes one call
            // early or late fails the row even when the overall order is right.
            seen.clear();
            if (*call == 'F')
                pc_frame_presented();
            else
                pc_idle();
            got.push_back(seen);
        }
        EXPECT_EQ(got, c.per_call);
    }
}

TEST(headless_schedule, a_malformed_script_is_refused_and_changes_nothing) {
    headless_reset();
    install_recorder();
    ASSERT_EQ(headless_load_script("at 2 press A"), 0);
    // The first line is valid and only the second names an unknown key, so a loader that applied
    // lines as it read them would leave an entry for frame 1. The list is not cleared between the
    // two frames, so that extra byte would show.
    EXPECT_EQ(headless_load_script("at 1 press A\nat 1 press Nokey"), 2);
    pc_frame_presented();
    pc_frame_presented();
    EXPECT_EQ(seen, (byte_list{0x1E})) << "the earlier script still stands";
}

TEST(headless_queue, groups_arrive_all_at_a_frame_and_one_per_wait) {
    headless_reset();
    install_recorder();
    const uint8_t shift[] = {0x2A};
    const uint8_t a[] = {0x1E, 0x9E};
    const uint8_t s[] = {0x1F};
    headless_queue_bytes(shift, 1);
    headless_queue_bytes(a, 2);
    headless_queue_bytes(s, 1);
    // The wait takes only the first group, and the frame after it takes both that remain. The list
    // runs on across the two calls, which is why the second expectation still begins with 2A.
    pc_idle();
    EXPECT_EQ(seen, (byte_list{0x2A}));
    pc_frame_presented();
    EXPECT_EQ(seen, (byte_list{0x2A, 0x1E, 0x9E, 0x1F}));
    seen.clear();
    pc_idle();
    EXPECT_EQ(seen, (byte_list{0x01})) << "nothing left: Esc";
    EXPECT_EQ(headless_idle_calls(), 2);
    EXPECT_EQ(headless_frames_presented(), 1);
}

TEST(headless_queue, queued_groups_come_before_the_script) {
    headless_reset();
    install_recorder();
    // The script entry and the queued byte are both due at frame 1, so the one call must deliver
    // both and their order is what is tested.
    ASSERT_EQ(headless_load_script("at 1 press S"), 0);
    const uint8_t a[] = {0x1E};
    headless_queue_bytes(a, 1);
    pc_frame_presented();
    EXPECT_EQ(seen, (byte_list{0x1E, 0x1F}));
}

// A PNG read back with libpng: header fields, palette and pixel values.
struct png_picture {
    uint32_t width = 0, height = 0;
    int bit_depth = 0, colour_type = 0;
    std::vector<png_color> palette;
    byte_list pixels;
};

// Returns false when the file cannot be opened or libpng reports an error; out may then be partly
// filled. Rows are stored width bytes apart with no conversion asked for, so the picture must have
// one byte per pixel.
bool read_png(const char* name, png_picture* out) {
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handler given, libpng jumps back here on an error, so this must be set before
    // the first call that reads the file. The branch releases what the normal end would.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->bit_depth = png_get_bit_depth(png, info);
    out->colour_type = png_get_color_type(png, info);
    png_colorp colours = nullptr;
    int count = 0;
    // The palette array belongs to info, so it is copied out before the structures are destroyed.
    if (png_get_PLTE(png, info, &colours, &count) != 0)
        out->palette.assign(colours, colours + count);
    out->pixels.resize(static_cast<size_t>(out->width) * out->height);
    for (uint32_t y = 0; y < out->height; ++y)
        png_read_row(png, &out->pixels[y * out->width], nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

TEST(headless_shot, the_png_holds_the_screen_bytes_and_the_dac_in_8_bits) {
    temp_dir dir;
    headless_reset();
    // 251 does not divide the row length of 320, so each row starts 69 further on in the pattern,
    // and a shifted or repeated row would differ.
    for (int i = 0; i < 64000; ++i) pc_display_memory[i] = static_cast<uint8_t>(i % 251);
    pc_port_out(0x3C8, 0);
    for (int i = 0; i < 768; ++i) pc_port_out(0x3C9, static_cast<uint8_t>(i % 64));
    ASSERT_EQ(headless_load_script("at 1 shot screen.png"), 0);
    pc_frame_presented();

    png_picture shot;
    ASSERT_TRUE(read_png("screen.png", &shot));
    EXPECT_EQ(shot.width, 320u);
    EXPECT_EQ(shot.height, 200u);
    EXPECT_EQ(shot.bit_depth, 8);
    EXPECT_EQ(shot.colour_type, PNG_COLOR_TYPE_PALETTE);
    ASSERT_EQ(shot.palette.size(), 256u);
    for (int n = 0; n < 256; ++n) {
        const uint8_t* dac = headless_dac() + 3 * n;
        const png_color c = shot.palette[n];
        // Six bits widen to eight by repeating the top two bits at the bottom: 32 gives 128 | 2 =
        // 130, and 63 gives 252 | 3 = 255, so full brightness stays full.
        EXPECT_EQ(c.red, (dac[0] << 2) | (dac[0] >> 4)) << n;
        EXPECT_EQ(c.green, (dac[1] << 2) | (dac[1] >> 4)) << n;
        EXPECT_EQ(c.blue, (dac[2] << 2) | (dac[2] >> 4)) << n;
    }
    EXPECT_EQ(shot.palette[0].red, 0);
    // Component i was written as i % 64, and the red of entry 21 is component 63.
    EXPECT_EQ(shot.palette[21].red, 255) << "component 63 shows as 255";
    EXPECT_EQ(std::memcmp(shot.pixels.data(), pc_display_memory, 64000), 0);
}

TEST(headless_shot, a_shot_during_a_wait_shows_the_screen_of_that_moment) {
    temp_dir dir;
    headless_reset();
    ASSERT_EQ(headless_load_script("at 1 shot before.png\nat 2 shot during.png"), 0);
    pc_frame_presented();
    // The screen changes between the two shots without a new frame. The wait then takes the entry
    // of frame 2 early, so the second picture must hold 42 while the first keeps the zeros from
    // the reset.
    std::memset(pc_display_memory, 42, sizeof pc_display_memory);
    pc_idle();
    png_picture before, during;
    ASSERT_TRUE(read_png("before.png", &before));
    ASSERT_TRUE(read_png("during.png", &during));
    EXPECT_EQ(before.pixels[1234], 0);
    EXPECT_EQ(during.pixels[1234], 42);
}

TEST(headless_shot, a_shot_that_cannot_be_written_leaves_the_run_going) {
    temp_dir dir;
    headless_reset();
    install_recorder();
    // The failing shot comes first in its frame, so the key press and the second shot show that
    // the remaining entries of the same frame are still carried out.
    ASSERT_EQ(
        headless_load_script("at 1 shot no/such/folder/x.png\nat 1 press A\nat 1 shot ok.png"), 0);
    // The shot is taken while the frame is presented, so the capture has to start before that call
    // to catch the message naming the file.
    testing::internal::CaptureStderr();
    pc_frame_presented();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no/such/folder/x.png"), std::string::npos) << said;
    EXPECT_EQ(seen, (byte_list{0x1E}));
    png_picture ok;
    EXPECT_TRUE(read_png("ok.png", &ok));
}

} // namespace

// The PC's second display, the linear true-colour frame buffer of platform/pc.h, and the HD
// picture's way onto it: the options every machine reads for it and their refusals, the frame
// buffer the machine keeps (its size, pitch and what it shows), and whole runs of the program on
// the headless machine whose shots are exactly the HD renderer's frame (and sky view) for the
// script's view, while a run offered no frame buffer shows the classic screen byte for byte.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "assets/asset_set.h"
#include "assets/image.h"
#include "display/hd_display.h"
#include "display/sky_view.h"
#include "display/vga_display.h"
#include "input/flight.h"
#include "input/keyboard.h"
#include "pcx_fixture.h"
#include "platform/hd_options.h"
#include "platform/headless/headless_machine.h"
#include "platform/lfb_device.h"
#include "render/composer.h"
#include "render/hd/hd_render.h"
#include "render/tables.h"
#include "render/view.h"

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct option_case {
    const char* name;
    std::vector<const char*> args; // after the program's name
    bool accepted;
    int32_t width, height; // when accepted
    uint8_t smooth, fog;
    int32_t threads;          // when accepted; 0: the machine's default
    const char* message_part; // when refused
};

TEST(second_display_options, sizes_switches_threads_and_their_refusals) {
    const int32_t cores = hd_request_default().threads;
    ASSERT_GE(cores, 1);
    ASSERT_LE(cores, 8) << "the default is the cores the process may run on, up to 8";
    const option_case cases[] = {
        {"full HD", {"--hd", "1920x1080"}, true, 1920, 1080, 1, 1, 0, ""},
        {"the smallest", {"--hd=16x16"}, true, 16, 16, 1, 1, 0, ""},
        {"the largest", {"--hd", "7680x4320"}, true, 7680, 4320, 1, 1, 0, ""},
        {"a capital X", {"--hd", "640X360"}, true, 640, 360, 1, 1, 0, ""},
        {"both switches off, two threads",
         {"--hd", "320x200", "--smooth", "off", "--fog=off", "--threads", "2"},
         true,
         320,
         200,
         0,
         0,
         2,
         ""},
        {"switches on, 64 threads",
         {"--smooth", "on", "--fog", "on", "--threads", "64", "--hd", "64x32"},
         true,
         64,
         32,
         1,
         1,
         64,
         ""},
        {"too narrow", {"--hd", "15x16"}, false, 0, 0, 0, 0, 0, "not \"15x16\""},
        {"too wide", {"--hd", "7681x4320"}, false, 0, 0, 0, 0, 0, "not \"7681x4320\""},
        {"too tall", {"--hd", "7680x4321"}, false, 0, 0, 0, 0, 0, "from 16x16 to 7680x4320"},
        {"nothing", {"--hd", "0x0"}, false, 0, 0, 0, 0, 0, "not \"0x0\""},
        {"not a size", {"--hd", "abc"}, false, 0, 0, 0, 0, 0, "not \"abc\""},
        {"no height", {"--hd", "1920x"}, false, 0, 0, 0, 0, 0, "not \"1920x\""},
        {"no width", {"--hd", "x1080"}, false, 0, 0, 0, 0, 0, "not \"x1080\""},
        {"a sign", {"--hd", "+640x360"}, false, 0, 0, 0, 0, 0, "not \"+640x360\""},
        {"two xs", {"--hd", "64x32x2"}, false, 0, 0, 0, 0, 0, "not \"64x32x2\""},
        {"a huge number", {"--hd", "99999999999999999999x16"}, false, 0, 0, 0, 0, 0, "--hd wants"},
        {"the next argument taken for the size", {"--hd"}, false, 0, 0, 0, 0, 0, "not \"script\""},
        {"no threads",
         {"--hd", "64x32", "--threads", "0"},
         false,
         0,
         0,
         0,
         0,
         0,
         "--threads wants 1 to 64, not \"0\""},
        {"too many threads",
         {"--hd", "64x32", "--threads", "65"},
         false,
         0,
         0,
         0,
         0,
         0,
         "not \"65\""},
        {"smoothing maybe",
         {"--hd", "64x32", "--smooth", "maybe"},
         false,
         0,
         0,
         0,
         0,
         0,
         "--smooth wants on or off, not \"maybe\""},
        {"fog in capitals", {"--hd", "64x32", "--fog", "ON"}, false, 0, 0, 0, 0, 0, "not \"ON\""},
        {"smoothing without --hd",
         {"--smooth", "off"},
         false,
         0,
         0,
         0,
         0,
         0,
         "--smooth needs --hd"},
        {"threads without --hd", {"--threads", "2"}, false, 0, 0, 0, 0, 0, "--threads needs --hd"},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words{"program"};
        for (const char* a : c.args) words.emplace_back(a);
        words.emplace_back("script");
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        hd_request request = hd_request_default();
        std::string message;
        const int read = hd_options_take(&args, &request, &message);
        if (!c.accepted) {
            EXPECT_EQ(read, 1);
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
            EXPECT_EQ(message.find('\n'), std::string::npos) << "one line: " << message;
            continue;
        }
        ASSERT_EQ(read, 0) << message;
        EXPECT_TRUE(request.on);
        EXPECT_EQ(request.width, c.width);
        EXPECT_EQ(request.height, c.height);
        EXPECT_EQ(request.smooth, c.smooth);
        EXPECT_EQ(request.fog, c.fog);
        EXPECT_EQ(request.threads, c.threads != 0 ? c.threads : cores);
        ASSERT_EQ(args.size(), 2u) << "the other arguments stay";
        EXPECT_STREQ(args[1], "script");
    }
}

// --light and --sun: read by every machine's reader, checked for their range, refused without
// --hd, and handed out by the frame buffer device with every request (a sun out of range there
// stands for the picture's own).
TEST(second_display_options, light_and_sun_and_their_refusals) {
    struct light_case {
        const char* name;
        std::vector<const char*> args;
        bool accepted;
        uint8_t light;
        int32_t azimuth, elevation;
        const char* message_part;
    };
    const light_case cases[] = {
        {"defaults", {"--hd", "64x32"}, true, 1, -1, 0, ""},
        {"light off", {"--hd", "64x32", "--light", "off"}, true, 0, -1, 0, ""},
        {"a low sun in the west", {"--hd", "64x32", "--sun", "270:5"}, true, 1, 270, 5, ""},
        {"the sun overhead", {"--hd=64x32", "--sun=0:90"}, true, 1, 0, 90, ""},
        {"a full turn", {"--hd", "64x32", "--sun", "360:1"}, true, 1, 360, 1, ""},
        {"light maybe",
         {"--hd", "64x32", "--light", "dim"},
         false,
         0,
         0,
         0,
         "--light wants on or off, not \"dim\""},
        {"azimuth past a turn",
         {"--hd", "64x32", "--sun", "361:30"},
         false,
         0,
         0,
         0,
         "--sun wants AZIMUTH:ELEVATION"},
        {"sun under the horizon",
         {"--hd", "64x32", "--sun", "90:0"},
         false,
         0,
         0,
         0,
         "not \"90:0\""},
        {"no elevation", {"--hd", "64x32", "--sun", "90"}, false, 0, 0, 0, "not \"90\""},
        {"a fraction of a degree",
         {"--hd", "64x32", "--sun", "10.5:20"},
         false,
         0,
         0,
         0,
         "in whole degrees, 0 to 360 and 1 to 90, not \"10.5:20\""},
        {"negative azimuth", {"--hd", "64x32", "--sun", "-5:20"}, false, 0, 0, 0, "--sun wants"},
        {"light without --hd", {"--light", "off"}, false, 0, 0, 0, "--light needs --hd"},
        {"sun without --hd", {"--sun", "10:10"}, false, 0, 0, 0, "--sun needs --hd"},
    };
    for (const light_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words{"program"};
        for (const char* a : c.args) words.emplace_back(a);
        std::vector<char*> args;
        for (std::string& w : words) args.push_back(w.data());
        hd_request request = hd_request_default();
        std::string message;
        const int read = hd_options_take(&args, &request, &message);
        if (!c.accepted) {
            EXPECT_EQ(read, 1);
            EXPECT_NE(message.find(c.message_part), std::string::npos) << message;
            continue;
        }
        ASSERT_EQ(read, 0) << message;
        EXPECT_EQ(request.light, c.light);
        EXPECT_EQ(request.sun_azimuth, c.azimuth);
        EXPECT_EQ(request.sun_elevation, c.elevation);
        headless_reset();
        machine_lfb_enable(1, 1, 1);
        machine_lfb_light(request.light, request.sun_azimuth, request.sun_elevation);
        machine_lfb_offer(64, 32);
        const pc_lfb lfb = pc_lfb_request();
        EXPECT_EQ(lfb.light, c.light);
        EXPECT_EQ(lfb.sun_azimuth, c.azimuth);
        EXPECT_EQ(lfb.sun_elevation, c.elevation);
    }
    headless_reset();
    machine_lfb_enable(1, 1, 1);
    machine_lfb_light(1, 400, 30); // out of range: the picture's own sun
    machine_lfb_offer(64, 32);
    EXPECT_EQ(pc_lfb_request().sun_azimuth, -1);
    headless_reset();
}

// The default thread count follows the cores the process may run on (as under taskset), up to
// 8: in a child held to 1, 3 and all of the cores it was given.
TEST(second_display_device, default_threads_are_the_cores_the_process_may_use_up_to_8) {
    cpu_set_t given;
    CPU_ZERO(&given);
    ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &given)) cpus.push_back(cpu);
    }
    for (const size_t held : {size_t{1}, size_t{3}, cpus.size()}) {
        if (held > cpus.size()) continue;
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            cpu_set_t some;
            CPU_ZERO(&some);
            for (size_t i = 0; i < held; ++i) CPU_SET(cpus[i], &some);
            if (sched_setaffinity(0, sizeof some, &some) != 0) _exit(100);
            _exit(machine_lfb_default_threads());
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(held < 8 ? held : 8)) << held << " cores";
    }
}

TEST(second_display_device, sizes_pitch_and_what_is_shown) {
    headless_reset();
    EXPECT_EQ(pc_lfb_request().threads, 0) << "a machine offers none unless told";
    EXPECT_EQ(pc_lfb_request().pixels, nullptr);

    headless_offer_hd(0, 0, 1, 0, 3); // a run with HD, none offered yet
    pc_lfb none = pc_lfb_request();
    EXPECT_EQ(none.pixels, nullptr);
    EXPECT_EQ(none.threads, 3);
    EXPECT_EQ(none.smooth, 1);
    EXPECT_EQ(none.fog, 0);
    pc_lfb_presented();
    EXPECT_EQ(machine_lfb_showing(), nullptr) << "nothing was drawn in a frame buffer";

    machine_lfb_offer(100, 20);
    const pc_lfb first = pc_lfb_request();
    ASSERT_NE(first.pixels, nullptr);
    EXPECT_EQ(first.width, 100);
    EXPECT_EQ(first.height, 20);
    EXPECT_EQ(first.pitch, 112) << "rows 64 bytes apart";
    EXPECT_EQ(machine_lfb_showing(), nullptr) << "display memory until presented";
    first.pixels[first.pitch * 19 + 99] = 0x123456u; // the last pixel is the program's
    pc_lfb_presented();
    ASSERT_NE(machine_lfb_showing(), nullptr);
    EXPECT_EQ(machine_lfb_showing()->pixels, first.pixels);

    // The same size again: the same memory, the picture kept; shown again only once presented.
    const pc_lfb again = pc_lfb_request();
    EXPECT_EQ(again.pixels, first.pixels);
    EXPECT_EQ(again.pixels[again.pitch * 19 + 99], 0x123456u);
    EXPECT_EQ(machine_lfb_showing(), nullptr);

    // A new size reaches the program at its next request only.
    machine_lfb_offer(8000, 5);
    EXPECT_EQ(machine_lfb_last()->width, 100);
    const pc_lfb clamped = pc_lfb_request();
    EXPECT_EQ(clamped.width, 7680) << "clamped into the limits";
    EXPECT_EQ(clamped.height, 16);
    EXPECT_EQ(clamped.pitch, 7680);

    machine_lfb_offer(0, 0);
    EXPECT_EQ(pc_lfb_request().pixels, nullptr) << "withdrawn: the classic window meanwhile";
    headless_reset();
    EXPECT_EQ(pc_lfb_request().threads, 0);
}

// A PNG's size, colour type and 8-bit RGB pixels as 0x00RRGGBB words.
struct rgb_picture {
    uint32_t width = 0, height = 0;
    int colour_type = -1;
    std::vector<uint32_t> pixels;
    std::vector<uint8_t> bytes; // the file as it is
};

bool read_rgb_png(const char* name, rgb_picture* out) {
    out->bytes = read_file(name);
    std::FILE* f = std::fopen(name, "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    out->width = png_get_image_width(png, info);
    out->height = png_get_image_height(png, info);
    out->colour_type = png_get_color_type(png, info);
    if (out->colour_type == PNG_COLOR_TYPE_RGB && png_get_bit_depth(png, info) == 8) {
        std::vector<png_byte> row(out->width * 3);
        for (uint32_t y = 0; y < out->height; ++y) {
            png_read_row(png, row.data(), nullptr);
            for (uint32_t x = 0; x < out->width; ++x) {
                out->pixels.push_back(uint32_t{row[3 * x]} << 16 | uint32_t{row[3 * x + 1]} << 8 |
                                      row[3 * x + 2]);
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

// A landscape of our own in the current folder: 64 x 64 maps of hills and bands of colour, a
// 320 x 200 sky, one palette of distinct colours.
void write_landscape() {
    bytes palette(768);
    for (int n = 0; n < 256; ++n) {
        palette[3 * n] = static_cast<uint8_t>(n % 64);
        palette[3 * n + 1] = static_cast<uint8_t>((n * 7) % 64);
        palette[3 * n + 2] = static_cast<uint8_t>(63 - n % 64);
    }
    write_image_file("SKY.PCX", 320, 200,
                     pixels_of(320, 200,
                               [](int32_t x, int32_t y) {
                                   return static_cast<uint8_t>(128 + (x / 8 + y / 4) % 100);
                               }),
                     palette, 6);
    write_image_file("ALTITUDE.PCX", 64, 64,
                     pixels_of(64, 64,
                               [](int32_t x, int32_t y) {
                                   return static_cast<uint8_t>(((x * 13) ^ (y * 7)) % 200);
                               }),
                     palette, 6);
    write_image_file(
        "COLOR.PCX", 64, 64,
        pixels_of(64, 64,
                  [](int32_t x, int32_t y) { return static_cast<uint8_t>(1 + (x + 3 * y) % 120); }),
        palette, 6);
}

// The images a run read, given back (the program itself keeps them until it ends).
void free_landscape() {
    for (image* i : {&sky, &altitude_map, &color_map}) {
        std::free(i->pixels);
        *i = image{0, 0, nullptr};
    }
}

// One run of the program's start-up, frame loop and shutdown (as app/lifecycle.cpp runs them,
// with a view record of its own that is freed afterwards) over the landscape in the current
// folder, with `script`, its images given back at the end. Returns 0 after Esc.
int run_program(const char* script) {
    if (headless_load_script(script) != 0) return -1;
    if (load_assets() != 0) return 1;
    build_sin_table();
    build_row_offsets();
    view v;
    view_init(&v);
    const int started = hd_display_begin();
    set_video_mode(0x13);
    set_palette(palette);
    kbd_install();
    for (;;) {
        last_char = 0;
        if (!hd_present_frame(&v)) {
            render_frame(&v);
            present_frame(&v);
        }
        handle_keys(&v);
        if (last_char == 27) break;
    }
    kbd_remove();
    hd_display_end();
    set_video_mode(0x03);
    std::free(v.frame);
    free_landscape();
    return started;
}

// The HD renderer's frame (or sky view) of `width` x `height` for the view `v`, drawn here.
std::vector<uint32_t> expected_frame(const view* v, int32_t width, int32_t height, bool sky_view,
                                     uint8_t smooth, uint8_t fog) {
    const hd_options options{smooth, fog, 1};
    EXPECT_EQ(hd_begin(&options), 0);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    hd_frame f{pixels.data(), width, height, width};
    if (sky_view) {
        hd_render_sky_view(&f);
    } else {
        hd_render_frame(v, &f);
    }
    hd_end();
    return pixels;
}

TEST(second_display_run, shots_are_the_renderers_frame_for_the_scripts_view) {
    temp_dir dir;
    write_landscape();
    struct run_case {
        const char* name;
        int32_t width, height;
        uint8_t smooth, fog;
        int32_t threads;
    };
    const run_case cases[] = {
        {"2:1, smooth and fog, three threads", 96, 48, 1, 1, 3},
        {"odd and tall, plain cells, one thread", 33, 61, 0, 0, 1},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        headless_reset();
        headless_offer_hd(c.width, c.height, c.smooth, c.fog, c.threads);
        // Two frames forward, then the sky view (the shot during its wait), then Esc.
        ASSERT_EQ(run_program("at 1 press Up\n"
                              "at 3 release Up\n"
                              "at 3 shot flown.png\n"
                              "at 3 press Grave\n"
                              "at 4 release Grave\n"
                              "at 4 shot sky.png\n"
                              "at 4 press Space\n"),
                  0);
        // The same flight again, to its shot only.
        headless_reset();
        headless_offer_hd(c.width, c.height, c.smooth, c.fog, c.threads);
        ASSERT_EQ(run_program("at 1 press Up\nat 3 release Up\nat 3 shot again.png\n"), 0);
        // The view the script flew to, by the same controls: Up held through the controls of
        // frames 1 and 2, so frame 3 shows the start view two steps on.
        ASSERT_EQ(load_assets(), 0);
        build_sin_table();
        build_row_offsets();
        view v;
        view_init(&v);
        std::free(v.frame);
        const std::vector<uint32_t> at_start =
            expected_frame(&v, c.width, c.height, false, c.smooth, c.fog);
        key_down[72] = 1;
        last_char = 0;
        handle_keys(&v);
        handle_keys(&v);
        key_down[72] = 0;
        rgb_picture flown;
        ASSERT_TRUE(read_rgb_png("flown.png", &flown));
        ASSERT_EQ(flown.colour_type, PNG_COLOR_TYPE_RGB);
        ASSERT_EQ(flown.width, static_cast<uint32_t>(c.width));
        ASSERT_EQ(flown.height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(flown.pixels, expected_frame(&v, c.width, c.height, false, c.smooth, c.fog));
        EXPECT_NE(flown.pixels, at_start) << "the camera moved";
        rgb_picture again;
        ASSERT_TRUE(read_rgb_png("again.png", &again));
        EXPECT_EQ(again.bytes, flown.bytes) << "a replay gives the same picture";

        rgb_picture sky_shot;
        ASSERT_TRUE(read_rgb_png("sky.png", &sky_shot));
        ASSERT_EQ(sky_shot.width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(sky_shot.pixels, expected_frame(&v, c.width, c.height, true, c.smooth, c.fog))
            << "the sky view is the sky picture's top-left 320 x 200 scaled to the frame";
        free_landscape();
    }
}

TEST(second_display_run, the_first_frame_is_the_renderers_frame_of_the_start_view) {
    temp_dir dir;
    write_landscape();
    headless_reset();
    headless_offer_hd(120, 60, 1, 1, 2);
    ASSERT_EQ(run_program("at 1 shot start.png\n"), 0);
    ASSERT_EQ(load_assets(), 0);
    build_sin_table();
    build_row_offsets();
    view v;
    view_init(&v);
    std::free(v.frame);
    rgb_picture start;
    ASSERT_TRUE(read_rgb_png("start.png", &start));
    EXPECT_EQ(start.pixels, expected_frame(&v, 120, 60, false, 1, 1));
    free_landscape();
}

TEST(second_display_run, without_a_frame_buffer_the_screen_is_the_classic_one) {
    temp_dir dir;
    write_landscape();
    const char* script = "at 1 press Up\nat 2 release Up\nat 2 shot classic.png\n"
                         "at 2 press Grave\nat 3 release Grave\nat 3 shot sky.png\n"
                         "at 3 press Space\n";
    headless_reset();
    ASSERT_EQ(run_program(script), 0);
    const bytes classic = read_file("classic.png");
    const bytes classic_sky = read_file("sky.png");
    ASSERT_FALSE(classic.empty());
    // A run that may have HD but is offered no frame buffer draws the classic screen, the same.
    headless_reset();
    headless_offer_hd(0, 0, 1, 1, 2);
    ASSERT_EQ(run_program(script), 0);
    EXPECT_EQ(read_file("classic.png"), classic);
    EXPECT_EQ(read_file("sky.png"), classic_sky);
    rgb_picture shot;
    ASSERT_TRUE(read_rgb_png("classic.png", &shot));
    EXPECT_EQ(shot.colour_type, PNG_COLOR_TYPE_PALETTE);
    EXPECT_EQ(shot.width, 320u);
    free_landscape();
    headless_reset();
}

} // namespace

namespace {

// A still camera costs nothing: a frame whose camera, settings and frame buffer did not change
// is neither drawn nor counted as a new picture; any change of them (or the sky view in between)
// draws it again.
TEST(second_display_still_camera, an_unchanged_frame_is_not_drawn_again) {
    headless_reset();
    headless_offer_hd(64, 32, 1, 1, 2);
    view v;
    view_init(&v);
    ASSERT_EQ(hd_display_begin(), 0);
    const auto marked_and_presented = [&](bool* redrawn) {
        const pc_lfb* before = machine_lfb_last();
        if (before != nullptr) before->pixels[0] = 0xDEADBEEFu;
        const uint32_t pictures = machine_lfb_pictures();
        EXPECT_TRUE(hd_present_frame(&v));
        const pc_lfb* after = machine_lfb_last();
        *redrawn = machine_lfb_pictures() != pictures;
        EXPECT_EQ(after->pixels[0] != 0xDEADBEEFu, *redrawn) << "drawn exactly when counted";
        EXPECT_EQ(machine_lfb_showing(), after) << "the frame buffer is shown either way";
    };
    bool redrawn = false;
    marked_and_presented(&redrawn);
    EXPECT_TRUE(redrawn) << "the first frame";
    marked_and_presented(&redrawn);
    EXPECT_FALSE(redrawn) << "standing still";
    v.heading = 100;
    marked_and_presented(&redrawn);
    EXPECT_TRUE(redrawn) << "turned";
    marked_and_presented(&redrawn);
    EXPECT_FALSE(redrawn) << "standing still again";
    headless_offer_hd(64, 32, 0, 1, 2);
    marked_and_presented(&redrawn);
    EXPECT_TRUE(redrawn) << "smoothing switched off";
    headless_offer_hd(80, 32, 0, 1, 2);
    marked_and_presented(&redrawn);
    EXPECT_TRUE(redrawn) << "a new size";
    // A frame without the frame buffer (the page drops a late frame, or HD is switched off and
    // on): offered again at the same size, its memory is made anew, so the frame is drawn.
    machine_lfb_offer(0, 0);
    EXPECT_FALSE(hd_present_frame(&v)) << "no frame buffer: the classic frame";
    machine_lfb_offer(80, 32);
    marked_and_presented(&redrawn);
    EXPECT_TRUE(redrawn) << "offered again after a frame without it";
    sky_view_show(sky_nowhere);
    marked_and_presented(&redrawn);
    EXPECT_TRUE(redrawn) << "after the sky view";
    hd_display_end();
    std::free(v.frame);
    headless_reset();
}

} // namespace

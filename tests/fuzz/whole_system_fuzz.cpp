// The whole system on fuzzed input: three small maps written as PCX files and loaded through
// load_assets, a view with every setting anywhere in the controls' ranges (the bank anywhere),
// and keyboard bytes delivered through the headless machine to kbd_isr, for a few frames of
// render_frame, present_frame and handle_keys, as the frame loop runs them.
//
// Every frame must be byte for byte the frame of the plain renderer (tests/reference) drawn over
// the same previous frame, at every vector level the processor runs; and every frame's HD
// picture (at a size, smoothing and fog taken from the input, drawn by three threads) byte for
// byte the plain HD renderer's. After every handle_keys each
// view field must still lie in its range and the derived tables must match the settings. Every run
// starts from a machine at power-on, zero key state and freshly loaded images; row_offset is
// rebuilt for each run's altitude map (build_row_offsets replaces the table when a taller map needs
// more rows).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "assets/asset_set.h"
#include "assets/image.h"
#include "assets/pcx_writer.h"
#include "display/vga_display.h"
#include "fuzz_scratch_dir.h"
#include "hd_reference.h"
#include "input/flight.h"
#include "input/keyboard.h"
#include "platform/headless/headless_machine.h"
#include "reference_renderer.h"
#include "render/composer.h"
#include "render/hd/hd_render.h"
#include "render/kernels.h"
#include "render/tables.h"
#include "render/view.h"
#include "whole_system_input.h"

namespace {

constexpr size_t frame_bytes = 300 * 150;
uint8_t* frame_buffer = nullptr;     // the view's frame buffer for every run
uint8_t* reference_buffer = nullptr; // the plain renderer's frame
uint8_t* previous_buffer = nullptr;  // the frame before, for each level to draw over
constexpr int32_t hd_largest_w = 128, hd_largest_h = 96; // HD frames of 16..128 x 16..96
uint32_t* hd_buffer = nullptr;
uint32_t* hd_reference_buffer = nullptr;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "whole-system fuzz: %s\n", what);
    std::abort();
}

uint8_t picture_byte(const fuzz_flight& f, size_t i, uint8_t mix) {
    if (f.picture.empty()) return static_cast<uint8_t>(i * 37u + mix);
    return static_cast<uint8_t>(f.picture[(i + mix) % f.picture.size()] ^ mix);
}

void save(const char* name, const fuzz_flight& f, int32_t width, int32_t height, uint8_t mix) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = picture_byte(f, i, mix);
    std::vector<uint8_t> palette(768);
    for (size_t i = 0; i < palette.size(); ++i) palette[i] = picture_byte(f, i * 5, mix);
    check(pcx_save(name, width, height, pixels.data(), palette.data()) == 0, "pcx_save failed");
}

// Renders the next frame with the plain renderer and with the system's at every vector level
// the processor runs, each from the same previous frame, and requires the same bytes; the
// frame left in the view's buffer is the best level's.
void render_and_compare(view* v) {
    view plain = *v;
    plain.frame = reference_buffer;
    for (int32_t r = 0; r < plain.win_h; ++r) plain.row_ptr[r] = reference_buffer + r * plain.win_w;
    std::memcpy(reference_buffer, frame_buffer, frame_bytes);
    std::memcpy(previous_buffer, frame_buffer, frame_bytes);
    reference_render_frame(&plain);
    for (const vector_level level : every_vector_level) {
        if (level == vector_level_best() || !vector_level_use(level)) continue;
        std::memcpy(frame_buffer, previous_buffer, frame_bytes);
        render_frame(v);
        check(std::memcmp(reference_buffer, frame_buffer, frame_bytes) == 0,
              "render_frame at a lower vector level differs from the plain renderer");
    }
    vector_level_use(vector_level_best());
    std::memcpy(frame_buffer, previous_buffer, frame_bytes);
    render_frame(v);
    check(std::memcmp(reference_buffer, frame_buffer, frame_bytes) == 0,
          "render_frame differs from the plain renderer");
}

// The HD picture of the view at a size and options taken from the flight, against the plain HD
// renderer's.
void render_hd_and_compare(const view* v, const fuzz_flight& f, int32_t frame) {
    const uint32_t mix = static_cast<uint32_t>(f.heading) * 7u + static_cast<uint32_t>(f.bank) +
                         static_cast<uint32_t>(frame) * 13u;
    const int32_t width = 16 + static_cast<int32_t>(mix % (hd_largest_w - 15));
    const int32_t height = 16 + static_cast<int32_t>((mix / 113u) % (hd_largest_h - 15));
    const uint8_t smooth = (mix >> 3 & 1) != 0 ? 1 : 0, fog = (mix >> 4 & 1) != 0 ? 1 : 0;
    hd_set_smooth_fog(smooth, fog);
    hd_frame fast{hd_buffer, width, height, width};
    hd_frame plain{hd_reference_buffer, width, height, width};
    hd_render_frame(v, &fast);
    reference_hd_render_frame(v, &plain, smooth != 0, fog != 0);
    check(std::memcmp(hd_buffer, hd_reference_buffer, sizeof(uint32_t) * width * height) == 0,
          "hd_render_frame differs from the plain HD renderer");
}

void release_images() {
    for (image* i : {&sky, &altitude_map, &color_map}) {
        std::free(i->pixels);
        *i = image{0, 0, nullptr};
    }
}

bool between(int32_t value, int32_t low, int32_t high) {
    return low <= value && value <= high;
}

void check_view(const view& v) {
    check(between(v.pos_x, 0, altitude_map.width - 1), "pos_x off the map");
    check(between(v.pos_y, 0, altitude_map.height - 1), "pos_y off the map");
    check(between(v.heading, 0, 2047), "heading out of range");
    check(between(v.altitude, 5, 511), "altitude out of range");
    check(between(v.speed, 1, 9), "speed out of range");
    check(v.interlace == 0 || v.interlace == 1, "interlace neither 0 nor 1");
    check(between(v.fov, 1, 4096), "fov out of range");
    check(between(v.height_div, 1, 32767), "height_div out of range");
    check(between(v.steps, 1, 199), "steps out of range");
    check(between(v.horizon, 4, 255), "horizon out of range");
    for (int32_t k = 0; k < v.steps; ++k) {
        check(v.ground_row[k] == v.persp[k] + v.horizon, "ground_row behind the horizon");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_fuzz_scratch_dir();
    frame_buffer = static_cast<uint8_t*>(std::malloc(frame_bytes));
    reference_buffer = static_cast<uint8_t*>(std::malloc(frame_bytes));
    previous_buffer = static_cast<uint8_t*>(std::malloc(frame_bytes));
    const size_t hd_bytes = sizeof(uint32_t) * hd_largest_w * hd_largest_h;
    hd_buffer = static_cast<uint32_t*>(std::malloc(hd_bytes));
    hd_reference_buffer = static_cast<uint32_t*>(std::malloc(hd_bytes));
    const hd_options options{1, 1, 3};
    check(hd_begin(&options) == 0, "hd_begin failed");
    build_sin_table();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_flight f;
    if (!decode_flight(data, size, &f)) return 0;

    const int32_t colour_w =
        (f.flags & flight_colour_narrower) != 0 ? (f.map_w > 1 ? f.map_w - 1 : 2) : f.map_w;
    const int32_t colour_h = (f.flags & flight_colour_shorter) != 0 && f.map_h > 1
                                 ? f.map_h - 1
                                 : f.map_h + f.colour_extra_rows;
    save("SKY.PCX", f, f.sky_w, f.sky_h, 0x11);
    save("ALTITUDE.PCX", f, f.map_w, f.map_h, 0x22);
    save("COLOR.PCX", f, colour_w, colour_h, 0x33);

    release_images();
    const int loaded = load_assets();
    const bool fits = colour_w == f.map_w && colour_h >= f.map_h;
    check(loaded == (fits ? 0 : 1), "load_assets disagrees with the maps' fit");
    if (loaded != 0) {
        release_images();
        return 0;
    }
    check(altitude_map.width == f.map_w && altitude_map.height == f.map_h, "altitude map size");
    check(sky.width == f.sky_w && sky.height == f.sky_h, "sky size");
    build_row_offsets();

    headless_reset();
    std::memset(key_down, 0, sizeof key_down);
    last_char = 0;

    view v;
    v.frame = frame_buffer;
    std::memset(frame_buffer, 0, frame_bytes);
    v.fov = f.fov;
    v.height_div = f.height_div;
    v.steps = f.steps;
    v.interlace = (f.flags & flight_interlace) != 0 ? 1 : 0;
    v.pos_x = f.pos_x;
    v.pos_y = f.pos_y;
    v.heading = f.heading;
    v.horizon = f.horizon;
    v.altitude = f.altitude;
    v.speed = f.speed;
    v.bank = f.bank;
    view_recompute(&v);

    set_video_mode(0x13);
    set_palette(palette);
    kbd_install();
    // The bytes of frame i reach the keyboard in that frame's present_frame, or earlier in a
    // sky view's wait of the frame before.
    if (!f.keys[0].empty()) headless_queue_bytes(f.keys[0].data(), f.keys[0].size());
    for (int32_t i = 0; i < f.frames; ++i) {
        last_char = 0;
        render_and_compare(&v);
        render_hd_and_compare(&v, f, i);
        present_frame(&v);
        if (i + 1 < f.frames && !f.keys[i + 1].empty()) {
            headless_queue_bytes(f.keys[i + 1].data(), f.keys[i + 1].size());
        }
        handle_keys(&v);
        check_view(v);
        if (last_char == 27) break;
    }
    kbd_remove();
    set_video_mode(0x03);
    release_images();
    return 0;
}

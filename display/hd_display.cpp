// The HD picture's way to the screen (hd_display.h): the frame buffer the machine offers is
// asked for before every picture, since its size may change between any two (a window resized);
// the renderer draws into it with the settings the frame buffer carries (the machine keeps
// them, and the page may change them between frames) and the machine is told, then the frame
// is presented as ever. A program's overlay (the route of a track) is planned before the frame
// is drawn, which then carries the depths of the columns the overlay reads, and drawn over it
// after.
#include "display/hd_display.h"

#include <cstdio>
#include <vector>

#include "assets/image.h"
#include "assets/precise_maps.h"
#include "platform/pc.h"
#include "render/hd/hd_landscape_files.h"
#include "render/hd/hd_render.h"

// The machine's frame buffer is one the renderer draws into, whatever its size.
static_assert(pc_lfb_min_size == hd_min_size && pc_lfb_max_width == hd_max_width &&
              pc_lfb_max_height == hd_max_height && pc_lfb_max_threads == hd_max_threads);

namespace {
// Between frames: whether the HD renderer was started, and what the frame buffer holds: the
// frame last drawn there, its camera and settings (a frame whose camera, settings and frame
// buffer did not change is neither drawn nor sent again).
struct hd_display_state {
    bool running = false;
    bool overlay_running = false;
    bool holds_frame = false;
    pc_lfb drawn{nullptr, 0, 0, 0, 0, 0, 0};
    hd_camera camera{};
};
hd_display_state shown;
const hd_overlay* overlay = nullptr; // the program's, registered before main
std::vector<uint32_t> depth;         // the frames' depth plane, for the overlay

bool same_camera(const hd_camera& a, const hd_camera& b) {
    return a.x == b.x && a.y == b.y && a.heading == b.heading && a.altitude == b.altitude &&
           a.horizon == b.horizon && a.bank == b.bank && a.angle_step == b.angle_step &&
           a.win_w == b.win_w && a.win_h == b.win_h && a.height_div == b.height_div &&
           a.reach == b.reach;
}

// Whether the frame buffer already holds this frame.
bool holds(const pc_lfb& lfb, const hd_camera& camera) {
    const pc_lfb& d = shown.drawn;
    return shown.holds_frame && d.pixels == lfb.pixels && d.width == lfb.width &&
           d.height == lfb.height && d.pitch == lfb.pitch && d.smooth == lfb.smooth &&
           d.fog == lfb.fog && d.light == lfb.light && d.sun_azimuth == lfb.sun_azimuth &&
           d.sun_elevation == lfb.sun_elevation && same_camera(shown.camera, camera);
}

// The frame buffer's light: the picture's own sun unless the machine was given one.
hd_light light_of(const pc_lfb& lfb) {
    hd_light light = hd_default_light;
    light.on = lfb.light;
    if (lfb.sun_azimuth >= 0) {
        light.azimuth = lfb.sun_azimuth;
        light.elevation = lfb.sun_elevation;
    }
    return light;
}

hd_frame frame_of(const pc_lfb& lfb) {
    return hd_frame{lfb.pixels, lfb.width, lfb.height, lfb.pitch};
}
} // namespace

void hd_display_use_overlay(const hd_overlay* o) {
    overlay = o;
}

int hd_display_begin() {
    shown = hd_display_state{};
    const pc_lfb lfb = pc_lfb_request();
    if (lfb.threads <= 0) return 0; // the machine offers no frame buffer in this run
    if (lfb.track != nullptr) {
        if (overlay == nullptr) {
            std::fprintf(stderr, "%s: this program draws no track over its picture\n",
                         lfb.track_shown);
            return hd_display_track_refused;
        }
        if (overlay->begin(lfb.track, lfb.track_shown, lfb.threads) != 0) {
            return hd_display_track_refused;
        }
        shown.overlay_running = true;
    }
    // The landscape's full-precision files, where the folder has them, for the HD picture's
    // light and its true-colour sky (the maps kept as the reader gives them, the sky once, in the
    // renderer's own layout); a folder of the PCX files alone flies on those, and so does one whose
    // files cannot be taken, with one line saying which file and why.
    char why[256];
    if (hd_take_landscape_files(why, sizeof why) != precise_ok) {
        std::fprintf(stderr, "%s: the PNG files are not used, HD flies on the PCX maps\n", why);
    }
    const hd_options options{lfb.smooth, lfb.fog, lfb.threads, light_of(lfb)};
    const int started = hd_begin(&options);
    shown.running = started == 0;
    if (!shown.running) hd_display_end();
    return started;
}

void hd_display_end() {
    if (shown.running) hd_end();
    shown.running = false;
    if (shown.overlay_running) overlay->end();
    shown.overlay_running = false;
    depth = std::vector<uint32_t>{};
}

bool hd_present_frame(const view* v) {
    if (!shown.running) return false;
    const pc_lfb lfb = pc_lfb_request();
    if (lfb.pixels == nullptr) {
        // Withheld for this frame: the buffer offered next is made anew, blank, even at the
        // same place and size, so it holds no frame.
        shown.holds_frame = false;
        return false;
    }
    const hd_camera camera = hd_camera_of_view(v);
    if (holds(lfb, camera)) {
        pc_lfb_presented_again();
        pc_frame_presented();
        return true;
    }
    hd_frame f = frame_of(lfb);
    const hd_settings settings{lfb.smooth, lfb.fog, light_of(lfb)};
    const uint8_t* blocks = nullptr;
    const uint8_t* columns = shown.overlay_running
                                 ? overlay->plan(&camera, &settings, lfb.width, lfb.height, &blocks)
                                 : nullptr;
    if (columns != nullptr) {
        // The depth plane grows with the frame buffer and is kept (no allocation per frame).
        const size_t size = static_cast<size_t>(lfb.pitch) * static_cast<size_t>(lfb.height);
        if (depth.size() < size) depth.resize(size);
        f.depth = depth.data();
        f.depth_columns = columns;
        f.depth_blocks = blocks;
    }
    hd_render_with(&camera, &settings, &f);
    if (columns != nullptr) overlay->draw(&f);
    shown.holds_frame = true;
    shown.drawn = lfb;
    shown.camera = camera;
    pc_lfb_presented();
    pc_frame_presented();
    return true;
}

bool hd_display_running() {
    return shown.running;
}

void hd_display_frame_replaced() {
    shown.holds_frame = false;
}

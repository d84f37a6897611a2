// The HD picture's way to the screen (hd_display.h): the frame buffer the machine offers is
// asked for before every picture, since its size may change between any two (a window resized);
// the renderer draws into it with the settings the frame buffer carries (the machine keeps
// them, and the page may change them between frames) and the machine is told, then the frame
// is presented as ever.
#include "display/hd_display.h"

#include "platform/pc.h"
#include "render/hd/hd_render.h"

namespace {
// Between frames: whether the HD renderer was started, and the frame buffer the sky view was
// last drawn in (null pixels: display memory).
struct hd_display_state {
    bool running = false;
    pc_lfb sky_drawn{nullptr, 0, 0, 0, 0, 0, 0};
};
hd_display_state shown;

hd_frame frame_of(const pc_lfb& lfb) {
    return hd_frame{lfb.pixels, lfb.width, lfb.height, lfb.pitch};
}
} // namespace

int hd_display_begin() {
    shown.running = false;
    const pc_lfb lfb = pc_lfb_request();
    if (lfb.threads <= 0) return 0; // the machine offers no frame buffer in this run
    const hd_options options{lfb.smooth, lfb.fog, lfb.threads};
    const int started = hd_begin(&options);
    shown.running = started == 0;
    return started;
}

void hd_display_end() {
    if (shown.running) hd_end();
    shown.running = false;
}

bool hd_present_frame(const view* v) {
    if (!shown.running) return false;
    const pc_lfb lfb = pc_lfb_request();
    if (lfb.pixels == nullptr) return false;
    hd_frame f = frame_of(lfb);
    const hd_camera camera = hd_camera_of_view(v);
    const hd_settings settings{lfb.smooth, lfb.fog};
    hd_render_with(&camera, &settings, &f);
    pc_lfb_presented();
    pc_frame_presented();
    return true;
}

sky_place hd_sky_view(sky_place last) {
    if (!shown.running) return sky_on_screen;
    const pc_lfb lfb = pc_lfb_request();
    if (lfb.pixels == nullptr) return sky_on_screen;
    // The frame buffer keeps its picture as long as its size stays.
    if (last != sky_in_lfb || lfb.width != shown.sky_drawn.width ||
        lfb.height != shown.sky_drawn.height) {
        hd_frame f = frame_of(lfb);
        hd_render_sky_view(&f);
    }
    shown.sky_drawn = lfb;
    pc_lfb_presented();
    return sky_in_lfb;
}

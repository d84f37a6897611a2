// The HD picture's way to the screen (hd_display.h): the frame buffer the machine offers is
// asked for before every picture, since its size may change between any two (a window resized);
// the renderer draws into it and the machine is told, then the frame is presented as ever.
#include "display/hd_display.h"

#include "platform/pc.h"
#include "render/hd/hd_render.h"

namespace {
bool running = false; // the HD renderer was started
uint8_t smooth = 0;   // its settings now
uint8_t fog = 0;
// The frame buffer the sky view was last drawn in (null pixels: display memory).
pc_lfb sky_drawn{nullptr, 0, 0, 0, 0, 0, 0};

hd_frame frame_of(const pc_lfb& lfb) {
    return hd_frame{lfb.pixels, lfb.width, lfb.height, lfb.pitch};
}
} // namespace

int hd_display_begin() {
    running = false;
    const pc_lfb lfb = pc_lfb_request();
    if (lfb.threads <= 0) return 0; // the machine offers no frame buffer in this run
    const hd_options options{lfb.smooth, lfb.fog, lfb.threads};
    const int started = hd_begin(&options);
    running = started == 0;
    smooth = lfb.smooth;
    fog = lfb.fog;
    return started;
}

void hd_display_end() {
    if (running) hd_end();
    running = false;
}

bool hd_present_frame(const view* v) {
    if (!running) return false;
    const pc_lfb lfb = pc_lfb_request();
    if (lfb.pixels == nullptr) return false;
    // The machine may change the settings between frames (the page's switches).
    if (lfb.smooth != smooth || lfb.fog != fog) {
        smooth = lfb.smooth;
        fog = lfb.fog;
        hd_set_smooth_fog(smooth, fog);
    }
    hd_frame f = frame_of(lfb);
    hd_render_frame(v, &f);
    pc_lfb_presented();
    pc_frame_presented();
    return true;
}

sky_place hd_sky_view(sky_place last) {
    if (!running) return sky_on_screen;
    const pc_lfb lfb = pc_lfb_request();
    if (lfb.pixels == nullptr) return sky_on_screen;
    // The frame buffer keeps its picture as long as its size stays.
    if (last != sky_in_lfb || lfb.width != sky_drawn.width || lfb.height != sky_drawn.height) {
        hd_frame f = frame_of(lfb);
        hd_render_sky_view(&f);
    }
    sky_drawn = lfb;
    pc_lfb_presented();
    return sky_in_lfb;
}

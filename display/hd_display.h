#pragma once
// The HD picture on the PC's second display, the linear true-colour frame buffer of pc.h:
// when the machine offers one, the frame loop draws the view record there instead of in the
// classic window (and the sky view, display/sky_view.h, shows the sky picture there). Flight, keys
// and pace are the same for both pictures; only what is drawn differs.
#include <cstdint>

#include "render/view.h"

// At start-up, before the mode switch (the machine counts the pace from there): when the machine
// offers a frame buffer in this run, reads the landscape's full-precision files and starts the
// HD renderer with the machine's settings (its light baked). Returns 0 (also when none is offered),
// or the renderer's failure code, and then every picture is the classic one.
int hd_display_begin();

// At shutdown: stops the HD renderer, if it runs.
void hd_display_end();

// When the machine offers a frame buffer now: draws the view into it, tells the machine and
// presents the frame (pc_frame_presented), and returns true. Otherwise returns false, having
// done nothing: the caller draws and presents the classic frame.
bool hd_present_frame(const view* v);

// Whether the HD renderer runs (the machine offered a frame buffer in this run and it started).
bool hd_display_running();

// Something else was drawn in the frame buffer (the sky view, display/sky_view.h): the next
// frame is drawn there again whatever its camera.
void hd_display_frame_replaced();

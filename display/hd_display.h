#pragma once
// The HD picture on the PC's second display, the linear true-colour frame buffer of pc.h:
// when the machine offers one, the frame loop draws the view record there instead of in the
// classic window, and the sky view draws the sky picture there. Flight, keys and pace are the
// same for both pictures; only what is drawn differs.
#include <cstdint>

#include "render/view.h"

// At start-up, after the mode switch: when the machine offers a frame buffer in this run, starts
// the HD renderer with the machine's settings. Returns 0 (also when none is offered), or the
// renderer's failure code, and then every picture is the classic one.
int hd_display_begin();

// At shutdown: stops the HD renderer, if it runs.
void hd_display_end();

// When the machine offers a frame buffer now: draws the view into it, tells the machine and
// presents the frame (pc_frame_presented), and returns true. Otherwise returns false, having
// done nothing: the caller draws and presents the classic frame.
bool hd_present_frame(const view* v);

// Where the sky view is shown.
enum sky_place : uint8_t { sky_nowhere, sky_on_screen, sky_in_lfb };

// The sky view's HD side, called when it starts and after every look at the keyboard while it
// waits, with where it was shown last. When the machine offers a frame buffer now, the sky view
// is shown there (the sky picture's top-left 320 x 200 scaled to the whole frame, drawn again
// only when the frame buffer is new or of another size than last time) and the result is
// sky_in_lfb; otherwise nothing is done and the result is sky_on_screen: the caller copies the
// sky into display memory unless it is there already.
sky_place hd_sky_view(sky_place last);

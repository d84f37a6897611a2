#pragma once
// The plain HD renderer, written as directly as the picture is defined: the fast HD renderer
// (render/hd/) must produce exactly the same frame for every view, size, option and thread
// count; the HD tests, the fuzzer and flyover-bench compare the two.
#include "render/hd/hd_light.h"
#include "render/hd/hd_render.h"
#include "render/view.h"

// The camera's view into the frame (a valid size and pitch), smoothing, fog and light as given,
// and each pixel's depth where the frame wants it.
void reference_hd_render_camera(const hd_camera* c, hd_frame* f, bool smooth, bool fog,
                                const hd_light* light = &hd_default_light);

// The view record's camera (hd_camera_of_view) so.
void reference_hd_render_frame(const view* v, hd_frame* f, bool smooth, bool fog,
                               const hd_light* light = &hd_default_light);

// The sky picture's top-left 320 x 200 (or less) scaled to the whole frame.
void reference_hd_render_sky_view(hd_frame* f);

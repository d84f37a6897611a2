#pragma once
// The HD picture: the view of a camera (render/hd/hd_camera.h, or a view record's) drawn into a
// linear true-colour frame of any size from 16 x 16 to 7680 x 4320, with square pixels, sub-cell
// rays reaching far beyond the classic 160 cells in a flat (rectilinear) projection, optional
// bilinear terrain with soft edges, the air's haze and the terrain's light, on persistent worker
// threads. The frame is byte for byte the same for every thread count: the
// per-frame path is integer arithmetic only (hd_geometry.h defines every number), and no worker's
// result depends on which columns it drew.
#include <cstdint>

#include "render/hd/hd_camera.h"
#include "render/hd/hd_frame.h"
#include "render/view.h"

// The settings of the frames drawn without settings of their own, and threads: 1..64 drawing
// threads, the caller's one of them (1: no workers; a WebAssembly build without threads always
// draws on the caller's thread).
struct hd_options {
    uint8_t smooth;
    uint8_t fog;
    int32_t threads;
    hd_light light = hd_default_light;
};

// Once at start-up: takes the options and starts the persistent workers; 0 = ok, 1 = options
// out of range (nothing started). Workers the system does not give (a process or memory limit)
// are done without: the caller's thread and those that did start draw every frame, which is the
// same for any number of threads.
// A second call without hd_end in between changes only smooth, fog and light. The landscape
// there is then has its light baked here (render/hd/hd_light.h), so that frames bake again only
// when the landscape, the palette, the light or the terrain's scale changes.
int hd_begin(const hd_options* options);

// The view (sky and terrain) of the camera into the frame, with the given settings. Reads the
// assets globals (sky, altitude_map, color_map, palette) as the classic renderer does. A frame
// whose size is out of range, or without pixels, or a camera out of range (hd_camera_ok), is
// left as it is.
void hd_render_with(const hd_camera* c, const hd_settings* s, hd_frame* f);

// The same with the settings of hd_begin (or hd_set_smooth_fog).
void hd_render_camera(const hd_camera* c, hd_frame* f);

// The view record's camera (hd_camera_of_view) so. The view's `interlace` has no effect here:
// every HD column is cast.
void hd_render_frame(const view* v, hd_frame* f);

// The sky picture's top-left 320 x 200 (or all of it, if smaller) scaled smoothly to the whole
// frame.
void hd_render_sky_view(hd_frame* f);

// Stops and joins the workers; hd_begin may be called again afterwards.
void hd_end();

// Changes smoothing and fog between frames (the workers keep running).
void hd_set_smooth_fog(uint8_t smooth, uint8_t fog);

// Changes the light between frames; a sun out of range (hd_light_ok) draws the colours unlit.
void hd_set_light(const hd_light* light);

#pragma once
// The HD picture: the view of a camera (render/hd/hd_camera.h, or a view record's) drawn into a
// linear true-colour frame of any size from 16 x 16 to 7680 x 4320, with square pixels, sub-cell
// rays reaching far beyond the classic 160 cells in a flat (rectilinear) projection, optional
// bilinear terrain with soft edges, the air's haze and the terrain's light, on
// persistent worker threads. The frame is byte for byte the same for every thread count: the
// per-frame path is integer arithmetic only (hd_geometry.h defines every number), and no worker's
// result depends on which columns it drew.
#include <cstdint>

#include "render/hd/hd_camera.h"
#include "render/hd/hd_light.h"
#include "render/view.h"

// A linear true-colour frame buffer, and optionally its depth: each pixel's terrain distance
// along its column's ray in quarter cells (the distance of the step whose band the pixel is),
// UINT32_MAX where it shows sky, so that what is drawn over the picture can hide behind terrain.
struct hd_frame {
    uint32_t* pixels;          // 0x00RRGGBB per pixel, rows top to bottom
    int32_t width, height;     // 16x16 .. 7680x4320
    int32_t pitch;             // pixels from one row to the next (>= width), for both planes
    uint32_t* depth = nullptr; // nullptr: not wanted
};

// How a frame is drawn. smooth: bilinear heights and colours between cells, and the top pixel
// of every band of terrain covered only as far as the terrain reaches into it (edges without
// stair steps); fog: the air's haze over the distance, in the sky's horizon colour; light: the
// terrain lit by a sun and the sky (render/hd/hd_light.h), or its colours as they are.
struct hd_settings {
    uint8_t smooth;
    uint8_t fog;
    hd_light light = hd_default_light;
};

// The settings of the frames drawn without settings of their own, and threads: 1..64 drawing
// threads, the caller's one of them (1: no workers; a WebAssembly build without threads always
// draws on the caller's thread).
struct hd_options {
    uint8_t smooth;
    uint8_t fog;
    int32_t threads;
    hd_light light = hd_default_light;
};

inline constexpr int32_t hd_min_size = 16;
inline constexpr int32_t hd_max_width = 7680;
inline constexpr int32_t hd_max_height = 4320;
inline constexpr int32_t hd_max_threads = 64;

// Once at start-up: takes the options and starts the persistent workers; 0 = ok, 1 = options
// out of range (nothing started), 2 = a worker could not be started (none is left running).
// A second call without hd_end in between changes only smooth, fog and light.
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

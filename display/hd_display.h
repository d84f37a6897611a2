#pragma once
// The HD picture on the PC's second display, the linear true-colour frame buffer of pc.h:
// when the machine offers one, the frame loop draws the view record there instead of in the
// classic window (and the sky view, display/sky_view.h, shows the sky picture there). Flight, keys
// and pace are the same for both pictures; only what is drawn differs.
#include <cstdint>

#include "render/hd/hd_render.h"
#include "render/view.h"

// Something a program draws over each HD frame (flyover's route of a track, viewer_track/),
// with the frame's depth plane, so that the terrain in front of it hides it. A program that has
// one registers it before main runs (hd_display_use_overlay); it is started when the machine's
// frame buffer names a track (pc_lfb's track), and is called only for frames that are drawn: a
// frame the frame buffer already holds (a still camera) is presented again as it is, overlay
// and all.
struct hd_overlay {
    // At hd_display_begin, the landscape loaded: takes the track in file `path` (`shown` is its
    // name for messages) and starts `threads` threads of its own at most. Returns 0, or nonzero
    // having said what is wrong in one line on stderr.
    int (*begin)(const char* path, const char* shown, int32_t threads);
    // Before a frame of `camera` with `settings`, width x height pixels, is drawn: plans what
    // goes over it and returns the columns whose depths it reads (width bytes, nonzero: read; an
    // hd_frame's depth_columns) with, in *blocks, the blocks of 16 x 16 pixels it reads them in
    // (an hd_frame's depth_blocks; null: the whole columns), or null when nothing of it is on
    // this frame (the frame is then drawn without a depth plane and `draw` is not called).
    // Allocates nothing once the sizes were seen.
    const uint8_t* (*plan)(const hd_camera* camera, const hd_settings* settings, int32_t width,
                           int32_t height, const uint8_t** blocks);
    // After that frame was drawn with its depth plane: draws what was planned into it.
    void (*draw)(hd_frame* frame);
    // At hd_display_end.
    void (*end)();
};

// The program's overlay (null: none), set before main. A run whose machine names a track in a
// program without one is refused as a run whose track cannot be drawn.
void hd_display_use_overlay(const hd_overlay* overlay);

// hd_display_begin's failure when the overlay refused the track (it has said why): the run ends
// with exit status 2, before the window opens.
inline constexpr int hd_display_track_refused = -2;

// At start-up, before the mode switch (the machine counts the pace from there): when the machine
// offers a frame buffer in this run, reads the landscape's full-precision files and starts the
// HD renderer with the machine's settings (its light baked). Returns 0 (also when none is offered),
// or the renderer's failure code, and then every picture is the classic one, or
// hd_display_track_refused. A track's overlay is started first, so that a bad track is refused
// before the files are read and the light baked.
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

#pragma once
// One whole tour: the track read, the landscape loaded and the route placed on it, the timeline
// and camera planned, then every frame drawn (the HD picture, the route over it) and added to
// the video; a poster of one frame; a progress line on a terminal.
//
// Exit statuses: 0 done; 2 a bad track or landscape (one line on standard error); 3 the video
// or the poster could not be written (a full disk, a signal): the partial file is removed, one
// line says why. Nothing of the picture depends on the thread count or the run: the renderer's
// frames are the same for every thread count, each pixel of the overlay and of the conversion to
// YUV is made by one band whatever the bands, and the encoder always runs with the same number
// of threads.
#include <cstdint>
#include <vector>

#include "render/hd/hd_render.h"
#include "render/view.h"
#include "tour/route_overlay.h"
#include "tour/tour_args.h"
#include "tour/tour_plan.h"

// The encoder's threads, the same on every machine (its output depends on their number): more
// than the cores it is given, so that x264's frames waiting on rows of the ones before leave no
// core idle (at 4K on 8 cores, 12 encode a third faster than 8).
inline constexpr int32_t tour_encoder_threads = 12;

// Draws frame `frame` of a planned tour into `f` (which has a depth plane): the HD picture of
// its camera with `settings`, and the route.
void tour_draw_frame(const tour_route& route, route_overlay* overlay, const tour_timing& timing,
                     const std::vector<tour_camera>& cameras, const view& base,
                     const hd_settings& settings, int64_t frame, hd_frame* f);

// The whole program after its command line. Returns the exit status.
int run_tour(const tour_args& args);

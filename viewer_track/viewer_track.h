#pragma once
// The route of a GPS track over the viewer's HD picture (flyover --hd --track FILE), while the
// camera is flown by hand: the tour's route (tour/: the track placed through the landscape's
// georeference, sampled every half cell, drawn as the tour draws it and hidden where terrain in
// front of it covers it, by the frame's depth plane), on the renderer's own camera.
//
// Free flight has no current point: the whole route is drawn in one colour, without the tour's
// marker and profile strip. The map repeats, as the viewer flies it: the route is drawn in each
// repetition of the landscape that the rays reach (at most two maps away from the camera on each
// axis), faded into the haze as the land is when the picture has fog.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/hd/hd_render.h"
#include "tour/route_overlay.h"
#include "tour/tour_route.h"

// The colour of the route: the tour's colour of the route travelled.
inline constexpr uint32_t viewer_track_colour = 0xFF4A1C;

struct viewer_track {
    tour_route route;
    route_overlay overlay; // the route's samples (overlay_prepare), and each frame's lines
    // The samples in runs of viewer_track_run, each run's box (cells), for skipping the runs
    // that no ray reaches.
    std::vector<double> run_box;   // lo x, hi x, lo y, hi y per run
    double lo_x, hi_x, lo_y, hi_y; // the whole route's
    std::vector<uint8_t> columns;  // the columns whose depths the lines read
    std::vector<uint8_t> blocks;   // and their blocks of 16 x 16 pixels (hd_frame's depth_blocks)
};
inline constexpr size_t viewer_track_run = 64;

// Reads the track in `path` and places it on the landscape loaded now (its georeference beside
// the maps in the current folder). Returns 0, or 1 with one line in `message` (without the
// file's name): the track's fault, the landscape's georeference missing, a point outside the
// landscape.
int viewer_track_load(const char* path, viewer_track* out, char* message, size_t message_size);

// The samples of t->route, as placed on the map loaded now, and their boxes (viewer_track_load
// ends with this).
void viewer_track_prepare(viewer_track* t);

// Plans the lines of the route over a frame of width x height of camera `c` with `settings`
// (the map loaded now). Returns the columns whose depths they read (width bytes; the blocks of
// 16 x 16 pixels they read them in are t->blocks), or null when none of the route is on this
// frame. Allocates nothing once the lists have grown.
const uint8_t* viewer_track_plan(viewer_track* t, const hd_camera& c, const hd_settings& settings,
                                 int32_t width, int32_t height);

// Draws the planned lines into `f`, the frame planned for, drawn with its depth plane (on the
// caller's thread unless the tour's band workers, band_workers.h, were started).
void viewer_track_draw(viewer_track* t, hd_frame* f);

// The overlay hook of display/hd_display.h on one track of the program's (viewer_track_hook.cpp
// registers them): begin reads the track and says what is wrong in one line,
// "flyover: SHOWN: why", on stderr; end gives everything back.
int viewer_track_begin(const char* path, const char* shown, int32_t threads);
const uint8_t* viewer_track_plan_frame(const hd_camera* c, const hd_settings* settings,
                                       int32_t width, int32_t height, const uint8_t** blocks);
void viewer_track_draw_frame(hd_frame* f);
void viewer_track_end();

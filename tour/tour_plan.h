#pragma once
// The tour's timeline and its camera, planned whole before the first frame.
//
// Timing: the video is `frames` frames at `fps`: an opening overview of the whole route, the
// route from its first point to its last, and a closing overview. With a duration the whole
// video lasts that long (frames = duration x fps, rounded); with a speed the route takes the
// track's own time divided by it. The current point moves by the track's times where it has
// them (its pauses kept), else at a constant speed along the route.
//
// The camera (follow): behind the current point by `distance` and above the ground under it by
// `height`, looking along the route from behind it to `look_ahead` beyond it, so GPS noise and
// corners average out; its heading smoothed over about a second each way and turning at most
// 90 degrees a second; its altitude kept above the highest ground under it and on the way to
// the look-ahead point by a clearance, the highest ground over a second and a half each way
// taken first, so it climbs before a ridge comes; its pitch aims the current point at a fixed
// row. The other cameras: `above` (high and steep over the current point) and `circle` (round
// the current point, once in 24 seconds). The overviews blend into and out of the route with an
// eased (smoothstep) weight.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/view.h"
#include "tour/tour_camera.h"
#include "tour/tour_route.h"

enum tour_camera_kind : uint8_t { camera_follow, camera_above, camera_circle };

struct tour_settings {
    double duration; // seconds of video; 0 = by speed
    double speed;    // times the track's own time; 0 = by duration
    int32_t fps;     // frames a second
    // Metres, or 0 for the defaults, in the landscape's own cells: 60 cells behind, as high as
    // 16 cells are long, 60 cells ahead.
    double distance;   // behind the current point
    double height;     // above the ground under it
    double look_ahead; // along the route
    tour_camera_kind camera;
};

struct tour_timing {
    int64_t frames;           // the whole video
    int64_t opening, closing; // frames of the overviews, within `frames`
    double route_seconds;     // track time the route's frames stand for (0 without times)
};

// The timeline of `route` under `s`. Returns 0, or 1 with one line in `message` (no frame at
// all, a speed for a track without times, more frames than a tour makes).
int plan_timing(const tour_route& route, const tour_settings& s, tour_timing* out, char* message,
                size_t message_size);

// Metres along the route of the current point at `frame`.
double route_metres_of_frame(const tour_route& route, const tour_timing& timing, int64_t frame,
                             size_t* segment);

// The camera of every frame, on the map loaded now (its ground), for views like `base`.
void plan_cameras(const tour_route& route, const tour_timing& timing, const tour_settings& s,
                  const view& base, std::vector<tour_camera>* out);

// The settings' distance, height and look-ahead in the map's units (cells, height units,
// metres along the route), the defaults filled in.
struct camera_reach {
    double behind_cells, above_units, ahead_metres;
};
camera_reach camera_reach_of(const tour_route& route, const tour_settings& s, const view& base);

// The clearance (height units) every camera keeps above the ground under it and ahead of it.
double camera_clearance(const tour_route& route, const tour_settings& s, const view& base);

// The most frames a tour makes (a day at 60 frames a second).
inline constexpr int64_t tour_max_frames = int64_t{60} * 60 * 60 * 24;

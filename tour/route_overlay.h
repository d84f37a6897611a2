#pragma once
// The route drawn over an HD frame: a ribbon on the ground along the whole route (the part
// already travelled in a stronger colour), or for a flight a line at its recorded height with
// thin lines down to the ground, hidden where the terrain in front of it covers it;
// a marker at the current point; and the elevation profile in a strip along the bottom, the
// travelled part filled and the current point marked.
//
// Hidden or not is the renderer's per-pixel depth (hd_frame's depth plane), pixel by pixel: a
// pixel of the route is not drawn where the terrain it shows is nearer than the route there by
// more than the renderer's step. Everything is plain double arithmetic in one order, the same on
// every run.
#include <cstdint>
#include <vector>

#include "render/hd/hd_render.h"
#include "render/view.h"
#include "tour/profile_text.h"
#include "tour/tour_camera.h"
#include "tour/tour_route.h"

// A line of the frame to draw: from a to b, its radius, colour and opacity.
struct overlay_line {
    frame_place a, b;
    double radius;
    uint32_t colour;
    double opacity;
};

// Where the profile strip lies on the frame, its graph, and the current point's column.
struct overlay_strip {
    int32_t left, top, right, bottom;
    int32_t graph_left, graph_top, graph_right, graph_bottom;
    int32_t current_x;
};

struct route_overlay {
    std::vector<double> x, y, metres; // the route every half cell
    std::vector<double> height;       // where it is drawn: on the ground, or a flight's height
    std::vector<double> ground;       // the ground under it (height units)
    std::vector<double> elevation;    // the profile's values at those samples
    double lowest, highest;           // of the profile
    bool flight;                      // drawn at its recorded height, lines down to the ground
    bool elevation_in_metres;         // the track's own elevations (else the ground, in units)
    // What the frame drawn last was planned as (kept from frame to frame, so that a frame
    // allocates nothing once the lists have grown): its lines, marker, strip, curve and text.
    std::vector<overlay_line> lines;
    frame_place marker;
    bool marker_shown;
    double marker_radius, marker_opacity;
    overlay_strip strip;
    // The strip drawn over any frame, made once for the frame size it was made for: for each of
    // its pixels what it does to the pixel under it, the colour's channels times `keep` / 256
    // plus the channels of the rest (keep in the top byte), with the part of the profile behind
    // the current point (travelled) and the part before it.
    int32_t layers_width, layers_height; // of the frame the layers are for (0: none yet)
    std::vector<uint32_t> strip_ahead, strip_travelled;
    text_line label;
    int32_t label_left, label_baseline;
    std::vector<uint8_t> depth_columns; // the columns whose depths the frame is drawn with
    std::vector<uint8_t> depth_blocks;  // and their blocks of 16 x 16 pixels
};

// The samples of `route` on the map loaded now.
void overlay_prepare(const tour_route& route, route_overlay* out);

// Whether a place the camera projects to `p` is seen on the frame `f` (drawn with its depth
// plane): inside the frame, and no nearer terrain at its pixel.
bool overlay_place_seen(const hd_frame& f, const frame_place& p);

// Draws the ribbon, the marker at `metres` along the route and the profile strip into `f`, the
// frame of camera `c` with `base`'s settings, drawn with its depth plane, in bands on the band
// workers (band_workers.h; one band on the caller's thread when none were started).
void overlay_draw(route_overlay* o, const tour_route& route, const tour_camera& c, const view& base,
                  double metres, hd_frame* f);

// The same in two halves, so that the frame may be drawn between them with the depths of only
// the columns the overlay tests (overlay_depth_columns): what is to be drawn over a frame of
// width x height, which needs no frame yet; then drawing it into `f`, drawn with its depth
// plane, as overlay_draw does.
void overlay_plan(route_overlay* o, const tour_route& route, const tour_camera& c, const view& base,
                  double metres, int32_t width, int32_t height);
void overlay_draw_planned(route_overlay* o, hd_frame* f);

// Marks (1) the columns, of `width`, in which the planned overlay reads the depth plane (each
// line's columns within its radius and a margin, the marker's), the others 0: an hd_frame's
// depth_columns; and, where `blocks` is not null, the blocks of 16 x 16 pixels of a frame
// `height` high in which it reads it: its depth_blocks.
void overlay_depth_columns(const route_overlay& o, int32_t width, int32_t height, uint8_t* columns,
                           uint8_t* blocks);

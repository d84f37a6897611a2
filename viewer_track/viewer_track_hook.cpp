// Linked into flyover alone (the SDL2 machine's program): the route of a track over the HD
// picture, registered with the HD display before main runs, as the pinned-level programs put
// their level in use (tests/levels/pin_level.cpp). The other programs on the PC (the headless
// machine's, the page) link none of it, nor the track reader's GDAL and the tour's FreeType.
#include "display/hd_display.h"
#include "viewer_track/viewer_track.h"

namespace {
const hd_overlay route_of_track{viewer_track_begin, viewer_track_plan_frame,
                                viewer_track_draw_frame, viewer_track_end};
const bool registered = [] {
    hd_display_use_overlay(&route_of_track);
    return true;
}();
} // namespace

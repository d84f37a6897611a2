#pragma once
// A frame's window of the maps: the box of cells that the frame's rays reach, copied from
// the altitude and colour maps each frame, for rays that would otherwise read the maps
// slowly.
#include <cstdint>

#include "render/ray_march.h"
#include "render/view.h"

// Where the frame's rays run more across the maps' rows than along them (or the maps' rows are
// a multiple of 2048 bytes apart), and the box of cells they reach is small beside the maps:
// copies that box of both maps into the window (rows an odd number of cache lines apart),
// points the plan's job at it (the camera's cell, the row stride as map width, no step
// wrapping) and *colours at the window's colours, and returns true. Otherwise returns false
// and changes nothing. `first_angle` is the 16.16 angle of window column 0
// (0..2048 * 65536 - 1); the columns after it turn by angle_step each. Plans that the
// closed-form march does not serve are left as they are.
bool frame_map_window(const view* v, int32_t first_angle, ray_plan* plan, const uint8_t** colours);

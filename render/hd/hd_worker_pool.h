#pragma once
// The HD renderer's drawing threads: a pool of persistent workers that, with the caller, draw
// a planned frame's stripes, each stripe handed to whoever asks first. Started once
// (hd_pool_start), told of every frame (hd_pool_draw), stopped at the end (hd_pool_stop).
#include <cstdint>

#include "render/hd/hd_frame_plan.h"

// Starts up to `workers` workers (0..hd_max_threads - 1), each with its own scratch; returns
// how many did start (those that could not are left out: the frame is the same for any number).
// Each worker takes none of the process's signals, which stay the caller's thread's.
int32_t hd_pool_start(int32_t workers);

// Draws the planned frame with the caller's thread and the workers, and returns when every
// stripe is drawn. `caller` is the caller's scratch.
void hd_pool_draw(const hd_frame_plan& plan, hd_scratch* caller);

// Stops and joins the workers and returns their scratch.
void hd_pool_stop();

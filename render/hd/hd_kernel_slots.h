#pragma once
// The HD renderer's kernel slots: one function type per slot, written once. hd_kernels
// (render/hd/hd_kernels.h) holds a pointer of each type; render/hd/hd_level_kernels.h declares
// every level's kernels from them, so that a kernel's signature cannot differ between a level
// and the table. Every kernel of a slot computes the same bytes; they differ only in speed.
#include "render/hd/hd_kernel_records.h"

// A group's march: the live lanes from the map's first step to the last (or until none is
// live), each band painted into its lane's column (and its depth, where the map wants depths);
// with smoothing each band's top pixel, covered in part (hd_cover), mixed over the first
// farther step rising above that band's top, a lane's last such pixel left pending for the sky
// (`pending`, `alpha`).
// A vector march may ask of the map what hd_march_map says of `heights`; the plain one takes
// any map. The rows above a lane's last `covered` are the sky's, drawn after the march: a march
// may leave anything there (the simd128 one paints bands in whole vectors reaching above them).
using hd_march_fn = void(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
                         const hd_march_map* map);
// The sky rows a group's columns share (hd_sky_job says which). A vector kernel takes only
// groups of 16 columns and pictures of at least 4 and fewer than 2^31 pixels.
// The true-colour sky's slot is of the same type and takes the same groups and sizes.
using hd_sky_fn = void(const hd_sky_job* job);
// Rows y_begin..y_end - 1 of 16 columns (column c's rows at columns + c x stride) into 16
// pixels of each of those frame rows (row y at frame + y x pitch).
using hd_transpose_fn = void(const uint32_t* columns, int32_t stride, int32_t y_begin,
                             int32_t y_end, uint32_t* frame, int64_t pitch);

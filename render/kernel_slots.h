#pragma once
// The kernels' slots: one function type per slot, written once. render_kernels (render/kernels.h)
// holds a pointer of each type; render/level_kernels.h declares every level's kernels from them
// (`march_fn march_avx2;`), so that a kernel's signature cannot differ between a level and the
// table.
#include "render/kernel_records.h"

// The closed-form march of one ray: offsets and heights of steps 0..steps - 1, and the heights'
// padding.
using march_fn = void(const march_job& job, ray_samples* out);
// rows[1..steps - 1] = each step's projected row, clamped into 0..win_h, and the rows past
// steps - 1 (as far as widest_steps past it) repeat rows[steps - 1]. Returns false, having
// written nothing, for tables or bank offsets outside what the kernel's lanes hold.
using project_fn = bool(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                        uint8_t* rows);
// The outline of rows[1..steps - 1] (padded as project leaves them).
using outline_fn = column_outline(const uint8_t* rows, int32_t steps, int32_t win_h);
// Paints the shown runs nearest first from rows[1] up, each as blocks ending at the run's lower
// end (they may reach 32 rows above the run), at least until a run reaches the limit; it may
// paint the runs above the limit too. Returns the upper end of the last run painted (rows[1]
// when none is), or the limit where it stops there. (render/paint_runs_tpl.h walks the mask.)
using paint_fn = int32_t(const paint_job& job, uint8_t* strip);
// The sky of a block of frame columns (sky_block says which bytes).
using sky_rows_fn = void(const sky_block& block);
// A block of strips into the frame (strip_block says where).
using write_strips_fn = void(const strip_block& block);
// `rows` rows of `width` >= 16 bytes from packed frame rows into display rows 320 bytes apart.
using copy_rows_fn = void(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows);

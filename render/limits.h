#pragma once
// The sizes that the renderer's fixed stores are made for, in one place. Every store of the
// per-frame path is static or on the stack and sized from these; the checks below say why
// each size suffices.
#include <cstdint>

// The window: at most the whole mode 13h screen.
inline constexpr int32_t max_win_w = 320;
inline constexpr int32_t max_win_h = 200;
// Entries of the view's step tables (persp, scale, ground_row); a view uses at most this many
// distance steps.
inline constexpr int32_t max_steps = 200;

// Projected rows are bytes: every row 0..win_h fits.
static_assert(max_win_h <= 255);

// The widest kernels work on this many steps per vector (64 bytes of AVX-512) and read one
// vector past the last step they need: the per-step stores of a column hold every step, a
// padding of two vectors (which repeats the last step, see ray_samples), rounded up to whole
// vectors.
inline constexpr int32_t widest_steps = 64;
inline constexpr int32_t step_padding = 2 * widest_steps;
inline constexpr int32_t step_store_size =
    (max_steps + step_padding + widest_steps - 1) / widest_steps * widest_steps;
static_assert(step_store_size >= max_steps + step_padding);
static_assert(step_store_size % widest_steps == 0);

// Projected rows: step k's row is at rows[row_base + k], so that rows 1..64, 65..128, ... (the
// vectors the outline reads) start on 64-byte boundaries.
inline constexpr int32_t row_base = widest_steps - 1;
inline constexpr int32_t row_store_size = row_base + step_store_size + 1;

// Bits of the outline's mask of shown steps: one per step 1..max_steps - 2, in whole 64-bit
// words, so that a 64-step vector compare fills one word.
inline constexpr int32_t shown_words = (max_steps - 2 + 63) / 64;
static_assert(64 * shown_words >= max_steps - 2);

// Column strips (column_strips.h): one per cast column, rows 0..max_win_h - 1, with room above
// row 0 for blocks that a run's painting writes past its upper end, and below the last row for
// the transposition, which reads whole 64-row blocks from any row below max_win_h.
inline constexpr int32_t strip_above = 32;
inline constexpr int32_t strip_stride = 320; // not a multiple of 256: strips spread over cache sets
inline constexpr int32_t strips_per_block = 16; // strips transposed together
inline constexpr int32_t strip_count = 336;     // 320 columns, rounded up to whole blocks
static_assert(strip_above >= 32, "a run's 32-byte block ends at most 32 rows above row 0");
static_assert(strip_stride - strip_above >= max_win_h - 1 + widest_steps);
static_assert(strip_count >= max_win_w + 1 && strip_count % strips_per_block == 0);

// The sky picture's bytes loaded per row by the straight sky rows (sky_rows.h).
inline constexpr int32_t sky_span = 32;
static_assert(strips_per_block * 2 <= sky_span, "an interlaced block covers 32 frame columns");

// Map windows (map_window.h): every cell a ray of at most max_steps steps reaches lies within
// max_steps - 1 cells of the camera each way; a window's rows are a whole, odd number of
// 64-byte lines apart.
inline constexpr int32_t max_window_side = 2 * max_steps - 1;
inline constexpr int32_t max_window_stride = ((max_window_side + 63) / 64 | 1) * 64;
inline constexpr int32_t window_store_size = max_window_stride * max_window_side;
static_assert(max_window_stride >= max_window_side && max_window_stride / 64 % 2 == 1);

#pragma once
// The records the renderer's kernels exchange, and the vector levels they are written for: the
// one header every level file reads (with render/kernel_slots.h and render/level_kernels.h). The
// table of kernels in use is render/kernels.h.
//
// Plain data on purpose, with no inline function: a level file compiled with a vector level's
// instructions would compile such a function with them, and its copy might be the one the
// linker keeps for every caller (tests/layers.py checks what these headers include).
#include <cstddef>
#include <cstdint>

#include "render/limits.h"

enum vector_level : int32_t {
    vector_scalar = 0,  // portable C++, any processor
    vector_sse2 = 1,    // x86-64 baseline
    vector_avx2 = 2,    // x86-64 with AVX2, BMI1 and BMI2
    vector_avx512 = 3,  // x86-64 with AVX-512 F, BW and VL, saved by the OS
    vector_simd128 = 4, // WebAssembly with the SIMD proposal (128-bit vectors)
};
inline constexpr vector_level every_vector_level[] = {vector_scalar, vector_sse2, vector_avx2,
                                                      vector_avx512, vector_simd128};

// What one ray finds at each distance step: the map offset (row_offset[y] + x) and the
// altitude map's byte there. A march writes steps 0..steps - 1 and repeats the last step's
// height over the next step_padding entries (the projection reads them); offsets past
// steps - 1 may hold anything.
struct ray_samples {
    alignas(64) int32_t offset[step_store_size];
    alignas(64) uint8_t height[step_store_size];
};

// A ray that the closed-form march serves: the camera's cell lies inside the map, the map is
// at most 32000 cells each way, and every step's cell before its wrap, pos + ((k d) >> 16)
// along each axis, lies less than one map size outside the map (so any ray of a map at least
// `steps` cells each way, and any ray of a map window that holds the whole ray, see
// map_window.h). The map may be a window of the maps: then map_w is its row stride, at least
// its width in cells, and no step wraps.
struct march_job {
    int32_t pos_x, pos_y;       // the camera's cell
    int32_t dx, dy;             // one step along the ray, 16.16 (|dx|, |dy| <= 65535)
    int32_t map_w, map_h;       // the altitude map's size in cells
    int32_t steps;              // 3..max_steps
    const uint8_t* heights;     // the altitude map's pixels
    const int32_t* row_offsets; // row_offsets[y] = y map_w for every row y of the map
};

// A frame's projection tables, padded: entries steps..step_store_size - 1 repeat entry
// steps - 1, so that padding steps project to the last step's row.
struct step_tables {
    alignas(64) int32_t scale[step_store_size];
    alignas(64) int32_t ground_row[step_store_size];
    int32_t steps;    // 3..max_steps - 1 when anything is projected
    int32_t win_h;    // 1..max_win_h
    int32_t altitude; // the camera's altitude
    // Every ground_row entry in use lies within +-2^20 rows, so that a projection in 32-bit
    // lanes cannot leave 32 bits (the program's views always do: 4..755).
    bool rows_fit_32_bits;
    // The same tables for 16-bit lanes: scale = 65536 scale_high + scale_low, scale_low taken
    // as signed, so that (d x scale) >> 16 = d x scale_high + ((d x scale_low) >> 16) for any
    // height difference d; and ground_row in 16 bits. A row formed so in 16-bit lanes is exact
    // when |bank_offset| <= narrow_bank_room (see prepare_step_tables); -1 when it never is.
    // These hold step k at entry k - 1, so that the steps a kernel projects at once (1..32,
    // 33..64, ...) start on a 64-byte boundary.
    alignas(64) int16_t scale_high[step_store_size];
    alignas(64) int16_t scale_low[step_store_size];
    alignas(64) int16_t ground_row16[step_store_size];
    int32_t narrow_bank_room;
};
inline constexpr int32_t row_limit_32_bits = 1 << 20;

// What the painter needs to know about a column's bands before painting any of them.
struct column_outline {
    int32_t top_row;       // smallest lower end of any band (painted or not), or win_h
    int32_t lowest_far;    // largest row among steps 2..steps - 1
    bool full_height_band; // some band runs from row 0 to row win_h (it is not painted)
    int32_t longest_run;   // rows of the longest shown run, or 255 where it is not measured
    // Bit k - 1 of word (k - 1) / 64 is set, for k = 1..steps - 2, exactly when
    // rows[k + 1] < min(rows[1..k]): the farther row lies above every nearer one.
    uint64_t shown[shown_words];
};

// The runs of a column's shown steps, painted nearest first into a strip.
struct paint_job {
    const uint8_t* rows;    // projected rows: rows[k] is step k's
    const int32_t* offsets; // map offsets of the steps
    const uint64_t* shown;  // the outline's mask of shown steps
    const uint8_t* colours; // the colour map's pixels
    int32_t limit;          // rows above it need no paint
    int32_t longest_run;    // the outline's longest_run
};

// The sky of `bytes` neighbouring frame columns whose sky starts at the same sky row: frame row
// r shows sky row first + r (clamped into the picture), and frame byte b of the row shows byte
// pick[b] (0..sky_span - 1) of the picture's row from `sky` on; or, where the columns lie too
// far apart in the picture for that (wide fields of view: `scattered`), byte columns[j] of the
// row from `sky` on, j the frame byte's strip (b, or b / 2 when the block doubles its columns).
// sky_rows writes frame rows 0..rows - 1 so.
struct sky_block {
    uint8_t* const* row_ptr; // the frame's rows
    int32_t first_column;    // frame column of byte 0
    int32_t bytes;           // 1..2 strips_per_block
    int32_t rows;            // 0..win_h
    int32_t first;           // sky row of frame row 0, anywhere
    const uint8_t* sky;      // the picture's row 0 at the block's first sky column
    int32_t sky_width;       // >= sky_span; the sky_span bytes from `sky` on lie inside a row
    int32_t sky_height;      // >= 1
    uint8_t pick[sky_span];
    bool scattered;
    bool doubled;
    int32_t columns[strips_per_block]; // each inside the picture's row
    int32_t column_span;               // the largest of them less the least
};

// Rows from_row..to_row - 1 of a block of strips into the frame: strip j's row r goes to frame
// row r, column first_column + j (first_column + 2j and the next one when `doubled`), for the
// `bytes` frame columns from first_column on. With a sky, frame byte b of row r shows the sky
// (as sky_block says) instead where r < sky_until[b]; every sky_until[b] <= sky_end.
struct strip_block {
    uint8_t* const* row_ptr; // the frame's rows
    const uint8_t* strips;   // row 0 of the block's first strip; strip j is strip_stride further
    int32_t first_column;
    int32_t bytes; // 1..strips_per_block, or 1..2 strips_per_block when doubled
    int32_t from_row;
    int32_t to_row;
    bool doubled;
    const sky_block* sky; // null: the strips hold every row
    int32_t sky_end;
    uint8_t sky_until[2 * strips_per_block];
};

#pragma once
// The renderer's kernels: the inner loops of the column caster, the frame composer and the
// window copy, once per vector level. A level's kernels sit in one table of function pointers
// (render_kernels), filled once when the level is chosen; render_frame takes the table in use
// once per frame and hands it down, and present_frame takes its row copy from the same table.
// Every level computes the same bytes; the levels differ only in speed. The stage files
// (ray_march, step_projection, caster, sky_rows, column_strips, window_copy) hold the logic
// around the kernels and the plain kernels of the scalar level; render/x86/ and render/wasm/
// hold the vector levels' kernels, one file per level and stage group, each compiled with its
// level's instruction set.
//
// The records below are what the kernels exchange. They are plain data on purpose: the level
// files include this header, and an inline function defined here would be compiled with a
// vector level's instructions in those files and might be the copy the linker keeps.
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
    bool moderate;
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
inline constexpr int32_t moderate_limit = 1 << 20;

// What the painter needs to know about a column's bands before painting any of them.
struct column_outline {
    int32_t top_row;       // smallest lower end of any band (painted or not), or win_h
    int32_t lowest_far;    // largest row among steps 2..steps - 1
    bool full_height_band; // some band runs from row 0 to row win_h (it is not painted)
    int32_t longest_run;   // rows of the longest shown run, or 255 where it is not measured
    // Bit k - 1 of word (k - 1) / 64 is set, for k = 1..steps - 2, exactly when
    // rows[k + 1] < min(rows[1..k]): the farther row lies above every nearer one.
    uint64_t lowering[lowering_words];
};

// The runs of a column's shown steps, painted nearest first into a strip.
struct paint_job {
    const uint8_t* rows;      // projected rows: rows[k] is step k's
    const int32_t* offsets;   // map offsets of the steps
    const uint64_t* lowering; // the outline's mask of shown steps
    const uint8_t* colours;   // the colour map's pixels
    int32_t limit;            // rows above it need no paint
    int32_t longest_run;      // the outline's longest_run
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

struct render_kernels {
    // The closed-form march of one ray: offsets and heights of steps 0..steps - 1, and the
    // heights' padding.
    void (*march)(const march_job& job, ray_samples* out);
    // rows[1..steps - 1] = each step's projected row, clamped into 0..win_h, and the rows past
    // steps - 1 (as far as widest_steps past it) repeat rows[steps - 1]. Returns false, having
    // written nothing, for tables or bank offsets outside what the kernel's lanes hold.
    bool (*project)(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                    uint8_t* rows);
    // The outline of rows[1..steps - 1] (padded as `project` leaves them).
    column_outline (*outline)(const uint8_t* rows, int32_t steps, int32_t win_h);
    // Paints the shown runs nearest first from rows[1] up, each as blocks ending at the run's
    // lower end (they may reach 32 rows above the run), at least until a run reaches the
    // limit; it may paint the runs above the limit too. Returns the upper end of the last run
    // painted (rows[1] when none is), or the limit where it stops there.
    int32_t (*paint)(const paint_job& job, uint8_t* strip);
    void (*sky_rows)(const sky_block& block);
    void (*write_strips)(const strip_block& block);
    // `rows` rows of `width` >= 16 bytes from packed frame rows into display rows 320 bytes
    // apart.
    void (*copy_rows)(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows);
};

// "scalar", "sse2", "avx2", "avx512", "simd128".
const char* vector_level_name(vector_level level);

// Whether this build has the level's kernels (the x86 levels on x86-64, simd128 on
// WebAssembly, scalar everywhere).
bool vector_level_built(vector_level level);

// Whether the level is built and this processor, with its operating system, runs it.
bool vector_level_runs(vector_level level);

// The fastest level that runs here.
vector_level vector_level_best();

// The level whose kernels are in use: the best one, unless another was chosen.
vector_level vector_level_in_use();

// Makes `level` the one in use and returns true, or returns false and changes nothing where it
// does not run. For the tests and the benchmark, which run every level on one machine.
bool vector_level_use(vector_level level);

// The table of the level in use.
const render_kernels& kernels_in_use();

// Fills `out` with the level's kernels, whether or not this processor runs them; returns
// false, leaving `out` as it was, where the level is not built.
bool kernels_of_level(vector_level level, render_kernels* out);

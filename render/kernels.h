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
// The records the kernels exchange and the levels are in render/kernel_records.h, each slot's
// function type (and what the slot does) in render/kernel_slots.h; this header is the table and
// the choice of level.
#include "render/kernel_slots.h"

struct render_kernels {
    march_fn* march;
    project_fn* project;
    outline_fn* outline;
    paint_fn* paint;
    sky_rows_fn* sky_rows;
    write_strips_fn* write_strips;
    copy_rows_fn* copy_rows;
};

// "scalar", "sse2", "avx2", "avx512", "simd128".
const char* vector_level_name(vector_level level);

// Whether this build has the level's kernels (the x86 levels on x86-64, simd128 on
// WebAssembly, unless FLYOVER_DROP_LEVELS left them out; scalar everywhere).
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

// Puts `kernels` in use in place of the table of `level` (which becomes the level in use) and
// returns true, or returns false and changes nothing where the level does not run. For the
// benchmark, which times a level's table against the same table with one slot changed; every
// kernel in `kernels` must be one of a level that runs here.
bool kernels_use_table(vector_level level, const render_kernels& kernels);

// Fills `out` with the level's kernels, whether or not this processor runs them; returns
// false, leaving `out` as it was, where the level is not built.
bool kernels_of_level(vector_level level, render_kernels* out);

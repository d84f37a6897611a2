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

// Whether the level is built, this processor (with its operating system) runs it, and the
// environment does not hold the run below it (FLYOVER_LEVEL, below).
bool vector_level_runs(vector_level level);

// The fastest level that runs here.
vector_level vector_level_best();

// FLYOVER_LEVEL=NAME in the environment holds every program of a run to the level NAME and the
// levels below it ("scalar", "sse2", "avx2", "avx512", "simd128", in any case): the classic
// kernels and the HD renderer alike use no level above it, so that every level can be tried on
// one machine, in tests and in bug reports. Unset or empty, nothing is held. A name that is no
// level, a level this build lacks or one this processor does not run holds nothing: one line on
// standard error says so and which level is used (the run goes on: its pictures are the same at
// every level). The variable is read once, when a level is first needed.
inline constexpr const char* vector_level_variable = "FLYOVER_LEVEL";

enum vector_hold : int32_t {
    vector_hold_none = 0,      // unset or empty
    vector_hold_taken = 1,     // `*ceiling` is the level named
    vector_hold_unknown = 2,   // no level has that name
    vector_hold_not_built = 3, // a level this build does not have
    vector_hold_not_run = 4,   // a level this processor does not run
};

// What the value `text` of FLYOVER_LEVEL (null when unset) asks for; `*ceiling` is set to the
// level named whenever there is one.
vector_hold vector_level_hold_of(const char* text, vector_level* ceiling);

// Whether the environment's hold keeps `level` out of this run (it is above the level named).
bool vector_level_held_back(vector_level level);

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

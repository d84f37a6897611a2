#pragma once
// The HD renderer's kernels: a group's march, its shared sky rows (of the sky picture, and of
// the true-colour sky) and its transposition, once
// per vector level, in one table per level (hd_kernels), filled in render/hd/hd_kernels.cpp
// with the reason for each slot. The level is the classic renderer's (vector_level_in_use,
// render/kernels.h): whatever chooses it there chooses it here.
#include "render/hd/hd_kernel_slots.h"
#include "render/kernel_records.h"

struct hd_kernels {
    hd_march_fn* march;
    hd_sky_fn* sky;
    hd_transpose_fn* transpose;
    hd_sky_fn* true_sky; // the sky rows of a true-colour sky (render/hd/hd_true_sky.h); a level
                         // that leaves it empty takes the plain kernel
};

// Fills `out` with the level's HD kernels, whether or not this processor runs them; returns
// false, leaving `out` as it was, where the level is not built.
bool hd_kernels_of_level(vector_level level, hd_kernels* out);

// The table of the level in use.
const hd_kernels& hd_kernels_in_use();

// Makes `level` the one in use (vector_level_use) with `kernels` as its HD table, and returns
// true, or returns false and changes nothing where the level does not run. For the benchmark,
// which times a level's table against the same table with one slot changed; the table holds
// until the level in use changes. Every kernel in it must be of a level that runs here.
bool hd_kernels_use_table(vector_level level, const hd_kernels& kernels);

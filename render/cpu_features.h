#pragma once
// Which vector instructions the renderer uses. Every level computes the same bytes; the
// levels differ only in speed.
#include <cstdint>

enum vector_level : int32_t {
    vector_scalar = 0, // portable C++, any processor
    vector_sse2 = 1,   // x86-64 baseline
    vector_avx2 = 2,   // x86-64 processors that have it, found at run time
};

// The best level this processor runs.
vector_level vector_level_best();

// The level in use: the best one, unless lowered by vector_level_use.
vector_level vector_level_in_use();

// Uses `level`, or the best one if this processor lacks it. For the tests and the benchmark,
// which run every path on one machine.
void vector_level_use(vector_level level);

#pragma once
// What this processor and its operating system run, asked once at start-up.
#include "render/kernel_records.h"

// Whether the processor has the instructions of `level` and the operating system saves the
// registers they use. Says nothing about whether this build has the level's kernels.
bool processor_runs(vector_level level);

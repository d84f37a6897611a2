#pragma once
// A private scratch directory for one fuzzing process: made under /tmp, entered, and removed
// with its files when the process exits. The system opens its images by name in the current
// directory, so every fuzz target writes its files here.
void enter_fuzz_scratch_dir();

#pragma once
// How many threads "the cores" means for a program: the cores this process may run on (its CPU
// affinity, as taskset or a container's CPU set leave it), not all the machine's. One answer
// for every program and machine: the default of each --threads option, the encoders' threads.
#include <cstdint>

// The cores this process may run on, at least 1.
int32_t cores_allowed();

// The default of the programs' --threads: cores_allowed(), up to default_threads_max.
inline constexpr int32_t default_threads_max = 8;
int32_t default_threads();

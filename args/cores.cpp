// The cores a process may run on (cores.h).
#include "args/cores.h"

#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

// Counts the cores in the process's affinity mask on Linux, or the hardware's where that gives
// none, and derives the default thread count from it.
int32_t cores_allowed() {
    unsigned cores = 0;
#if defined(__linux__)
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
    }
#endif
    // Still 0 off Linux or after a failed call; hardware_concurrency may also return 0.
    if (cores == 0) cores = std::thread::hardware_concurrency();
    if (cores == 0) return 1;
    return cores > 4096 ? 4096 : static_cast<int32_t>(cores);
}

int32_t default_threads() {
    const int32_t cores = cores_allowed();
    return cores < default_threads_max ? cores : default_threads_max;
}

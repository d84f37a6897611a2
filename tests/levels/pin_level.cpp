// Linked into a copy of the whole program that runs at one vector level
// (flyover-headless-<level>), so that the whole-program tests can check every level's
// frames: the level is put in use before main runs. Where the processor lacks the level (or
// FLYOVER_LEVEL holds the run below it), the program says so and ends with status 77, which
// CTest reports as a skip.
#include <cstdio>
#include <cstdlib>

#include "render/kernels.h"

namespace {
const bool pinned = [] {
    if (!vector_level_use(FLYOVER_PINNED_LEVEL)) {
        if (vector_level_held_back(FLYOVER_PINNED_LEVEL)) {
            std::printf("SKIP: %s holds this run below the %s level\n", vector_level_variable,
                        vector_level_name(FLYOVER_PINNED_LEVEL));
        } else {
            std::printf("SKIP: this processor does not run the %s level\n",
                        vector_level_name(FLYOVER_PINNED_LEVEL));
        }
        std::exit(77);
    }
    return true;
}();
} // namespace

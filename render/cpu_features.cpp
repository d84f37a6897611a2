#include "render/cpu_features.h"

namespace {
vector_level find_best_level() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? vector_avx2 : vector_sse2;
#else
    return vector_scalar;
#endif
}

const vector_level best_level = find_best_level();
vector_level level_in_use = best_level;
} // namespace

vector_level vector_level_best() {
    return best_level;
}

vector_level vector_level_in_use() {
    return level_in_use;
}

void vector_level_use(vector_level level) {
    level_in_use = level <= best_level ? level : best_level;
}

#include "render/cpu_features.h"

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

#if defined(__x86_64__)
struct x86_features {
    bool avx2;   // AVX2, BMI1 and BMI2, with the OS saving the YMM registers
    bool avx512; // AVX-512 F, BW and VL, with the OS saving ZMM and mask registers
};

// XCR0: which register states the operating system saves on a context switch.
uint64_t saved_register_states() {
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t{high} << 32) | low;
}

x86_features find_x86_features() {
    x86_features f{false, false};
    uint32_t a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid_max(0, nullptr) < 7) return f;
    __cpuid(1, a, b, c, d);
    const bool osxsave = (c & bit_OSXSAVE) != 0;
    const bool avx = (c & bit_AVX) != 0;
    if (!osxsave || !avx) return f;
    const uint64_t xcr0 = saved_register_states();
    const bool ymm_saved = (xcr0 & 0x6) == 0x6;   // SSE and AVX state
    const bool zmm_saved = (xcr0 & 0xE6) == 0xE6; // and opmask, ZMM0-15 upper halves, ZMM16-31
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx2 = (b & bit_AVX2) != 0 && (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
    const bool avx512 =
        (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && (b & bit_AVX512VL) != 0;
    f.avx2 = ymm_saved && avx2;
    f.avx512 = f.avx2 && zmm_saved && avx512;
    return f;
}

const x86_features& x86() {
    static const x86_features features = find_x86_features();
    return features;
}
#endif

} // namespace

bool processor_runs(vector_level level) {
    switch (level) {
    case vector_scalar:
        return true;
#if defined(__x86_64__)
    case vector_sse2:
        return true;
    case vector_avx2:
        return x86().avx2;
    case vector_avx512:
        return x86().avx512;
#endif
#if defined(__wasm__)
    case vector_simd128:
        return true; // a module with SIMD instructions only loads where the engine runs them
#endif
    default:
        return false;
    }
}

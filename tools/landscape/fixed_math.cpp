// Integer helpers: random stream, square root, sine.
#include "fixed_math.h"

#include <cmath>

uint64_t next_random(uint64_t* state) {
    uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

uint32_t isqrt64(uint64_t v) {
    // The double square root is correctly rounded (IEEE 754) on every machine; the two loops
    // correct the rounding of the conversion to the exact floor.
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<double>(v)));
    if (r > 0xffffffffULL) r = 0xffffffffULL;
    while (r * r > v) --r;
    while (r < 0xffffffffULL && (r + 1) * (r + 1) <= v) ++r;
    return static_cast<uint32_t>(r);
}

// sin(x) for x in 0..pi/2 given as Q30 radians, by its Taylor series to x^11 (error below 1e-8).
static int64_t sin_first_quadrant(int64_t x) {
    const int64_t x2 = x * x >> 30;
    // Horner form of x (1 - x^2/6 (1 - x^2/20 (1 - x^2/42 (1 - x^2/72 (1 - x^2/110))))).
    int64_t t = (1LL << 30) - x2 / 110;
    t = (1LL << 30) - (x2 * t >> 30) / 72;
    t = (1LL << 30) - (x2 * t >> 30) / 42;
    t = (1LL << 30) - (x2 * t >> 30) / 20;
    t = (1LL << 30) - (x2 * t >> 30) / 6;
    return x * t >> 30;
}

int32_t sin_q30(uint32_t angle) {
    angle &= 0xffff;
    const uint32_t quadrant = angle >> 14;
    uint32_t a = angle & 0x3fff;
    if (quadrant & 1) a = 0x4000 - a;
    // 2 pi in Q30 is 6746518852; one unit of angle is 2 pi / 65536.
    const int64_t x = static_cast<int64_t>(a) * 6746518852LL >> 16;
    int64_t s = sin_first_quadrant(x);
    if (s > (1LL << 30)) s = 1LL << 30;
    return static_cast<int32_t>(quadrant & 2 ? -s : s);
}

int32_t cos_q30(uint32_t angle) {
    return sin_q30(angle + 0x4000);
}

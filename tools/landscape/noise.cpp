// Periodic gradient noise: 16 gradient directions, quintic fade, integer throughout.
#include "noise.h"

#include "fixed_math.h"

// Unit vectors at 22.5 degree steps, times 256.
static const int16_t gradient_x[16] = {256,  237,  181,  98,  0, -98, -181, -237,
                                       -256, -237, -181, -98, 0, 98,  181,  237};
// The same circle a quarter turn on: gradient_y[k] is gradient_x[(k + 12) % 16]. Entry k of both
// tables makes one direction, so they can only be changed together.
static const int16_t gradient_y[16] = {0, 98,  181,  237,  256,  237,  181,  98,
                                       0, -98, -181, -237, -256, -237, -181, -98};

// map_size is a divisor here and must be positive; a cell count below 1 is raised to 1.
noise_lattice make_lattice(int map_size, int cells, uint32_t salt) {
    noise_lattice l;
    l.period = static_cast<int64_t>(map_size) << 16;
    l.cells = cells < 1 ? 1 : cells;
    // For a map of 1024 and 16 cells this is 2^26, so map cell 64 (2^22 in 16.16) comes to 2^48 >>
    // 32 = 65536, exactly one lattice cell. Rounding down keeps the last coordinate inside the
    // last cell.
    l.mult = (static_cast<uint64_t>(l.cells) << 32) / static_cast<uint64_t>(map_size);
    l.salt = mix32(salt);
    return l;
}

noise_stack make_noise_stack(int map_size, int feature, int octaves, int32_t gain_q16,
                             uint32_t salt) {
    noise_stack s{};
    // Rounded to the nearest whole count, which tiling needs: map 1024 with feature 100 gives 10
    // cells.
    int cells = (map_size + feature / 2) / (feature < 1 ? 1 : feature);
    if (cells < 1) cells = 1;
    int64_t amp = one_q16;
    for (int i = 0; i < octaves && i < noise_max_octaves; ++i) {
        // The first octave is kept whatever its size. Map 1024 with feature 256 runs 4, 8, ... 512
        // cells and stops after eight octaves.
        if (i > 0 && cells * 2 > map_size) break;
        s.octave[s.count] = make_lattice(
            map_size, cells, salt * 0x9e3779b1U + static_cast<uint32_t>(i) * 0x632be5abU + 1);
        s.amplitude[s.count] = static_cast<int32_t>(amp);
        ++s.count;
        cells *= 2;
        amp = amp * gain_q16 >> 16;
        if (amp < 1) amp = 1;
    }
    return s;
}

static inline int64_t wrap(int64_t v, int64_t period) {
    if (v >= 0 && v < period) return v;
    // The remainder of a negative number is negative or zero in C++, so -1 comes out as period - 1
    // after the correction.
    v %= period;
    return v < 0 ? v + period : v;
}

// 6t^5 - 15t^4 + 10t^3, Q16.
static inline int64_t fade(int64_t t) {
    // The bracket of t^3 (t (6t - 15) + 10). It gives 0 at 0, one half at one half and 1 at 1,
    // with no slope at the ends, so that neighbouring cells join without a crease.
    const int64_t a = ((t * (6 * t - 15 * one_q16)) >> 16) + 10 * one_q16;
    const int64_t t3 = ((t * t) >> 16) * t >> 16;
    return t3 * a >> 16;
}

// Dot product of a gradient (times 256) and a Q16 offset, which makes the result Q24.
static inline int64_t corner(uint32_t h, int64_t fx, int64_t fy) {
    return gradient_x[h & 15] * fx + gradient_y[h & 15] * fy;
}

int32_t gradient_noise(const noise_lattice& l, int64_t x_q16, int64_t y_q16) {
    const uint64_t u = static_cast<uint64_t>(wrap(x_q16, l.period)) * l.mult >> 32;
    const uint64_t v = static_cast<uint64_t>(wrap(y_q16, l.period)) * l.mult >> 32;
    uint32_t ix = static_cast<uint32_t>(u >> 16), iy = static_cast<uint32_t>(v >> 16);
    const uint32_t n = static_cast<uint32_t>(l.cells);
    if (ix >= n) ix = n - 1;
    if (iy >= n) iy = n - 1;
    const int64_t fx = static_cast<int64_t>(u & 0xffff), fy = static_cast<int64_t>(v & 0xffff);
    // The point after the last is point 0: both edges of the map share their gradients, and that
    // makes the noise tile.
    const uint32_t ix1 = ix + 1 == n ? 0 : ix + 1, iy1 = iy + 1 == n ? 0 : iy + 1;
    // Gradient of lattice point (i, j): a cheap hash, its top four bits pick the direction.
    auto grad = [&](uint32_t i, uint32_t j) {
        uint32_t h = i * 0x8da6b343U + j * 0xd8163841U + l.salt;
        h ^= h >> 15;
        h *= 0x2c1b3c6dU;
        h ^= h >> 12;
        h *= 0x297a2d39U;
        return h >> 28;
    };
    // Each corner gets the offset from itself to the point, hence one whole cell less on the far
    // sides.
    const int64_t n00 = corner(grad(ix, iy), fx, fy);
    const int64_t n10 = corner(grad(ix1, iy), fx - one_q16, fy);
    const int64_t n01 = corner(grad(ix, iy1), fx, fy - one_q16);
    const int64_t n11 = corner(grad(ix1, iy1), fx - one_q16, fy - one_q16);
    const int64_t sx = fade(fx), sy = fade(fy);
    const int64_t a = n00 + ((n10 - n00) * sx >> 16);
    const int64_t b = n01 + ((n11 - n01) * sx >> 16);
    const int64_t r = a + ((b - a) * sy >> 16); // Q24, at most about 0.71 of 2^24
    // 362 / 256 is about 1.41; the other 8 bits of the shift take Q24 down to Q16.
    return static_cast<int32_t>(r * 362 >> 16); // times 1.41, Q16
}

int32_t fbm(const noise_stack& s, int64_t x_q16, int64_t y_q16) {
    int64_t sum = 0, total = 0;
    for (int i = 0; i < s.count; ++i) {
        sum += static_cast<int64_t>(gradient_noise(s.octave[i], x_q16, y_q16)) * s.amplitude[i];
        total += s.amplitude[i];
    }
    return total == 0 ? 0 : static_cast<int32_t>(sum / total);
}

int32_t ridged(const noise_stack& s, int64_t x_q16, int64_t y_q16) {
    int64_t sum = 0, total = 0, weight = one_q16;
    for (int i = 0; i < s.count; ++i) {
        int64_t n = gradient_noise(s.octave[i], x_q16, y_q16);
        if (n < 0) n = -n;
        int64_t signal = one_q16 - n;
        if (signal < 0) signal = 0;
        signal = signal * signal >> 16;
        signal = signal * weight >> 16;
        // |n| of one half gives a signal of 0.25 and so a weight of 0.5 for the next octave. A
        // signal of 0 silences all later octaves, which keeps valleys smooth.
        weight = clamp64(signal * 2, 0, one_q16);
        sum += signal * s.amplitude[i];
        total += s.amplitude[i];
    }
    return total == 0 ? 0 : static_cast<int32_t>(sum / total);
}

#pragma once
// Integer helpers for the generator: a seeded random stream, cell hashes, square roots and a
// sine, all exact on every machine. The only floating point in the generator is the square root
// inside isqrt64, whose result IEEE 754 fixes exactly and which is then corrected to the floor.
#include <cstddef>
#include <cstdint>

// splitmix64: a seeded stream of 64-bit values.
uint64_t next_random(uint64_t* state);

// A well-mixed 32-bit value for the lattice point (i, j) of the stream `salt`.
inline uint32_t mix32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
inline uint32_t hash_cell(uint32_t i, uint32_t j, uint32_t salt) {
    return mix32(i ^ mix32(j ^ salt));
}

// floor(sqrt(v)).
uint32_t isqrt64(uint64_t v);

// sin and cos of `angle` in 1/65536 turns, as 2.30 fixed point (1.0 = 1 << 30).
int32_t sin_q30(uint32_t angle);
int32_t cos_q30(uint32_t angle);

constexpr int32_t one_q16 = 65536;

// v clamped to lo..hi.
inline int64_t clamp64(int64_t v, int64_t lo, int64_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// 3t^2 - 2t^3 for t in 0..65536 (Q16), clamped outside.
inline int32_t smoothstep_q16(int64_t t) {
    t = clamp64(t, 0, one_q16);
    return static_cast<int32_t>((t * t >> 16) * (3 * one_q16 - 2 * t) >> 16);
}

// Where v lies between lo and hi, as Q16 0..65536, smoothed.
inline int32_t smooth_between(int64_t v, int64_t lo, int64_t hi) {
    if (hi <= lo) return v >= hi ? one_q16 : 0;
    return smoothstep_q16((v - lo) * one_q16 / (hi - lo));
}

// The 4 x 4 ordered-dither threshold of cell (x, y), 0..65535 in steps of 4096, centred.
inline int32_t bayer4_q16(int x, int y) {
    static const uint8_t m[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
    return m[(y & 3) * 4 + (x & 3)] * 4096 + 2048;
}

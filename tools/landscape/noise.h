#pragma once
// Periodic gradient noise over a square map of any size: every octave has a whole number of
// lattice cells across the map, so each octave, and any sum of them, tiles across both edges.
// Coordinates are map cells in 16.16 fixed point; values are Q16 (about -65536..65536).
#include <cstdint>

struct noise_lattice {
    int64_t period; // map size << 16: coordinates repeat with this period
    int32_t cells;  // lattice cells across the map
    uint64_t mult;  // (cells << 32) / map size: map 16.16 -> lattice 16.16
    uint32_t salt;  // hash stream of this octave
};

constexpr int noise_max_octaves = 14;

// A stack of octaves: the first has about `feature` map cells per lattice cell, each next one
// twice the cells across; octaves finer than two map cells are left out.
struct noise_stack {
    int count;
    noise_lattice octave[noise_max_octaves];
    int32_t amplitude[noise_max_octaves]; // Q16
};

noise_lattice make_lattice(int map_size, int cells, uint32_t salt);

// `gain` is the Q16 amplitude ratio of one octave to the one before.
noise_stack make_noise_stack(int map_size, int feature, int octaves, int32_t gain_q16,
                             uint32_t salt);

// One octave at (x, y).
int32_t gradient_noise(const noise_lattice& l, int64_t x_q16, int64_t y_q16);

// Sum of the octaves, divided by the sum of their amplitudes: about -65536..65536.
int32_t fbm(const noise_stack& s, int64_t x_q16, int64_t y_q16);

// Ridged sum: each octave 1 - |n|, squared, weighted by the octave before, so that ridges are
// sharp and valleys between them smooth; 0..about 65536.
int32_t ridged(const noise_stack& s, int64_t x_q16, int64_t y_q16);

#pragma once
// Lookup tables computed once at start-up: fixed-point sine/cosine and map row offsets.
#include <cstdint>

// 2560 entries of 65536 x sin(i x c), c the single-precision step nearest 2*pi/2048.
extern int32_t trig_table[2560];
// Angles have 2048 units per turn. cos_table[a] is the same storage as sin_table[a + 512].
inline int32_t* const sin_table = trig_table;
inline int32_t* const cos_table = trig_table + 512;

// row_offset[y] = y x altitude_map.width for every map row; at least 1024 entries,
// those at and above the map's height zero. Allocated once by build_row_offsets.
extern int32_t* row_offset;

void build_sin_table();
void build_row_offsets();

#pragma once
// The maps the benchmarks fly over, made in-process by the generator: the 1024 x 1024
// default preset, and 4096 x 4096 made once per run when a benchmark first asks for it.
#include <cstdint>

#include "mapgen.h"

enum bench_map_size : int32_t { bench_map_1024 = 1024, bench_map_4096 = 4096 };

// Makes the maps of that size if not made yet (exits on failure), then puts them into the
// asset descriptors (altitude_map, color_map, sky, palette) and builds the lookup tables.
void use_bench_maps(bench_map_size size);

// The made maps themselves, e.g. to write them as files.
const mapgen_result& bench_maps(bench_map_size size);

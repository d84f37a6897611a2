#pragma once
// Every level's kernels by name, for kernels.cpp to put into the tables, each declared from its
// slot's type (render/kernel_slots.h says what each does). The scalar level's live in the stage
// files, the others in render/x86/ and render/wasm/, one file per level and stage group; a level
// without a kernel of its own for a slot takes a lower level's. A level file includes this
// header, its intrinsics headers and, for the painter, render/paint_runs_tpl.h, and nothing else.
#include "render/kernel_slots.h"

// Scalar: ray_march, step_projection, caster, sky_rows, column_strips, window_copy.
march_fn march_scalar;
project_fn project_scalar;
outline_fn outline_scalar;
paint_fn paint_scalar;
sky_rows_fn sky_rows_scalar;
// Frame byte i's sky byte in the picture's row `src` (from the block's `sky` on), either way
// (sky_rows): for the kernels that lay the sky one byte at a time.
uint8_t sky_byte(const sky_block& block, const uint8_t* src, int32_t i);
write_strips_fn write_strips_scalar;
copy_rows_fn copy_rows_scalar;

#if defined(__x86_64__)
// render/x86/ray_sse2.cpp, frame_sse2.cpp
project_fn project_sse2;
outline_fn outline_sse2;
write_strips_fn write_strips_sse2;
copy_rows_fn copy_rows_sse2;

// render/x86/ray_avx2.cpp, frame_avx2.cpp
march_fn march_avx2;
project_fn project_avx2;
outline_fn outline_avx2;
paint_fn paint_avx2;
// The heights of steps 0..steps - 1 from their offsets, 32 steps per store from step 1 on
// (ray_avx2.cpp), for the AVX2 and AVX-512 marches; offsets[steps..steps + 30] must be the
// last step's.
void fetch_heights_avx2(const uint8_t* map, const int32_t* offsets, uint8_t* to, int32_t steps);
sky_rows_fn sky_rows_avx2;
write_strips_fn write_strips_avx2;

// render/x86/ray_avx512.cpp, frame_avx512.cpp
march_fn march_avx512;
project_fn project_avx512;
copy_rows_fn copy_rows_avx512;
#endif

#if defined(__wasm__)
// render/wasm/ray_simd128.cpp, frame_simd128.cpp
march_fn march_simd128;
project_fn project_simd128;
outline_fn outline_simd128;
paint_fn paint_simd128;
sky_rows_fn sky_rows_simd128;
write_strips_fn write_strips_simd128;
copy_rows_fn copy_rows_simd128;
#endif

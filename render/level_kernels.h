#pragma once
// Every level's kernels by name, for kernels.cpp to put into the tables (see render_kernels
// for what each does). The scalar level's live in the stage files, the others in render/x86/
// and render/wasm/, one file per level and stage group; a level without a kernel of its own
// for a slot takes a lower level's.
#include "render/kernels.h"

// Scalar: ray_march, step_projection, caster, sky_rows, column_strips, window_copy.
void march_scalar(const march_job& job, ray_samples* out);
bool project_scalar(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                    uint8_t* rows);
column_outline outline_scalar(const uint8_t* rows, int32_t steps, int32_t win_h);
int32_t paint_scalar(const paint_job& job, uint8_t* strip);
void sky_rows_scalar(const sky_block& block);
// Frame byte i's sky byte in the picture's row `src` (from the block's `sky` on), either way
// (sky_rows): for the kernels that lay the sky one byte at a time.
uint8_t sky_byte(const sky_block& block, const uint8_t* src, int32_t i);
void write_strips_scalar(const strip_block& block);
void copy_rows_scalar(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows);

#if defined(__x86_64__)
// render/x86/ray_sse2.cpp, frame_sse2.cpp
bool project_sse2(const step_tables& t, const uint8_t* heights, int32_t bank_offset, uint8_t* rows);
column_outline outline_sse2(const uint8_t* rows, int32_t steps, int32_t win_h);
void write_strips_sse2(const strip_block& block);
void copy_rows_sse2(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows);

// render/x86/ray_avx2.cpp, frame_avx2.cpp
void march_avx2(const march_job& job, ray_samples* out);
bool project_avx2(const step_tables& t, const uint8_t* heights, int32_t bank_offset, uint8_t* rows);
column_outline outline_avx2(const uint8_t* rows, int32_t steps, int32_t win_h);
int32_t paint_avx2(const paint_job& job, uint8_t* strip);
// The heights of steps 0..steps - 1 from their offsets, 32 steps per store from step 1 on
// (ray_avx2.cpp), for the AVX2 and AVX-512 marches; offsets[steps..steps + 30] must be the
// last step's.
void fetch_heights_avx2(const uint8_t* map, const int32_t* offsets, uint8_t* to, int32_t steps);
void sky_rows_avx2(const sky_block& block);
void write_strips_avx2(const strip_block& block);

// render/x86/ray_avx512.cpp, frame_avx512.cpp
void march_avx512(const march_job& job, ray_samples* out);
bool project_avx512(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                    uint8_t* rows);
void copy_rows_avx512(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows);
#endif

#if defined(__wasm__)
// render/wasm/ray_simd128.cpp, frame_simd128.cpp
void march_simd128(const march_job& job, ray_samples* out);
bool project_simd128(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                     uint8_t* rows);
column_outline outline_simd128(const uint8_t* rows, int32_t steps, int32_t win_h);
int32_t paint_simd128(const paint_job& job, uint8_t* strip);
void sky_rows_simd128(const sky_block& block);
void write_strips_simd128(const strip_block& block);
void copy_rows_simd128(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows);
#endif

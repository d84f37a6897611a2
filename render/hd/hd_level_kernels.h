#pragma once
// Every level's HD kernels by name, for render/hd/hd_kernels.cpp to put into the tables, each
// declared from its slot's type (render/hd/hd_kernel_slots.h says what each does). The plain
// ones live in the stage files (hd_march.cpp, hd_sky_rows.cpp, hd_columns.cpp), the others in
// render/hd/x86/ and render/hd/wasm/, one file per level. A level file includes this header and its
// intrinsics headers, and nothing else.
#include "render/hd/hd_kernel_slots.h"

// Plain: render/hd/hd_march.cpp, hd_sky_rows.cpp, hd_columns.cpp.
hd_march_fn hd_march_scalar;
hd_sky_fn hd_sky_scalar;
hd_sky_fn hd_true_sky_scalar;
hd_transpose_fn hd_transpose_scalar;

#if defined(__x86_64__)
// render/hd/x86/hd_march_avx2.cpp
hd_march_fn hd_march_avx2;
hd_sky_fn hd_sky_avx2;
hd_sky_fn hd_true_sky_avx2;
hd_transpose_fn hd_transpose_avx2;

// render/hd/x86/hd_march_avx512.cpp
hd_march_fn hd_march_avx512;
hd_sky_fn hd_sky_avx512;
hd_sky_fn hd_true_sky_avx512;
hd_transpose_fn hd_transpose_avx512;
#endif

#if defined(__wasm__)
// render/hd/wasm/hd_march_simd128.cpp
hd_march_fn hd_march_simd128;
hd_sky_fn hd_sky_simd128;
hd_sky_fn hd_true_sky_simd128;
hd_transpose_fn hd_transpose_simd128;
#endif

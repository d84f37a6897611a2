#pragma once
// What the AVX-512 kernels take from the AVX2 ones (included only by files built with AVX2 or
// more: the vectors below are AVX registers).
#include <immintrin.h>

#include "render/kernels.h"

// The 32 frame bytes (16 when the block does not double its columns) of sky row `src` of a
// block whose sky columns are scattered (frame_avx2.cpp).
__m256i scattered_sky_avx2(const sky_block& block, const uint8_t* src);

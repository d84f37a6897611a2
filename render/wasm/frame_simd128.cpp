// The frame composer's and the window copy's kernels with WebAssembly SIMD (128-bit vectors):
// a sky row's frame bytes picked by byte swizzles from the 32 bytes loaded from it, the strips
// transposed 16 by 16 bytes at a time with the sky laid over them by one bit select, and the
// window's rows copied 16 bytes at a time.
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/level_kernels.h"

namespace {

// Swizzle controls that pick frame byte b's sky byte from the low and from the high 16 bytes
// of the sky's span (a control of 16 or more picks zero), for frame bytes 0..15 and 16..31.
struct sky_picks {
    v128_t low[2];
    v128_t high[2];
};

sky_picks picks_of(const sky_block& s) {
    sky_picks p;
    const v128_t sixteen = wasm_i8x16_splat(16);
    for (int32_t half = 0; half < 2; ++half) {
        const v128_t pick = wasm_v128_load(s.pick + 16 * half);
        p.low[half] = wasm_v128_or(pick, wasm_u8x16_ge(pick, sixteen)); // 0xFF: zero
        p.high[half] = wasm_i8x16_sub(pick, sixteen); // below 16 wraps to 240 and up: zero
    }
    return p;
}

// The frame bytes 16 half .. 16 half + 15 of one sky row: picked from the 32 bytes of its
// span, or, where the block's sky columns are scattered, each loaded straight into its lane.
v128_t sky_bytes(const sky_block& s, const uint8_t* src, const sky_picks& p, int32_t half) {
    if (!s.scattered) {
        const v128_t low = wasm_v128_load(src);
        const v128_t high = wasm_v128_load(src + 16);
        return wasm_v128_or(wasm_i8x16_swizzle(low, p.low[half]),
                            wasm_i8x16_swizzle(high, p.high[half]));
    }
    uint8_t bytes[16];
    for (int32_t i = 0; i < 16; ++i) {
        const int32_t b = 16 * half + i;
        bytes[i] = src[s.columns[s.doubled ? b >> 1 : (b < strips_per_block ? b : 0)]];
    }
    return wasm_v128_load(bytes);
}

const uint8_t* sky_row(const sky_block& s, int32_t r) {
    int32_t row = s.first + r;
    row = row < 0 ? 0 : (row >= s.sky_height ? s.sky_height - 1 : row);
    return s.sky + std::ptrdiff_t{row} * s.sky_width;
}

void store_part(uint8_t* dst, v128_t x, int32_t bytes) {
    if (bytes >= 16) {
        wasm_v128_store(dst, x);
        return;
    }
    uint8_t part[16];
    wasm_v128_store(part, x);
    std::memcpy(dst, part, static_cast<size_t>(bytes));
}

v128_t interleave_low(v128_t a, v128_t b) {
    return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
v128_t interleave_high(v128_t a, v128_t b) {
    return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}

// x[q] = row q of the 16 strips, in strip order: four rounds of byte interleaving.
void transpose_16x16(const uint8_t* strips, int32_t row0, v128_t* x) {
    v128_t y[16];
    for (int32_t j = 0; j < 16; ++j) x[j] = wasm_v128_load(strips + j * strip_stride + row0);
    for (int32_t round = 0; round < 4; ++round) {
        for (int32_t i = 0; i < 8; ++i) {
            y[2 * i] = interleave_low(x[i], x[i + 8]);
            y[2 * i + 1] = interleave_high(x[i], x[i + 8]);
        }
        for (int32_t i = 0; i < 16; ++i) x[i] = y[i];
    }
}

} // namespace

void sky_rows_simd128(const sky_block& b) {
    const sky_picks picks = picks_of(b);
    for (int32_t r = 0; r < b.rows; ++r) {
        const uint8_t* const src = sky_row(b, r);
        uint8_t* const dst = b.row_ptr[r] + b.first_column;
        store_part(dst, sky_bytes(b, src, picks, 0), b.bytes);
        if (b.bytes > 16) store_part(dst + 16, sky_bytes(b, src, picks, 1), b.bytes - 16);
    }
}

void write_strips_simd128(const strip_block& b) {
    sky_picks picks{};
    v128_t until[2] = {wasm_i8x16_splat(0), wasm_i8x16_splat(0)};
    if (b.sky != nullptr) {
        picks = picks_of(*b.sky);
        until[0] = wasm_v128_load(b.sky_until);
        until[1] = wasm_v128_load(b.sky_until + 16);
    }
    v128_t x[16];
    for (int32_t row0 = b.from_row; row0 < b.to_row; row0 += 16) {
        transpose_16x16(b.strips, row0, x);
        const int32_t rows = b.to_row - row0 < 16 ? b.to_row - row0 : 16;
        for (int32_t q = 0; q < rows; ++q) {
            const int32_t r = row0 + q;
            v128_t half[2] = {x[q], x[q]};
            if (b.doubled) {
                half[0] = interleave_low(x[q], x[q]);
                half[1] = interleave_high(x[q], x[q]);
            }
            const int32_t halves = b.doubled ? 2 : 1;
            uint8_t* const dst = b.row_ptr[r] + b.first_column;
            for (int32_t h = 0; h < halves && 16 * h < b.bytes; ++h) {
                v128_t bytes = half[h];
                if (r < b.sky_end) {
                    const v128_t sky = sky_bytes(*b.sky, sky_row(*b.sky, r), picks, h);
                    const v128_t shown =
                        wasm_u8x16_gt(until[h], wasm_u8x16_splat(static_cast<uint8_t>(r)));
                    bytes = wasm_v128_bitselect(sky, bytes, shown);
                }
                store_part(dst + 16 * h, bytes, b.bytes - 16 * h);
            }
        }
    }
}

// Sixteen bytes at a time, the last 16 of a row stored over the bytes before them.
void copy_rows_simd128(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows) {
    const size_t last = width - 16;
    for (int32_t r = 0; r < rows; ++r) {
        for (size_t i = 0; i < last; i += 16) wasm_v128_store(dst + i, wasm_v128_load(src + i));
        wasm_v128_store(dst + last, wasm_v128_load(src + last));
        dst += max_win_w;
        src += width;
    }
}

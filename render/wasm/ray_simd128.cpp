// The column caster's kernels with WebAssembly SIMD (128-bit vectors): the march four steps
// per vector in 32-bit lanes, each height loaded straight into a vector lane, the projection
// and the outline sixteen steps per vector, the painter's blocks two 16-byte stores each.
#include <wasm_simd128.h>

#include <cstdint>
#include <cstring>

#include "render/level_kernels.h"
#include "render/paint_runs_tpl.h"

namespace {

// x moved up by n bytes, 0xFF moved in (the running minimum's shifts).
v128_t up_1(v128_t x, v128_t ones) {
    return wasm_i8x16_shuffle(ones, x, 0, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29,
                              30);
}
v128_t up_2(v128_t x, v128_t ones) {
    return wasm_i8x16_shuffle(ones, x, 0, 1, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                              29);
}
v128_t up_4(v128_t x, v128_t ones) {
    return wasm_i8x16_shuffle(ones, x, 0, 1, 2, 3, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27);
}
v128_t up_8(v128_t x, v128_t ones) {
    return wasm_i8x16_shuffle(ones, x, 0, 1, 2, 3, 4, 5, 6, 7, 16, 17, 18, 19, 20, 21, 22, 23);
}

// Rows of four steps from k on, in 32-bit lanes, before the clamp.
v128_t rows_4(const step_tables& t, v128_t h, v128_t altitude, v128_t bank, int32_t k) {
    const v128_t s = wasm_v128_load(t.scale + k);
    const v128_t g = wasm_v128_load(t.ground_row + k);
    const v128_t lift = wasm_i32x4_shr(wasm_i32x4_mul(wasm_i32x4_sub(h, altitude), s), 16);
    return wasm_i32x4_sub(wasm_i32x4_add(g, bank), lift);
}

uint8_t most_byte(v128_t x) {
    x = wasm_u8x16_max(
        x, wasm_i8x16_shuffle(x, x, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7));
    x = wasm_u8x16_max(x, wasm_i8x16_shuffle(x, x, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3));
    x = wasm_u8x16_max(x, wasm_i8x16_shuffle(x, x, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1));
    x = wasm_u8x16_max(x, wasm_i8x16_shuffle(x, x, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0));
    return wasm_u8x16_extract_lane(x, 0);
}

} // namespace

// Four steps at a time in 32-bit lanes, each cell wrapped onto the map on its own (see
// ray_march.cpp). The heights of 16 steps at a time are loaded one by one, each straight into a
// vector lane.
void march_simd128(const march_job& job, ray_samples* out) {
    const v128_t zero = wasm_i32x4_splat(0);
    const v128_t vw = wasm_i32x4_splat(job.map_w);
    const v128_t vh = wasm_i32x4_splat(job.map_h);
    const v128_t px = wasm_i32x4_splat(job.pos_x);
    const v128_t py = wasm_i32x4_splat(job.pos_y);
    // k * d for the four lanes: d * lane, exact (|k * d| < 2^24).
    v128_t ax = wasm_i32x4_make(0, job.dx, 2 * job.dx, 3 * job.dx);
    v128_t ay = wasm_i32x4_make(0, job.dy, 2 * job.dy, 3 * job.dy);
    const v128_t ax_step = wasm_i32x4_splat(4 * job.dx);
    const v128_t ay_step = wasm_i32x4_splat(4 * job.dy);
    const int32_t steps = job.steps;
    for (int32_t k = 0; k < steps; k += 4) {
        v128_t cx = wasm_i32x4_add(px, wasm_i32x4_shr(ax, 16));
        v128_t cy = wasm_i32x4_add(py, wasm_i32x4_shr(ay, 16));
        cx = wasm_i32x4_add(cx, wasm_v128_and(wasm_i32x4_lt(cx, zero), vw));
        cx = wasm_i32x4_sub(cx, wasm_v128_and(wasm_i32x4_ge(cx, vw), vw));
        cy = wasm_i32x4_add(cy, wasm_v128_and(wasm_i32x4_lt(cy, zero), vh));
        cy = wasm_i32x4_sub(cy, wasm_v128_and(wasm_i32x4_ge(cy, vh), vh));
        wasm_v128_store(out->offset + k, wasm_i32x4_add(wasm_i32x4_mul(cy, vw), cx));
        ax = wasm_i32x4_add(ax, ax_step);
        ay = wasm_i32x4_add(ay, ay_step);
    }
    // The fetch reads whole rounds of 16: the offsets past the last step are its cell.
    const v128_t last_cell = wasm_i32x4_splat(out->offset[steps - 1]);
    for (int32_t i = 0; i < 16; i += 4) wasm_v128_store(out->offset + steps + i, last_cell);
    const uint8_t* const map = job.heights;
    for (int32_t k = 0; k < steps; k += 16) {
        const int32_t* const o = out->offset + k;
        v128_t a = wasm_v128_load8_lane(map + o[0], zero, 0);
        v128_t b = wasm_v128_load8_lane(map + o[8], zero, 8);
        a = wasm_v128_load8_lane(map + o[1], a, 1);
        b = wasm_v128_load8_lane(map + o[9], b, 9);
        a = wasm_v128_load8_lane(map + o[2], a, 2);
        b = wasm_v128_load8_lane(map + o[10], b, 10);
        a = wasm_v128_load8_lane(map + o[3], a, 3);
        b = wasm_v128_load8_lane(map + o[11], b, 11);
        a = wasm_v128_load8_lane(map + o[4], a, 4);
        b = wasm_v128_load8_lane(map + o[12], b, 12);
        a = wasm_v128_load8_lane(map + o[5], a, 5);
        b = wasm_v128_load8_lane(map + o[13], b, 13);
        a = wasm_v128_load8_lane(map + o[6], a, 6);
        b = wasm_v128_load8_lane(map + o[14], b, 14);
        a = wasm_v128_load8_lane(map + o[7], a, 7);
        b = wasm_v128_load8_lane(map + o[15], b, 15);
        wasm_v128_store(out->height + k, wasm_v128_or(a, b));
    }
    std::memset(out->height + steps, out->height[steps - 1], step_padding);
}

// Sixteen steps per round in 32-bit lanes; the clamp into 0..win_h is the saturation of the
// narrowing into 16-bit and then unsigned 8-bit lanes followed by a minimum with win_h. The 16
// rows past the last step, as far as the outline reads, are the last step's row.
bool project_simd128(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                     uint8_t* rows) {
    if (!t.rows_fit_32_bits || bank_offset < -row_limit_32_bits || bank_offset > row_limit_32_bits)
        return false;
    const v128_t altitude = wasm_i32x4_splat(t.altitude);
    const v128_t bank = wasm_i32x4_splat(bank_offset);
    const v128_t bottom = wasm_i8x16_splat(static_cast<int8_t>(t.win_h));
    const int32_t steps = t.steps;
    for (int32_t k = 1; k < steps; k += 16) {
        const v128_t h8 = wasm_v128_load(heights + k);
        const v128_t lo = wasm_u16x8_extend_low_u8x16(h8);
        const v128_t hi = wasm_u16x8_extend_high_u8x16(h8);
        const v128_t r0 = rows_4(t, wasm_u32x4_extend_low_u16x8(lo), altitude, bank, k);
        const v128_t r1 = rows_4(t, wasm_u32x4_extend_high_u16x8(lo), altitude, bank, k + 4);
        const v128_t r2 = rows_4(t, wasm_u32x4_extend_low_u16x8(hi), altitude, bank, k + 8);
        const v128_t r3 = rows_4(t, wasm_u32x4_extend_high_u16x8(hi), altitude, bank, k + 12);
        const v128_t bytes = wasm_u8x16_narrow_i16x8(wasm_i16x8_narrow_i32x4(r0, r1),
                                                     wasm_i16x8_narrow_i32x4(r2, r3));
        wasm_v128_store(rows + k, wasm_u8x16_min(bytes, bottom));
    }
    wasm_v128_store(rows + steps, wasm_i8x16_splat(static_cast<int8_t>(rows[steps - 1])));
    return true;
}

// As outline_avx2, 16 steps per vector: lane i of round c is step 16c + 1 + i, its farther row
// the byte after it; the running minimum takes four shifted minimums (0xFF moved in) and one
// with the minimum carried from the rounds before.
column_outline outline_simd128(const uint8_t* rows, int32_t steps, int32_t win_h) {
    const v128_t ones = wasm_i8x16_splat(-1);
    const v128_t zero = wasm_i8x16_splat(0);
    v128_t least = ones;   // running minimum, all lanes
    v128_t top = ones;     // the least lower end of a band
    v128_t lowest = zero;  // the largest farther row
    v128_t tallest = zero; // the tallest band
    v128_t longest = zero; // the longest run
    column_outline o{};
    for (int32_t c = 0; 16 * c < steps - 2; ++c) {
        const v128_t here = wasm_v128_load(rows + 1 + 16 * c);
        const v128_t farther = wasm_v128_load(rows + 2 + 16 * c);
        v128_t most = wasm_u8x16_min(here, up_1(here, ones));
        most = wasm_u8x16_min(most, up_2(most, ones));
        most = wasm_u8x16_min(most, up_4(most, ones));
        most = wasm_u8x16_min(most, up_8(most, ones));
        most = wasm_u8x16_min(most, least);
        least = wasm_i8x16_shuffle(most, most, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                   15, 15, 15);
        const v128_t run = wasm_u8x16_sub_sat(most, farther);
        const v128_t band = wasm_u8x16_sub_sat(here, farther);
        const uint16_t shown = static_cast<uint16_t>(~wasm_i8x16_bitmask(wasm_i8x16_eq(run, zero)));
        o.shown[c / 4] |= uint64_t{shown} << (16 * (c % 4));
        top = wasm_u8x16_min(top, wasm_v128_or(here, wasm_i8x16_eq(band, zero)));
        longest = wasm_u8x16_max(longest, run);
        tallest = wasm_u8x16_max(tallest, band);
        lowest = wasm_u8x16_max(lowest, farther);
    }
    const int32_t least_top = 255 - most_byte(wasm_v128_xor(top, ones));
    o.top_row = least_top < win_h ? least_top : win_h;
    o.lowest_far = most_byte(lowest);
    o.full_height_band = most_byte(tallest) == win_h;
    o.longest_run = most_byte(longest);
    return o;
}

namespace {
// The simd128 level's blocks: 32 bytes as two stores ending at the mark before the run; only
// columns with a run of more than 32 rows test each run's length.
struct simd128_blocks {
    static uint64_t lowest_bit(uint64_t bits) {
        return static_cast<uint64_t>(__builtin_ctzll(bits));
    }
    static uint64_t without_lowest(uint64_t bits) { return bits & (bits - 1); }
    static constexpr int32_t short_run = 32;
    static constexpr bool has_middle = false;
    static void short_block(uint8_t* strip, int64_t mark, uint8_t colour) {
        const v128_t block = wasm_i8x16_splat(static_cast<int8_t>(colour));
        wasm_v128_store(strip + mark - 32, block);
        wasm_v128_store(strip + mark - 16, block);
    }
    static void long_run(uint8_t* strip, int64_t mark, int64_t farther, uint8_t colour) {
        short_block(strip, mark, colour);
        for (int64_t end = mark - 32; end > farther; end -= 32) short_block(strip, end, colour);
    }
};
} // namespace

// Every shown run nearest first (render/paint_runs_tpl.h), in the blocks above.
int32_t paint_simd128(const paint_job& job, uint8_t* strip) {
    return paint_shown_runs<simd128_blocks>(job, strip);
}

// The column caster's kernels with AVX2 (and BMI1, BMI2), 32 steps per round: the march in
// 16-bit lanes with the heights gathered, the projection in 16-bit lanes, the outline on the
// rows' bytes, and the painter's blocks one broadcast and one 32-byte store each.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/level_kernels.h"
#include "render/paint_runs_tpl.h"

namespace {

// The march's offsets of 16 steps (see march_avx2), as steps 0-7 and 8-15.
struct offsets_16 {
    __m256i near;
    __m256i far;
};

struct march_lanes {
    __m256i wrap_x, wrap_y; // the wrap's correction
    __m256i dx_low, dy_low; // low 16 bits of one step
    __m256i base_x_step, base_y_step;
    __m256i pair_weights; // x * 1 + y * width
};

offsets_16 march_16(const march_lanes& m, __m256i k, __m256i base_x, __m256i base_y) {
    __m256i cx = _mm256_add_epi16(base_x, _mm256_mulhi_epu16(k, m.dx_low));
    __m256i cy = _mm256_add_epi16(base_y, _mm256_mulhi_epu16(k, m.dy_low));
    cx = _mm256_min_epu16(cx, _mm256_add_epi16(cx, m.wrap_x));
    cy = _mm256_min_epu16(cy, _mm256_add_epi16(cy, m.wrap_y));
    return {_mm256_madd_epi16(_mm256_unpacklo_epi16(cx, cy), m.pair_weights),
            _mm256_madd_epi16(_mm256_unpackhi_epi16(cx, cy), m.pair_weights)};
}

// Bytes of 16-bit lanes a (steps 0-15) and b (16-31), in step order, each no more than `most`.
__m256i pack_rows(__m256i a, __m256i b, __m256i most) {
    return _mm256_min_epu8(_mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8), most);
}

// 16-bit rows of 16 steps from k on (see prepare_step_tables).
__m256i rows_16(const step_tables& t, const uint8_t* heights, __m256i altitude, __m256i bank,
                int32_t k) {
    const __m256i h =
        _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(heights + k)));
    const __m256i d = _mm256_sub_epi16(h, altitude);
    const __m256i high = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.scale_high + k - 1));
    const __m256i low = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.scale_low + k - 1));
    const __m256i g = _mm256_load_si256(reinterpret_cast<const __m256i*>(t.ground_row16 + k - 1));
    const __m256i lift = _mm256_add_epi16(_mm256_mullo_epi16(d, high), _mm256_mulhi_epi16(d, low));
    return _mm256_sub_epi16(_mm256_add_epi16(g, bank), lift);
}

// 32-bit rows of 8 steps from k on, before the clamp.
__m256i rows_8(const step_tables& t, const uint8_t* heights, __m256i altitude, __m256i bank,
               int32_t k) {
    const __m256i h =
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(heights + k)));
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.scale + k));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.ground_row + k));
    const __m256i lift =
        _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(h, altitude), s), 16);
    return _mm256_sub_epi32(_mm256_add_epi32(g, bank), lift);
}

// x shifted up by n bytes within each 16-byte half, 0xFF moved in.
template <int n> __m256i shift_in_ones(__m256i x, __m256i ones) {
    return _mm256_alignr_epi8(x, ones, 16 - n);
}

} // namespace

// The heights of steps 0..steps - 1 (and a few past them, as far as whole rounds of 32 go),
// one load each from their stored offsets, each load inserted straight into a vector lane:
// two instructions per step. Two vectors of eight lanes each per 16 steps, so that no insert
// waits long for the one before. The stores hold steps 1-32, 33-64, ...: the steps that the
// projections read at once (16 or 32), so that each of their loads reads what one store wrote
// (a load that spans two stores waits until both reach the cache). Step 0 comes on its own.
// The AVX-512 march uses it too.
void fetch_heights_avx2(const uint8_t* map, const int32_t* offsets, uint8_t* to, int32_t steps) {
    const __m128i zero = _mm_setzero_si128();
    const auto sixteen = [map, zero](const int32_t* o) {
        __m128i a = _mm_insert_epi8(zero, map[static_cast<uint32_t>(o[0])], 0);
        __m128i b = _mm_insert_epi8(zero, map[static_cast<uint32_t>(o[8])], 8);
        a = _mm_insert_epi8(a, map[static_cast<uint32_t>(o[1])], 1);
        b = _mm_insert_epi8(b, map[static_cast<uint32_t>(o[9])], 9);
        a = _mm_insert_epi8(a, map[static_cast<uint32_t>(o[2])], 2);
        b = _mm_insert_epi8(b, map[static_cast<uint32_t>(o[10])], 10);
        a = _mm_insert_epi8(a, map[static_cast<uint32_t>(o[3])], 3);
        b = _mm_insert_epi8(b, map[static_cast<uint32_t>(o[11])], 11);
        a = _mm_insert_epi8(a, map[static_cast<uint32_t>(o[4])], 4);
        b = _mm_insert_epi8(b, map[static_cast<uint32_t>(o[12])], 12);
        a = _mm_insert_epi8(a, map[static_cast<uint32_t>(o[5])], 5);
        b = _mm_insert_epi8(b, map[static_cast<uint32_t>(o[13])], 13);
        a = _mm_insert_epi8(a, map[static_cast<uint32_t>(o[6])], 6);
        b = _mm_insert_epi8(b, map[static_cast<uint32_t>(o[14])], 14);
        a = _mm_insert_epi8(a, map[static_cast<uint32_t>(o[7])], 7);
        b = _mm_insert_epi8(b, map[static_cast<uint32_t>(o[15])], 15);
        return _mm_or_si128(a, b);
    };
    // Two rounds per pass; the offsets past the last step are its cell, up to 31 past it.
    to[0] = map[static_cast<uint32_t>(offsets[0])];
    for (int32_t k = 1; k < steps; k += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + k),
                            _mm256_set_m128i(sixteen(offsets + k + 16), sixteen(offsets + k)));
    }
}

// Sixteen steps per vector in 16-bit lanes, two vectors per round. With d = -65536 h + l
// (h = 0 or 1, l = the low 16 bits of d), (k * d) >> 16 = -k h + ((k * l) >> 16), an unsigned
// 16 x 16-bit high product. A cell coordinate before its wrap lies in 0..2 size - 1 when the
// ray moves forward along its axis (d >= 0) and in -size..size - 1 when it moves back (for the
// steps of the ray; padding lanes mean nothing). As unsigned 16-bit numbers, the wrapped
// coordinate is then the lesser of c and c - size, or of c and c + size (size <= 32000 keeps
// c + size below 2^16). The lanes hold steps 0-3, 8-11 | 4-7, 12-15, so that interleaving x
// and y within each half gives steps 0-7 and 8-15 in order.
//
// The heights are loaded one by one: gathering them, eight offsets per instruction, takes a
// third of the instructions but half as long again on the processors measured (AMD Zen 5:
// 13.1 against 9.1 us per default frame for the march).
void march_avx2(const march_job& job, ray_samples* out) {
    const int32_t dx = job.dx;
    const int32_t dy = job.dy;
    const int32_t w = job.map_w;
    const int32_t h = job.map_h;
    const __m256i lane_steps =
        _mm256_setr_epi16(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    march_lanes m;
    // Back by one map size when moving forward, on by one when moving back.
    m.wrap_x = _mm256_set1_epi16(static_cast<int16_t>(dx < 0 ? w : -w));
    m.wrap_y = _mm256_set1_epi16(static_cast<int16_t>(dy < 0 ? h : -h));
    m.dx_low = _mm256_set1_epi16(static_cast<int16_t>(dx & 0xFFFF));
    m.dy_low = _mm256_set1_epi16(static_cast<int16_t>(dy & 0xFFFF));
    // pos - k h for the lanes' steps, and its change per 16 steps.
    __m256i base_x = _mm256_set1_epi16(static_cast<int16_t>(job.pos_x));
    __m256i base_y = _mm256_set1_epi16(static_cast<int16_t>(job.pos_y));
    if (dx < 0) base_x = _mm256_sub_epi16(base_x, lane_steps);
    if (dy < 0) base_y = _mm256_sub_epi16(base_y, lane_steps);
    m.base_x_step = dx < 0 ? _mm256_set1_epi16(-16) : _mm256_setzero_si256();
    m.base_y_step = dy < 0 ? _mm256_set1_epi16(-16) : _mm256_setzero_si256();
    m.pair_weights = _mm256_set1_epi32(1 | (w << 16));
    const __m256i sixteen = _mm256_set1_epi16(16);
    const int32_t steps = job.steps;
    __m256i k = lane_steps;
    for (int32_t first = 0; first < steps; first += 32) {
        const offsets_16 a = march_16(m, k, base_x, base_y);
        k = _mm256_add_epi16(k, sixteen);
        base_x = _mm256_add_epi16(base_x, m.base_x_step);
        base_y = _mm256_add_epi16(base_y, m.base_y_step);
        const offsets_16 b = march_16(m, k, base_x, base_y);
        k = _mm256_add_epi16(k, sixteen);
        base_x = _mm256_add_epi16(base_x, m.base_x_step);
        base_y = _mm256_add_epi16(base_y, m.base_y_step);
        __m256i* const to = reinterpret_cast<__m256i*>(out->offset + first);
        _mm256_store_si256(to, a.near);
        _mm256_store_si256(to + 1, a.far);
        _mm256_store_si256(to + 2, b.near);
        _mm256_store_si256(to + 3, b.far);
    }
    // The offsets past the last step, up to the next multiple of 32, are padding lanes' and
    // may lie off the map: the fetch's last pass reads the last step's cell for them.
    const __m256i last_cell = _mm256_set1_epi32(out->offset[steps - 1]);
    for (int32_t i = 0; i < 32; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->offset + steps + i), last_cell);
    fetch_heights_avx2(job.heights, out->offset, out->height, steps);
    // The fetch's last pass has filled the heights up to its end with the last step's; the rest
    // of the padding follows.
    const __m256i padding = _mm256_set1_epi8(static_cast<char>(out->height[steps - 1]));
    const int32_t fetched = 1 + ((steps - 1 + 31) & ~31);
    for (int32_t i = 0; i < step_padding; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->height + fetched + i), padding);
}

// 32 steps per round, in 16-bit lanes where the view allows (see prepare_step_tables), in
// 32-bit lanes otherwise; the clamp into 0..win_h is the saturation of the packing into
// unsigned bytes followed by a minimum with win_h. The 32 rows past the last step, as far as
// the outline reads, are the last step's row.
bool project_avx2(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                  uint8_t* rows) {
    const __m256i bottom = _mm256_set1_epi8(static_cast<char>(t.win_h));
    const int32_t steps = t.steps;
    if (bank_offset >= -t.narrow_bank_room && bank_offset <= t.narrow_bank_room) {
        const __m256i altitude = _mm256_set1_epi16(static_cast<int16_t>(t.altitude));
        const __m256i bank = _mm256_set1_epi16(static_cast<int16_t>(bank_offset));
        for (int32_t k = 1; k < steps; k += 32) {
            const __m256i a = rows_16(t, heights, altitude, bank, k);
            const __m256i b = rows_16(t, heights, altitude, bank, k + 16);
            _mm256_store_si256(reinterpret_cast<__m256i*>(rows + k), pack_rows(a, b, bottom));
        }
    } else if (t.rows_fit_32_bits && bank_offset >= -row_limit_32_bits &&
               bank_offset <= row_limit_32_bits) {
        const __m256i altitude = _mm256_set1_epi32(t.altitude);
        const __m256i bank = _mm256_set1_epi32(bank_offset);
        const __m256i step_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
        for (int32_t k = 1; k < steps; k += 32) {
            // Words of steps 0-3, 8-11 | 4-7, 12-15 and 16-19, 24-27 | 20-23, 28-31.
            const __m256i a = _mm256_packs_epi32(rows_8(t, heights, altitude, bank, k),
                                                 rows_8(t, heights, altitude, bank, k + 8));
            const __m256i b = _mm256_packs_epi32(rows_8(t, heights, altitude, bank, k + 16),
                                                 rows_8(t, heights, altitude, bank, k + 24));
            const __m256i bytes =
                _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), step_order);
            _mm256_store_si256(reinterpret_cast<__m256i*>(rows + k),
                               _mm256_min_epu8(bytes, bottom));
        }
    } else {
        return false;
    }
    // The last round's rows past steps - 1 are already the last step's (its heights and tables
    // are padded so); two aligned vectors after it finish the padding.
    const int32_t projected = 1 + ((steps - 1 + 31) & ~31);
    const __m256i last = _mm256_set1_epi8(static_cast<char>(rows[steps - 1]));
    _mm256_store_si256(reinterpret_cast<__m256i*>(rows + projected), last);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rows + projected + 32), last);
    return true;
}

// 32 steps per vector: lane i of round c is step 32c + 1 + i; its farther row is the byte
// after it. The running minimum of the nearer rows takes four shifted minimums within each
// 16-byte half (0xFF moved in, which changes no minimum), one from the low half's last byte
// into the high half, and one with the minimum carried from the rounds before. A step lowers
// the mark when its farther row lies above the running minimum (by how much: the length of
// its run), and has a band when its own row lies below its farther row (by how much: the
// band's height).
column_outline outline_avx2(const uint8_t* rows, int32_t steps, int32_t win_h) {
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i last_byte = _mm256_set1_epi8(15);
    __m256i least = ones;   // running minimum, all lanes
    __m256i top = ones;     // the least lower end of a band
    __m256i lowest = zero;  // the largest farther row
    __m256i tallest = zero; // the tallest band
    __m256i longest = zero; // the longest run
    column_outline o{};
    // The 32 steps of `here`, whose farther rows are `here` moved down by a byte with `next`'s
    // first byte after it; their bits of the mask.
    const auto round = [&](__m256i here, __m256i next) {
        const __m256i farther =
            _mm256_alignr_epi8(_mm256_permute2x128_si256(here, next, 0x21), here, 1);
        __m256i most = _mm256_min_epu8(here, shift_in_ones<1>(here, ones));
        most = _mm256_min_epu8(most, shift_in_ones<2>(most, ones));
        most = _mm256_min_epu8(most, shift_in_ones<4>(most, ones));
        most = _mm256_min_epu8(most, shift_in_ones<8>(most, ones));
        const __m256i low_last = _mm256_shuffle_epi8(most, last_byte);
        most = _mm256_min_epu8(most, _mm256_permute2x128_si256(low_last, ones, 0x02));
        most = _mm256_min_epu8(most, least);
        const __m256i run = _mm256_subs_epu8(most, farther);
        const __m256i band = _mm256_subs_epu8(here, farther);
        top = _mm256_min_epu8(top, _mm256_or_si256(here, _mm256_cmpeq_epi8(band, zero)));
        longest = _mm256_max_epu8(run, longest);
        tallest = _mm256_max_epu8(band, tallest);
        lowest = _mm256_max_epu8(farther, lowest);
        least = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(most, last_byte), 0xFF);
        return uint64_t{~static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(run, zero)))};
    };
    // Two rounds per word of the mask, read as the projection wrote them (aligned vectors).
    // The rows past the last step are the padding, all the last step's row, which lowers
    // nothing and changes none of the outline's figures: the last word's second round is
    // left out where it lies wholly past the steps that can show (1..steps - 2).
    const auto vector = [rows](int32_t from) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(rows + from));
    };
    int32_t w = 0;
    for (; 33 + 64 * w <= steps - 2; ++w) {
        const __m256i second = vector(33 + 64 * w);
        const uint64_t low = round(vector(1 + 64 * w), second);
        o.shown[w] = low | round(second, vector(65 + 64 * w)) << 32;
    }
    if (1 + 64 * w <= steps - 2) o.shown[w] = round(vector(1 + 64 * w), vector(33 + 64 * w));
    // The four largest bytes at once (top as 255 - top): each vector folded to 8 bytes, the
    // four interleaved byte by byte into groups of four, and the groups folded on to one.
    const auto fold = [](__m256i x) {
        const __m128i y = _mm_max_epu8(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
        return _mm_max_epu8(y, _mm_srli_si128(y, 8));
    };
    const __m128i top_lowest = _mm_unpacklo_epi8(fold(_mm256_xor_si256(top, ones)), fold(lowest));
    const __m128i tallest_longest = _mm_unpacklo_epi8(fold(tallest), fold(longest));
    __m128i x = _mm_max_epu8(_mm_unpacklo_epi16(top_lowest, tallest_longest),
                             _mm_unpackhi_epi16(top_lowest, tallest_longest));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 8));
    x = _mm_max_epu8(x, _mm_srli_si128(x, 4));
    const uint32_t four = static_cast<uint32_t>(_mm_cvtsi128_si32(x));
    const int32_t least_top = 255 - static_cast<int32_t>(four & 0xFF);
    o.top_row = least_top < win_h ? least_top : win_h;
    o.lowest_far = static_cast<int32_t>((four >> 8) & 0xFF);
    o.full_height_band = static_cast<int32_t>((four >> 16) & 0xFF) == win_h;
    o.longest_run = static_cast<int32_t>(four >> 24);
    return o;
}

namespace {
// The index of the lowest set bit (bits != 0). Written out because compilers put a zeroing
// of the result's register before each tzcnt, for older Intel cores on which tzcnt waits for
// it: an instruction more per shown step, where AMD's cores and Intel's since 2015 need none.
uint64_t lowest_bit(uint64_t bits) {
    uint64_t i;
    __asm__("tzcnt %1, %0" : "=r"(i) : "r"(bits));
    return i;
}
} // namespace

namespace {
// The AVX2 level's blocks: 16 bytes where the outline found no run longer than 16 rows (a
// 16-byte store crosses a cache line half as often as a 32-byte one: on AMD Zen 3, 3 to 7% of
// the frame), 32 where none is longer than 32, and as many 32-byte blocks as each run needs
// otherwise.
struct avx2_blocks {
    static uint64_t lowest_bit(uint64_t bits) { return ::lowest_bit(bits); }
    static uint64_t without_lowest(uint64_t bits) { return _blsr_u64(bits); }
    static constexpr int32_t short_run = 16;
    static void short_block(uint8_t* strip, int64_t mark, uint8_t colour) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(strip + mark - 16),
                         _mm_set1_epi8(static_cast<char>(colour)));
    }
    static constexpr bool has_middle = true;
    static constexpr int32_t middle_run = 32;
    static void middle_block(uint8_t* strip, int64_t mark, uint8_t colour) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(strip + mark - 32),
                            _mm256_set1_epi8(static_cast<char>(colour)));
    }
    static void long_run(uint8_t* strip, int64_t mark, int64_t farther, uint8_t colour) {
        const __m256i block = _mm256_set1_epi8(static_cast<char>(colour));
        for (int64_t end = mark; end > farther; end -= 32)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(strip + end - 32), block);
    }
};
} // namespace

// Every shown run, nearest first (render/paint_runs_tpl.h), in the blocks above.
int32_t paint_avx2(const paint_job& job, uint8_t* strip) {
    return paint_shown_runs<avx2_blocks>(job, strip);
}

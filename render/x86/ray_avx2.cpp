// The column caster's kernels with AVX2 (and BMI1, BMI2), 32 steps per round: the march in
// 16-bit lanes with the heights gathered, the projection in 16-bit lanes, the outline on the
// rows' bytes, and the painter's blocks one broadcast and one 32-byte store each.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "render/level_kernels.h"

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

// The map's byte at each of eight offsets, in 32-bit lanes: four bytes gathered from each
// offset, no further than `last` (so inside the map; a lane past the ray's steps may hold any
// offset), and the first kept.
__m256i gather_8(const uint8_t* map, __m256i offsets, __m256i last) {
    const __m256i four = _mm256_i32gather_epi32(reinterpret_cast<const int*>(map),
                                                _mm256_min_epu32(offsets, last), 1);
    return _mm256_and_si256(four, _mm256_set1_epi32(0xFF));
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
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.scale_high + k));
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.scale_low + k));
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.ground_row16 + k));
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
    const __m256i lift = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(h, altitude), s), 16);
    return _mm256_sub_epi32(_mm256_add_epi32(g, bank), lift);
}

// x shifted up by n bytes within each 16-byte half, 0xFF moved in.
template <int n> __m256i shift_in_ones(__m256i x, __m256i ones) {
    return _mm256_alignr_epi8(x, ones, 16 - n);
}

uint8_t least_byte(__m256i x) {
    __m128i y = _mm_min_epu8(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    y = _mm_min_epu8(y, _mm_srli_si128(y, 8));
    y = _mm_min_epu8(y, _mm_srli_si128(y, 4));
    y = _mm_min_epu8(y, _mm_srli_si128(y, 2));
    y = _mm_min_epu8(y, _mm_srli_si128(y, 1));
    return static_cast<uint8_t>(_mm_cvtsi128_si32(y));
}

uint8_t most_byte(__m256i x) {
    __m128i y = _mm_max_epu8(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    y = _mm_max_epu8(y, _mm_srli_si128(y, 8));
    y = _mm_max_epu8(y, _mm_srli_si128(y, 4));
    y = _mm_max_epu8(y, _mm_srli_si128(y, 2));
    y = _mm_max_epu8(y, _mm_srli_si128(y, 1));
    return static_cast<uint8_t>(_mm_cvtsi128_si32(y));
}

} // namespace

// Sixteen steps per vector in 16-bit lanes, two vectors per round. With d = -65536 h + l
// (h = 0 or 1, l = the low 16 bits of d), (k * d) >> 16 = -k h + ((k * l) >> 16), an unsigned
// 16 x 16-bit high product. A cell coordinate before its wrap lies in 0..2 size - 1 when the
// ray moves forward along its axis (d >= 0) and in -size..size - 1 when it moves back (for the
// steps of the ray; padding lanes mean nothing). As unsigned 16-bit numbers, the wrapped
// coordinate is then the lesser of c and c - size, or of c and c + size (size <= 32000 keeps
// c + size below 2^16). The lanes hold steps 0-3, 8-11 | 4-7, 12-15, so that interleaving x
// and y within each half gives steps 0-7 and 8-15 in order.
//
// The heights are gathered four bytes per offset, eight offsets per instruction, and packed
// to bytes. The gathers read no further than 4 bytes before the map's end: the rare ray that
// has a step among the map's last three cells (or a padding lane that looks like one) fetches
// its heights again one by one.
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
    const __m256i last = _mm256_set1_epi32(w * h - 4);
    const __m256i step_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    __m256i most = _mm256_setzero_si256(); // the largest offset, signed (padding lanes: anything)
    __m256i k = lane_steps;
    for (int32_t first = 0; first < job.steps; first += 32) {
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
        most = _mm256_max_epi32(most, _mm256_max_epi32(_mm256_max_epi32(a.near, a.far),
                                                       _mm256_max_epi32(b.near, b.far)));
        // Words of steps 0-3, 8-11 | 4-7, 12-15 of each half; bytes as dwords 0-3, 8-11,
        // 16-19, 24-27 | 4-7, 12-15, 20-23, 28-31.
        const __m256i a_words = _mm256_packus_epi32(gather_8(job.heights, a.near, last),
                                                    gather_8(job.heights, a.far, last));
        const __m256i b_words = _mm256_packus_epi32(gather_8(job.heights, b.near, last),
                                                    gather_8(job.heights, b.far, last));
        const __m256i bytes =
            _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a_words, b_words), step_order);
        _mm256_store_si256(reinterpret_cast<__m256i*>(out->height + first), bytes);
    }
    if (!_mm256_testz_si256(_mm256_cmpgt_epi32(most, last), _mm256_cmpgt_epi32(most, last))) {
        fetch_heights(job.heights, job.steps, out);
        return;
    }
    const __m256i padding = _mm256_set1_epi8(static_cast<char>(out->height[job.steps - 1]));
    for (int32_t i = 0; i < step_padding; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->height + job.steps + i), padding);
}

// 32 steps per round, in 16-bit lanes where the view allows (see prepare_step_tables), in
// 32-bit lanes otherwise; the clamp into 0..win_h is the saturation of the packing into
// unsigned bytes followed by a minimum with win_h.
bool project_avx2(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                  uint8_t* rows) {
    const __m256i bottom = _mm256_set1_epi8(static_cast<char>(t.win_h));
    const int32_t end = t.steps + widest_steps - 1;
    if (bank_offset >= -t.narrow_bank_room && bank_offset <= t.narrow_bank_room) {
        const __m256i altitude = _mm256_set1_epi16(static_cast<int16_t>(t.altitude));
        const __m256i bank = _mm256_set1_epi16(static_cast<int16_t>(bank_offset));
        for (int32_t k = 1; k < end; k += 32) {
            const __m256i a = rows_16(t, heights, altitude, bank, k);
            const __m256i b = rows_16(t, heights, altitude, bank, k + 16);
            _mm256_store_si256(reinterpret_cast<__m256i*>(rows + k), pack_rows(a, b, bottom));
        }
        return true;
    }
    if (!t.moderate || bank_offset < -moderate_limit || bank_offset > moderate_limit) return false;
    const __m256i altitude = _mm256_set1_epi32(t.altitude);
    const __m256i bank = _mm256_set1_epi32(bank_offset);
    const __m256i step_order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (int32_t k = 1; k < end; k += 32) {
        // Words of steps 0-3, 8-11 | 4-7, 12-15 and 16-19, 24-27 | 20-23, 28-31.
        const __m256i a = _mm256_packs_epi32(rows_8(t, heights, altitude, bank, k),
                                             rows_8(t, heights, altitude, bank, k + 8));
        const __m256i b = _mm256_packs_epi32(rows_8(t, heights, altitude, bank, k + 16),
                                             rows_8(t, heights, altitude, bank, k + 24));
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(a, b), step_order);
        _mm256_store_si256(reinterpret_cast<__m256i*>(rows + k), _mm256_min_epu8(bytes, bottom));
    }
    return true;
}

// 32 steps per vector: lane i of round c is step 32c + 1 + i; its farther row is the byte
// after it. The running minimum of the nearer rows takes four shifted minimums within each
// 16-byte half (0xFF moved in, which changes no minimum), one from the low half's last byte
// into the high half, and one with the minimum carried from the rounds before.
column_outline outline_avx2(const uint8_t* rows, int32_t steps, int32_t win_h) {
    const __m256i ones = _mm256_set1_epi8(-1);
    const __m256i last_byte = _mm256_set1_epi8(15);
    __m256i least = ones;                   // running minimum, all lanes
    __m256i top = ones;                     // the least lower end of a band
    __m256i lowest = _mm256_setzero_si256(); // the largest farther row
    __m256i tallest = _mm256_setzero_si256(); // the largest band
    __m256i longest = _mm256_setzero_si256(); // the longest shown run
    column_outline o{};
    uint32_t* const lowering = reinterpret_cast<uint32_t*>(o.lowering); // little-endian
    for (int32_t c = 0; 32 * c < steps - 2; ++c) {
        const __m256i here = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows + 1 + 32 * c));
        const __m256i farther =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + 2 + 32 * c));
        __m256i most = _mm256_min_epu8(here, shift_in_ones<1>(here, ones));
        most = _mm256_min_epu8(most, shift_in_ones<2>(most, ones));
        most = _mm256_min_epu8(most, shift_in_ones<4>(most, ones));
        most = _mm256_min_epu8(most, shift_in_ones<8>(most, ones));
        const __m256i low_last = _mm256_shuffle_epi8(most, last_byte);
        most = _mm256_min_epu8(most, _mm256_permute2x128_si256(low_last, ones, 0x02));
        most = _mm256_min_epu8(most, least);
        least = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(most, last_byte), 0xFF);
        // Lowering: the farther row lies above the running minimum.
        const __m256i kept = _mm256_cmpeq_epi8(_mm256_max_epu8(farther, most), farther);
        lowering[c] = ~static_cast<uint32_t>(_mm256_movemask_epi8(kept));
        longest = _mm256_max_epu8(longest, _mm256_subs_epu8(most, farther));
        // A band's lower end, or 0xFF where the step has none.
        const __m256i no_band = _mm256_cmpeq_epi8(_mm256_max_epu8(here, farther), farther);
        top = _mm256_min_epu8(top, _mm256_or_si256(here, no_band));
        lowest = _mm256_max_epu8(lowest, farther);
        tallest = _mm256_max_epu8(tallest, _mm256_subs_epu8(here, farther));
    }
    const int32_t least_top = least_byte(top);
    o.top_row = least_top < win_h ? least_top : win_h;
    o.lowest_far = most_byte(lowest);
    o.full_height_band = most_byte(tallest) == win_h;
    o.long_runs = most_byte(longest) > 32;
    return o;
}

// Every shown run, nearest first, as 32-byte blocks ending at the mark before it. The runs
// of the steps shown above the limit (about one per column) are painted too: the sky or the
// frame's own pixels go over them afterwards, and testing each run against the limit costs
// more than they do. Only columns with a run of more than 32 rows (the outline says which)
// test each run's length.
int32_t paint_avx2(const paint_job& job, uint8_t* strip) {
    const uint8_t* const rows = job.rows;
    const int32_t* const offsets = job.offsets;
    const uint8_t* const colours = job.colours;
    int64_t mark = rows[1];
    for (int32_t w = 0; w < lowering_words; ++w) {
        // Bit i of the word stands for step 1 + 64 w + i, whose farther row is rows[2 + 64 w + i].
        const int32_t* const step_offsets = offsets + 1 + 64 * w;
        const uint8_t* const farther_rows = rows + 2 + 64 * w;
        uint64_t bits = job.lowering[w];
        if (!job.long_runs) {
            for (; bits != 0; bits = _blsr_u64(bits)) {
                const uint64_t i = _tzcnt_u64(bits);
                const __m256i colour = _mm256_set1_epi8(static_cast<char>(colours[step_offsets[i]]));
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(strip + mark - 32), colour);
                mark = farther_rows[i];
            }
            continue;
        }
        for (; bits != 0; bits = _blsr_u64(bits)) {
            const uint64_t i = _tzcnt_u64(bits);
            const int64_t farther = farther_rows[i];
            const __m256i colour = _mm256_set1_epi8(static_cast<char>(colours[step_offsets[i]]));
            for (int64_t end = mark; end > farther; end -= 32)
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(strip + end - 32), colour);
            mark = farther;
        }
    }
    return static_cast<int32_t>(mark);
}

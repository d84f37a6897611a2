#include "render/ray_march.h"

#include <bit>
#include <cstring>

#include "assets/image.h"
#include "render/cpu_features.h"
#include "render/tables.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// Why no step-by-step wrap is needed: one step moves less than one cell along each axis
// (|cos_table|, |sin_table| <= 65535), so a march that corrects x once per step by one map
// width always holds x = (pos_x * 65536 + k * dx) mod W, the true remainder; the same holds
// for y. The cell column of step k is therefore (pos_x + ((k * dx) >> 16)) mod width. When
// the map is at least `steps` cells wide, |(k * dx) >> 16| < steps, so one conditional add or
// subtract of the width brings it into the map, independently for every step: no chain from
// one step to the next, and many steps at a time with vectors. Offsets are y * width + x,
// which is row_offset[y] + x for every row of the map (build_row_offsets fills it so).
// Narrower maps, or a camera outside the map, take the step-by-step march.
// The differential test checks it on maps of 1x1, 3x5, 16x16, 37x23 and 300x1 cells (many
// crossings per ray) and on larger ones from edge and corner cells (one crossing).

namespace {

// Heights past the last step, as far as the projection reads them (at most 31 more).
constexpr int32_t height_padding = 32;
static_assert(200 + height_padding <= step_store_size);

// Four steps per round. On little-endian processors the offsets are read two per 64-bit load
// and the four heights written as one 32-bit word: half the loads of offsets and a quarter of
// the stores, which are what the fetch waits on.
void fetch_cells(int32_t steps, ray_samples* out) {
    const uint8_t* const heights = altitude_map.pixels;
    const int32_t* const offsets = out->offset;
    uint8_t* const to = out->height;
    int32_t k = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; k + 4 <= steps; k += 4) {
            uint64_t near_pair = 0;
            uint64_t far_pair = 0;
            std::memcpy(&near_pair, offsets + k, 8);
            std::memcpy(&far_pair, offsets + k + 2, 8);
            const uint32_t four = uint32_t{heights[static_cast<uint32_t>(near_pair)]} |
                                  uint32_t{heights[near_pair >> 32]} << 8 |
                                  uint32_t{heights[static_cast<uint32_t>(far_pair)]} << 16 |
                                  uint32_t{heights[far_pair >> 32]} << 24;
            std::memcpy(to + k, &four, 4);
        }
    }
    for (; k < steps; ++k) to[k] = heights[offsets[k]];
    const uint64_t last = to[steps - 1] * 0x0101010101010101ull;
    for (int32_t i = 0; i < height_padding; i += 8) std::memcpy(to + steps + i, &last, 8);
}

void march_step_by_step(const view* v, int32_t angle, ray_samples* out) {
    const int32_t dx = cos_table[angle];
    const int32_t dy = sin_table[angle];
    const int32_t map_w = altitude_map.width * 65536;
    const int32_t map_h = altitude_map.height * 65536;
    int32_t x = v->pos_x * 65536;
    int32_t y = v->pos_y * 65536;
    for (int32_t k = 0; k < v->steps; ++k) {
        if (x >= map_w)
            x -= map_w;
        else if (x < 0)
            x += map_w;
        if (y >= map_h)
            y -= map_h;
        else if (y < 0)
            y += map_h;
        out->offset[k] = row_offset[y >> 16] + (x >> 16);
        x += dx;
        y += dy;
    }
    fetch_cells(v->steps, out);
}

// Closed form, one step at a time: the portable path.
void march_closed_scalar(const view* v, int32_t angle, ray_samples* out) {
    const int32_t dx = cos_table[angle];
    const int32_t dy = sin_table[angle];
    const int32_t w = altitude_map.width;
    const int32_t h = altitude_map.height;
    int32_t ax = 0; // k * dx
    int32_t ay = 0; // k * dy
    for (int32_t k = 0; k < v->steps; ++k) {
        int32_t cx = v->pos_x + (ax >> 16);
        int32_t cy = v->pos_y + (ay >> 16);
        cx += cx < 0 ? w : 0;
        cx -= cx >= w ? w : 0;
        cy += cy < 0 ? h : 0;
        cy -= cy >= h ? h : 0;
        out->offset[k] = row_offset[cy] + cx;
        ax += dx;
        ay += dy;
    }
    fetch_cells(v->steps, out);
}

#if defined(__x86_64__)
// Four steps at a time. x and y are below 32768, so x + y * width is one multiply-add of
// 16-bit pairs.
void march_closed_sse2(const view* v, int32_t angle, ray_samples* out) {
    const int32_t dx = cos_table[angle];
    const int32_t dy = sin_table[angle];
    const int32_t w = altitude_map.width;
    const int32_t h = altitude_map.height;
    const __m128i zero = _mm_setzero_si128();
    const __m128i vw = _mm_set1_epi32(w);
    const __m128i vh = _mm_set1_epi32(h);
    const __m128i vw_last = _mm_set1_epi32(w - 1);
    const __m128i vh_last = _mm_set1_epi32(h - 1);
    const __m128i px = _mm_set1_epi32(v->pos_x);
    const __m128i py = _mm_set1_epi32(v->pos_y);
    const __m128i pair_weights = _mm_set1_epi32(1 | (w << 16)); // x * 1 + y * width
    // k * d for the four lanes: d * lane, exact (|k * d| < 2^24).
    __m128i ax = _mm_setr_epi32(0, dx, 2 * dx, 3 * dx);
    __m128i ay = _mm_setr_epi32(0, dy, 2 * dy, 3 * dy);
    const __m128i ax_step = _mm_set1_epi32(4 * dx);
    const __m128i ay_step = _mm_set1_epi32(4 * dy);
    for (int32_t k = 0; k < v->steps; k += 4) {
        __m128i cx = _mm_add_epi32(px, _mm_srai_epi32(ax, 16));
        __m128i cy = _mm_add_epi32(py, _mm_srai_epi32(ay, 16));
        cx = _mm_add_epi32(cx, _mm_and_si128(_mm_cmpgt_epi32(zero, cx), vw));
        cx = _mm_sub_epi32(cx, _mm_and_si128(_mm_cmpgt_epi32(cx, vw_last), vw));
        cy = _mm_add_epi32(cy, _mm_and_si128(_mm_cmpgt_epi32(zero, cy), vh));
        cy = _mm_sub_epi32(cy, _mm_and_si128(_mm_cmpgt_epi32(cy, vh_last), vh));
        const __m128i pairs = _mm_or_si128(cx, _mm_slli_epi32(cy, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out->offset + k),
                         _mm_madd_epi16(pairs, pair_weights));
        ax = _mm_add_epi32(ax, ax_step);
        ay = _mm_add_epi32(ay, ay_step);
    }
    fetch_cells(v->steps, out);
}

// Sixteen steps at a time in 16-bit lanes, for maps of at most 32000 cells each way. With
// d = -65536 h + l (h = 0 or 1, l = the low 16 bits of d), (k * d) >> 16 = -k h + ((k * l)
// >> 16), an unsigned 16 x 16-bit high product. A cell coordinate before its wrap lies in
// 0..2 size - 1 when the ray moves forward along its axis (d >= 0) and in -size..size - 1
// when it moves back (for the steps of the ray; padding lanes mean nothing). As unsigned
// 16-bit numbers, the wrapped coordinate is then the lesser of c and c - size, or of c and
// c + size (size <= 32000 keeps c + size below 2^16). The lanes hold steps 0-3, 8-11 | 4-7,
// 12-15, so that interleaving x and y within each half gives steps 0-7 and 8-15 in order.
__attribute__((target("avx2"))) void march_closed_avx2(const view* v, int32_t angle,
                                                       ray_samples* out) {
    const int32_t dx = cos_table[angle];
    const int32_t dy = sin_table[angle];
    const int32_t w = altitude_map.width;
    const int32_t h = altitude_map.height;
    const __m256i lane_steps =
        _mm256_setr_epi16(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    // The wrap's correction: back by one map size when moving forward, on by one when back.
    const __m256i wrap_x = _mm256_set1_epi16(static_cast<int16_t>(dx < 0 ? w : -w));
    const __m256i wrap_y = _mm256_set1_epi16(static_cast<int16_t>(dy < 0 ? h : -h));
    const __m256i dx_low = _mm256_set1_epi16(static_cast<int16_t>(dx & 0xFFFF));
    const __m256i dy_low = _mm256_set1_epi16(static_cast<int16_t>(dy & 0xFFFF));
    const __m256i sixteen = _mm256_set1_epi16(16);
    // pos - k h for the lanes' steps, and its change per 16 steps.
    __m256i base_x = _mm256_set1_epi16(static_cast<int16_t>(v->pos_x));
    __m256i base_y = _mm256_set1_epi16(static_cast<int16_t>(v->pos_y));
    if (dx < 0) base_x = _mm256_sub_epi16(base_x, lane_steps);
    if (dy < 0) base_y = _mm256_sub_epi16(base_y, lane_steps);
    const __m256i base_x_step = dx < 0 ? _mm256_set1_epi16(-16) : _mm256_setzero_si256();
    const __m256i base_y_step = dy < 0 ? _mm256_set1_epi16(-16) : _mm256_setzero_si256();
    const __m256i pair_weights = _mm256_set1_epi32(1 | (w << 16)); // x * 1 + y * width
    __m256i k = lane_steps;
    for (int32_t first = 0; first < v->steps; first += 16) {
        __m256i cx = _mm256_add_epi16(base_x, _mm256_mulhi_epu16(k, dx_low));
        __m256i cy = _mm256_add_epi16(base_y, _mm256_mulhi_epu16(k, dy_low));
        cx = _mm256_min_epu16(cx, _mm256_add_epi16(cx, wrap_x));
        cy = _mm256_min_epu16(cy, _mm256_add_epi16(cy, wrap_y));
        const __m256i near = _mm256_madd_epi16(_mm256_unpacklo_epi16(cx, cy), pair_weights);
        const __m256i far = _mm256_madd_epi16(_mm256_unpackhi_epi16(cx, cy), pair_weights);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->offset + first), near);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out->offset + first + 8), far);
        k = _mm256_add_epi16(k, sixteen);
        base_x = _mm256_add_epi16(base_x, base_x_step);
        base_y = _mm256_add_epi16(base_y, base_y_step);
    }
    fetch_cells(v->steps, out);
}
#endif

} // namespace

void march_ray(const view* v, int32_t angle, ray_samples* out) {
    const bool camera_inside = v->pos_x >= 0 && v->pos_x < altitude_map.width && v->pos_y >= 0 &&
                               v->pos_y < altitude_map.height;
    if (!camera_inside || altitude_map.width < v->steps || altitude_map.height < v->steps) {
        march_step_by_step(v, angle, out);
        return;
    }
    switch (vector_level_in_use()) {
#if defined(__x86_64__)
    case vector_avx2:
        if (altitude_map.width <= 32000 && altitude_map.height <= 32000) {
            march_closed_avx2(v, angle, out);
            return;
        }
        march_closed_sse2(v, angle, out);
        return;
    case vector_sse2:
        march_closed_sse2(v, angle, out);
        return;
#endif
    default:
        march_closed_scalar(v, angle, out);
        return;
    }
}

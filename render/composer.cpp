#include "render/composer.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "assets/image.h"
#include "render/column_cast.h"
#include "render/column_strips.h"
#include "render/map_window.h"
#include "render/sky_rows.h"
#include "render/step_projection.h"

// Each cast column is drawn into a strip of contiguous bytes (column-major scratch, static),
// and every 16 finished strips are transposed into the frame buffer, each odd column twice
// when interlacing: no frame pixel is written one row apart from the last, and no column is
// read back for the copies. Where the block's columns start their sky at the same sky row
// (no bank, or a slight one), the rows that are sky in all 16 columns go straight from the sky
// picture into the frame (sky_rows) and the sky of the rows below them is laid over the strips'
// bytes as they are transposed; other blocks get their sky in the strips. (Blocks whose sky
// columns lie far apart take their straight rows after the frame's strips: write_apart_sky.) A
// strip's rows that nothing paints take the frame's pixel of that column before the strips of its
// group are written (the caster reads them; writing a group touches only its own columns). The
// angle and bank accumulators advance exactly as in the plain composer; the start angle is reduced
// modulo one turn. The kernels come from the table in use (kernels_in_use), taken once per frame.
// The rays read the maps through a window of them where that pays (map_window.h). The
// differential test compares every frame with the plain composer, over carried-over frames.

namespace {
constexpr int32_t one_turn = 2048 * 65536; // 16.16 angle units in a full turn

int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapping_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t clamp(int32_t value, int32_t lo, int32_t hi) {
    return value < lo ? lo : (value > hi ? hi : value);
}

// Rows from..top_row - 1 of the strip from sky column `sky_column`, sky row `first` + r for
// window row r, rows outside the picture repeating its top or bottom row.
void fill_sky(uint8_t* strip, int32_t from, int32_t top_row, int32_t first, int32_t sky_column) {
    const uint8_t* const top = sky.pixels + sky_column;
    const int32_t above_end = clamp(-first, from, top_row);                   // sky rows < 0
    const int32_t inside_end = clamp(sky.height - first, above_end, top_row); // rows inside
    std::memset(strip + from, top[0], static_cast<size_t>(above_end - from));
    const uint8_t* src = top + std::ptrdiff_t{first + above_end} * sky.width;
    for (int32_t r = above_end; r < inside_end; ++r, src += sky.width) strip[r] = *src;
    std::memset(strip + inside_end, top[std::ptrdiff_t{sky.height - 1} * sky.width],
                static_cast<size_t>(top_row - inside_end));
}
sky_slice sky_slices[strip_count];

// The sky of every strip from row `from` on, in groups of 8 neighbouring strips whose slices
// lie inside the picture: row by row, the 8 read the same sky row (mostly one cache line) one
// after another, where strip by strip every read would be a line of its own (sky rows are far
// apart). Other strips go one by one.
void fill_all_sky(int32_t first_slot, int32_t slots, int32_t from) {
    constexpr int32_t group = 8;
    for (int32_t g = first_slot; g < first_slot + slots; g += group) {
        const int32_t end = g + group < first_slot + slots ? g + group : first_slot + slots;
        bool inside = end - g == group;
        int32_t least_top = INT32_MAX;
        for (int32_t j = g; j < end; ++j) {
            const sky_slice& slice = sky_slices[j];
            inside = inside && slice.first >= 0 && slice.first + slice.top_row <= sky.height;
            least_top = slice.top_row < least_top ? slice.top_row : least_top;
        }
        if (!inside) {
            for (int32_t j = g; j < end; ++j) {
                const sky_slice& slice = sky_slices[j];
                if (slice.top_row > from)
                    fill_sky(column_strip(j), from, slice.top_row, slice.first, slice.sky_column);
            }
            continue;
        }
        const uint8_t* src[group];
        uint8_t* dst[group];
        for (int32_t n = 0; n < group; ++n) {
            const sky_slice& slice = sky_slices[g + n];
            src[n] = sky.pixels + std::ptrdiff_t{slice.first} * sky.width + slice.sky_column;
            dst[n] = column_strip(g + n);
        }
        for (int32_t r = from; r < least_top; ++r) {
            for (int32_t n = 0; n < group; ++n) dst[n][r] = src[n][std::ptrdiff_t{r} * sky.width];
        }
        for (int32_t n = 0; n < group; ++n) {
            const int32_t top_row = sky_slices[g + n].top_row;
            for (int32_t r = least_top > from ? least_top : from; r < top_row; ++r)
                dst[n][r] = src[n][std::ptrdiff_t{r} * sky.width];
        }
    }
}

// The blocks whose sky columns lie far apart, over more than a few cache lines of a sky row:
// their rows that are sky in all their columns, written after the frame's strips (see
// write_apart_sky).
constexpr int32_t far_apart_bytes = 256;
sky_block apart_blocks[strip_count / strips_per_block + 1];
int32_t apart_count;

// Strips first_slot..first_slot + slots - 1 into the frame, sky included: straight from the
// sky picture where the block allows (see sky_rows.h; write_apart_sky writes some of those rows
// later), through the strips otherwise.
void flush_strips(view* v, const render_kernels& k, bool have_sky, int32_t first_slot,
                  int32_t slots) {
    const bool interlace = v->interlace != 0;
    strip_block strips = block_of_strips(v, interlace, first_slot, slots);
    if (strips.bytes <= 0) return;
    sky_block straight;
    if (have_sky) {
        if (straight_sky(v, sky_slices + first_slot, slots, &straight, &strips)) {
            if (straight.rows > 0) {
                if (straight.column_span >= far_apart_bytes)
                    apart_blocks[apart_count++] = straight;
                else
                    k.sky_rows(straight);
            }
            strips.from_row = straight.rows;
        } else {
            fill_all_sky(first_slot, slots, 0);
        }
    }
    k.write_strips(strips);
}

// The straight sky rows of the blocks whose sky columns lie far apart (wide fields of view), a
// band of rows at a time across all of them: one sky row's bytes come from all over it, and a
// band's rows stay in the cache from one block to the next, where block by block each would be
// read again from farther away. Each block writes rows of its own columns that nothing else
// writes.
void write_apart_sky(const render_kernels& k) {
    constexpr int32_t band = 16;
    int32_t rows = 0;
    for (int32_t b = 0; b < apart_count; ++b)
        rows = apart_blocks[b].rows > rows ? apart_blocks[b].rows : rows;
    for (int32_t r = 0; r < rows; r += band) {
        for (int32_t b = 0; b < apart_count; ++b) {
            sky_block part = apart_blocks[b];
            if (part.rows <= r) continue;
            part.row_ptr += r;
            part.first += r;
            part.rows = (part.rows < r + band ? part.rows : r + band) - r;
            k.sky_rows(part);
        }
    }
    apart_count = 0;
}
} // namespace

void render_frame(view* v) {
    const int32_t bank_step = wrapping_add(v->bank, v->bank) / v->win_w;
    int32_t bank_acc = wrapping_sub(0, v->bank);
    const int64_t start = int64_t{v->heading} * 65536 - int64_t{v->win_w / 2} * v->angle_step;
    int32_t angle_acc = static_cast<int32_t>(((start % one_turn) + one_turn) % one_turn);

    const bool have_sky = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    const bool interlace = v->interlace != 0;
    const render_kernels& k = kernels_in_use();
    static step_tables tables;
    prepare_step_tables(v, &tables);
    frame_casting casting{v,        &k,       &tables, plan_rays(v), color_map.pixels,
                          v->steps, v->win_h, have_sky};
    frame_map_window(v, angle_acc, &casting.rays, &casting.colours);
    const int32_t win_w = v->win_w;
    const int32_t win_h = v->win_h;
    const int32_t angle_step = v->angle_step;
    const int32_t sky_middle = sky.height / 2;
    const int32_t sky_width = sky.width;
    int32_t slots = 0;                                   // strips cast so far
    int32_t flushed = 0;                                 // strips written to the frame
    int32_t flush_at = interlace ? 1 : strips_per_block; // column 0 alone when interlacing
    uint8_t* strip = column_strip(0);
    // Interlacing casts column 0 and the odd columns; each even column after 0 repeats its left
    // neighbour. Copied columns advance the accumulators like cast ones: from one cast column
    // to the next by two columns' steps at once, which wraps the angle the same way where both
    // steps together are less than a turn (narrow windows at the widest fields of view take
    // them one at a time).
    const bool both_steps_fit = angle_step < one_turn / 2;
    const int32_t angle_steps = both_steps_fit ? 2 * angle_step : angle_step;
    const int32_t bank_steps = wrapping_add(bank_step, bank_step);
    for (int32_t i = 0; i < win_w;) {
        const int32_t angle = angle_acc >> 16;
        const int32_t bank_offset = bank_acc >> 16;
        const int32_t top_row = cast_column_to_strip(casting, i, angle, bank_offset, strip);
        strip += strip_stride;
        const bool sky_over = have_sky && top_row > 0 && top_row < win_h;
        // (Sky pictures of a whole turn or more need no division.)
        const int32_t sky_column = !have_sky ? 0 : (angle < sky_width ? angle : angle % sky_width);
        sky_slices[slots++] = {sky_over ? top_row : 0, sky_middle - bank_offset, sky_column};
        // Finished groups of strips go to the frame at once, while they are at hand.
        if (slots == flush_at) {
            flush_strips(v, k, have_sky, flushed, slots - flushed);
            flushed = slots;
            flush_at = slots + strips_per_block;
        }
        const bool single = i == 0 || !interlace;
        angle_acc += single ? angle_step : angle_steps;
        if (angle_acc >= one_turn) angle_acc -= one_turn;
        if (!single && !both_steps_fit) {
            angle_acc += angle_step;
            if (angle_acc >= one_turn) angle_acc -= one_turn;
        }
        bank_acc = wrapping_add(bank_acc, single ? bank_step : bank_steps);
        i += single ? 1 : 2;
    }
    if (slots > flushed) flush_strips(v, k, have_sky, flushed, slots - flushed);
    write_apart_sky(k);
}

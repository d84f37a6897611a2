#pragma once
// The painter's walk over a column's shown steps, written once: each level's paint kernel is
// paint_shown_runs<its blocks> (render/caster.cpp for the scalar level, render/x86/ray_avx2.cpp,
// render/wasm/ray_simd128.cpp), the level saying only how it finds a mask's lowest bit and how
// it writes a run's blocks. render/caster.cpp's top says why painting the shown runs nearest
// first, as blocks ending at the mark before each, gives the plain caster's pixels.
//
// Included by level files: the templates are in an unnamed namespace, so that each level file's
// copy, compiled with its level's instructions, stays its own and is never the copy the linker
// keeps for another level.
#include <cstdint>

#include "render/kernel_records.h"

namespace {

// `blocks` is a level's way of writing runs, with
//   static uint64_t lowest_bit(uint64_t bits);  the index of the lowest set bit (bits != 0)
//   static uint64_t without_lowest(uint64_t bits);
//   static constexpr int32_t short_run;         the longest run that short_block covers
//   static void short_block(uint8_t* strip, int64_t mark, uint8_t colour);
//                                               one block ending at row `mark`
//   static void long_run(uint8_t* strip, int64_t mark, int64_t farther, uint8_t colour);
//                                               blocks ending at `mark` and down from it
//                                               until they reach row `farther`
//   static constexpr bool has_middle;           whether a middle size comes between the two:
//   static constexpr int32_t middle_run;        then the longest run that middle_block covers
//   static void middle_block(uint8_t* strip, int64_t mark, uint8_t colour);

// The shown steps of one word of the mask, each run painted by one block of `block`'s size.
// Returns the mark after them. The next mark is read after the block is written: a store of
// bytes may alias it, so reading it before would hold it in a register across the store.
template <typename blocks, void (*block)(uint8_t*, int64_t, uint8_t)>
inline __attribute__((always_inline)) int64_t
paint_blocks(uint64_t bits, const int32_t* step_offsets, const uint8_t* farther_rows,
             const uint8_t* colours, int64_t mark, uint8_t* strip) {
    for (; bits != 0; bits = blocks::without_lowest(bits)) {
        const uint64_t i = blocks::lowest_bit(bits);
        block(strip, mark, colours[step_offsets[i]]);
        mark = farther_rows[i];
    }
    return mark;
}

// The same with as many blocks as each run needs.
template <typename blocks>
inline __attribute__((always_inline)) int64_t
paint_runs(uint64_t bits, const int32_t* step_offsets, const uint8_t* farther_rows,
           const uint8_t* colours, int64_t mark, uint8_t* strip) {
    for (; bits != 0; bits = blocks::without_lowest(bits)) {
        const uint64_t i = blocks::lowest_bit(bits);
        const int64_t farther = farther_rows[i];
        blocks::long_run(strip, mark, farther, colours[step_offsets[i]]);
        mark = farther;
    }
    return mark;
}

// Every shown run, nearest first: one short block each where the outline found no run longer
// than blocks::short_run rows, one middle block each where none is longer than the middle size,
// and as many blocks as each run needs otherwise. The runs of the steps shown above the limit
// (about one per column) are painted too: the sky or the frame's own pixels go over them
// afterwards, and testing each run against the limit costs more than they do.
template <typename blocks> int32_t paint_shown_runs(const paint_job& job, uint8_t* strip) {
    const uint8_t* const rows = job.rows;
    const int32_t* const offsets = job.offsets;
    const uint8_t* const colours = job.colours;
    int64_t mark = rows[1];
    for (int32_t w = 0; w < shown_words; ++w) {
        // Bit i of the word stands for step 1 + 64 w + i, whose farther row is rows[2 + 64 w + i].
        const int32_t* const step_offsets = offsets + 1 + 64 * w;
        const uint8_t* const farther_rows = rows + 2 + 64 * w;
        const uint64_t bits = job.shown[w];
        if (bits == 0) continue;
        if (job.longest_run <= blocks::short_run) {
            mark = paint_blocks<blocks, blocks::short_block>(bits, step_offsets, farther_rows,
                                                             colours, mark, strip);
            continue;
        }
        if constexpr (blocks::has_middle) {
            if (job.longest_run <= blocks::middle_run) {
                mark = paint_blocks<blocks, blocks::middle_block>(bits, step_offsets, farther_rows,
                                                                  colours, mark, strip);
                continue;
            }
        }
        mark = paint_runs<blocks>(bits, step_offsets, farther_rows, colours, mark, strip);
    }
    return static_cast<int32_t>(mark);
}

} // namespace

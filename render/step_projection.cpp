#include "render/step_projection.h"

#include <cstdint>
#include <cstring>

#include "render/level_kernels.h"

// The vector kernels compute ground_row[k] + bank_offset - t in lanes of 32 bits or fewer
// (t, a 32-bit value shifted right by 16, is at most 2^15 in size), and return false for
// tables or offsets whose sums their lanes cannot hold; this file's plain kernel sums in 64
// bits and serves every view. The product is the low 32 bits of the unsigned product in every
// kernel, and the clamp into 0..win_h is exact in all of them.
//
// Padding steps have the last step's height and tables, so they project to its row, and the
// outline's mask of lowering steps needs no trimming at the far end: a row equal to one already
// in the running minimum lowers nothing. The differential test's short rays (steps 1..199, so
// every remainder modulo the vectors' widths) check that, at every level.

namespace {

uint8_t clamp_row(int64_t row, int32_t win_h) {
    row = row < 0 ? 0 : row;
    row = row > win_h ? win_h : row;
    return static_cast<uint8_t>(row);
}

} // namespace

bool project_scalar(const step_tables& t, const uint8_t* heights, int32_t bank_offset,
                    uint8_t* rows) {
    for (int32_t k = 1; k < t.steps; ++k) {
        // The height product wraps in 32 bits and is shifted arithmetically; the sum is formed
        // in 64 bits before the clamp.
        const uint32_t product =
            (static_cast<uint32_t>(heights[k]) - static_cast<uint32_t>(t.altitude)) *
            static_cast<uint32_t>(t.scale[k]);
        const int32_t lift = static_cast<int32_t>(product) >> 16;
        rows[k] = clamp_row(int64_t{t.ground_row[k]} - lift + bank_offset, t.win_h);
    }
    std::memset(rows + t.steps, rows[t.steps - 1], widest_steps);
    return true;
}

// Bands: step k (1 <= k <= steps - 2) has one when rows[k] > rows[k + 1]; its lower end is
// rows[k]. It reaches over the whole window when rows[k] - rows[k + 1] == win_h.
column_outline outline_scalar(const uint8_t* rows, int32_t steps, int32_t win_h) {
    // Without a branch per step: bands come and go at random along a ray.
    int32_t top = win_h;
    int32_t lowest = 0;
    int32_t full = 0;
    column_outline o{};
    int32_t least = rows[1]; // min(rows[1..k])
    for (int32_t k = 1; k <= steps - 2; ++k) {
        const int32_t here = rows[k];
        const int32_t farther = rows[k + 1];
        const bool band = here > farther;
        const int32_t lower = band ? here : win_h;
        top = lower < top ? lower : top;
        full |= static_cast<int32_t>(band) & static_cast<int32_t>(here - farther == win_h);
        lowest = farther > lowest ? farther : lowest;
        o.lowering[(k - 1) >> 6] |= uint64_t{farther < least} << ((k - 1) & 63);
        least = farther < least ? farther : least;
    }
    o.top_row = top;
    o.lowest_far = lowest;
    o.full_height_band = full != 0;
    return o;
}

void prepare_step_tables(const view* v, step_tables* t) {
    const int32_t last = v->steps < 1 ? 0 : (v->steps > max_steps ? max_steps - 1 : v->steps - 1);
    bool moderate = true;
    for (int32_t k = 0; k < step_store_size; ++k) {
        const int32_t from = k < last ? k : last;
        t->scale[k] = v->scale[from];
        t->ground_row[k] = v->ground_row[from];
        moderate &= t->ground_row[k] >= -moderate_limit && t->ground_row[k] <= moderate_limit;
    }
    t->steps = v->steps;
    t->win_h = v->win_h;
    t->altitude = v->altitude;
    t->moderate = moderate;
}

column_outline project_steps(const render_kernels& k, const step_tables& t, const uint8_t* heights,
                             int32_t bank_offset, step_rows* out) {
    uint8_t* const rows = out->rows();
    if (!k.project(t, heights, bank_offset, rows)) project_scalar(t, heights, bank_offset, rows);
    return k.outline(rows, t.steps, t.win_h);
}

#pragma once
// Projection of one column's distance steps to window rows, and the outline of the bands
// that those rows make.
#include <cstdint>

#include "render/kernels.h"
#include "render/level_kernels.h"
#include "render/view.h"

// Fills `t` from the view's tables; needs steps >= 1.
void prepare_step_tables(const view* v, step_tables* t);

// Projected rows of one column, one byte per step (see row_base).
struct step_rows {
    alignas(64) uint8_t row_store[row_store_size];
    uint8_t* rows() { return row_store + row_base; }
    const uint8_t* rows() const { return row_store + row_base; }
};

// For k = 1..steps - 1: rows[k] = ground_row[k] - (((heights[k] - altitude) x scale[k]) >> 16)
// + bank_offset, with the product wrapped to 32 bits, clamped into 0..win_h, the rows past
// steps - 1 as the level's outline needs them; then the outline. `heights` is padded as
// march_ray leaves it. Needs 3 <= steps <= max_steps - 1 and win_h <= max_win_h.
inline column_outline project_steps(const render_kernels& k, const step_tables& t,
                                    const uint8_t* heights, int32_t bank_offset, step_rows* out) {
    uint8_t* const rows = out->rows();
    if (!k.project(t, heights, bank_offset, rows)) project_scalar(t, heights, bank_offset, rows);
    return k.outline(rows, t.steps, t.win_h);
}

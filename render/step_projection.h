#pragma once
// Projection of one column's distance steps to window rows, and the outline of the bands
// that those rows make.
#include <cstdint>

#include "render/ray_march.h"
#include "render/view.h"

// Words of column_outline::lowering: bit k - 1 stands for step k.
inline constexpr int32_t lowering_words = 4;

// The projection tables of a view, padded for the vector code: entries steps..step_store_size
// - 1 repeat entry steps - 1, so that padding steps project to the last step's row.
struct step_tables {
    alignas(16) int32_t scale[step_store_size];
    alignas(16) int32_t ground_row[step_store_size];
    // Every ground_row entry in use lies within +-2^20 rows, so that the vector projection
    // cannot leave 32 bits (the views of the program always do: 4..755).
    bool moderate;
};

// Fills `t` from the view's tables; needs steps >= 1.
void prepare_step_tables(const view* v, step_tables* t);

// Projected rows of one column, one byte per step: rows 0..win_h fit since win_h <= 200.
// Step k's row is at `row_store[row_base + k]`, so that rows 1..16, 17..32, ... are aligned.
inline constexpr int32_t row_base = 15;
struct step_rows {
    alignas(16) uint8_t row_store[row_base + step_store_size + 1];
    uint8_t* rows() { return row_store + row_base; }
    const uint8_t* rows() const { return row_store + row_base; }
};

// What the painter needs to know about a column's bands before painting any of them.
struct column_outline {
    int32_t top_row;       // smallest lower end of any band (painted or not), or win_h
    int32_t lowest_far;    // largest row among steps 2..steps - 1
    bool full_height_band; // some band runs from row 0 to row win_h (it is not painted)
    // Bit k - 1 of word (k - 1) / 64 is set, for k = 1..steps - 2, exactly when
    // rows[k + 1] < min(rows[1..k]): the farther row lies above every nearer one.
    uint64_t lowering[lowering_words];
};

// For k = 1..steps - 1: rows[k] = ground_row[k] - (((heights[k] - altitude) x scale[k]) >> 16)
// + bank_offset, with the product wrapped to 32 bits, clamped into 0..win_h; the rows past
// steps - 1 repeat rows[steps - 1]. `heights` has step_store_size entries, those past
// steps - 1 repeating heights[steps - 1] (march_ray writes them so). Needs 3 <= steps <= 199
// and win_h <= 200.
column_outline project_steps(const view* v, const step_tables* t, const uint8_t* heights,
                             int32_t bank_offset, step_rows* out);

#pragma once
// Projection of one column's distance steps to window rows, and the outline of the bands
// that those rows make.
#include <cstdint>

#include "render/view.h"

// Words of column_outline::lowering: bit k - 1 stands for step k.
inline constexpr int32_t lowering_words = 4;

// What the painter needs to know about a column's bands before painting any of them.
struct column_outline {
    int32_t top_row;       // smallest lower end of any band (painted or not), or win_h
    int32_t lowest_far;    // largest row among steps 2..steps - 1 (0 when there are none)
    bool full_height_band; // some band runs from row 0 to row win_h (it is not painted)
    // Bit k - 1 of word (k - 1) / 64 is set, for k = 1..steps - 2, exactly when
    // rows[k + 1] < min(rows[1..k]): the farther row lies above every nearer one.
    uint64_t lowering[lowering_words];
};

// True when every ground_row entry in use lies within +-2^20 rows, so that the vector
// projection cannot leave 32 bits (the views of the program always do: 4..755).
bool ground_rows_are_moderate(const view* v);

// For k = 1..steps - 1: rows[k] = ground_row[k] - (((heights[k] - altitude) x scale[k]) >> 16)
// + bank_offset, with the product wrapped to 32 bits, clamped into 0..win_h. rows[steps] ..
// rows[steps + 7] repeat rows[steps - 1]. `moderate` is ground_rows_are_moderate(v), which
// the caller may have found once per frame. Needs steps >= 3.
column_outline project_steps(const view* v, const int32_t* heights, int32_t bank_offset,
                             bool moderate, int32_t* rows);

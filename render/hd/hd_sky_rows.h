#pragma once
// The HD frame's sky, column by column: where a group's columns cannot share their sky rows
// (hd_sky_fn, render/hd/hd_kernel_slots.h), each column's own.
#include <cstdint>

#include "render/hd/hd_geometry.h"
#include "render/hd/hd_kernel_records.h"

// Rows 0..rows - 1 of one column's sky (row y at sky row sky_rows[y] - bank, 16.16) into `out`.
void hd_column_sky(const uint32_t* rgb, hd_sky_columns columns, const int64_t* sky_rows,
                   int64_t bank, int32_t rows, uint32_t* out);
// The same from the true-colour sky (sky_rows and bank in its rows).
void hd_column_true_sky(const hd_true_sky& true_sky, hd_sky_columns columns,
                        const int64_t* sky_rows, int64_t bank, int32_t rows, uint32_t* out);

// The strips of the true-colour sky a group's lanes read (first_strip and strips of the job, whose
// left and right are set): a vector kernel reads each picture row of up to three neighbouring
// strips whole and picks the lanes' pixels from them; lanes farther apart (a narrow frame, a pair
// round the turn's end) it gathers one by one.
void hd_true_sky_place(hd_sky_job* job);

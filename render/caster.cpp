#include "render/caster.h"

#include "assets/image.h"
#include "render/column_cast.h"
#include "render/ray_march.h"
#include "render/step_projection.h"

// How this caster paints the same pixels as the plain far-to-near one, each pixel once:
//
// Step k (1..steps - 2) has a band from rows[k + 1] down to rows[k] when rows[k] > rows[k + 1],
// nearer bands winning, and a band from row 0 to win_h is not painted. When no step's row lies
// below the nearest step's (rows[1] >= rows[j] for every j), the bands of steps 1..k - 1
// together cover exactly rows min(rows[2..k])..rows[1] - 1, so step k shows precisely the rows
// of its band above the highest row painted so far: painting nearest first, each step fills
// from its farther row up to that mark and lifts the mark. Rows from rows[1] down and above the
// final mark stay as they were. Columns where some row lies below the nearest one, or that have
// a full-height band, are painted far to near like the plain caster (rare: the camera under
// nearby terrain, or a steep bank). When the composer will paint sky over rows 0..top_row - 1,
// painting stops at top_row. The differential test covers all of these columns: low cameras,
// steep and huge banks, horizons up to 255, and cast_column on tables made by hand.

namespace {

void paint_far_to_near(const view* v, int32_t column, const int32_t* offsets, const int32_t* rows) {
    int32_t prev_row = v->win_h;
    for (int32_t k = v->steps - 1; k >= 1; --k) {
        const int32_t row = rows[k];
        if (row > prev_row && row - prev_row < v->win_h) {
            fill_column_rows(v, column, false, prev_row, row, color_map.pixels[offsets[k]]);
        }
        prev_row = row;
    }
}

} // namespace

int32_t cast_column_job(view* v, const column_job& job) {
    const int32_t steps = v->steps;
    const int32_t win_h = v->win_h;
    if (steps < 3) { // no step can have a band
        if (job.copy_right) copy_column_rows_right(v, job.column, 0, win_h);
        return win_h;
    }
    int32_t offsets[step_store_size];
    int32_t heights[step_store_size];
    int32_t rows[step_store_size];
    march_ray(v, job.angle, offsets, heights);
    const column_outline outline = project_steps(v, heights, job.bank_offset, job.moderate, rows);
    const int32_t nearest = rows[1];

    if (outline.full_height_band || outline.lowest_far > nearest) {
        paint_far_to_near(v, job.column, offsets, rows);
        if (job.copy_right) copy_column_rows_right(v, job.column, 0, win_h);
        return outline.top_row;
    }

    const bool sky_over = job.sky_follows && outline.top_row > 0 && outline.top_row < win_h;
    const int32_t limit = sky_over ? outline.top_row : 0;
    if (job.copy_right) copy_column_rows_right(v, job.column, nearest, win_h);
    int32_t mark = nearest; // rows mark..nearest - 1 are painted
    const uint8_t* const colours = color_map.pixels;
    for (int32_t k = 1; k < steps - 1 && mark > limit; ++k) {
        const int32_t farther = rows[k + 1];
        if (farther < mark) {
            const int32_t from = farther > limit ? farther : limit;
            fill_column_rows(v, job.column, job.copy_right, from, mark, colours[offsets[k]]);
            mark = farther;
        }
    }
    if (job.copy_right && !sky_over) copy_column_rows_right(v, job.column, 0, mark);
    return outline.top_row;
}

int32_t cast_column(view* v, int32_t column, int32_t angle, int32_t bank_offset) {
    return cast_column_job(v, {column, angle, bank_offset, false, false, ground_rows_are_moderate(v)});
}

#include "render/caster.h"

#include <bit>
#include <cstring>

#include "assets/image.h"
#include "render/column_cast.h"
#include "render/kernels.h"
#include "render/level_kernels.h"
#include "render/paint_runs_tpl.h"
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
// the rows above top_row need no paint.
//
// Into a strip, a run is written as blocks (16 or 32 bytes, by level) ending at the mark before
// it. A block that reaches above the run only writes rows above the new mark, which a farther
// step, the sky or the frame's own pixels overwrite afterwards (the strip has room above row
// 0). Only the steps that show read the colour map. Step k shows exactly when its farther row
// lies above every row of steps 1..k (their running minimum); the outline finds that for all
// steps as a bit mask, many steps per vector compare, and the painter visits the set bits: one
// branch per shown step instead of one per step. The painters paint the shown
// runs above top_row too (about one a column), which costs less than testing every run
// against it. (Writing a block for every step, shown or not, saves the branch but reads the
// colour map at every step: slower at wide fields of view.)
//
// The differential test covers all of these columns: low cameras, steep and huge banks,
// horizons up to 255, and cast_column on tables made by hand.

namespace {

// One column's samples, projected rows and outline.
struct cast_column_state {
    ray_samples ray;
    step_rows projected;
    const uint8_t* rows; // projected.rows()
    column_outline outline;
};

void cast_rays(ray_plan rays, const render_kernels& k, int32_t angle, int32_t bank_offset,
               const step_tables& tables, cast_column_state* s) {
    march_ray(&rays, k, angle, &s->ray);
    s->outline = project_steps(k, tables, s->ray.height, bank_offset, &s->projected);
    s->rows = s->projected.rows();
}

// Into the frame buffer, one byte per row.
void fill_frame_rows(const view* v, int32_t column, int32_t from, int32_t to, uint8_t colour) {
    uint8_t* p = v->row_ptr[from] + column;
    for (int32_t r = from; r < to; ++r, p += v->win_w) *p = colour;
}

} // namespace

namespace {
// The scalar level's blocks: 16 bytes, as two 64-bit words of the colour; a longer run takes as
// many as it needs.
struct scalar_blocks {
    static uint64_t lowest_bit(uint64_t bits) {
        return static_cast<uint64_t>(std::countr_zero(bits));
    }
    static uint64_t without_lowest(uint64_t bits) { return bits & (bits - 1); }
    static constexpr int32_t short_run = 16;
    static constexpr bool has_middle = false;
    static void short_block(uint8_t* strip, int64_t mark, uint8_t colour) {
        const uint64_t eight = colour * 0x0101010101010101ull;
        std::memcpy(strip + mark - 16, &eight, 8);
        std::memcpy(strip + mark - 8, &eight, 8);
    }
    // A run's first block before the loop, most runs being one block.
    static void long_run(uint8_t* strip, int64_t mark, int64_t farther, uint8_t colour) {
        short_block(strip, mark, colour);
        for (int64_t end = mark - 16; end > farther; end -= 16) short_block(strip, end, colour);
    }
};
} // namespace

// The scalar level's painter. As the vector levels' painters, it paints the runs above the
// limit too (about one per column): the sky or the frame's own pixels go over them afterwards.
int32_t paint_scalar(const paint_job& job, uint8_t* strip) {
    return paint_shown_runs<scalar_blocks>(job, strip);
}

int32_t cast_column(view* v, int32_t column, int32_t angle, int32_t bank_offset) {
    const int32_t steps = v->steps;
    if (steps < 3) return v->win_h; // no step can have a band
    step_tables tables;
    prepare_step_tables(v, &tables);
    cast_column_state s;
    cast_rays(plan_rays(v), kernels_in_use(), angle, bank_offset, tables, &s);
    if (!nearest_first_works(s.outline, s.rows)) {
        int32_t prev_row = v->win_h;
        for (int32_t k = steps - 1; k >= 1; --k) {
            const int32_t row = s.rows[k];
            if (row > prev_row && row - prev_row < v->win_h) {
                fill_frame_rows(v, column, prev_row, row, color_map.pixels[s.ray.offset[k]]);
            }
            prev_row = row;
        }
        return s.outline.top_row;
    }
    int32_t mark = s.rows[1];
    for (int32_t k = 1; k < steps - 1 && mark > 0; ++k) {
        const int32_t farther = s.rows[k + 1];
        if (farther < mark) {
            fill_frame_rows(v, column, farther, mark, color_map.pixels[s.ray.offset[k]]);
            mark = farther;
        }
    }
    return s.outline.top_row;
}

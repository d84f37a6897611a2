#include "reference_renderer.h"

#include <cstddef>

#include "assets/image.h"

namespace {
constexpr int32_t one_turn = 2048 * 65536; // 16.16 angle units in a full turn

// a + b and a - b in 32-bit two's complement: wraps instead of overflowing.
int32_t wrapping_add(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrapping_sub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Fills rows 0..top_row - 1 of window column `column` from one column of the sky picture,
// one sky row per window row starting at sky row `first`. Rows above or below the picture
// repeat its top or bottom row.
void fill_sky(view* v, int32_t column, int32_t top_row, int32_t first, int32_t sky_column) {
    const uint8_t* top = sky.pixels + sky_column;                             // sky row 0
    const uint8_t* bottom = top + std::ptrdiff_t{sky.height - 1} * sky.width; // last sky row
    int32_t s = first; // sky row for window row r
    const uint8_t* src =
        s < 0 ? top : (s >= sky.height ? bottom : top + std::ptrdiff_t{s} * sky.width);
    uint8_t* dst = v->row_ptr[0] + column;
    for (int32_t r = 0; r < top_row; ++r, dst += v->win_w) {
        *dst = *src;
        if (s >= 0 && s < sky.height - 1) src += sky.width;
        ++s;
    }
}
} // namespace

void reference_render_frame(view* v) {
    // Tilt: column 0 is shifted by -bank rows, each further column by bank_step more.
    const int32_t bank_step = wrapping_add(v->bank, v->bank) / v->win_w;
    int32_t bank_acc = wrapping_sub(0, v->bank); // 16.16 rows added to the current column

    // Sweep: column win_w / 2 looks along the heading. The start is reduced to one turn, so
    // every column's angle index lies in 0..2047 at any field of view.
    const int64_t start = int64_t{v->heading} * 65536 - int64_t{v->win_w / 2} * v->angle_step;
    // 16.16 angle of the current column, 0 <= angle_acc < one_turn
    int32_t angle_acc = static_cast<int32_t>(((start % one_turn) + one_turn) % one_turn);

    const bool have_sky = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    for (int32_t i = 0; i < v->win_w; ++i) {
        // Interlacing casts the odd columns and copies the even ones; column 0 has no left
        // neighbour, so it is always cast.
        if (v->interlace == 0 || i % 2 == 1 || i == 0) {
            const int32_t angle = angle_acc >> 16;
            const int32_t bank_offset = bank_acc >> 16;
            const int32_t top_row = reference_cast_column(v, i, angle, bank_offset);
            if (have_sky && top_row > 0 && top_row < v->win_h) {
                fill_sky(v, i, top_row, sky.height / 2 - bank_offset, angle % sky.width);
            }
        } else {
            for (int32_t r = 0; r < v->win_h; ++r) v->row_ptr[r][i] = v->row_ptr[r][i - 1];
        }
        angle_acc += v->angle_step;
        if (angle_acc >= one_turn) angle_acc -= one_turn;
        bank_acc = wrapping_add(bank_acc, bank_step);
    }
}

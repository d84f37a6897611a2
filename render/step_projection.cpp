#include "render/step_projection.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "render/level_kernels.h"

// The vector kernels compute ground_row[k] + bank_offset - t in lanes of 32 bits or fewer
// (t, a 32-bit value shifted right by 16, is at most 2^15 in size), and return false for
// tables or offsets whose sums their lanes cannot hold; this file's plain kernel takes 16-bit
// or 32-bit sums where they hold too, and sums in 64 bits otherwise: it serves every view.
// The product is the low 32 bits of the unsigned product in every kernel, and the clamp into
// 0..win_h is exact in all of them.
//
// Padding steps have the last step's height and tables, so they project to its row, and the
// outline's mask of shown steps needs no trimming at the far end: a row equal to one already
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
    // The height product wraps in 32 bits and is shifted arithmetically. With the program's
    // tables (rows_fit_32_bits, see step_tables) the sum cannot leave 32 bits; other tables take it
    // in 64 bits before the clamp.
    const int32_t steps = t.steps;
    const int32_t win_h = t.win_h;
    const uint32_t altitude = static_cast<uint32_t>(t.altitude);
    if (bank_offset >= -t.narrow_bank_room && bank_offset <= t.narrow_bank_room) {
        // In 16 bits, as the vector levels do (see step_tables), with the products' low and
        // high halves that a vectorising compiler takes eight steps at a time; each sum is cut
        // to 16 bits as their lanes cut it.
        const auto altitude16 = static_cast<int16_t>(t.altitude);
        const auto bank16 = static_cast<int16_t>(bank_offset);
        const auto bottom = static_cast<int16_t>(win_h);
        const int16_t* const scale_high = t.scale_high;
        const int16_t* const scale_low = t.scale_low;
        const int16_t* const ground_row = t.ground_row16;
        for (int32_t k = 1; k < steps; ++k) {
            const auto d = static_cast<int16_t>(heights[k] - altitude16);
            const auto high = static_cast<int16_t>(d * scale_high[k - 1]);
            const auto low = static_cast<int16_t>((d * scale_low[k - 1]) >> 16);
            const auto lift = static_cast<int16_t>(high + low);
            auto row = static_cast<int16_t>(ground_row[k - 1] + bank16 - lift);
            row = row < 0 ? int16_t{0} : row;
            row = row > bottom ? bottom : row;
            rows[k] = static_cast<uint8_t>(row);
        }
    } else if (t.rows_fit_32_bits && bank_offset >= -row_limit_32_bits &&
               bank_offset <= row_limit_32_bits) {
        for (int32_t k = 1; k < steps; ++k) {
            const uint32_t product = (heights[k] - altitude) * static_cast<uint32_t>(t.scale[k]);
            int32_t row = t.ground_row[k] + bank_offset - (static_cast<int32_t>(product) >> 16);
            row = row < 0 ? 0 : row;
            rows[k] = static_cast<uint8_t>(row > win_h ? win_h : row);
        }
    } else {
        for (int32_t k = 1; k < steps; ++k) {
            const uint32_t product = (heights[k] - altitude) * static_cast<uint32_t>(t.scale[k]);
            const int32_t lift = static_cast<int32_t>(product) >> 16;
            rows[k] = clamp_row(int64_t{t.ground_row[k]} - lift + bank_offset, win_h);
        }
    }
    std::memset(rows + steps, rows[steps - 1], widest_steps);
    return true;
}

// Bands: step k (1 <= k <= steps - 2) has one when rows[k] > rows[k + 1]; its lower end is
// rows[k]. It reaches over the whole window when rows[k] - rows[k + 1] == win_h (the tallest
// band possible, so the tallest band found says whether there is one).
column_outline outline_scalar(const uint8_t* rows, int32_t steps, int32_t win_h) {
    column_outline o{};
    // The mask follows the running minimum, a chain from step to step: that loop does nothing
    // else, each word built in a register (a word updated in memory at every step would make
    // every step wait for the store before it): each step's bit comes in at the top as the word
    // moves down a place, so that the word's first step ends in bit 0 (a last word of fewer
    // steps moved down the rest of the way). The other three are plain reductions with no
    // chain and no branch, which compilers run many steps at a time.
    uint64_t least = rows[1]; // min(rows[1..k])
    for (int32_t first = 1; first <= steps - 2; first += 64) {
        const int32_t count = steps - 2 - first < 63 ? steps - 1 - first : 64;
        uint64_t word = 0;
#pragma GCC unroll 8
        for (int32_t i = 0; i < count; ++i) {
            const uint64_t farther = rows[first + i + 1];
            // farther < least exactly when farther - least wraps, setting bit 63.
            word = word >> 1 | ((farther - least) & uint64_t{1} << 63);
            least = farther < least ? farther : least;
        }
        o.shown[(first - 1) / 64] = word >> (64 - count);
    }
    // In bytes, as the rows are, so that a vectorising compiler takes a whole vector of steps
    // per instruction (in 32-bit lanes it takes a quarter as many).
    uint8_t top = 255;   // the least lower end of a band; 255: none
    uint8_t tallest = 0; // the tallest band
    uint8_t lowest = 0;  // the largest farther row
    for (int32_t k = 1; k <= steps - 2; ++k) {
        const uint8_t here = rows[k];
        const uint8_t farther = rows[k + 1];
        const uint8_t band = static_cast<uint8_t>(std::max(here, farther) - farther);
        const uint8_t lower = static_cast<uint8_t>(here | -(band == 0)); // 255: no band
        top = std::min(top, lower);
        tallest = std::max(tallest, band);
        lowest = std::max(lowest, farther);
    }
    o.top_row = top < win_h ? top : win_h;
    o.lowest_far = lowest;
    o.full_height_band = tallest == win_h;
    o.longest_run = 255;
    return o;
}

// Rows in 16-bit lanes: the 16-bit lift d x scale_high + ((d x scale_low) >> 16) and the true
// lift ((d x scale) wrapped to 32 bits) >> 16 agree modulo 2^16 for every d that 16 bits hold,
// so a row ground_row + bank_offset - lift formed modulo 2^16 is the true row whenever that
// lies within +-32767. It does when the product never wraps (|d| x |scale| < 2^31, so that
// |lift| <= |d| x |scale| / 65536 + 1) and |ground_row| + |bank_offset| + |lift| <= 32767.
// With the program's views it always does except at the steepest flatness settings.
void prepare_step_tables(const view* v, step_tables* t) {
    const int32_t used = v->steps < 1 ? 1 : (v->steps > max_steps ? max_steps : v->steps);
    uint32_t most_scale_magnitude = 0; // magnitudes as unsigned numbers: |INT32_MIN| fits
    uint32_t most_ground = 0;
    bool rows_fit_32_bits = true;
    for (int32_t k = 0; k < used; ++k) {
        const int32_t scale = v->scale[k];
        const int32_t ground = v->ground_row[k];
        t->scale[k] = scale;
        t->ground_row[k] = ground;
        const uint32_t s =
            scale < 0 ? 0u - static_cast<uint32_t>(scale) : static_cast<uint32_t>(scale);
        const uint32_t g =
            ground < 0 ? 0u - static_cast<uint32_t>(ground) : static_cast<uint32_t>(ground);
        most_scale_magnitude = s > most_scale_magnitude ? s : most_scale_magnitude;
        most_ground = g > most_ground ? g : most_ground;
        rows_fit_32_bits &= ground >= -row_limit_32_bits && ground <= row_limit_32_bits;
    }
    // The padding, as far as any kernel reads.
    const int32_t last = used - 1;
    for (int32_t k = used; k < used + step_padding; ++k) {
        t->scale[k] = t->scale[last];
        t->ground_row[k] = t->ground_row[last];
    }
    // The 16-bit tables, step k at entry k - 1 (step 0 is never projected), padding included.
    for (int32_t k = 1; k < used + step_padding; ++k) {
        const int32_t scale = t->scale[k];
        const int32_t low = static_cast<int16_t>(static_cast<uint16_t>(scale & 0xFFFF));
        const uint32_t high = (static_cast<uint32_t>(scale) - static_cast<uint32_t>(low)) >> 16;
        t->scale_high[k - 1] = static_cast<int16_t>(static_cast<uint16_t>(high));
        t->scale_low[k - 1] = static_cast<int16_t>(low);
        t->ground_row16[k - 1] =
            static_cast<int16_t>(static_cast<uint16_t>(t->ground_row[k] & 0xFFFF));
    }
    t->steps = v->steps;
    t->win_h = v->win_h;
    t->altitude = v->altitude;
    t->rows_fit_32_bits = rows_fit_32_bits;

    // Height differences h - altitude for the map's heights 0..255.
    const int64_t altitude = v->altitude;
    const int64_t below = altitude < 0 ? -altitude : altitude;
    const int64_t above = altitude > 255 ? altitude - 255 : 255 - altitude;
    const int64_t most_d = below > above ? below : above;
    const int64_t product = most_d * int64_t{most_scale_magnitude};
    const int64_t room = 32767 - int64_t{most_ground} - ((product >> 16) + 1);
    const bool narrow = most_d <= 32767 && product < (int64_t{1} << 31) && room >= 0;
    t->narrow_bank_room = narrow ? static_cast<int32_t>(room) : -1;
}

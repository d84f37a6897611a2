#include "render/map_window.h"

#include <cstddef>
#include <cstring>

#include "assets/image.h"
#include "render/limits.h"
#include "render/tables.h"

// Why a window: a ray that runs across the maps' rows moves to another row, and so to another
// cache line, at nearly every step, and in a map whose rows are a power of two bytes apart
// (1024, 4096) the lines of one column of cells fall into a handful of the first-level
// cache's sets, which then hold only a few dozen of them: a ray's lines push each other out
// before the next ray, which reads mostly the same ones, comes to them. In the window the rows
// are an odd number of 64-byte lines apart, so that a column's lines spread over every set, and
// the box is small enough to stay in the cache for the whole frame. Rays that run along the
// rows read a new line only every few dozen steps and gain less than the copy costs; boxes
// nearly as large as the maps gain nothing. Measured on AMD Zen 5 (1024 x 1024 maps, the
// default view turned): looking along the map's columns a frame took 31% less time (61% less
// over a 4096 x 4096 map), 45 degrees off them 8% less, 56 degrees off them 3% less, 67 degrees
// off them 6% more; looking along the rows the copy made frames 16% slower. Hence the window
// for headings within about 53 degrees of the columns (|sin| >= 3/4 |cos|). In a map whose rows
// are a multiple of 2048 bytes apart all the cells of a column fall into one or two sets, and
// rays that run nearly along the rows cross enough of them for the window to pay at every
// heading: over a 2048 x 2048 map, 20 to 30 degrees off the rows, a frame took 17 to 20% less
// time through it, 10 degrees off them 3% less, along them the same; over a 4096 x 4096 map,
// along the rows, 7% less.
//
// The window is copied afresh every frame: the maps are plain records that anything may change
// between frames. It holds every cell the frame's rays reach: a ray's cell coordinates move
// monotonically from the camera's cell to its last step's, so the box of the camera's cell and
// the last steps' cells holds them all, and the last step's cell along each axis is monotonic
// in the table's cosine or sine, which changes monotonically between the four axis angles.

namespace {

alignas(64) uint8_t window_heights[window_store_size];
alignas(64) uint8_t window_colours[window_store_size];
int32_t window_rows[max_window_side];

constexpr int32_t angles_per_turn = 2048;
// A box of at most this many cells, and at most a quarter of the maps' cells.
constexpr int32_t most_window_cells = 64 * 1024;

int32_t wrapped(int32_t c, int32_t size) {
    c %= size;
    return c < 0 ? c + size : c;
}

int32_t magnitude(int32_t x) {
    return x < 0 ? -x : x;
}

// `bytes` (>= 1) bytes, as 32-byte copies (the last one overlapping the one before) where there
// are that many.
void copy_cells(uint8_t* to, const uint8_t* from, int32_t bytes) {
    if (bytes < 32) {
        std::memcpy(to, from, static_cast<size_t>(bytes));
        return;
    }
    int32_t i = 0;
    for (; i + 32 <= bytes; i += 32) std::memcpy(to + i, from + i, 32);
    if (i < bytes) std::memcpy(to + bytes - 32, from + bytes - 32, 32);
}

// The box, relative to the camera's cell, of the cells that rays of `far` + 1 steps reach at
// the whole angles first..first + span (mod one turn).
struct cell_box {
    int32_t least_x = 0, most_x = 0, least_y = 0, most_y = 0;

    void add(int32_t angle, int32_t far) {
        const int32_t x = (far * cos_table[angle]) >> 16;
        const int32_t y = (far * sin_table[angle]) >> 16;
        least_x = x < least_x ? x : least_x;
        most_x = x > most_x ? x : most_x;
        least_y = y < least_y ? y : least_y;
        most_y = y > most_y ? y : most_y;
    }
};

cell_box box_of_rays(int32_t first, int32_t span, int32_t far) {
    cell_box box;
    box.add(first, far);
    box.add((first + span) % angles_per_turn, far);
    for (int32_t axis = 0; axis < angles_per_turn; axis += angles_per_turn / 4) {
        if (wrapped(axis - first, angles_per_turn) <= span) box.add(axis, far);
    }
    return box;
}

} // namespace

bool frame_map_window(const view* v, int32_t first_angle, ray_plan* plan, const uint8_t** colours) {
    if (plan->way != march_by_kernel || v->steps < 1) return false;
    const int32_t heading = v->heading & (angles_per_turn - 1);
    const bool across_rows = 4 * magnitude(sin_table[heading]) >= 3 * magnitude(cos_table[heading]);
    if (!across_rows && altitude_map.width % 2048 != 0) return false;

    // The whole angles of columns 0..win_w - 1: from first_angle >> 16 on, over the turn
    // (win_w - 1) angle_step plus the first angle's fraction.
    const int64_t turn = int64_t{v->win_w - 1} * v->angle_step + (first_angle & 0xFFFF);
    const int32_t span = turn >= int64_t{angles_per_turn - 1} * 65536
                             ? angles_per_turn - 1
                             : static_cast<int32_t>(turn >> 16);
    const cell_box box = box_of_rays(first_angle >> 16, span, v->steps - 1);
    const int32_t width = box.most_x - box.least_x + 1;
    const int32_t height = box.most_y - box.least_y + 1;
    if (width > max_window_side || height > max_window_side) return false; // steps > max_steps
    const int32_t cells = width * height;
    const int32_t map_w = altitude_map.width;
    const int32_t map_h = altitude_map.height;
    if (cells > most_window_cells || int64_t{cells} * 4 > int64_t{map_w} * map_h) return false;

    const int32_t stride = ((width + 63) / 64 | 1) * 64;
    const int32_t first_x = wrapped(v->pos_x + box.least_x, map_w);
    int32_t y = wrapped(v->pos_y + box.least_y, map_h);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t* const heights = altitude_map.pixels + std::ptrdiff_t{y} * map_w;
        const uint8_t* const colours_row = color_map.pixels + std::ptrdiff_t{y} * map_w;
        // The row's cells from first_x on, wrapping past the map's right edge.
        for (int32_t done = 0, x = first_x; done < width; x = 0) {
            const int32_t run = width - done < map_w - x ? width - done : map_w - x;
            copy_cells(window_heights + row * stride + done, heights + x, run);
            copy_cells(window_colours + row * stride + done, colours_row + x, run);
            done += run;
        }
        window_rows[row] = row * stride;
        y = y + 1 == map_h ? 0 : y + 1;
    }
    march_job& job = plan->job;
    job.pos_x = -box.least_x;
    job.pos_y = -box.least_y;
    job.map_w = stride;
    job.map_h = height;
    job.heights = window_heights;
    job.row_offsets = window_rows;
    *colours = window_colours;
    return true;
}

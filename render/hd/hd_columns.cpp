// The HD frame's columns, 16 at a time (a group): each column's ray set up at its first
// marched step, the group's rays marched into a column of scratch each (contiguous rows), the
// sky above what they cover (the rows all 16 columns show straight into the frame, from the sky
// picture mixed once per sky row and column), then the rest of the group transposed from the
// scratch into the frame. The kernels come from the frame's plan; every pixel's value follows
// from render/hd/hd_geometry.h alone.
#include <cstdint>
#include <cstring>

#include "assets/image.h"
#include "render/hd/hd_edges.h"
#include "render/hd/hd_frame_plan.h"
#include "render/hd/hd_level_kernels.h"
#include "render/hd/hd_sky_rows.h"

namespace {

// A group of up to 16 neighbouring columns while it is drawn.
struct column_group {
    int32_t x0, n; // columns x0..x0 + n - 1
    hd_lane_state lanes;
    hd_march_map map;
    hd_sky_columns sky_columns[hd_group_columns];
    int64_t sky_bank[hd_group_columns];
    int32_t least, most; // the least and the most rows any column's sky takes
    bool one_sky_row;    // every column's sky starts at the same sky row
    bool depths;         // the group's depths are drawn into the frame's depth plane
};

int64_t wrap(int64_t p, int64_t side) {
    const int64_t r = p % side;
    return r < 0 ? r + side : r;
}

// Each column's sky columns and bank, fog colour and ray at the first marched step; lanes past
// the group's columns repeat its first column's ray and do not march.
void start_columns(const hd_frame_plan& plan, column_group& g, hd_scratch* scratch) {
    const hd_camera* cam = &plan.camera;
    const int32_t width = plan.frame.width, height = plan.frame.height;
    const int64_t half = plan.settings.smooth != 0 ? int64_t{1} << 31 : 0;
    const int64_t z0 = plan.have_map ? plan.steps[plan.first_step].z : 0;
    hd_lane_state& l = g.lanes;
    g.map = hd_march_map{altitude_map.pixels,
                         {plan.lit[0], plan.lit[1], plan.lit[2]},
                         altitude_map.width,
                         altitude_map.height,
                         height,
                         plan.settings.smooth != 0 ? 1 : 0,
                         plan.settings.fog != 0 ? 1 : 0,
                         plan.first_step,
                         scratch->columns,
                         g.depths ? scratch->depths : nullptr,
                         plan.stride,
                         {},
                         plan.runs,
                         plan.peaks};
    g.one_sky_row = true;
    l.live = 0;
    l.pending = 0;
    for (int32_t c = 0; c < hd_lanes; ++c) {
        const int32_t x = g.x0 + (c < g.n ? c : 0);
        const int64_t angle = hd_column_angle(cam, plan.turn[x]);
        g.map.fog_colour[c] = 0;
        g.sky_columns[c] = {};
        g.sky_bank[c] = 0;
        if (plan.have_sky && c < g.n) {
            const hd_true_sky& true_sky = plan.true_sky;
            const int64_t bank = hd_bank_classic_rows(cam, width, height, x);
            if (true_sky.pixels != nullptr) {
                // The bank's shift in the true-colour sky's rows (hd_true_sky_frame_row).
                g.sky_columns[c] = hd_true_sky_columns_at(true_sky, angle);
                g.sky_bank[c] = -hd_true_sky_row(true_sky, -bank);
            } else {
                g.sky_columns[c] = hd_sky_columns_at(angle);
                g.sky_bank[c] = bank;
            }
            g.map.fog_colour[c] = hd_haze_colour(plan.haze, angle);
            g.one_sky_row = g.one_sky_row && g.sky_bank[c] == g.sky_bank[0];
        }
        l.covered[c] = height;
        l.previous_top[c] = height;
        l.pending_row[c] = 0;
        l.alpha[c] = 256;
        l.bank[c] = hd_bank_rows(cam, width, x);
        l.hidden[c] = (int64_t{height} << 16) - 32767 - l.bank[c];
        if (!plan.have_map) continue;
        if (c < g.n) l.live |= 1u << c;
        hd_column_direction(plan.heading, plan.tangent[x], &l.dx[c], &l.dy[c]);
        l.px[c] = wrap(hd_map_position(cam->x, altitude_map.width) - half + l.dx[c] * z0,
                       int64_t{altitude_map.width} << 32);
        l.py[c] = wrap(hd_map_position(cam->y, altitude_map.height) - half + l.dy[c] * z0,
                       int64_t{altitude_map.height} << 32);
        l.prev_x[c] = l.px[c];
        l.prev_y[c] = l.py[c];
    }
}

// The group's rays marched, and the rows each leaves to the sky.
void march_columns(const hd_frame_plan& plan, column_group& g) {
    if (plan.have_map) plan.kernels.march(&g.lanes, plan.steps, plan.step_count, &g.map);
    g.least = plan.frame.height;
    g.most = 0;
    for (int32_t c = 0; c < g.n; ++c) {
        const int32_t covered = g.lanes.covered[c];
        g.least = covered < g.least ? covered : g.least;
        g.most = covered > g.most ? covered : g.most;
    }
}

// Where every column's sky starts at the same sky row, the sky the columns share (the sky
// slot's kernel, or the true-colour sky's), in runs of rows whose sky spans no more picture rows
// than the plane holds; returns the rows that went straight into the frame.
int32_t draw_shared_sky(const hd_frame_plan& plan, const column_group& g, hd_scratch* scratch) {
    const int64_t base = -g.sky_bank[0];
    const hd_true_sky& true_sky = plan.true_sky;
    const bool true_colour = true_sky.pixels != nullptr;
    hd_sky_fn* const kernel = g.n == hd_group_columns
                                  ? (true_colour ? plan.kernels.true_sky : plan.kernels.sky)
                                  : (true_colour ? hd_true_sky_scalar : hd_sky_scalar);
    hd_sky_job job{sky.pixels,
                   true_colour ? true_sky.width : sky.width,
                   true_colour ? true_sky.height : sky.height,
                   g.n,
                   plan.rgb,
                   {},
                   {},
                   {},
                   0,
                   0,
                   scratch->sky_packed,
                   scratch->sky_split,
                   nullptr,
                   base,
                   0,
                   0,
                   nullptr,
                   plan.frame.pitch,
                   nullptr,
                   plan.stride,
                   {},
                   true_sky.pixels,
                   0,
                   0};
    for (int32_t c = 0; c < hd_lanes; ++c) {
        job.left[c] = g.sky_columns[c].left;
        job.right[c] = g.sky_columns[c].right;
        job.weight[c] = static_cast<int32_t>(g.sky_columns[c].weight);
    }
    if (true_colour) hd_true_sky_place(&job);
    // A frame row's sky takes two picture rows, so every run holds at least one frame row.
    for (int32_t y0 = 0; y0 < g.most;) {
        const int64_t first_row = (base + plan.sky_rows[y0]) >> 16;
        // The most rows from y0 on that the plane holds (the sky rows grow down the frame): the
        // rest of the group's rows at once where they fit, as they nearly always do.
        const auto fits = [&](int32_t y) {
            return ((base + plan.sky_rows[y]) >> 16) + 1 - first_row < hd_max_sky_plane_rows;
        };
        int32_t y1 = g.most;
        if (!fits(g.most - 1)) {
            int32_t low = y0 + 1, high = g.most - 1; // row low - 1 fits, row high does not
            while (low < high) {
                const int32_t mid = low + (high - low) / 2;
                if (fits(mid)) {
                    low = mid + 1;
                } else {
                    high = mid;
                }
            }
            y1 = low;
        }
        job.first_row = first_row;
        job.last_row = ((base + plan.sky_rows[y1 - 1]) >> 16) + 1;
        job.sky_rows = plan.sky_rows + y0;
        const int32_t least = g.least - y0;
        job.least = least < 0 ? 0 : (least > y1 - y0 ? y1 - y0 : least);
        job.most = y1 - y0;
        job.frame = plan.frame.pixels + g.x0 + int64_t{y0} * plan.frame.pitch;
        job.columns = scratch->columns + y0;
        for (int32_t c = 0; c < hd_lanes; ++c) {
            const int32_t covered = g.lanes.covered[c] - y0;
            job.covered[c] = covered < 0 ? 0 : covered;
        }
        kernel(&job);
        y0 = y1;
    }
    return g.least;
}

// The group's sky: shared by its columns where they can share it, else column by column; black
// without a sky picture. Returns the rows 0..straight - 1 that went straight into the frame.
int32_t draw_sky(const hd_frame_plan& plan, const column_group& g, hd_scratch* scratch) {
    if (!plan.have_sky) {
        for (int32_t c = 0; c < g.n; ++c) {
            std::memset(scratch->columns + c * plan.stride, 0,
                        sizeof(uint32_t) * g.lanes.covered[c]);
        }
        return 0;
    }
    if (g.one_sky_row && g.most > 0) return draw_shared_sky(plan, g, scratch);
    for (int32_t c = 0; c < g.n; ++c) {
        uint32_t* const out = scratch->columns + c * plan.stride;
        if (plan.true_sky.pixels != nullptr) {
            hd_column_true_sky(plan.true_sky, g.sky_columns[c], plan.sky_rows, g.sky_bank[c],
                               g.lanes.covered[c], out);
        } else {
            hd_column_sky(plan.rgb, g.sky_columns[c], plan.sky_rows, g.sky_bank[c],
                          g.lanes.covered[c], out);
        }
    }
    return 0;
}

// Smooth: each column's outer silhouette, its top pixel of terrain and the sky behind it, for
// the cover between the columns (hd_edges.h), which mixes that pixel.
void record_tops(const hd_frame_plan& plan, const column_group& g, const hd_scratch* scratch) {
    const int32_t height = plan.frame.height;
    for (int32_t c = 0; c < g.n; ++c) {
        hd_column_top& t = plan.tops[g.x0 + c];
        t.sky_columns = g.sky_columns[c];
        t.sky_bank = g.sky_bank[c];
        if ((g.lanes.pending >> c & 1u) == 0) {
            t.top = int64_t{height} << 16;
            t.covered = height;
            t.colour = t.sky = 0;
            continue;
        }
        const int32_t y = g.lanes.covered[c];
        const int64_t top = g.lanes.pending_row[c] + hd_smooth_lift;
        const int64_t row = plan.sky_rows[y] - g.sky_bank[c];
        t.top = top < 0 ? 0 : top;
        t.covered = y;
        t.colour = scratch->columns[c * plan.stride + y];
        t.sky = !plan.have_sky ? 0
                : plan.true_sky.pixels != nullptr
                    ? hd_true_sky_colour(plan.true_sky, t.sky_columns, row)
                    : hd_sky_colour(plan.rgb, t.sky_columns, row);
    }
}

// Rows y_begin..height - 1 (or y_end - 1) of the group's columns (column c's rows at columns +
// c x stride) into the plane (the frame's pixels or its depths) from the group's first column on.
void write_columns(const hd_frame_plan& plan, const column_group& g, const uint32_t* columns,
                   int32_t y_begin, uint32_t* plane, int32_t y_end = -1) {
    const int32_t stride = plan.stride, pitch = plan.frame.pitch;
    const int32_t height = y_end < 0 ? plan.frame.height : y_end;
    if (g.n == hd_group_columns) {
        plan.kernels.transpose(columns, stride, y_begin, height, plane + g.x0, pitch);
        return;
    }
    for (int32_t y = y_begin; y < height; ++y) {
        uint32_t* row = plane + int64_t{y} * pitch + g.x0;
        const uint32_t* in = columns + y;
        for (int32_t c = 0; c < g.n; ++c) row[c] = in[c * stride];
    }
}

// The depths of the group's sky rows, then its depths into the frame's depth plane: all, or
// the blocks of rows the frame wants of any of its columns.
void write_depths(const hd_frame_plan& plan, const column_group& g, hd_scratch* scratch) {
    const hd_frame& f = plan.frame;
    const auto write_rows = [&](int32_t first, int32_t end) {
        for (int32_t c = 0; c < g.n; ++c) {
            uint32_t* out = scratch->depths + c * plan.stride;
            const int32_t sky = g.lanes.covered[c] < end ? g.lanes.covered[c] : end;
            for (int32_t y = first; y < sky; ++y) out[y] = UINT32_MAX;
        }
        write_columns(plan, g, scratch->depths, first, f.depth, end);
    };
    if (f.depth_columns == nullptr || f.depth_blocks == nullptr) {
        write_rows(0, f.height);
        return;
    }
    // The group's columns lie in one or two columns of blocks; runs of wanted blocks at once.
    const int32_t across = (f.width + hd_depth_block - 1) / hd_depth_block;
    const int32_t down = (f.height + hd_depth_block - 1) / hd_depth_block;
    const int32_t b0 = g.x0 / hd_depth_block, b1 = (g.x0 + g.n - 1) / hd_depth_block;
    const auto wanted = [&](int32_t row) {
        const uint8_t* blocks = f.depth_blocks + int64_t{row} * across;
        return blocks[b0] != 0 || blocks[b1] != 0;
    };
    for (int32_t row = 0; row < down;) {
        if (!wanted(row)) {
            ++row;
            continue;
        }
        const int32_t first = row;
        while (row < down && wanted(row)) ++row;
        const int32_t end = row * hd_depth_block;
        write_rows(first * hd_depth_block, end < f.height ? end : f.height);
    }
}

// Whether the frame wants the depths of any of columns x0..x0 + n - 1.
bool wants_depths(const hd_frame& f, int32_t x0, int32_t n) {
    if (f.depth == nullptr) return false;
    if (f.depth_columns == nullptr) return true;
    for (int32_t c = 0; c < n; ++c) {
        if (f.depth_columns[x0 + c] != 0) return true;
    }
    return false;
}

// Columns x0..x0 + n - 1 (n <= 16) into the frame.
void draw_group(const hd_frame_plan& plan, int32_t x0, int32_t n, hd_scratch* scratch) {
    column_group g;
    g.x0 = x0;
    g.n = n;
    g.depths = wants_depths(plan.frame, x0, n);
    start_columns(plan, g, scratch);
    march_columns(plan, g);
    const int32_t straight = draw_sky(plan, g, scratch);
    if (plan.settings.smooth != 0) record_tops(plan, g, scratch);
    write_columns(plan, g, scratch->columns, straight, plan.frame.pixels);
    if (g.depths) write_depths(plan, g, scratch);
}

} // namespace

void hd_transpose_scalar(const uint32_t* columns, int32_t stride, int32_t y_begin, int32_t y_end,
                         uint32_t* frame, int64_t pitch) {
    for (int32_t y = y_begin; y < y_end; ++y) {
        uint32_t* row = frame + int64_t{y} * pitch;
        const uint32_t* in = columns + y;
        uint32_t line[hd_lanes];
        for (int32_t c = 0; c < hd_lanes; ++c) line[c] = in[c * stride];
        std::memcpy(row, line, sizeof line);
    }
}

void hd_draw_stripe(const hd_frame_plan& plan, int32_t stripe, hd_scratch* scratch) {
    int32_t begin = 0, end = 0;
    hd_stripe_span(plan, stripe, &begin, &end);
    for (int32_t x = begin; x < end; x += hd_group_columns) {
        draw_group(plan, x, end - x < hd_group_columns ? end - x : hd_group_columns, scratch);
    }
    // The stripe's inner columns' edges; its first and last column's wait for the neighbouring
    // stripes (hd_cover_seams).
    if (plan.settings.smooth != 0 && plan.have_map) hd_cover_edges(plan, begin + 1, end - 1);
}

void hd_cover_seams(const hd_frame_plan& plan) {
    if (plan.settings.smooth == 0 || !plan.have_map) return;
    for (int32_t s = 0; s < plan.stripe_count; ++s) {
        int32_t begin = 0, end = 0;
        hd_stripe_span(plan, s, &begin, &end);
        hd_cover_edges(plan, begin, begin + 1);
        if (end - 1 > begin) hd_cover_edges(plan, end - 1, end);
    }
}

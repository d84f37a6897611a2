// The HD renderer. A frame is set up once on the caller's thread (the distance steps of every
// ray with their projection, the sky rows of the frame's rows, the palette as true colour), then
// its columns are drawn in stripes of 32, handed out one at a time to whoever asks first: the
// caller and the persistent workers. A stripe is drawn 16 columns at a time: each column's ray
// front to back into a column of scratch (contiguous rows), stopping as soon as no farther step
// can reach above the rows already covered; then the sky rows that all 16 columns show go
// straight into the frame, row by row, from the sky picture mixed once per sky row and column,
// and the rest of the 16 columns is transposed from the scratch into the frame. Every pixel's
// value follows from render/hd/hd_geometry.h alone (integers only), so neither the thread that
// drew a stripe nor the order of the stripes changes a byte; the HD tests compare each frame
// with the plain renderer in tests/reference. At the AVX-512 level (when it is in use) a
// group's march, its shared sky rows and its transposition are render/hd/x86/'s vector forms
// of the same integers; elsewhere they are the plain C++ below.
#include "render/hd/hd_render.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "assets/image.h"
#include "render/hd/hd_geometry.h"
#include "render/hd/hd_kernel_records.h"
#include "render/kernels.h"

namespace {
constexpr int32_t stripe_columns = 32; // columns handed out at once
constexpr int32_t group_columns = 16;  // columns drawn, then transposed, together
constexpr int32_t max_stripes = (hd_max_width + stripe_columns - 1) / stripe_columns;
// Scratch rows per column: the frame's height rounded up to 16, and 16 more where that would
// put the 16 columns a multiple of 1 KiB apart (the transposition reads them side by side).
constexpr int32_t max_scratch_stride = hd_max_height + 32;
constexpr int32_t max_sky_plane_rows = 256; // sky rows a group mixes at most for its straight rows

using ray_step = hd_ray_step; // render/hd/hd_kernel_records.h

// The tables a frame plan points to: the distance steps of every ray with their projection, the
// sky rows of the frame's rows without the bank's share, the palette as true colour. Written
// only while a plan is built, between frames.
// The steps and the columns' tangents are made again only when what they follow from changed
// (flying straight on changes neither; turning changes neither the tangents nor the steps).
struct step_key {
    int64_t altitude, horizon;
    int32_t height_div, win_h, height, reach, map_side;
    bool smooth;
    bool operator==(const step_key&) const = default;
};
struct column_key {
    int32_t width, height, win_h, angle_step;
    bool operator==(const column_key&) const = default;
};
struct frame_tables {
    ray_step steps[hd_max_ray_samples + 1];
    int32_t step_count = 0;
    step_key steps_for{};
    bool have_steps = false;
    double tangent[hd_max_width]; // hd_column_tangent of each column
    int64_t turn[hd_max_width];   // hd_column_turn of each column
    column_key columns_for{};
    bool have_columns = false;
    int64_t sky_rows[hd_max_height];
    uint32_t rgb[256];
    hd_lit_ground lit; // the landscape's lit colours, baked again only when it changes
};
frame_tables tables;

// What a frame needs, built once on the caller's thread (plan_frame) and read, never written,
// by every thread that draws its stripes.
struct frame_plan {
    hd_camera camera;
    hd_settings settings;
    hd_frame frame;
    const ray_step* steps;
    const int64_t* sky_rows;
    const uint32_t* rgb;
    const uint32_t* lit; // each cell's lit colour, 0x00RRGGBB
    const double* tangent;
    const int64_t* turn;
    hd_heading heading;
    bool have_sky;
    bool have_map;
    bool vector;     // the group marches in a vector march
    bool vector_sky; // the vector sky may draw the straight sky rows
    int32_t step_count;
    int32_t first_step;  // the first step marched: no step before it shows in any column
    int32_t stride;      // scratch rows per column
    int32_t stripe_lead; // columns of the first stripe: the others start on a 64-byte line
    int32_t stripe_count;
};

// Per drawing thread: the columns of a group (and their depths), and the sky of its straight
// rows.
struct scratch_space {
    uint32_t columns[group_columns * max_scratch_stride];
    uint32_t depths[group_columns * max_scratch_stride];
    // Per sky row and column, red, green and blue apart (16-bit lanes for the vertical mix).
    uint16_t sky_plane[3][max_sky_plane_rows * group_columns];
    uint32_t sky_packed[max_sky_plane_rows * group_columns]; // the same, 0x00RRGGBB (vector sky)
};
scratch_space caller_scratch;

// The workers and what they are told. The threads, the lock and the condition are taken once
// and never destroyed: a process that exits while the workers sleep (a machine ending the run
// with exit(), a fuzzer that never calls hd_end) must not destroy a condition they wait on, nor
// a joinable thread, which would hang or abort the exit.
constexpr int32_t spins_before_sleep = 20000;
struct worker_pool {
    std::thread* const threads = new std::thread[hd_max_threads - 1];
    scratch_space* scratch[hd_max_threads - 1] = {}; // taken in hd_begin, returned in hd_end
    int32_t count = 0;
    std::atomic<uint32_t> generation{0};      // one more for every frame, and the stop
    std::mutex& sleep_lock = *new std::mutex; // a worker that spun long enough sleeps
    std::condition_variable& wake = *new std::condition_variable; // on `wake`
    std::atomic<bool> stopping{false};
    // The frame being drawn, set before its generation is published.
    std::atomic<const frame_plan*> plan{nullptr};
    // The frame's stripe count (high 16 bits) and the next stripe to hand out (low 16 bits) in
    // one word: a worker still asking after its frame ended reads that frame's count with its
    // stripe number, never the next frame's.
    std::atomic<uint32_t> stripe_claims{0};
    std::atomic<int32_t> stripes_done{0};
};
worker_pool pool;

// The renderer's own state between frames: whether hd_begin ran, the settings of frames drawn
// without settings of their own, and the plan of the frame being drawn.
struct renderer_state {
    bool begun = false;
    hd_settings defaults{1, 1};
    frame_plan plan{};
};
renderer_state state;

bool frame_ok(const hd_frame* f) {
    return f != nullptr && f->pixels != nullptr && f->width >= hd_min_size &&
           f->height >= hd_min_size && f->width <= hd_max_width && f->height <= hd_max_height &&
           f->pitch >= f->width;
}

int64_t wrap(int64_t p, int64_t side) {
    const int64_t r = p % side;
    return r < 0 ? r + side : r;
}

// A sample's place in the maps: cells (ix, iy) and the ones to their right and below, with the
// 8-bit fractions between them (smooth), or the one cell (not smooth).
struct map_place {
    int64_t row0, row1; // offsets of the two map rows
    int32_t ix0, ix1;
    uint32_t fx, fy;
};

template <bool smooth> map_place place_of(int64_t px, int64_t py) {
    const int32_t mw = altitude_map.width, mh = altitude_map.height;
    const int32_t ix = static_cast<int32_t>(px >> 32), iy = static_cast<int32_t>(py >> 32);
    map_place p;
    p.row0 = int64_t{iy} * mw;
    p.ix0 = ix;
    if constexpr (smooth) {
        p.row1 = iy + 1 == mh ? 0 : p.row0 + mw;
        p.ix1 = ix + 1 == mw ? 0 : ix + 1;
        p.fx = static_cast<uint32_t>(px >> 24 & 255);
        p.fy = static_cast<uint32_t>(py >> 24 & 255);
    } else {
        p.row1 = p.row0;
        p.ix1 = ix;
        p.fx = p.fy = 0;
    }
    return p;
}

template <bool smooth> int64_t height_at(const map_place& p) {
    const uint8_t* hm = altitude_map.pixels;
    if constexpr (smooth) {
        // a (256 - f) + b f as 256 a + (b - a) f: the same integers, one product each.
        const int32_t a = hm[p.row0 + p.ix0], b = hm[p.row0 + p.ix1];
        const int32_t c = hm[p.row1 + p.ix0], d = hm[p.row1 + p.ix1];
        const int32_t fx = static_cast<int32_t>(p.fx), fy = static_cast<int32_t>(p.fy);
        const int32_t top = a * 256 + (b - a) * fx, bottom = c * 256 + (d - c) * fx;
        return int64_t{top} * 256 + int64_t{bottom - top} * fy;
    } else {
        return int64_t{hm[p.row0 + p.ix0]} << 16;
    }
}

template <bool smooth> uint32_t colour_at(const uint32_t* lit, const map_place& p) {
    if constexpr (smooth) {
        return hd_mix(lit[p.row0 + p.ix0], lit[p.row0 + p.ix1], lit[p.row1 + p.ix0],
                      lit[p.row1 + p.ix1], p.fx, p.fy);
    } else {
        return lit[p.row0 + p.ix0];
    }
}

// One column's ray while the group marches.
struct ray_state {
    int64_t px, py;                 // this step's position (wrapped onto the map)
    int64_t dx, dy;                 // one quarter cell along the ray
    int64_t previous_x, previous_y; // the step before's position
    int64_t bank;                   // the bank's shift of this column, 16.16 rows
    int64_t hidden;                 // a step at or above this 16.16 row (before the bank) is hidden
    uint32_t* out;                  // the column's scratch, rows top to bottom
    uint32_t* depth;                // the column's depths, or nullptr
    uint32_t fog_colour;
    int32_t previous_step;
    int32_t previous_top; // the step before's top row
    int32_t covered;      // rows covered..height - 1 are painted
    uint32_t alpha;       // smooth: how much of row `covered` its band covers, 0..256
    int64_t pending_row;  // smooth: that band's top (16.16, lifted)
    bool pending;         // smooth: row `covered` waits for what shows behind its band
};

// Marches one ray over steps begin..end - 1 (its state in registers meanwhile) and paints what
// they show; false once no farther step of it can show.
template <bool smooth, bool fog>
bool march_steps(const frame_plan& plan, ray_state& r, int32_t begin, int32_t end) {
    const ray_step* const steps = plan.steps;
    const uint32_t* const lit = plan.lit;
    const int32_t height = plan.frame.height;
    const int64_t side_x = int64_t{altitude_map.width} << 32;
    const int64_t side_y = int64_t{altitude_map.height} << 32;
    const int64_t dx = r.dx, dy = r.dy, bank = r.bank;
    int64_t px = r.px, py = r.py, previous_x = r.previous_x, previous_y = r.previous_y;
    int64_t hidden = r.hidden;
    int32_t covered = r.covered, previous_step = r.previous_step, previous_top = r.previous_top;
    uint32_t alpha = r.alpha;
    int64_t pending_row = r.pending_row;
    bool pending = r.pending;
    bool going = true;
    for (int32_t k = begin; k < end; ++k) {
        const ray_step& s = steps[k];
        if (s.reach >= hidden) { // neither this step nor any farther one shows
            going = false;
            break;
        }
        const map_place here = place_of<smooth>(px, py);
        const int64_t h = height_at<smooth>(here);
        const int64_t row = s.offset + bank - ((h * s.per_height) >> 16);
        const int32_t top = hd_top_row(row, height);
        const bool resolves = smooth && pending && row < pending_row;
        if (top < covered || resolves) {
            // The rows take the nearer step's colour (smooth: shaded towards it from this
            // step's); the first step's rows its own.
            const bool own = k == 0;
            uint32_t colour =
                colour_at<smooth>(lit, own ? here : place_of<smooth>(previous_x, previous_y));
            if constexpr (fog) {
                colour = hd_fade(colour, r.fog_colour,
                                 static_cast<uint32_t>(steps[own ? k : previous_step].fog));
            }
            uint32_t far = colour, slope = 0;
            if (smooth && !own) {
                // Shaded from this step's colour at its top towards the nearer step's.
                far = colour_at<smooth>(lit, here);
                if constexpr (fog) {
                    far = hd_fade(far, r.fog_colour, static_cast<uint32_t>(s.fog));
                }
                if (top < previous_top) slope = hd_band_slope(previous_top - top);
            }
            if (resolves) {
                // The nearer band's top pixel over this band's colour in its row.
                r.out[covered] = hd_lerp(hd_lerp(far, colour, hd_band_weight(covered - top, slope)),
                                         r.out[covered], alpha);
            }
            if (top < covered) {
                if (smooth && !own) {
                    for (int32_t y = top; y < covered; ++y) {
                        r.out[y] = hd_lerp(far, colour, hd_band_weight(y - top, slope));
                    }
                } else {
                    for (int32_t y = top; y < covered; ++y) r.out[y] = colour;
                }
                if (r.depth != nullptr) {
                    for (int32_t y = top; y < covered; ++y) r.depth[y] = static_cast<uint32_t>(s.z);
                }
                covered = top;
            }
            if (smooth) {
                alpha = hd_cover(row, top);
                pending_row = row;
                pending = true;
            }
            if (covered == 0) {
                going = false;
                break;
            }
            // While the top pixel waits, a step rising above its band's top still shows.
            hidden = (smooth ? pending_row : (int64_t{top} << 16) - 32767) - bank;
        }
        previous_x = px;
        previous_y = py;
        previous_step = k;
        previous_top = top;
        px += dx * s.length;
        if (px >= side_x)
            px -= side_x;
        else if (px < 0)
            px += side_x;
        py += dy * s.length;
        if (py >= side_y)
            py -= side_y;
        else if (py < 0)
            py += side_y;
    }
    r.px = px;
    r.py = py;
    r.previous_x = previous_x;
    r.previous_y = previous_y;
    r.previous_step = previous_step;
    r.previous_top = previous_top;
    r.hidden = hidden;
    r.covered = covered;
    r.alpha = alpha;
    r.pending_row = pending_row;
    r.pending = pending;
    return going;
}

// Marches the rays of a group's columns side by side, 16 distance steps of each ray after the
// other (neighbouring rays read neighbouring cells, which stay in the cache from one column to
// the next), each ray until no farther step of it can show. Each column's steps are exactly
// those it would take on its own.
template <bool smooth, bool fog>
void march_group(const frame_plan& plan, ray_state* rays, int32_t n) {
    constexpr int32_t steps_at_once = 16;
    int32_t active[group_columns];
    int32_t active_count = 0;
    for (int32_t c = 0; c < n; ++c) active[active_count++] = c;
    for (int32_t k = plan.first_step; k < plan.step_count && active_count > 0; k += steps_at_once) {
        const int32_t end =
            k + steps_at_once < plan.step_count ? k + steps_at_once : plan.step_count;
        int32_t kept = 0;
        for (int32_t a = 0; a < active_count; ++a) {
            if (march_steps<smooth, fog>(plan, rays[active[a]], k, end)) active[kept++] = active[a];
        }
        active_count = kept;
    }
}

#if defined(FLYOVER_LEVEL_avx512)
// The group's rays in the lanes of a vector march (render/hd/x86/), which paints their bands
// into the group's columns.
void march_group_vector(const frame_plan& plan, ray_state* rays, int32_t n, scratch_space* space) {
    hd_lane_state lanes;
    hd_march_map map{altitude_map.pixels,
                     plan.lit,
                     altitude_map.width,
                     altitude_map.height,
                     plan.frame.height,
                     plan.settings.smooth != 0 ? 1 : 0,
                     plan.settings.fog != 0 ? 1 : 0,
                     plan.first_step,
                     space->columns,
                     plan.frame.depth != nullptr ? space->depths : nullptr,
                     plan.stride,
                     {}};
    lanes.live = 0;
    for (int32_t c = 0; c < hd_lanes; ++c) {
        const ray_state& r = rays[c < n ? c : 0];
        lanes.px[c] = r.px;
        lanes.py[c] = r.py;
        lanes.prev_x[c] = r.previous_x;
        lanes.prev_y[c] = r.previous_y;
        lanes.dx[c] = r.dx;
        lanes.dy[c] = r.dy;
        lanes.bank[c] = r.bank;
        lanes.hidden[c] = r.hidden;
        lanes.covered[c] = r.covered;
        lanes.previous_top[c] = r.previous_top;
        lanes.alpha[c] = static_cast<int32_t>(r.alpha);
        lanes.pending_row[c] = r.pending_row;
        map.fog_colour[c] = r.fog_colour;
        if (c < n) lanes.live |= 1u << c;
    }
    lanes.pending = 0;
    hd_march_avx512(&lanes, plan.steps, plan.step_count, &map);
    for (int32_t c = 0; c < n; ++c) {
        rays[c].covered = lanes.covered[c];
        rays[c].alpha = static_cast<uint32_t>(lanes.alpha[c]);
        rays[c].pending = (lanes.pending >> c & 1u) != 0;
    }
}

// Whether the vector march draws this frame: the level in use has it, and the map is one it
// reads (at least 4 cells, every cell's index an int32).
bool vector_march_fits() {
    return vector_level_in_use() == vector_avx512 &&
           int64_t{altitude_map.width} * altitude_map.height >= 4 &&
           int64_t{altitude_map.width} * altitude_map.height < (int64_t{1} << 31);
}
#endif

// Whether the vector sky draws a group's straight sky rows: the level in use has it (and the
// picture is one it reads, plan.vector_sky), and the group has 16 columns.
bool vector_sky_fits(const frame_plan& plan, int32_t n) {
    return plan.vector_sky && n == group_columns;
}

using group_march = void(const frame_plan& plan, ray_state*, int32_t);
group_march* march_of(const hd_settings& s) {
    if (s.smooth != 0) return s.fog != 0 ? march_group<true, true> : march_group<true, false>;
    return s.fog != 0 ? march_group<false, true> : march_group<false, false>;
}

int32_t clamp_sky_row(int64_t r) {
    return r < 0 ? 0 : (r >= sky.height ? sky.height - 1 : static_cast<int32_t>(r));
}

// Sky plane row `upper` and the one below it mixed with weight w for the group's 16 columns: the
// same per component as hd_lerp (each result stays below 2^16), in 16-bit lanes.
void mix_sky_row(const scratch_space* space, int64_t upper, uint32_t w, uint32_t* out) {
    const uint16_t up = static_cast<uint16_t>(256 - w), down = static_cast<uint16_t>(w);
    uint16_t component[3][group_columns];
    for (int32_t p = 0; p < 3; ++p) {
        const uint16_t* a = space->sky_plane[p] + upper * group_columns;
        const uint16_t* b = a + group_columns;
        for (int32_t c = 0; c < group_columns; ++c) {
            component[p][c] =
                static_cast<uint16_t>(static_cast<uint16_t>(a[c] * up + b[c] * down + 128) >> 8);
        }
    }
    for (int32_t c = 0; c < group_columns; ++c) {
        out[c] = uint32_t{component[0][c]} << 16 | uint32_t{component[1][c]} << 8 | component[2][c];
    }
}

// A group of up to 16 neighbouring columns while it is drawn.
struct column_group {
    int32_t x0, n; // columns x0..x0 + n - 1
    hd_sky_columns sky_columns[group_columns];
    int64_t sky_bank[group_columns];
    ray_state rays[group_columns];
    int32_t covered[group_columns]; // after the march: rows covered..height - 1 are terrain
    int32_t least, most;            // the least and the most of them
    bool one_sky_row;               // every column's sky starts at the same sky row
};

// Each column's angle, sky columns, fog colour and ray at its first marched step.
void start_columns(const frame_plan& plan, column_group& g, scratch_space* space) {
    const hd_camera* cam = &plan.camera;
    const int32_t width = plan.frame.width, height = plan.frame.height, stride = plan.stride;
    const int64_t half = plan.settings.smooth != 0 ? int64_t{1} << 31 : 0;
    const int64_t z0 = plan.have_map ? plan.steps[plan.first_step].z : 0;
    g.one_sky_row = true;
    for (int32_t c = 0; c < g.n; ++c) {
        const int32_t x = g.x0 + c;
        const int64_t angle = hd_column_angle(cam, plan.turn[x]);
        ray_state& r = g.rays[c];
        r.fog_colour = 0;
        g.sky_columns[c] = {};
        g.sky_bank[c] = 0;
        if (plan.have_sky) {
            g.sky_columns[c] = hd_sky_columns_at(angle);
            r.fog_colour = hd_sky_colour(plan.rgb, g.sky_columns[c], hd_horizon_sky_row(cam));
            g.sky_bank[c] = hd_bank_classic_rows(cam, width, height, x);
            g.one_sky_row = g.one_sky_row && g.sky_bank[c] == g.sky_bank[0];
        }
        r.out = space->columns + c * stride;
        r.depth = plan.frame.depth != nullptr ? space->depths + c * stride : nullptr;
        r.covered = height;
        r.alpha = 256;
        r.pending_row = 0;
        r.pending = false;
        if (!plan.have_map) continue;
        hd_column_direction(plan.heading, plan.tangent[x], &r.dx, &r.dy);
        r.px = wrap(hd_map_position(cam->x, altitude_map.width) - half + r.dx * z0,
                    int64_t{altitude_map.width} << 32);
        r.py = wrap(hd_map_position(cam->y, altitude_map.height) - half + r.dy * z0,
                    int64_t{altitude_map.height} << 32);
        r.previous_x = r.px;
        r.previous_y = r.py;
        r.previous_step = plan.first_step;
        r.previous_top = height;
        r.bank = hd_bank_rows(cam, width, x);
        r.hidden = (int64_t{height} << 16) - 32767 - r.bank;
    }
}

// The group's rays, in the vector march where the frame takes it.
void march_columns(const frame_plan& plan, column_group& g, scratch_space* space) {
    if (plan.have_map) {
#if defined(FLYOVER_LEVEL_avx512)
        if (plan.vector) {
            march_group_vector(plan, g.rays, g.n, space);
        } else {
            march_of(plan.settings)(plan, g.rays, g.n);
        }
#else
        (void)space;
        march_of(plan.settings)(plan, g.rays, g.n);
#endif
    }
    g.least = plan.frame.height;
    g.most = 0;
    for (int32_t c = 0; c < g.n; ++c) {
        g.covered[c] = g.rays[c].covered;
        g.least = g.covered[c] < g.least ? g.covered[c] : g.least;
        g.most = g.covered[c] > g.most ? g.covered[c] : g.most;
    }
}

// The sky picture's rows first_row..last_row mixed once per column along x into the sky
// plane (plain form).
void mix_sky_plane(const frame_plan& plan, const column_group& g, int64_t first_row,
                   int64_t last_row, scratch_space* space) {
    const uint32_t* rgb = plan.rgb;
    for (int64_t r = first_row; r <= last_row; ++r) {
        const int64_t at = int64_t{clamp_sky_row(r)} * sky.width;
        const int64_t i = (r - first_row) * group_columns;
        for (int32_t c = 0; c < group_columns; ++c) {
            const hd_sky_columns& sc = g.sky_columns[c];
            const uint32_t mixed = c < g.n ? hd_lerp(rgb[sky.pixels[at + sc.left]],
                                                     rgb[sky.pixels[at + sc.right]], sc.weight)
                                           : 0;
            space->sky_plane[0][i + c] = static_cast<uint16_t>(mixed >> 16);
            space->sky_plane[1][i + c] = static_cast<uint16_t>(mixed >> 8 & 255);
            space->sky_plane[2][i + c] = static_cast<uint16_t>(mixed & 255);
        }
    }
}

// Where every column's sky starts at the same sky row: the sky of frame rows 0..most - 1 from
// the picture's rows mixed once per column, rows 0..least - 1 straight into the frame, the rest
// into the columns that do not cover them. Returns the rows that went straight into the frame,
// or -1 where the group's sky spans too many picture rows for the plane.
int32_t draw_shared_sky(const frame_plan& plan, const column_group& g, scratch_space* space) {
    const hd_frame& f = plan.frame;
    const int64_t* sky_rows = plan.sky_rows;
    const int32_t stride = plan.stride, n = g.n;
    const int64_t base = -g.sky_bank[0];
    const int64_t first_row = (base + sky_rows[0]) >> 16;
    const int64_t last_row = ((base + sky_rows[g.most - 1]) >> 16) + 1;
    if (last_row - first_row >= max_sky_plane_rows) return -1;
    if (vector_sky_fits(plan, n)) {
#if defined(FLYOVER_LEVEL_avx512)
        hd_sky_job job{
            sky.pixels,      sky.width, sky.height,        plan.rgb, {},   {},      {},
            first_row,       last_row,  space->sky_packed, sky_rows, base, g.least, g.most,
            f.pixels + g.x0, f.pitch,   space->columns,    stride,   {}};
        for (int32_t c = 0; c < hd_lanes; ++c) {
            job.left[c] = g.sky_columns[c].left;
            job.right[c] = g.sky_columns[c].right;
            job.weight[c] = static_cast<int32_t>(g.sky_columns[c].weight);
            job.covered[c] = g.covered[c];
        }
        hd_sky_avx512(&job);
        return g.least;
#endif
    }
    mix_sky_plane(plan, g, first_row, last_row, space);
    uint32_t mixed[group_columns];
    for (int32_t y = 0; y < g.least; ++y) {
        const int64_t t = base + sky_rows[y];
        mix_sky_row(space, (t >> 16) - first_row, static_cast<uint32_t>(t >> 8 & 255), mixed);
        uint32_t* row = f.pixels + int64_t{y} * f.pitch + g.x0;
        if (n == group_columns) {
            std::memcpy(row, mixed, sizeof mixed); // one fixed-size copy, no string move
        } else {
            std::memcpy(row, mixed, sizeof(uint32_t) * n);
        }
    }
    for (int32_t y = g.least; y < g.most; ++y) {
        const int64_t t = base + sky_rows[y];
        mix_sky_row(space, (t >> 16) - first_row, static_cast<uint32_t>(t >> 8 & 255), mixed);
        for (int32_t c = 0; c < n; ++c) {
            if (y < g.covered[c]) space->columns[c * stride + y] = mixed[c];
        }
    }
    return g.least;
}

// The sky of each column on its own, into its rows that the terrain does not cover.
void draw_column_sky(const frame_plan& plan, const column_group& g, scratch_space* space) {
    for (int32_t c = 0; c < g.n; ++c) {
        uint32_t* out = space->columns + c * plan.stride;
        for (int32_t y = 0; y < g.covered[c]; ++y) {
            out[y] = hd_sky_colour(plan.rgb, g.sky_columns[c], plan.sky_rows[y] - g.sky_bank[c]);
        }
    }
}

// The group's sky: shared by its columns where they can share it, else column by column; black
// without a sky picture. Returns the rows 0..straight - 1 that went straight into the frame.
int32_t draw_sky(const frame_plan& plan, const column_group& g, scratch_space* space) {
    if (!plan.have_sky) {
        for (int32_t c = 0; c < g.n; ++c) {
            std::memset(space->columns + c * plan.stride, 0, sizeof(uint32_t) * g.covered[c]);
        }
        return 0;
    }
    if (g.one_sky_row && g.most > 0) {
        const int32_t straight = draw_shared_sky(plan, g, space);
        if (straight >= 0) return straight;
    }
    draw_column_sky(plan, g, space);
    return 0;
}

// Smooth: each column's top pixel of terrain, covered in part, over the sky behind it.
void cover_tops(const frame_plan& plan, const column_group& g, scratch_space* space) {
    for (int32_t c = 0; c < g.n; ++c) {
        if (!g.rays[c].pending) continue;
        const int32_t y = g.covered[c];
        uint32_t& partial = space->columns[c * plan.stride + y];
        const uint32_t behind = plan.have_sky ? hd_sky_colour(plan.rgb, g.sky_columns[c],
                                                              plan.sky_rows[y] - g.sky_bank[c])
                                              : 0;
        partial = hd_lerp(behind, partial, g.rays[c].alpha);
    }
}

// Rows y_begin..height - 1 of the group's columns (column c's rows at columns + c x stride)
// into the plane (the frame's pixels or its depths) from its column x0 on.
void write_columns(const frame_plan& plan, const column_group& g, const uint32_t* columns,
                   int32_t y_begin, uint32_t* plane) {
    const int32_t stride = plan.stride, height = plan.frame.height, pitch = plan.frame.pitch;
#if defined(FLYOVER_LEVEL_avx512)
    if (g.n == group_columns && plan.vector) {
        hd_transpose_avx512(columns, stride, y_begin, height, plane + g.x0, pitch);
        return;
    }
#endif
    if (g.n == group_columns) {
        for (int32_t y = y_begin; y < height; ++y) {
            uint32_t* row = plane + int64_t{y} * pitch + g.x0;
            const uint32_t* in = columns + y;
            uint32_t line[group_columns];
            for (int32_t c = 0; c < group_columns; ++c) line[c] = in[c * stride];
            std::memcpy(row, line, sizeof line);
        }
    } else {
        for (int32_t y = y_begin; y < height; ++y) {
            uint32_t* row = plane + int64_t{y} * pitch + g.x0;
            const uint32_t* in = columns + y;
            for (int32_t c = 0; c < g.n; ++c) row[c] = in[c * stride];
        }
    }
}

// The depths of the group's sky rows, then all its depths into the frame's depth plane.
void write_depths(const frame_plan& plan, const column_group& g, scratch_space* space) {
    for (int32_t c = 0; c < g.n; ++c) {
        uint32_t* out = space->depths + c * plan.stride;
        for (int32_t y = 0; y < g.covered[c]; ++y) out[y] = UINT32_MAX;
    }
    write_columns(plan, g, space->depths, 0, plan.frame.depth);
}

// Columns x0..x0 + n - 1 (n <= 16) into the frame: their rays marched into the scratch, their
// sky, then the scratch's rows into the frame.
void draw_group(const frame_plan& plan, int32_t x0, int32_t n, scratch_space* space) {
    column_group g;
    g.x0 = x0;
    g.n = n;
    start_columns(plan, g, space);
    march_columns(plan, g, space);
    const int32_t straight = draw_sky(plan, g, space);
    cover_tops(plan, g, space);
    write_columns(plan, g, space->columns, straight, plan.frame.pixels);
    if (plan.frame.depth != nullptr) write_depths(plan, g, space);
}

void draw_stripe(const frame_plan& plan, int32_t stripe, scratch_space* space) {
    const int32_t lead = plan.stripe_lead;
    const int32_t begin = stripe == 0 ? 0 : lead + (stripe - 1) * stripe_columns;
    const int32_t next = lead + stripe * stripe_columns;
    const int32_t end = next < plan.frame.width ? next : plan.frame.width;
    for (int32_t x = begin; x < end; x += group_columns) {
        draw_group(plan, x, end - x < group_columns ? end - x : group_columns, space);
    }
}

void draw_stripes(const frame_plan& plan, scratch_space* space) {
    for (;;) {
        const uint32_t claim = pool.stripe_claims.fetch_add(1, std::memory_order_acq_rel);
        const int32_t s = static_cast<int32_t>(claim & 0xFFFFu);
        if (s >= static_cast<int32_t>(claim >> 16)) return;
        draw_stripe(plan, s, space);
        pool.stripes_done.fetch_add(1, std::memory_order_acq_rel);
    }
}

// `seen`: the generation when the worker was started (it may start running only after the
// frames, or the stop, that followed).
void worker_main(scratch_space* space, uint32_t seen) {
    for (;;) {
        uint32_t now = pool.generation.load(std::memory_order_acquire);
        for (int32_t spins = 0; now == seen && spins < spins_before_sleep; ++spins) {
            now = pool.generation.load(std::memory_order_acquire);
        }
        if (now == seen) {
            std::unique_lock<std::mutex> lock(pool.sleep_lock);
            pool.wake.wait(lock,
                           [&] { return pool.generation.load(std::memory_order_acquire) != seen; });
            now = pool.generation.load(std::memory_order_acquire);
        }
        seen = now;
        if (pool.stopping.load(std::memory_order_acquire)) return;
        draw_stripes(*pool.plan.load(std::memory_order_acquire), space);
    }
}

// Tells every worker that the generation moved on: the sleeping ones are woken (taking the lock
// first means no worker is between its test and its sleep).
void wake_workers() {
    pool.generation.fetch_add(1, std::memory_order_acq_rel);
    { const std::lock_guard<std::mutex> lock(pool.sleep_lock); }
    pool.wake.notify_all();
}

void stop_workers() {
    pool.stopping.store(true, std::memory_order_release);
    wake_workers();
    for (int32_t i = 0; i < pool.count; ++i) pool.threads[i].join();
    pool.count = 0;
    for (scratch_space*& space : pool.scratch) {
        delete space;
        space = nullptr;
    }
    pool.stopping.store(false, std::memory_order_release);
}

// The distance steps of every ray with their projection and haze, each step's reach the least
// of its own and every farther step's. Returns their count.
int32_t make_steps(const hd_camera* cam, int32_t height, int32_t end, int32_t map_side, bool smooth,
                   ray_step* steps) {
    int32_t count = 0;
    for (int32_t z = hd_first_distance; z <= end; ++count) {
        hd_step_rows rows = hd_rows_at(cam, height, z);
        if (smooth) rows.offset -= hd_smooth_lift;
        ray_step& s = steps[count];
        s.offset = rows.offset;
        s.per_height = rows.per_height;
        s.reach = rows.offset - ((int64_t{255} << 16) * rows.per_height >> 16);
        s.z = z;
        s.length = hd_step_length(z, map_side);
        s.fog = hd_fog_weight(z, end, cam);
        z += s.length;
    }
    for (int32_t k = count - 2; k >= 0; --k) {
        if (steps[k + 1].reach < steps[k].reach) steps[k].reach = steps[k + 1].reach;
    }
    return count;
}

// The landscape's lit colours at this height scale and light (the palette in tables.rgb).
const uint32_t* lit_ground(double cells_per_unit, const hd_light* light) {
    const hd_ground ground{altitude_map.pixels, nullptr,       color_map.pixels,
                           tables.rgb,          nullptr,       altitude_map.width,
                           altitude_map.height, cells_per_unit};
    return hd_lit_ground_of(&tables.lit, &ground, light);
}

// The light of the landscape there is now baked ahead of the frames (which then bake only when
// the landscape, the palette, the light or the terrain's scale changes, without the heap).
void bake_ahead(const hd_light* light) {
    if (altitude_map.pixels == nullptr || color_map.pixels == nullptr || altitude_map.width <= 0 ||
        altitude_map.height <= 0) {
        return;
    }
    for (int32_t i = 0; i < 256; ++i) tables.rgb[i] = hd_palette_rgb(i);
    lit_ground(hd_default_cells_per_unit(), light);
}

// The frame's plan: its camera, settings and frame, and its tables: the distance steps (with
// the first one that can show anywhere), the sky rows of the frame rows, the palette; and how
// its columns are cut into stripes.
void plan_frame(const hd_camera* cam, const hd_settings* settings, const hd_frame* f,
                frame_plan* plan) {
    frame_plan& p = *plan;
    p.camera = *cam;
    p.settings = *settings;
    p.frame = *f;
    p.steps = tables.steps;
    p.sky_rows = tables.sky_rows;
    p.rgb = tables.rgb;
    p.lit = nullptr;
    const column_key columns{f->width, f->height, cam->win_h, cam->angle_step};
    if (!tables.have_columns || !(tables.columns_for == columns)) {
        for (int32_t x = 0; x < f->width; ++x) {
            tables.tangent[x] = hd_column_tangent(cam, f->width, f->height, x);
            tables.turn[x] = hd_column_turn(tables.tangent[x]);
        }
        tables.columns_for = columns;
        tables.have_columns = true;
    }
    p.tangent = tables.tangent;
    p.turn = tables.turn;
    p.heading = hd_heading_of(cam);
    p.have_sky = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    p.have_map = altitude_map.pixels != nullptr && color_map.pixels != nullptr &&
                 altitude_map.width > 0 && altitude_map.height > 0;
    const int32_t height = f->height;
    const int32_t rounded = (height + 15) / 16 * 16;
    p.stride = rounded % 256 == 0 ? rounded + 16 : rounded;
    for (int32_t i = 0; i < 256; ++i) tables.rgb[i] = hd_palette_rgb(i);
    for (int32_t y = 0; y < height; ++y) tables.sky_rows[y] = hd_sky_row(cam, height, 0, y);

    // Stripes other than the first start on a 64-byte line where every row starts on the same
    // offset in its line (a pitch of whole lines), so that no two threads write the same line.
    const uintptr_t line_offset = reinterpret_cast<uintptr_t>(f->pixels) % 64;
    const bool rows_alike = (int64_t{f->pitch} * 4) % 64 == 0 && line_offset % 4 == 0;
    const int32_t to_line = rows_alike ? static_cast<int32_t>((64 - line_offset) % 64 / 4) : 0;
    p.stripe_lead = to_line + stripe_columns;
    p.stripe_count = f->width <= p.stripe_lead
                         ? 1
                         : 1 + (f->width - p.stripe_lead + stripe_columns - 1) / stripe_columns;

    p.vector_sky = false;
#if defined(FLYOVER_LEVEL_avx512)
    p.vector_sky = p.have_sky && vector_level_in_use() == vector_avx512 &&
                   int64_t{sky.width} * sky.height >= 4 &&
                   int64_t{sky.width} * sky.height < (int64_t{1} << 31);
#endif
    p.step_count = 0;
    p.first_step = 0;
    p.vector = false;
    if (!p.have_map) return;
    p.lit = lit_ground(hd_cells_per_unit(cam), &settings->light);
#if defined(FLYOVER_LEVEL_avx512)
    p.vector = vector_march_fits();
#endif
    ray_step* const steps = tables.steps;
    const int32_t end = hd_ray_end(cam);
    const int32_t map_side =
        altitude_map.width < altitude_map.height ? altitude_map.width : altitude_map.height;
    const step_key key{cam->altitude, cam->horizon, cam->height_div, cam->win_h,
                       height,        end,          map_side,        settings->smooth != 0};
    if (!tables.have_steps || !(tables.steps_for == key)) {
        tables.step_count = make_steps(cam, height, end, map_side, settings->smooth != 0, steps);
        tables.steps_for = key;
        tables.have_steps = true;
    }
    const int32_t count = tables.step_count;
    p.step_count = count;
    // The steps before the first that terrain of height 255 could raise above the frame's
    // bottom row, in the column banked highest, are not marched (the one before it is, for the
    // colour of its rows).
    const int64_t left = hd_bank_rows(cam, f->width, 0),
                  right = hd_bank_rows(cam, f->width, f->width - 1);
    const int64_t highest = left < right ? left : right;
    int32_t k = 0;
    while (k < count && hd_top_row(steps[k].offset + highest -
                                       ((int64_t{255} << 16) * steps[k].per_height >> 16),
                                   height) >= height) {
        ++k;
    }
    p.first_step = k > 0 ? k - 1 : 0;
}

// Draws the planned frame on the caller's thread and the workers.
void draw_frame(const frame_plan& plan) {
    // Claims past the count (one per thread and frame) stay far below 2^16.
    static_assert(max_stripes + hd_max_threads < 0x8000);
    pool.plan.store(&plan, std::memory_order_release);
    pool.stripes_done.store(0, std::memory_order_release);
    pool.stripe_claims.store(static_cast<uint32_t>(plan.stripe_count) << 16,
                             std::memory_order_release);
    if (pool.count > 0) wake_workers();
    draw_stripes(plan, &caller_scratch);
    while (pool.stripes_done.load(std::memory_order_acquire) < plan.stripe_count) {
        std::this_thread::yield();
    }
}

// The sky view's picture column and weight of each frame column.
struct sky_view_column {
    int32_t left, right;
    uint32_t weight;
};
sky_view_column sky_view_columns[hd_max_width];
} // namespace

int hd_begin(const hd_options* options) {
    if (options == nullptr || options->threads < 1 || options->threads > hd_max_threads) return 1;
    if (state.begun) {
        hd_set_smooth_fog(options->smooth, options->fog);
        hd_set_light(&options->light);
        return 0;
    }
    state.defaults = {options->smooth, options->fog, options->light};
    bake_ahead(&options->light);
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A WebAssembly build without threads: every frame is drawn on the caller's thread.
    const int32_t threads = 1;
#else
    const int32_t threads = options->threads;
#endif
    for (int32_t i = 0; i + 1 < threads; ++i) {
        pool.scratch[i] = new (std::nothrow) scratch_space;
        bool started = pool.scratch[i] != nullptr;
        if (started) {
            try {
                pool.threads[i] = std::thread(worker_main, pool.scratch[i],
                                              pool.generation.load(std::memory_order_acquire));
            } catch (const std::system_error&) {
                started = false;
            }
        }
        if (!started) {
            stop_workers();
            return 2;
        }
        pool.count = i + 1;
    }
    state.begun = true;
    return 0;
}

void hd_set_smooth_fog(uint8_t smooth, uint8_t fog) {
    state.defaults.smooth = smooth;
    state.defaults.fog = fog;
}

void hd_set_light(const hd_light* light) {
    if (light == nullptr) return;
    state.defaults.light = *light;
    bake_ahead(light);
}

void hd_render_with(const hd_camera* c, const hd_settings* s, hd_frame* f) {
    if (c == nullptr || s == nullptr || !hd_camera_ok(c) || !frame_ok(f)) return;
    plan_frame(c, s, f, &state.plan);
    draw_frame(state.plan);
}

void hd_render_camera(const hd_camera* c, hd_frame* f) {
    hd_render_with(c, &state.defaults, f);
}

void hd_render_frame(const view* v, hd_frame* f) {
    if (v == nullptr) return;
    const hd_camera c = hd_camera_of_view(v);
    hd_render_with(&c, &state.defaults, f);
}

void hd_render_sky_view(hd_frame* f) {
    if (!frame_ok(f)) return;
    uint32_t* const rgb = tables.rgb;
    for (int32_t i = 0; i < 256; ++i) rgb[i] = hd_palette_rgb(i);
    const bool have_sky = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    const int32_t sw = sky.width < 320 ? sky.width : 320, sh = sky.height < 200 ? sky.height : 200;
    const auto clamp = [](int64_t t, int32_t n) {
        return t < 0 ? 0 : (t >= n ? n - 1 : static_cast<int32_t>(t));
    };
    // Each pixel's centre in the picture's texels (whose centres are at whole numbers), edges
    // repeating the outermost texels, as the plain renderer takes them.
    for (int32_t x = 0; x < f->width && have_sky; ++x) {
        const int64_t tx =
            hd_floor_div(int64_t{2 * x + 1} * sw * 65536, 2 * int64_t{f->width}) - 32768;
        sky_view_columns[x] = {clamp(tx >> 16, sw), clamp((tx >> 16) + 1, sw),
                               tx < 0 ? 0 : static_cast<uint32_t>(tx >> 8 & 255)};
    }
    for (int32_t y = 0; y < f->height; ++y) {
        uint32_t* row = f->pixels + int64_t{y} * f->pitch;
        if (!have_sky) {
            std::memset(row, 0, sizeof(uint32_t) * f->width);
            continue;
        }
        const int64_t ty =
            hd_floor_div(int64_t{2 * y + 1} * sh * 65536, 2 * int64_t{f->height}) - 32768;
        const uint8_t* r0 = sky.pixels + int64_t{clamp(ty >> 16, sh)} * sky.width;
        const uint8_t* r1 = sky.pixels + int64_t{clamp((ty >> 16) + 1, sh)} * sky.width;
        const uint32_t fy = ty < 0 ? 0 : static_cast<uint32_t>(ty >> 8 & 255);
        for (int32_t x = 0; x < f->width; ++x) {
            const sky_view_column& c = sky_view_columns[x];
            row[x] = hd_mix(rgb[r0[c.left]], rgb[r0[c.right]], rgb[r1[c.left]], rgb[r1[c.right]],
                            c.weight, fy);
        }
    }
}

void hd_end() {
    if (!state.begun) return;
    stop_workers();
    state.begun = false;
}

#pragma once
// A frame's plan: everything its drawing threads read, built once per frame on the caller's
// thread (hd_plan_frame) and handed to them by reference; and each drawing thread's scratch.
// Nothing of a frame lives anywhere else: the stage files (hd_columns.cpp, hd_march.cpp,
// hd_sky_rows.cpp) take the plan as an argument.
#include <cstdint>
#include <vector>

#include "render/hd/hd_camera.h"
#include "render/hd/hd_frame.h"
#include "render/hd/hd_geometry.h"
#include "render/hd/hd_haze_colours.h"
#include "render/hd/hd_kernel_slots.h"

inline constexpr int32_t hd_stripe_columns = 32; // columns handed out at once
inline constexpr int32_t hd_group_columns = 16;  // columns drawn, then transposed, together
static_assert(hd_group_columns == hd_lanes);
inline constexpr int32_t hd_max_stripes =
    (hd_max_width + hd_stripe_columns - 1) / hd_stripe_columns;
// Scratch rows per column: the frame's height rounded up to 16, and 16 more where that would
// put the 16 columns a multiple of 1 KiB apart (the transposition reads them side by side).
inline constexpr int32_t hd_max_scratch_stride = hd_max_height + 32;
inline constexpr int32_t hd_max_sky_plane_rows =
    256; // sky rows a group mixes for its straight rows

// The kernels a frame draws with: the level in use's (render/hd/hd_kernels.h), the plain ones
// where the maps are beyond what a vector kernel reads.
struct hd_frame_kernels {
    hd_march_fn* march;
    hd_sky_fn* sky; // groups of 16 columns (hd_sky_scalar takes the others)
    hd_transpose_fn* transpose;
    hd_sky_fn* true_sky; // the same for a true-colour sky (hd_true_sky_scalar the others)
};

// A column's outer silhouette as its group's march leaves it, for the cover between the
// columns (render/hd/hd_edges.h).
struct hd_column_top {
    int64_t top;     // hd_edge_cover's S: 16.16, at least 0; the frame's height: no terrain
    int32_t covered; // its top pixel's row (the frame's height: none)
    uint32_t colour; // that pixel's colour before the sky shows through it
    uint32_t sky;    // the sky's colour in that pixel
    hd_sky_columns sky_columns;
    int64_t sky_bank; // the column's sky (hd_column_sky's columns and bank)
};

// The tables a plan points to: the distance steps of every ray with their projection, the
// columns' tangents and turns off the heading, the sky rows of the frame's rows without the
// bank's share (the true-colour sky's rows where there is one), the palette as true colour, the
// landscape's lit colours. The steps and the columns are made again only when what they follow from
// changed (flying straight on changes neither; turning changes neither), the lit colours only when
// the landscape, the palette, the light or the terrain's scale changed.
struct hd_step_key {
    int64_t altitude, horizon;
    int32_t height_div, win_h, height, reach, map_side, levels;
    bool smooth;
    bool operator==(const hd_step_key&) const = default;
};
struct hd_column_key {
    int32_t width, height, win_h, angle_step;
    bool operator==(const hd_column_key&) const = default;
};
// The peaks of the heights (hd_map_peaks), made again with the lit colours (the same landscape
// key: the maps' places, size and sample).
struct hd_peak_tables {
    std::vector<uint8_t> bytes; // every level's blocks, one level after the other
    std::vector<uint16_t> pairs;
    std::vector<uint8_t> spare; // the blocks of one level while the next is made
    hd_map_peaks peaks{};
    const void* heights = nullptr;
    int32_t width = 0, height = 0;
    uint64_t sample = 0;
    bool made = false;
};
struct hd_frame_tables {
    hd_ray_step steps[hd_max_ray_samples + 1];
    hd_step_run runs[hd_max_ray_samples + 1]; // the run of steps from each step
    int32_t step_count = 0;
    hd_step_key steps_for{};
    bool have_steps = false;
    double tangent[hd_max_width]; // hd_column_tangent of each column
    int64_t turn[hd_max_width];   // hd_column_turn of each column
    hd_column_key columns_for{};
    bool have_columns = false;
    int64_t sky_rows[hd_max_height];
    uint32_t rgb[256];
    hd_lit_ground lit;
    hd_peak_tables peaks;
    hd_column_top tops[hd_max_width]; // each column's outer silhouette (smooth)
};

struct hd_frame_plan {
    hd_camera camera;
    hd_settings settings;
    hd_frame frame;
    hd_frame_kernels kernels;
    const hd_ray_step* steps;
    const int64_t* sky_rows;
    const uint32_t* rgb;
    const uint32_t* const* lit; // each cell's lit colour at each level, 0x00RRGGBB
    const double* tangent;
    const int64_t* turn;
    const hd_step_run* runs;   // one per step
    const hd_map_peaks* peaks; // or nullptr: no step passed over at once
    hd_heading heading;
    bool have_sky;
    hd_true_sky true_sky; // with a sky picture, the true-colour sky that replaces it, or none
    hd_haze_row haze;     // the softened sky's rows the haze takes its colour from (or none)
    bool have_map;
    int32_t step_count;
    int32_t first_step;  // the first step marched: no step before it shows in any column
    int32_t stride;      // scratch rows per column
    int32_t stripe_lead; // columns of the first stripe: the others start on a 64-byte line
    int32_t stripe_count;
    hd_column_top* tops; // each column's, written by the thread that draws it
};

// The columns begin..end - 1 of stripe `stripe`.
inline void hd_stripe_span(const hd_frame_plan& plan, int32_t stripe, int32_t* begin,
                           int32_t* end) {
    const int32_t lead = plan.stripe_lead;
    const int32_t next = lead + stripe * hd_stripe_columns;
    *begin = stripe == 0 ? 0 : lead + (stripe - 1) * hd_stripe_columns;
    *end = next < plan.frame.width ? next : plan.frame.width;
}

// Per drawing thread: the columns of a group (and their depths), and the sky of its straight
// rows.
struct hd_scratch {
    uint32_t columns[hd_group_columns * hd_max_scratch_stride];
    uint32_t depths[hd_group_columns * hd_max_scratch_stride];
    uint32_t sky_packed[hd_max_sky_plane_rows * hd_group_columns];
    uint16_t sky_split[3 * hd_max_sky_plane_rows * hd_group_columns];
};

// Plans the camera's frame with these settings into `plan`, its tables into `tables` (which the
// plan points to). The camera and the frame are in range (hd_camera_ok, the frame's size).
void hd_plan_frame(const hd_camera* camera, const hd_settings* settings, const hd_frame* frame,
                   hd_frame_tables* tables, hd_frame_plan* plan);

// The light of the landscape there is now baked into `tables` ahead of the frames (with the
// view's height scale at start-up), so that frames bake again only when something changed.
void hd_bake_ahead(const hd_light* light, hd_frame_tables* tables);

// The peaks (hd_map_peaks) of a width x height map of heights into `tables`, at every level
// both sides divide by; made again only where the heights' place, size or `sample` (of their
// cells) changed. nullptr without room.
const hd_map_peaks* hd_peaks_of(hd_peak_tables* tables, const uint8_t* heights, int32_t width,
                                int32_t height, uint64_t sample);

// Draws stripe `stripe` (0..plan.stripe_count - 1) of the planned frame (hd_columns.cpp).
void hd_draw_stripe(const hd_frame_plan& plan, int32_t stripe, hd_scratch* scratch);
// Smooth: once every stripe is drawn, the edges of each stripe's first and last column
// (hd_edges.h; hd_columns.cpp).
void hd_cover_seams(const hd_frame_plan& plan);

// The HD renderer's API (hd_render.h): a frame is planned once on the caller's thread
// (render/hd/hd_frame_plan.h: the distance steps of every ray with their projection, the sky
// rows of the frame's rows, the palette as true colour, the kernels of the level in use), then
// its columns are drawn in stripes of 32 by the caller and the persistent workers
// (render/hd/hd_worker_pool.h), each stripe 16 columns at a time (render/hd/hd_columns.cpp:
// the march, hd_march.cpp and render/hd/x86/; the sky rows, hd_sky_rows.cpp). Every pixel's
// value follows from render/hd/hd_geometry.h alone (integers only), so neither the thread that
// drew a stripe nor the order of the stripes changes a byte; the HD tests compare each frame
// with the plain renderer in tests/reference at every level and thread count.
#include "render/hd/hd_render.h"

#include <cstdint>

#include "assets/image.h"
#include "render/hd/hd_frame_plan.h"
#include "render/hd/hd_geometry.h"
#include "render/hd/hd_worker_pool.h"

namespace {

// The renderer's state between frames: whether hd_begin ran, the settings of the frames drawn
// without settings of their own, the plan of the frame being drawn and the tables it points to,
// and the caller's scratch.
struct renderer_state {
    bool begun = false;
    hd_settings defaults{1, 1};
    hd_frame_plan plan{};
    hd_frame_tables tables{};
    hd_scratch caller_scratch{};
};
renderer_state state;

} // namespace

int hd_begin(const hd_options* options) {
    if (options == nullptr || options->threads < 1 || options->threads > hd_max_threads) return 1;
    if (state.begun) {
        hd_set_smooth_fog(options->smooth, options->fog);
        hd_set_light(&options->light);
        return 0;
    }
    state.defaults = {options->smooth, options->fog, options->light};
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
    // A WebAssembly build without threads: every frame is drawn on the caller's thread.
    const int32_t threads = 1;
#else
    const int32_t threads = options->threads;
#endif
    // Workers the system does not give are done without: the caller's thread draws the rest.
    hd_pool_start(threads - 1);
    hd_bake_ahead(&options->light, &state.tables);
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
    hd_bake_ahead(light, &state.tables);
}

void hd_render_with(const hd_camera* c, const hd_settings* s, hd_frame* f) {
    if (c == nullptr || s == nullptr || !hd_camera_ok(c) || !hd_frame_ok(f)) return;
    hd_plan_frame(c, s, f, &state.tables, &state.plan);
    hd_pool_draw(state.plan, &state.caller_scratch);
    hd_cover_seams(state.plan);
}

void hd_render_camera(const hd_camera* c, hd_frame* f) {
    hd_render_with(c, &state.defaults, f);
}

void hd_render_frame(const view* v, hd_frame* f) {
    if (v == nullptr) return;
    const hd_camera c = hd_camera_of_view(v);
    hd_render_with(&c, &state.defaults, f);
}

void hd_end() {
    if (!state.begun) return;
    hd_pool_stop();
    state.begun = false;
}

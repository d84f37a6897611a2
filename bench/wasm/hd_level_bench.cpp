// flyover-wasm-hd-bench: the HD rows of flyover-bench for the WebAssembly build, which has no
// Google Benchmark: hd/1920x1080/threads:1/<level> (the program's start view over the 1024
// default map, everything on) at each level the build has, and the same with only the march
// exchanged for the plain one (slot/hd/1920x1080/simd128/march:scalar, and likewise the sky rows
// and the transposition; and under a true-colour sky of the size the page hands one, at each level
// and with the true-colour sky's slot plain: .../sky:true/...), in rounds that take
// the levels in turn so that a drifting machine moves them alike; each level's row also gives
// the time its march took of the frame (march/hd/1920x1080/<level>, the march timed call by
// call, once per group). Run by node (V8, Chromium's engine), on one thread as the page draws:
//   node build-web-tests/bench/flyover-wasm-hd-bench.js [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_maps.h"
#include "render/hd/hd_kernels.h"
#include "render/hd/hd_level_kernels.h"
#include "render/hd/hd_render.h"
#include "render/hd/hd_true_sky.h"
#include "render/kernels.h"
#include "render/view.h"

namespace {

struct row {
    const char* name;
    vector_level level;
    const char* slot; // the level's table with the plain kernel in this slot, or nullptr
    std::vector<double> ms;
    std::vector<double> march_ms; // the march's share of each frame (whole tables only)
    bool true_sky = false;        // under the true-colour sky below
};

// A true-colour sky of the size the page hands one (SKY.PNG box-filtered to 8192 x 1600), of
// made-up colours: what its rows cost, not how it looks.
std::vector<uint32_t> made_true_sky(int32_t width, int32_t height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            pixels[static_cast<size_t>(y) * width + x] =
                (static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u) >> 8;
        }
    }
    return pixels;
}

// The march of the table being timed, and the time it took so far.
hd_march_fn* timed_march = nullptr;
std::chrono::duration<double, std::milli> march_took{0};

void march_timed(hd_lane_state* lanes, const hd_ray_step* steps, int32_t step_count,
                 const hd_march_map* map) {
    const auto start = std::chrono::steady_clock::now();
    timed_march(lanes, steps, step_count, map);
    march_took += std::chrono::steady_clock::now() - start;
}

double frame_ms(view* v, hd_frame* f, int32_t frames) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < frames; ++i) hd_render_frame(v, f);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    return took.count() / frames;
}

} // namespace

int main(int argc, char** argv) {
    const int32_t rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    use_bench_maps(bench_map_1024);
    view v{};
    view_init(&v);
    const int32_t width = 1920, height = 1080;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    hd_frame f{pixels.data(), width, height, width};
    const hd_options options{1, 1, 1};
    if (hd_begin(&options) != 0) return 1;
    std::vector<row> rows;
    for (const vector_level level : every_vector_level) {
        if (!vector_level_runs(level)) continue;
        rows.push_back({vector_level_name(level), level, nullptr, {}, {}});
        if (level == vector_scalar) continue;
        for (const char* slot : {"march", "sky", "transpose"}) {
            rows.push_back({vector_level_name(level), level, slot, {}, {}});
        }
    }
    for (const vector_level level : every_vector_level) {
        if (!vector_level_runs(level)) continue;
        rows.push_back({vector_level_name(level), level, nullptr, {}, {}, true});
        if (level != vector_scalar) {
            rows.push_back({vector_level_name(level), level, "true_sky", {}, {}, true});
        }
    }
    const int32_t true_width = 8192, true_height = 1600;
    const std::vector<uint32_t> true_pixels = made_true_sky(true_width, true_height);
    for (int32_t r = 0; r < rounds; ++r) {
        for (row& w : rows) {
            hd_kernels k{};
            hd_kernels_of_level(w.level, &k);
            const auto is = [&w](const char* slot) {
                return w.slot != nullptr && std::strcmp(w.slot, slot) == 0;
            };
            if (is("march")) k.march = hd_march_scalar;
            if (is("sky")) k.sky = hd_sky_scalar;
            if (is("transpose")) k.transpose = hd_transpose_scalar;
            if (is("true_sky")) k.true_sky = hd_true_sky_scalar;
            hd_kernels_use_table(w.level, k);
            if (w.true_sky) {
                hd_use_true_sky(true_pixels.data(), true_width, true_height);
            } else {
                hd_use_true_sky(nullptr, 0, 0);
            }
            hd_render_frame(&v, &f); // warm
            w.ms.push_back(frame_ms(&v, &f, 4));
            if (w.slot == nullptr) {
                // The same frames again with the march timed call by call (the clock's own cost
                // kept out of the row above).
                timed_march = k.march;
                k.march = march_timed;
                hd_kernels_use_table(w.level, k);
                march_took = march_took.zero();
                frame_ms(&v, &f, 4);
                w.march_ms.push_back(march_took.count() / 4);
            }
        }
    }
    const auto median = [](std::vector<double> m) {
        std::sort(m.begin(), m.end());
        return m[m.size() / 2];
    };
    // The scalar level's row under the same sky.
    const auto plain_of = [&](const row& w) {
        for (const row& p : rows) {
            if (p.level == vector_scalar && p.slot == nullptr && p.true_sky == w.true_sky) {
                return median(p.ms);
            }
        }
        return 0.0;
    };
    const double plain_march = median(rows.front().march_ms);
    for (const row& w : rows) {
        const double ms = median(w.ms);
        const char* sky = w.true_sky ? "/sky:true" : "";
        if (w.slot != nullptr) {
            std::printf("slot/hd/%dx%d%s/%s/%s:scalar  %8.2f ms a frame\n", width, height, sky,
                        w.name, w.slot, ms);
        } else {
            std::printf("hd/%dx%d/threads:1%s/%s  %8.2f ms a frame, %.2fx the scalar level\n",
                        width, height, sky, w.name, ms, plain_of(w) / ms);
            const double march = median(w.march_ms);
            std::printf("march/hd/%dx%d%s/%s  %8.2f ms a frame, %.2fx the scalar level's\n", width,
                        height, sky, w.name, march, plain_march / march);
        }
    }
    hd_use_true_sky(nullptr, 0, 0);
    hd_end();
    std::free(v.frame);
    return 0;
}

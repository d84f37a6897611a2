// tour/<width>x<height>: one frame of a tour on 8 drawing threads: the HD picture of the tour's
// camera with its depth plane, the route (ribbon, marker) and the profile strip with its text,
// over the 1024 map, a winding route of 600 cells seen from the follow camera a third of the way
// along. `hd_ms` is the HD picture alone (the same camera, no depth plane, nothing drawn over
// it), `hd_depth_ms` with the whole depth plane, `hd_route_depth_ms` with the depths of only the
// blocks of 16 x 16 pixels the route is tested in (as the tour draws its frames; `depth_columns`
// and `depth_blocks` the shares of the frame's columns and blocks), `overlay_ms` the route,
// marker and profile drawn over a frame (`overlay_plan_ms` of it the projection and layout, on
// one thread), and `route_share` what the tour adds to the HD picture.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "bench_maps.h"
#include "render/hd/hd_render.h"
#include "render/view.h"
#include "tour/band_workers.h"
#include "tour/profile_text.h"
#include "tour/route_overlay.h"
#include "tour/tour_camera.h"
#include "tour/tour_plan.h"
#include "tour/tour_run.h"

namespace {

tour_route winding_route() {
    tour_route r{};
    r.has_elevation = false;
    r.has_time = false;
    r.flight = false;
    r.metres_per_cell = 30;
    double metres = 0;
    for (int i = 0; i <= 600; ++i) {
        const double x = 200 + i, y = 500 + 90 * std::sin(i * 0.02);
        if (i > 0) metres += 30 * std::hypot(x - r.points.back().x, y - r.points.back().y);
        r.points.push_back({x, y, NAN, NAN, metres, NAN});
    }
    r.length_metres = metres;
    return r;
}

double ms_per_frame(benchmark::State& state, auto&& draw) {
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        draw();
        benchmark::ClobberMemory();
        ++frames;
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return frames > 0 ? ms / static_cast<double>(frames) : 0;
}

void run_tour_frame(benchmark::State& state, int32_t width, int32_t height) {
    use_bench_maps(bench_map_1024);
    profile_text_begin();
    view base{};
    view_init(&base);
    const tour_route route = winding_route();
    const tour_settings settings{20, 0, 30, 0, 0, 0, camera_follow};
    tour_timing timing;
    char message[200];
    plan_timing(route, settings, &timing, message, sizeof message);
    std::vector<tour_camera> cameras;
    plan_cameras(route, timing, settings, base, &cameras);
    route_overlay overlay;
    overlay_prepare(route, &overlay);
    const int64_t frame = timing.opening + (timing.frames - timing.opening - timing.closing) / 3;
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    std::vector<uint32_t> depth(pixels.size());
    hd_frame with_depth{pixels.data(), width, height, width, depth.data()};
    hd_frame plain{pixels.data(), width, height, width};
    const hd_options options{1, 1, 8};
    band_workers_begin(8);
    if (hd_begin(&options) != 0) {
        state.SkipWithError("the workers could not be started");
        return;
    }
    const hd_settings drawing{1, 1};
    const hd_camera camera = tour_hd_camera(cameras[static_cast<size_t>(frame)], base, true);
    // The HD picture alone first, then the tour's frame (timed by the benchmark's own loop).
    const auto time_of = [&](hd_frame* f) {
        const auto start = std::chrono::steady_clock::now();
        int n = 0;
        for (; n < 200 && std::chrono::steady_clock::now() - start < std::chrono::seconds(1); ++n)
            hd_render_with(&camera, &drawing, f);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count() /
               n;
    };
    const double hd_ms = time_of(&plain);
    state.counters["hd_depth_ms"] = time_of(&with_depth);
    {
        size_t seg = 0;
        const double m = route_metres_of_frame(route, timing, frame, &seg);
        std::vector<uint8_t> columns(static_cast<size_t>(width));
        const int32_t across = (width + hd_depth_block - 1) / hd_depth_block;
        const int32_t down = (height + hd_depth_block - 1) / hd_depth_block;
        std::vector<uint8_t> blocks(static_cast<size_t>(across) * static_cast<size_t>(down));
        overlay_plan(&overlay, route, cameras[static_cast<size_t>(frame)], base, m, width, height);
        overlay_depth_columns(overlay, width, height, columns.data(), blocks.data());
        hd_frame route_depth = with_depth;
        route_depth.depth_columns = columns.data();
        route_depth.depth_blocks = blocks.data();
        state.counters["hd_route_depth_ms"] = time_of(&route_depth);
        size_t wanted = 0, wanted_blocks = 0;
        for (const uint8_t c : columns) wanted += c != 0;
        for (const uint8_t b : blocks) wanted_blocks += b != 0;
        state.counters["depth_columns"] = static_cast<double>(wanted) / width;
        state.counters["depth_blocks"] = static_cast<double>(wanted_blocks) / blocks.size();
        const auto ms_of = [](auto&& run) {
            const auto start = std::chrono::steady_clock::now();
            for (int n = 0; n < 20; ++n) run();
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() -
                                                             start)
                       .count() /
                   20;
        };
        const tour_camera& at = cameras[static_cast<size_t>(frame)];
        state.counters["overlay_ms"] =
            ms_of([&] { overlay_draw(&overlay, route, at, base, m, &with_depth); });
        state.counters["overlay_plan_ms"] =
            ms_of([&] { overlay_plan(&overlay, route, at, base, m, width, height); });
        state.counters["overlay_lines"] = static_cast<double>(overlay.lines.size());
    }
    const double tour_ms = ms_per_frame(state, [&] {
        tour_draw_frame(route, &overlay, timing, cameras, base, drawing, frame, &with_depth);
        benchmark::DoNotOptimize(pixels[0]);
    });
    state.counters["ms_per_frame"] = tour_ms;
    state.counters["hd_ms"] = hd_ms;
    state.counters["route_share"] = hd_ms > 0 ? tour_ms / hd_ms - 1 : 0;
    hd_end();
    band_workers_end();
    std::free(base.frame);
}

const bool registered = [] {
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
        const std::string name = "tour/" + std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(
            name.c_str(), [w = w, h = h](benchmark::State& s) { run_tour_frame(s, w, h); })
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

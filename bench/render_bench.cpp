// reference/<case> and render/<case>/<level>: the plain renderer, then the fast one at every
// vector level this processor runs, on the same views. Each render row also reports `speedup`,
// the reference's time per frame, measured just before in the same run, over its own.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "assets/image.h"
#include "assets/precise_maps.h"
#include "bench_maps.h"
#include "mapgen.h"
#include "reference_renderer.h"
#include "render/composer.h"
#include "render/hd/hd_render.h"
#include "render/hd/hd_true_sky.h"
#include "render/kernels.h"
#include "render/view.h"

namespace {

struct render_case {
    const char* name;
    bench_map_size map;
    void (*adjust)(view* v); // changes to the program's start-up view
};

void no_change(view*) {}
void no_interlace(view* v) {
    v->interlace = 0;
}
void steps_199(view* v) {
    v->steps = 199;
    view_recompute(v);
}
void fov_360(view* v) {
    v->fov = 360;
    view_recompute(v);
}
void fov_4096(view* v) {
    v->fov = 4096;
    view_recompute(v);
}
void heading_45(view* v) {
    v->heading = 256;
}
void heading_90(view* v) {
    v->heading = 512;
}
void bank_20_rows(view* v) {
    v->bank = 20 * 65536;
} // the loop alternates it with -20 rows

// The map cell, among a coarse grid, whose 32 x 32 neighbourhood has the largest (rough) or
// smallest (flat) range of heights.
void find_cell(bool roughest, int32_t* cell_x, int32_t* cell_y, int32_t* height) {
    int32_t best = roughest ? -1 : 256;
    for (int32_t y = 0; y + 32 <= altitude_map.height; y += 32) {
        for (int32_t x = 0; x + 32 <= altitude_map.width; x += 32) {
            int32_t lo = 255, hi = 0;
            for (int32_t j = 0; j < 32; ++j) {
                for (int32_t i = 0; i < 32; ++i) {
                    const int32_t h = altitude_map.pixels[(y + j) * altitude_map.width + x + i];
                    lo = h < lo ? h : lo;
                    hi = h > hi ? h : hi;
                }
            }
            if (roughest ? hi - lo > best : hi - lo < best) {
                best = hi - lo;
                *cell_x = x + 16;
                *cell_y = y + 16;
                *height = altitude_map.pixels[*cell_y * altitude_map.width + *cell_x];
            }
        }
    }
}
void low_over_rough(view* v) {
    int32_t h = 0;
    find_cell(true, &v->pos_x, &v->pos_y, &h);
    v->altitude = h + 10;
}
void high_over_flat(view* v) {
    int32_t h = 0;
    find_cell(false, &v->pos_x, &v->pos_y, &h);
    v->altitude = 511;
}

const render_case render_cases[] = {
    {"default", bench_map_1024, no_change},
    {"no_interlace", bench_map_1024, no_interlace},
    {"steps199", bench_map_1024, steps_199},
    {"fov360", bench_map_1024, fov_360},
    {"fov4096", bench_map_1024, fov_4096},
    {"bank", bench_map_1024, bank_20_rows},
    {"low_rough", bench_map_1024, low_over_rough},
    {"high_flat", bench_map_1024, high_over_flat},
    {"map4096", bench_map_4096, no_change},
    {"heading45", bench_map_1024, heading_45},
    {"heading90", bench_map_1024, heading_90},
    {"map4096_heading90", bench_map_4096, heading_90},
};

std::map<std::string, double> reference_ns_per_frame; // by case, from the latest reference run
double classic_default_ns = 0; // render/default at the best level, from this run

// The reference when `level` is null.
void run_case(benchmark::State& state, const render_case& c, const vector_level* level) {
    const bool reference = level == nullptr;
    if (!reference && !vector_level_use(*level)) {
        state.SkipWithError("this processor does not run the level");
        return;
    }
    use_bench_maps(c.map);
    view v{};
    view_init(&v);
    c.adjust(&v);
    const int32_t bank = v.bank;
    void (*const render)(view*) = reference ? reference_render_frame : render_frame;
    render(&v); // the first frame fills the buffer, as the program's would
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        v.bank = (frames & 1) == 0 ? bank : -bank;
        render(&v);
        benchmark::DoNotOptimize(v.frame[0]);
        benchmark::ClobberMemory();
        ++frames;
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const int32_t cast_columns = v.interlace != 0 ? v.win_w / 2 + 1 : v.win_w;
    const double ray_steps = double{1.0} * v.steps * cast_columns;
    const double per_frame = frames > 0 ? ns / static_cast<double>(frames) : 0.0;
    state.counters["ns_per_frame"] = per_frame;
    state.counters["fps"] = per_frame > 0 ? 1e9 / per_frame : 0.0;
    state.counters["ns_per_step"] = per_frame / ray_steps;
    if (!reference && std::string(c.name) == "default" && *level == vector_level_best()) {
        classic_default_ns = per_frame;
    }
    if (reference) {
        reference_ns_per_frame[c.name] = per_frame;
    } else if (auto plain = reference_ns_per_frame.find(c.name);
               plain != reference_ns_per_frame.end() && per_frame > 0) {
        state.counters["speedup"] = plain->second / per_frame;
    }
    vector_level_use(vector_level_best());
    std::free(v.frame);
}

// hd/<width>x<height>/threads:<n>[/fog:off/smooth:off]: the HD picture of the program's start
// view over the 1024 map, on n drawing threads (the workers started before the timing).
// `classic_frames` is its time per frame over render/default's at the best level in this run.
// A row ending in a level's name draws at that level (hd/1920x1080/threads:1/<level>, one per
// level this processor runs); the others at the best. One with /light:off draws the colours
// unlit (the others under the picture's own sun); one with /sky:true under the 1024 map's own
// true-colour sky (its SKY.PNG, 16384 x 3200, as the generator writes it and the viewer reads it).
struct hd_case {
    int32_t width, height, threads;
    uint8_t smooth_fog;
    const vector_level* level = nullptr; // null: the best
    bool light = true;
    bool true_sky = false;
};

// The 1024 map's SKY.PNG as the viewer reads it, written and read once (the files removed).
const precise_maps& bench_true_sky() {
    static precise_maps maps{};
    static bool made = false;
    if (made) return maps;
    made = true;
    char dir[] = "/tmp/flyover-bench-sky-XXXXXX";
    if (mkdtemp(dir) == nullptr || mapgen_write(bench_maps(bench_map_1024), dir) != mapgen_ok ||
        precise_maps_load(dir, 1024, 1024, &maps, nullptr, 0) != precise_ok) {
        std::fprintf(stderr, "flyover-bench: cannot make the true-colour sky\n");
    }
    for (const char* name :
         {"/SKY.PCX", "/ALTITUDE.PCX", "/COLOR.PCX", "/HEIGHTS.PNG", "/GROUND.PNG", "/SKY.PNG"}) {
        std::remove((std::string(dir) + name).c_str());
    }
    rmdir(dir);
    return maps;
}

void run_hd_case(benchmark::State& state, const hd_case& c) {
    use_bench_maps(bench_map_1024);
    if (c.true_sky) {
        const precise_maps& p = bench_true_sky();
        if (p.sky == nullptr) {
            state.SkipWithError("no true-colour sky");
            return;
        }
        hd_use_true_sky(p.sky, p.sky_width, p.sky_height);
    }
    view v{};
    view_init(&v);
    std::vector<uint32_t> pixels(static_cast<size_t>(c.width) * c.height);
    hd_frame f{pixels.data(), c.width, c.height, c.width};
    const hd_light light = c.light ? hd_default_light : hd_light{0, 0, 0};
    const hd_options options{c.smooth_fog, c.smooth_fog, c.threads, light};
    if (hd_begin(&options) != 0) {
        state.SkipWithError("the workers could not be started");
        std::free(v.frame);
        return;
    }
    if (c.level != nullptr && !vector_level_use(*c.level)) {
        state.SkipWithError("this processor does not run the level");
        hd_end();
        std::free(v.frame);
        return;
    }
    hd_render_frame(&v, &f);
    int64_t frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        hd_render_frame(&v, &f);
        benchmark::DoNotOptimize(pixels[0]);
        benchmark::ClobberMemory();
        ++frames;
    }
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    const double per_frame = frames > 0 ? ns / static_cast<double>(frames) : 0.0;
    state.counters["ns_per_frame"] = per_frame;
    state.counters["fps"] = per_frame > 0 ? 1e9 / per_frame : 0.0;
    if (classic_default_ns > 0) state.counters["classic_frames"] = per_frame / classic_default_ns;
    hd_end();
    hd_use_true_sky(nullptr, 0, 0);
    vector_level_use(vector_level_best());
    std::free(v.frame);
}

constexpr vector_level scalar_level = vector_scalar;
constexpr vector_level avx2_level = vector_avx2;
const hd_case hd_cases[] = {
    {1920, 1080, 1, 1},
    {1920, 1080, 8, 1},
    {3840, 2160, 1, 1},
    {3840, 2160, 8, 1},
    {1920, 1080, 1, 0},
    {1920, 1080, 8, 0},
    {3840, 2160, 1, 0},
    {3840, 2160, 8, 0},
    {3840, 2160, 8, 1, &scalar_level},
    {1920, 1080, 1, 1, nullptr, false},
    {3840, 2160, 8, 1, nullptr, false},
    {1920, 1080, 1, 0, nullptr, false},
    {1920, 1080, 1, 1, nullptr, true, true},
    {3840, 2160, 8, 1, nullptr, true, true},
    {1920, 1080, 1, 1, &avx2_level, true, true},
};

// Each case's levels right after its reference, so that they run seconds apart, not minutes:
// on a shared machine the speed of the whole machine drifts.
const bool registered = [] {
    for (const render_case& c : render_cases) {
        benchmark::RegisterBenchmark((std::string("reference/") + c.name).c_str(),
                                     [&c](benchmark::State& s) { run_case(s, c, nullptr); });
        for (const vector_level& level : every_vector_level) {
            if (!vector_level_runs(level)) continue;
            const std::string name =
                std::string("render/") + c.name + "/" + vector_level_name(level);
            benchmark::RegisterBenchmark(
                name.c_str(), [&c, &level](benchmark::State& s) { run_case(s, c, &level); });
        }
    }
    static std::vector<hd_case> cases(std::begin(hd_cases), std::end(hd_cases));
    for (const vector_level& level : every_vector_level) {
        if (vector_level_runs(level)) cases.push_back({1920, 1080, 1, 1, &level});
    }
    for (const hd_case& c : cases) {
        const std::string name =
            "hd/" + std::to_string(c.width) + "x" + std::to_string(c.height) +
            "/threads:" + std::to_string(c.threads) +
            (c.smooth_fog != 0 ? "" : "/fog:off/smooth:off") + (c.light ? "" : "/light:off") +
            (c.true_sky ? "/sky:true" : "") +
            (c.level != nullptr ? std::string("/") + vector_level_name(*c.level) : std::string());
        benchmark::RegisterBenchmark(name.c_str(), [&c](benchmark::State& s) {
            run_hd_case(s, c);
        })->UseRealTime();
    }
    return true;
}();

} // namespace

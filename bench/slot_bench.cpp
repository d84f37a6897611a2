// slot/<case>/<level>/<slot>:<kernel>: a level's table against the same table with one slot's
// kernel exchanged for another that this processor runs, on the bench's views. The two tables
// draw in turns, 40 frames each, for 100 rounds, so that neighbouring blocks see the same load
// of a shared machine; `ratio` is the median of the rounds' time with the other kernel over the
// time with the table's own (below 1: the other kernel is faster here, and the table should
// take it), `other_wins` how many rounds it was faster. This is how render/kernels.cpp's choices
// for a level are made and checked: run it pinned to one core (taskset) on the processor in
// question. The window copy (copy_rows) is not on the frame's path: present_frame times it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_maps.h"
#include "render/composer.h"
#include "render/hd/hd_kernels.h"
#include "render/hd/hd_level_kernels.h"
#include "render/hd/hd_render.h"
#include "render/kernels.h"
#include "render/level_kernels.h"
#include "render/view.h"

namespace {

// A kernel a level's table could take in one slot instead of its own.
struct slot_alternative {
    vector_level level;
    const char* slot;
    const char* kernel;
    void (*put)(render_kernels* k);
};

const slot_alternative alternatives[] = {
#if defined(FLYOVER_LEVEL_avx512)
    {vector_avx512, "march", "avx2", [](render_kernels* k) { k->march = march_avx2; }},
    {vector_avx512, "project", "avx512", [](render_kernels* k) { k->project = project_avx512; }},
#endif
#if defined(FLYOVER_LEVEL_avx2)
    {vector_avx2, "march", "scalar", [](render_kernels* k) { k->march = march_scalar; }},
    {vector_avx2, "project", "sse2", [](render_kernels* k) { k->project = project_sse2; }},
    {vector_avx2, "outline", "sse2", [](render_kernels* k) { k->outline = outline_sse2; }},
    {vector_avx2, "paint", "scalar", [](render_kernels* k) { k->paint = paint_scalar; }},
    {vector_avx2, "write_strips", "sse2",
     [](render_kernels* k) { k->write_strips = write_strips_sse2; }},
#endif
    {vector_scalar, "none", "scalar", [](render_kernels*) {}}, // keeps the list non-empty
};

struct view_case {
    const char* name;
    void (*adjust)(view* v);
};
const view_case views[] = {
    {"default", [](view*) {}},
    {"steps199",
     [](view* v) {
         v->steps = 199;
         view_recompute(v);
     }},
    {"fov360",
     [](view* v) {
         v->fov = 360;
         view_recompute(v);
     }},
    {"heading90", [](view* v) { v->heading = 512; }},
};

constexpr int rounds = 100;
constexpr int frames_per_block = 40;

double block_us(view* v) {
    render_frame(v); // the first frame after a change of table fills the caches
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames_per_block; ++f) {
        render_frame(v);
        benchmark::DoNotOptimize(v->frame[0]);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
               .count() /
           frames_per_block;
}

void run_slot(benchmark::State& state, const view_case& c, const slot_alternative& a) {
    render_kernels own{};
    if (!vector_level_runs(a.level) || !kernels_of_level(a.level, &own)) {
        state.SkipWithError("this processor does not run the level");
        return;
    }
    render_kernels other = own;
    a.put(&other);
    use_bench_maps(bench_map_1024);
    view v{};
    view_init(&v);
    c.adjust(&v);
    std::vector<double> ratios;
    double own_total = 0;
    int other_wins = 0;
    for (auto _ : state) {
        for (int r = 0; r < rounds; ++r) {
            // Which table goes first alternates too.
            double own_us = 0, other_us = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool own_turn = (turn + r) % 2 == 0;
                kernels_use_table(a.level, own_turn ? own : other);
                (own_turn ? own_us : other_us) = block_us(&v);
            }
            ratios.push_back(other_us / own_us);
            own_total += own_us;
            other_wins += other_us < own_us;
        }
    }
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["other_wins"] = other_wins;
    state.counters["rounds"] = static_cast<double>(ratios.size());
    state.counters["own_us_per_frame"] = own_total / static_cast<double>(ratios.size());
    vector_level_use(vector_level_best());
    std::free(v.frame);
}

// slot/hd/<width>x<height>/<level>/<slot>:<kernel>: the same for the HD renderer's table, on
// the HD picture of the program's start view on one thread.
struct hd_slot_alternative {
    vector_level level;
    const char* slot;
    const char* kernel;
    void (*put)(hd_kernels* k);
};

const hd_slot_alternative hd_alternatives[] = {
#if defined(FLYOVER_LEVEL_avx512)
    {vector_avx512, "march", "scalar", [](hd_kernels* k) { k->march = hd_march_scalar; }},
    {vector_avx512, "sky", "scalar", [](hd_kernels* k) { k->sky = hd_sky_scalar; }},
    {vector_avx512, "transpose", "scalar",
     [](hd_kernels* k) { k->transpose = hd_transpose_scalar; }},
    {vector_avx512, "march", "avx2", [](hd_kernels* k) { k->march = hd_march_avx2; }},
    {vector_avx512, "sky", "avx2", [](hd_kernels* k) { k->sky = hd_sky_avx2; }},
    {vector_avx512, "transpose", "avx2", [](hd_kernels* k) { k->transpose = hd_transpose_avx2; }},
#endif
#if defined(FLYOVER_LEVEL_avx2)
    {vector_avx2, "march", "scalar", [](hd_kernels* k) { k->march = hd_march_scalar; }},
    {vector_avx2, "sky", "scalar", [](hd_kernels* k) { k->sky = hd_sky_scalar; }},
    {vector_avx2, "transpose", "scalar", [](hd_kernels* k) { k->transpose = hd_transpose_scalar; }},
#endif
    {vector_scalar, "none", "scalar", [](hd_kernels*) {}}, // keeps the list non-empty
};

constexpr int hd_rounds = 30;
constexpr int hd_frames_per_block = 4;

void run_hd_slot(benchmark::State& state, int32_t width, int32_t height,
                 const hd_slot_alternative& a) {
    hd_kernels own{};
    if (!vector_level_runs(a.level) || !hd_kernels_of_level(a.level, &own)) {
        state.SkipWithError("this processor does not run the level");
        return;
    }
    hd_kernels other = own;
    a.put(&other);
    use_bench_maps(bench_map_1024);
    view v{};
    view_init(&v);
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    hd_frame f{pixels.data(), width, height, width};
    const hd_options options{1, 1, 1};
    if (hd_begin(&options) != 0) {
        state.SkipWithError("the HD renderer did not start");
        std::free(v.frame);
        return;
    }
    const auto block_us = [&] {
        hd_render_frame(&v, &f); // the first frame after a change of table fills the caches
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < hd_frames_per_block; ++i) {
            hd_render_frame(&v, &f);
            benchmark::DoNotOptimize(pixels[0]);
            benchmark::ClobberMemory();
        }
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                   .count() /
               hd_frames_per_block;
    };
    std::vector<double> ratios;
    double own_total = 0;
    int other_wins = 0;
    for (auto _ : state) {
        for (int r = 0; r < hd_rounds; ++r) {
            double own_us = 0, other_us = 0;
            for (int turn = 0; turn < 2; ++turn) {
                const bool own_turn = (turn + r) % 2 == 0;
                hd_kernels_use_table(a.level, own_turn ? own : other);
                (own_turn ? own_us : other_us) = block_us();
            }
            ratios.push_back(other_us / own_us);
            own_total += own_us;
            other_wins += other_us < own_us;
        }
    }
    hd_end();
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["other_wins"] = other_wins;
    state.counters["rounds"] = static_cast<double>(ratios.size());
    state.counters["own_us_per_frame"] = own_total / static_cast<double>(ratios.size());
    hd_kernels_use_table(a.level, own);
    vector_level_use(vector_level_best());
    std::free(v.frame);
}

const bool registered = [] {
    for (const hd_slot_alternative& a : hd_alternatives) {
        if (a.level == vector_scalar) continue;
        const std::string name = std::string("slot/hd/1920x1080/") + vector_level_name(a.level) +
                                 "/" + a.slot + ":" + a.kernel;
        benchmark::RegisterBenchmark(name.c_str(),
                                     [&a](benchmark::State& s) { run_hd_slot(s, 1920, 1080, a); })
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    }
    for (const view_case& c : views) {
        for (const slot_alternative& a : alternatives) {
            if (a.level == vector_scalar) continue;
            const std::string name = std::string("slot/") + c.name + "/" +
                                     vector_level_name(a.level) + "/" + a.slot + ":" + a.kernel;
            benchmark::RegisterBenchmark(name.c_str(),
                                         [&c, &a](benchmark::State& s) { run_slot(s, c, a); })
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}();

} // namespace

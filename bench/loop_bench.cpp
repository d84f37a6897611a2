// present_frame against a plain copy of the same bytes, and one whole pass of the frame loop
// (render, present, keys) on the headless machine.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bench_maps.h"
#include "display/vga_display.h"
#include "input/flight.h"
#include "input/keyboard.h"
#include "platform/headless/headless_machine.h"
#include "render/composer.h"
#include "render/view.h"

namespace {

// The headless machine presses Esc once its schedule runs out; one entry far ahead keeps it
// waiting for the whole run.
void keep_machine_waiting() {
    headless_reset();
    headless_load_script("at 2000000000 press Esc\n");
}

void bm_present_frame(benchmark::State& state) {
    use_bench_maps(bench_map_1024);
    keep_machine_waiting();
    view v{};
    view_init(&v);
    render_frame(&v);
    for (auto _ : state) {
        present_frame(&v);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{v.win_w} * v.win_h);
    std::free(v.frame);
}
BENCHMARK(bm_present_frame)->Name("present_frame");

void bm_memcpy_45000(benchmark::State& state) {
    static uint8_t from[45000];
    static uint8_t to[45000];
    std::memset(from, 7, sizeof from);
    for (auto _ : state) {
        uint8_t* dst = to;
        const uint8_t* src = from;
        benchmark::DoNotOptimize(dst);
        benchmark::DoNotOptimize(src);
        std::memcpy(dst, src, sizeof to);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{sizeof to});
}
BENCHMARK(bm_memcpy_45000)->Name("memcpy_45000");

void bm_loop_pass(benchmark::State& state) {
    use_bench_maps(bench_map_1024);
    keep_machine_waiting();
    view v{};
    view_init(&v);
    kbd_install();
    for (auto _ : state) {
        last_char = 0;
        render_frame(&v);
        present_frame(&v);
        handle_keys(&v);
    }
    kbd_remove();
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
    std::free(v.frame);
}
BENCHMARK(bm_loop_pass)->Name("loop_pass");

} // namespace

// Reading the maps as PCX files, and making them with the generator.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "assets/pcx_reader.h"
#include "bench_maps.h"
#include "mapgen.h"

namespace {

// The maps of that size as "ALTITUDE.PCX" and so on, in a directory of this run's own
// (removed at exit).
std::string written_maps(bench_map_size size) {
    // One slot for each size, 1 for 4096 and 0 otherwise, so repeated calls reuse the files
    // already written.
    static std::string dirs[2];
    std::string& dir = dirs[size == bench_map_4096 ? 1 : 0];
    if (!dir.empty()) return dir;
    char pattern[] = "/tmp/flyover-bench-XXXXXX";
    // mkdtemp replaces the X's in place, so pattern holds the real directory name by the time
    // mapgen_write gets it.
    if (mkdtemp(pattern) == nullptr || mapgen_write(bench_maps(size), pattern) != mapgen_ok) {
        std::fprintf(stderr, "flyover-bench: cannot write the %d x %d maps\n", size, size);
        std::exit(1);
    }
    dir = pattern;
    // One handler is enough: it walks both slots at exit, including one filled after it was
    // registered.
    static bool cleanup_registered = false;
    if (!cleanup_registered) {
        cleanup_registered = true;
        std::atexit([] {
            for (const std::string& d : dirs) {
                if (d.empty()) continue;
                for (const char* name : {"/SKY.PCX", "/ALTITUDE.PCX", "/COLOR.PCX", "/HEIGHTS.PNG",
                                         "/GROUND.PNG", "/SKY.PNG"})
                    std::remove((d + name).c_str());
                // rmdir takes only an empty directory, so a file that mapgen_write adds must also
                // join the list above.
                rmdir(d.c_str());
            }
        });
    }
    return dir;
}

void bm_pcx_load(benchmark::State& state) {
    const bench_map_size size = static_cast<bench_map_size>(state.range(0));
    const std::string file = written_maps(size) + "/ALTITUDE.PCX";
    struct stat info {};
    stat(file.c_str(), &info);
    static uint8_t palette_area[768];
    // Only this loop is timed; making the maps and reading the file's size come before it.
    for (auto _ : state) {
        pcx_desc desc{};
        if (pcx_load(file.c_str(), &desc, palette_area) != pcx_ok) {
            state.SkipWithError("pcx_load failed");
            break;
        }
        benchmark::DoNotOptimize(desc.pixels);
        // Each pass gets its own pixel block, so it is freed here, within the measured time.
        std::free(desc.pixels);
    }
    // Throughput counts the bytes of the file on disk, not the decoded pixels.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(info.st_size));
}
BENCHMARK(bm_pcx_load)->Name("pcx_load")->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);

void bm_mapgen(benchmark::State& state, int preset) {
    mapgen_options opt = mapgen_default_options();
    opt.preset = preset;
    for (auto _ : state) {
        mapgen_result maps{};
        if (mapgen_make(opt, &maps) != mapgen_ok) {
            state.SkipWithError("mapgen_make failed");
            break;
        }
        mapgen_free(&maps);
    }
}

// Initialising this constant registers one benchmark for each preset before main runs, as their
// number comes from a call.
const bool registered = [] {
    for (int p = 0; p < mapgen_preset_count(); ++p) {
        // p is captured by value because the benchmark runs after this loop has ended.
        benchmark::RegisterBenchmark((std::string("mapgen/") + mapgen_preset_name(p)).c_str(),
                                     [p](benchmark::State& s) { bm_mapgen(s, p); })
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace

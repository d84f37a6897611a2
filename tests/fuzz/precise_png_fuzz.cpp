// precise_maps_load on arbitrary file bytes as HEIGHTS.PNG, GROUND.PNG or SKY.PNG (chosen by the
// first byte): it returns one of its codes, never crashes, and on success hands maps of the sizes
// it says, whose every pixel can be read.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "assets/precise_maps.h"
#include "fuzz_scratch_dir.h"

namespace {
const char* const names[3] = {"HEIGHTS.PNG", "GROUND.PNG", "SKY.PNG"};
volatile uint32_t sink;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool entered = false;
    if (!entered) {
        enter_fuzz_scratch_dir();
        entered = true;
    }
    if (size < 1) return 0;
    const char* name = names[data[0] % 3];
    for (const char* n : names) std::remove(n);
    FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
    precise_maps maps;
    char message[256];
    // Maps of 16 x 16 cells: the seeds' size.
    const int code = precise_maps_load(".", 16, 16, &maps, message, sizeof message);
    if (code < precise_ok || code > precise_no_decoder) __builtin_trap();
    if (code != precise_ok && (maps.heights || maps.ground || maps.sky)) __builtin_trap();
    uint32_t sum = 0;
    if (maps.heights) {
        for (int i = 0; i < maps.width * maps.height; ++i) sum += maps.heights[i];
    }
    if (maps.ground) {
        for (int i = 0; i < maps.width * maps.height; ++i) sum += maps.ground[i];
    }
    if (maps.sky) {
        for (int64_t i = 0; i < int64_t{maps.sky_width} * maps.sky_height; ++i) sum += maps.sky[i];
    }
    sink = sum;
    precise_maps_free(&maps);
    return 0;
}

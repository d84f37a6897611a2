#include "render/tables.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "assets/image.h"

int32_t trig_table[2560];
int32_t* row_offset = nullptr;

namespace {
// The float whose bits are `bits`. The compiler's own bit cast, which std::bit_cast is built on:
// the C++ library of the WebAssembly build has no std::bit_cast.
constexpr float float_from_bits(uint32_t bits) {
    return __builtin_bit_cast(float, bits);
}

// The angle unit in radians: the single-precision number nearest 2*pi/2048, used exactly as
// stored (13176795 / 2^32, a little more than pi/1024).
const double angle_unit = static_cast<double>(float_from_bits(0x3B490FDB));

constexpr int32_t min_row_offsets = 1024;
int32_t row_offset_entries = 0; // entries in the row_offset block
} // namespace

void build_sin_table() {
    // Every entry on its own, truncated toward zero: the table is deliberately not folded by
    // symmetry, since the angle unit is not exactly pi/1024.
    for (int32_t i = 0; i < 2560; ++i) {
        const double x = static_cast<double>(i) * angle_unit;
        trig_table[i] = static_cast<int32_t>(std::sin(x) * 65536.0);
    }
}

void build_row_offsets() {
    const int32_t width = altitude_map.width;
    const int32_t height = altitude_map.height;
    const int32_t entries = height > min_row_offsets ? height : min_row_offsets;
    // The program builds the table once; a later build for a taller map replaces the block.
    if (entries > row_offset_entries) {
        int32_t* block =
            static_cast<int32_t*>(std::calloc(static_cast<size_t>(entries), sizeof(int32_t)));
        if (block == nullptr) {
            std::printf("row offset table failed\n");
            std::exit(1);
        }
        std::free(row_offset);
        row_offset = block;
        row_offset_entries = entries;
    }
    // Maps are under 32768 cells each way, so every offset fits in 32 bits.
    int32_t offset = 0;
    for (int32_t y = 0; y < row_offset_entries; ++y) {
        if (y < height) {
            row_offset[y] = offset;
            offset += width;
        } else {
            row_offset[y] = 0;
        }
    }
}

// The true-colour sky given to the HD picture (hd_true_sky.h), kept in strips of columns.
#include "render/hd/hd_true_sky.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "assets/image.h"
#include "render/hd/hd_haze_colours.h"

namespace {

// The strips and the sky they hold (pixels nullptr: none).
struct kept_sky {
    uint32_t* strips;
    hd_true_sky sky;
};
kept_sky kept{nullptr, {nullptr, 0, 0}};

// A block for the strips, on 64-byte lines (a strip's row is one line), its pages asked to be
// large ones (a group walks its strips a line a row; the hint only saves misses of the address
// cache).
uint32_t* new_strips(size_t bytes) {
    constexpr size_t line = 64;
    void* block = std::aligned_alloc(line, (bytes + line - 1) / line * line);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t large = uintptr_t{2} << 20;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + large - 1) & ~(large - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(large - 1);
    if (block != nullptr && end > begin) {
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    }
#endif
    return static_cast<uint32_t*>(block);
}

// A row-major picture's pixels into strips at `block` (hd_true_sky_at), a band of rows at a
// time (each strip's rows of the band written one after the other); the last strip's columns
// past the width black.
void copy_into_strips(const uint32_t* pixels, int32_t width, int32_t height, uint32_t* block) {
    constexpr int32_t strip = hd_true_sky_strip, band = 64;
    const hd_true_sky s{block, width, height};
    for (int32_t y0 = 0; y0 < height; y0 += band) {
        const int32_t y1 = height - y0 < band ? height : y0 + band;
        for (int32_t x = 0; x < width; x += strip) {
            const int32_t n = width - x < strip ? width - x : strip;
            for (int32_t y = y0; y < y1; ++y) {
                uint32_t* out = block + hd_true_sky_at(s, x, y);
                std::memcpy(out, pixels + int64_t{y} * width + x, sizeof(uint32_t) * n);
                if (n < strip) std::memset(out + n, 0, sizeof(uint32_t) * (strip - n));
            }
        }
    }
}

// A row-major picture whose width is a whole number of strips turned into strips where it lies:
// it is a height x strips matrix of 16-pixel pieces, transposed by following each cycle of the
// permutation (piece i of the strips comes from piece (i mod height) x strips + i / height),
// a bit for each piece saying it was moved. False, with the picture unchanged, where there is
// no memory for the bits.
bool turn_into_strips(uint32_t* pixels, int32_t width, int32_t height) {
    constexpr int32_t strip = hd_true_sky_strip;
    const int64_t across = width / strip, pieces = across * height;
    uint64_t* const moved = static_cast<uint64_t*>(std::calloc((pieces + 63) / 64, 8));
    if (moved == nullptr) return false;
    const auto source = [&](int64_t i) { return i % height * across + i / height; };
    const auto piece = [pixels](int64_t i) { return pixels + i * strip; };
    for (int64_t start = 0; start < pieces; ++start) {
        if ((moved[start / 64] >> (start % 64) & 1) != 0) continue;
        uint32_t held[strip];
        std::memcpy(held, piece(start), sizeof held);
        int64_t at = start;
        for (;;) {
            moved[at / 64] |= uint64_t{1} << (at % 64);
            const int64_t from = source(at);
            if (from == start) break;
            // The piece after next asked for early: the cycle jumps about the whole picture.
            __builtin_prefetch(piece(source(from)));
            std::memcpy(piece(at), piece(from), sizeof held);
            at = from;
        }
        std::memcpy(piece(at), held, sizeof held);
    }
    std::free(moved);
    return true;
}

void keep(uint32_t* strips, int32_t width, int32_t height) {
    std::free(kept.strips);
    kept = {strips, {strips, width, height}};
    hd_haze_true_sky_changed(kept.sky); // the haze's softened copy, once
}

} // namespace

bool hd_use_true_sky(const uint32_t* pixels, int32_t width, int32_t height) {
    keep(nullptr, 0, 0);
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    constexpr int32_t strip = hd_true_sky_strip;
    const int64_t strips = (int64_t{width} + strip - 1) / strip;
    const size_t count = static_cast<size_t>(strips) * static_cast<size_t>(height) * strip;
    uint32_t* const block = new_strips(count * sizeof(uint32_t));
    if (block == nullptr) return false;
    copy_into_strips(pixels, width, height, block);
    keep(block, width, height);
    return true;
}

bool hd_take_true_sky(uint32_t* pixels, int32_t width, int32_t height) {
    keep(nullptr, 0, 0);
    if (pixels == nullptr || width <= 0 || height <= 0) {
        std::free(pixels);
        return false;
    }
    if (width % hd_true_sky_strip == 0 && turn_into_strips(pixels, width, height)) {
        keep(pixels, width, height);
        return true;
    }
    const bool copied = hd_use_true_sky(pixels, width, height);
    std::free(pixels);
    return copied;
}

hd_true_sky hd_true_sky_now() {
    const bool placed = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    return placed ? kept.sky : hd_true_sky{nullptr, 0, 0};
}

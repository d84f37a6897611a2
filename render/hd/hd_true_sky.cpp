// The true-colour sky given to the HD picture (hd_true_sky.h), kept in strips of columns.
#include "render/hd/hd_true_sky.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "assets/image.h"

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

} // namespace

bool hd_use_true_sky(const uint32_t* pixels, int32_t width, int32_t height) {
    std::free(kept.strips);
    kept = {nullptr, {nullptr, 0, 0}};
    if (pixels == nullptr || width <= 0 || height <= 0) return false;
    constexpr int32_t strip = hd_true_sky_strip;
    const int64_t strips = (int64_t{width} + strip - 1) / strip;
    const size_t count = static_cast<size_t>(strips) * static_cast<size_t>(height) * strip;
    uint32_t* const block = new_strips(count * sizeof(uint32_t));
    if (block == nullptr) return false;
    const hd_true_sky s{block, width, height};
    // Row by row (the caller's rows read once, in order), each row's 16-pixel pieces to their
    // strips; the last strip's columns past the width black.
    for (int32_t y = 0; y < height; ++y) {
        const uint32_t* row = pixels + int64_t{y} * width;
        for (int32_t x = 0; x < width; x += strip) {
            uint32_t* out = block + hd_true_sky_at(s, x, y);
            const int32_t n = width - x < strip ? width - x : strip;
            std::memcpy(out, row + x, sizeof(uint32_t) * n);
            if (n < strip) std::memset(out + n, 0, sizeof(uint32_t) * (strip - n));
        }
    }
    kept = {block, s};
    return true;
}

hd_true_sky hd_true_sky_now() {
    const bool placed = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    return placed ? kept.sky : hd_true_sky{nullptr, 0, 0};
}

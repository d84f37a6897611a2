// The true-colour sky given to the HD picture (hd_true_sky.h).
#include "render/hd/hd_true_sky.h"

#include "assets/image.h"

namespace {
hd_true_sky given{nullptr, 0, 0};
} // namespace

void hd_use_true_sky(const uint32_t* pixels, int32_t width, int32_t height) {
    given = pixels != nullptr && width > 0 && height > 0 ? hd_true_sky{pixels, width, height}
                                                         : hd_true_sky{nullptr, 0, 0};
}

hd_true_sky hd_true_sky_now() {
    const bool placed = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    return placed ? given : hd_true_sky{nullptr, 0, 0};
}

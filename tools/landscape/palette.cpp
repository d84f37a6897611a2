// Palette ramps, linear between anchor colours.
#include "palette.h"

static rgb8 mix(rgb8 a, rgb8 b, int t, int span) {
    auto one = [&](int x, int y) {
        return static_cast<uint8_t>((x * (span - t) + y * t + span / 2) / span);
    };
    return rgb8{one(a.r, b.r), one(a.g, b.g), one(a.b, b.b)};
}

static void put(uint8_t out[768], int index, rgb8 c) {
    out[index * 3 + 0] = c.r;
    out[index * 3 + 1] = c.g;
    out[index * 3 + 2] = c.b;
}

// `count` entries from anchor 0 to the last of `anchors` anchors, evenly spaced.
static void ramp(uint8_t out[768], int first, int count, const rgb8* anchors, int anchor_count) {
    const int segments = anchor_count - 1;
    for (int k = 0; k < count; ++k) {
        const int pos = k * segments * 64 / (count - 1); // along the anchors, 64 per segment
        int seg = pos / 64;
        if (seg >= segments) seg = segments - 1;
        put(out, first + k, mix(anchors[seg], anchors[seg + 1], pos - seg * 64, 64));
    }
}

void build_palette(const palette_recipe& recipe, uint8_t out[768]) {
    for (int i = 0; i < 768; ++i) out[i] = 0;
    ramp(out, sky_first, sky_shades, recipe.sky, 4);
    ramp(out, cloud_first, cloud_shades, recipe.cloud, 3);
    for (int m = 0; m < material_count; ++m) {
        // The own colour sits at shade 10 of 16: most terrain faces the sun at an angle.
        const rgb8* a = recipe.material[m];
        const int first = material_first + m * material_shades;
        for (int k = 0; k < material_shades; ++k) {
            put(out, first + k, k <= 10 ? mix(a[0], a[1], k, 10) : mix(a[1], a[2], k - 10, 5));
        }
    }
}

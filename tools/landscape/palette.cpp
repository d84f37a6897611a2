// Palette ramps, linear between anchor colours.
#include "palette.h"

// Takes t from 0 (all a) to span (all b); span / 2 rounds to nearest, so 0 to 100 at 3 of 10 gives
// 30.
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
        // Divides by count - 1, so a ramp needs at least two entries.
        const int pos = k * segments * 64 / (count - 1); // along the anchors, 64 per segment
        int seg = pos / 64;
        // The last entry lands exactly on the end of the last segment; stepping back makes it
        // offset 64 there, the last anchor itself, instead of reading past the anchors.
        if (seg >= segments) seg = segments - 1;
        put(out, first + k, mix(anchors[seg], anchors[seg + 1], pos - seg * 64, 64));
    }
}

void build_palette(const palette_recipe& recipe, uint8_t out[768]) {
    // Entries that no ramp covers stay black.
    for (int i = 0; i < 768; ++i) out[i] = 0;
    ramp(out, sky_first, sky_shades, recipe.sky, 4);
    ramp(out, cloud_first, cloud_shades, recipe.cloud, 3);
    for (int m = 0; m < material_count; ++m) {
        // The own colour sits at shade 10 of 16: most terrain faces the sun at an angle.
        const rgb8* a = recipe.material[m];
        const int first = material_first + m * material_shades;
        for (int k = 0; k < material_shades; ++k) {
            // Shade 0 is a[0], shade 10 is a[1] and shade 15 is a[2].
            put(out, first + k, k <= 10 ? mix(a[0], a[1], k, 10) : mix(a[1], a[2], k - 10, 5));
        }
    }
}

uint32_t palette_ramp_colour(const uint8_t* palette_rgb8, int first, int count, int64_t v_q16) {
    const int64_t v = v_q16 < 0 ? 0 : (v_q16 > 65536 ? 65536 : v_q16);
    const int64_t pos = v * (count - 1);
    const int i = static_cast<int>(pos >> 16);
    // With 5 entries, v = 40960 gives pos 2.5: halfway between entries 2 and 3. On the last entry
    // the fraction is dropped and b is a, so nothing past the ramp is read.
    const int64_t f = i >= count - 1 ? 0 : pos & 0xffff;
    const uint8_t* a = palette_rgb8 + 3 * (first + i);
    const uint8_t* b = i >= count - 1 ? a : a + 3;
    uint32_t rgb = 0;
    for (int c = 0; c < 3; ++c) {
        rgb = rgb << 8 | static_cast<uint32_t>((a[c] * (65536 - f) + b[c] * f + 32768) >> 16);
    }
    return rgb;
}

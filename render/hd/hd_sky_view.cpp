// The HD sky view (hd_render_sky_view, hd_render.h): the sky picture's top-left 320 x 200 (or
// all of it, if smaller) scaled smoothly to the whole frame, each pixel mixed from the four
// picture pixels about its centre, as the plain renderer in tests/reference takes them; with a
// true-colour sky (hd_true_sky.h) the same part of the sky from its pixels.
#include <cstdint>
#include <cstring>

#include "assets/image.h"
#include "render/hd/hd_geometry.h"
#include "render/hd/hd_render.h"
#include "render/hd/hd_true_sky.h"

namespace {

// The sky view's picture column and weight of each frame column.
struct sky_view_column {
    int32_t left, right;
    uint32_t weight;
};
// Its tables: the palette as true colour, and each frame column's picture columns.
struct sky_view_tables {
    uint32_t rgb[256];
    sky_view_column columns[hd_max_width];
};
sky_view_tables sky_view;
} // namespace

void hd_render_sky_view(hd_frame* f) {
    if (!hd_frame_ok(f)) return;
    uint32_t* const rgb = sky_view.rgb;
    for (int32_t i = 0; i < 256; ++i) rgb[i] = hd_palette_rgb(i);
    const bool have_sky = sky.pixels != nullptr && sky.width > 0 && sky.height > 0;
    const hd_true_sky true_sky = hd_true_sky_now();
    int32_t sw = sky.width < 320 ? sky.width : 320, sh = sky.height < 200 ? sky.height : 200;
    if (true_sky.pixels != nullptr) {
        const auto scaled = [](int32_t n, int32_t to, int32_t from) {
            const int64_t m = int64_t{n} * to / from;
            return m < 1 ? 1 : static_cast<int32_t>(m);
        };
        sw = scaled(sw, true_sky.width, sky.width);
        sh = scaled(sh, true_sky.height, sky.height);
    }
    const auto clamp = [](int64_t t, int32_t n) {
        return t < 0 ? 0 : (t >= n ? n - 1 : static_cast<int32_t>(t));
    };
    // Each pixel's centre in the picture's texels (whose centres are at whole numbers), edges
    // repeating the outermost texels, as the plain renderer takes them.
    for (int32_t x = 0; x < f->width && have_sky; ++x) {
        const int64_t tx =
            hd_floor_div(int64_t{2 * x + 1} * sw * 65536, 2 * int64_t{f->width}) - 32768;
        sky_view.columns[x] = {clamp(tx >> 16, sw), clamp((tx >> 16) + 1, sw),
                               tx < 0 ? 0 : static_cast<uint32_t>(tx >> 8 & 255)};
    }
    for (int32_t y = 0; y < f->height; ++y) {
        uint32_t* row = f->pixels + int64_t{y} * f->pitch;
        if (!have_sky) {
            std::memset(row, 0, sizeof(uint32_t) * f->width);
            continue;
        }
        const int64_t ty =
            hd_floor_div(int64_t{2 * y + 1} * sh * 65536, 2 * int64_t{f->height}) - 32768;
        const int64_t y0 = clamp(ty >> 16, sh), y1 = clamp((ty >> 16) + 1, sh);
        const uint32_t fy = ty < 0 ? 0 : static_cast<uint32_t>(ty >> 8 & 255);
        if (true_sky.pixels != nullptr) {
            const auto at = [&true_sky](int32_t px, int64_t py) {
                return true_sky.pixels[hd_true_sky_at(true_sky, px, py)];
            };
            for (int32_t x = 0; x < f->width; ++x) {
                const sky_view_column& c = sky_view.columns[x];
                row[x] = hd_mix(at(c.left, y0), at(c.right, y0), at(c.left, y1), at(c.right, y1),
                                c.weight, fy);
            }
            continue;
        }
        const uint8_t* r0 = sky.pixels + y0 * sky.width;
        const uint8_t* r1 = sky.pixels + y1 * sky.width;
        for (int32_t x = 0; x < f->width; ++x) {
            const sky_view_column& c = sky_view.columns[x];
            row[x] = hd_mix(rgb[r0[c.left]], rgb[r0[c.right]], rgb[r1[c.left]], rgb[r1[c.right]],
                            c.weight, fy);
        }
    }
}

// The HD picture's light bake (hd_light.h). In order: the heights as floats; for 8-bit heights,
// two smoothings of them, the wider one taken where the ground is gentle (where whole height
// steps lie several cells apart and would show as terraces) and the narrower where it is steep;
// the normals from those heights; a wide smoothing again, to tell hollows (which see less of the
// sky) from crests; the shadows in one sweep across the map towards the sun, each cell taking the
// highest sun line of the cells before it; then each cell's colour times the sun's light and
// the sky's. The map wraps round at its edges as the rays do.
#include "render/hd/hd_light.h"

#include "assets/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

int32_t wrap_index(int32_t i, int32_t n) {
    const int32_t r = i % n;
    return r < 0 ? r + n : r;
}

// A box of 2r + 1 cells along each row (along_x) or each column, wrapping round.
void box_pass(const std::vector<float>& in, std::vector<float>& out, int32_t w, int32_t h,
              int32_t r, bool along_x) {
    const int32_t lines = along_x ? h : w, length = along_x ? w : h;
    const int64_t step = along_x ? 1 : w;
    const double scale = 1.0 / (2 * r + 1);
    for (int32_t line = 0; line < lines; ++line) {
        const int64_t base = along_x ? int64_t{line} * w : line;
        double sum = 0;
        for (int32_t i = -r; i <= r; ++i) sum += in[base + wrap_index(i, length) * step];
        for (int32_t i = 0; i < length; ++i) {
            out[base + i * step] = static_cast<float>(sum * scale);
            sum += in[base + wrap_index(i + r + 1, length) * step] -
                   in[base + wrap_index(i - r, length) * step];
        }
    }
}

// Three boxes of 2r + 1 along x and along y (about a Gaussian of sigma r).
void smooth(const std::vector<float>& in, std::vector<float>& out, std::vector<float>& t, int32_t w,
            int32_t h, int32_t r) {
    std::copy(in.begin(), in.end(), out.begin());
    for (int32_t pass = 0; pass < 3; ++pass) {
        box_pass(out, t, w, h, r, true);
        box_pass(t, out, w, h, r, false);
    }
}

// The share of sun each cell gets (0..1), from the heights in cells: one sweep along the sun's
// direction, from the cells nearest the sun, each cell's sun line (the highest line at the
// sun's elevation that the cells towards the sun lift above it) from its neighbour towards the
// sun, mixed between the two cells that neighbour lies between. Twice round the map, so that the
// wrap carries the shadows over the edge.
void sweep_shadows(const std::vector<float>& z, std::vector<float>& sun, std::vector<float>& top,
                   int32_t w, int32_t h, double sx, double sy, double tan_elevation) {
    const bool along_x = std::fabs(sx) >= std::fabs(sy);
    const double major = along_x ? sx : sy, minor = along_x ? sy : sx;
    const int32_t lines = along_x ? w : h, across = along_x ? h : w;
    const int32_t toward = major > 0 ? 1 : -1; // the neighbour towards the sun, along the major
    const double slide = minor / std::fabs(major);
    const float drop = static_cast<float>(tan_elevation / std::fabs(major));
    const float soft = 0.12f; // cells of height over which a shadow's edge fades
    const auto at = [&](int32_t line, int32_t i) {
        return along_x ? int64_t{i} * w + line : int64_t{line} * w + i;
    };
    for (int32_t line = 0; line < lines; ++line) {
        for (int32_t i = 0; i < across; ++i) top[at(line, i)] = z[at(line, i)];
    }
    std::fill(sun.begin(), sun.end(), 1.0f);
    const int32_t start = toward > 0 ? lines - 1 : 0;
    for (int32_t n = 0; n < 2 * lines; ++n) {
        const int32_t line = wrap_index(start - toward * n, lines);
        const int32_t from = wrap_index(line + toward, lines);
        for (int32_t i = 0; i < across; ++i) {
            const double p = i + slide;
            const double base = std::floor(p);
            const float f = static_cast<float>(p - base);
            const int32_t i0 = wrap_index(static_cast<int32_t>(base), across);
            const int32_t i1 = wrap_index(i0 + 1, across);
            const float incoming = top[at(from, i0)] * (1.0f - f) + top[at(from, i1)] * f - drop;
            const float here = z[at(line, i)];
            top[at(line, i)] = std::max(here, incoming);
            sun[at(line, i)] = std::clamp((here - incoming) / soft + 1.0f, 0.0f, 1.0f);
        }
    }
}

uint64_t mix_in(uint64_t h, uint64_t value) {
    h ^= value + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    return h;
}

// A sample of the landscape's cells (about 500 of each map, spread over it).
uint64_t sample_of(const hd_ground* g) {
    const int64_t cells = int64_t{g->width} * g->height;
    uint64_t h = 0;
    const int64_t stride = cells / 499 + 1;
    for (int64_t i = 0; i < cells; i += stride) {
        const int64_t j = (i * 7919) % cells;
        h = mix_in(h, g->heights[j]);
        h = mix_in(h, g->colours[j]);
        if (g->fine_heights != nullptr) h = mix_in(h, g->fine_heights[j]);
        if (g->true_colours != nullptr) h = mix_in(h, g->true_colours[j]);
    }
    h = mix_in(h, g->heights[cells - 1]);
    return mix_in(h, g->colours[cells - 1]);
}

// The bake's planes of floats, kept from one bake to the next (a bake of a map no larger than
// the last takes nothing from the heap). The bake runs on one thread at a time.
struct bake_planes {
    std::vector<float> raw, ground, narrow, wide, spare;
    void fit(size_t n) {
        for (std::vector<float>* p : {&raw, &ground, &narrow, &wide, &spare}) {
            if (p->size() != n) p->resize(n);
        }
    }
};
bake_planes planes;

// The precise maps given to hd_use_precise.
struct precise_given {
    const uint16_t* heights = nullptr;
    const uint32_t* ground = nullptr;
    int32_t width = 0, height = 0;
};
precise_given precise;

} // namespace

void hd_use_precise(const uint16_t* heights, const uint32_t* ground, int32_t width,
                    int32_t height) {
    precise = {heights, ground, width, height};
}

hd_ground hd_ground_now(const uint32_t* rgb, double cells_per_unit) {
    const bool fits = precise.width == altitude_map.width && precise.height == altitude_map.height;
    return {altitude_map.pixels,
            fits ? precise.heights : nullptr,
            color_map.pixels,
            rgb,
            fits ? precise.ground : nullptr,
            altitude_map.width,
            altitude_map.height,
            cells_per_unit};
}

double hd_default_cells_per_unit() {
    return 16.0 * 150.0 / 255.0 * (6.283185307179586 / 2048.0);
}

double hd_cells_per_unit(const hd_camera* c) {
    const double step = static_cast<double>(c->angle_step) / 65536.0 * (6.283185307179586 / 2048.0);
    return 16.0 * static_cast<double>(c->win_h) / static_cast<double>(c->height_div) * step;
}

void hd_bake_ground(const hd_ground* g, const hd_light* light, uint32_t* out) {
    const int32_t w = g->width, h = g->height;
    const int64_t cells = int64_t{w} * h;
    const auto colour_of = [&](int64_t i) {
        return g->true_colours != nullptr ? g->true_colours[i] & 0xFFFFFFu : g->rgb[g->colours[i]];
    };
    if (light->on == 0 || !hd_light_ok(light)) {
        for (int64_t i = 0; i < cells; ++i) out[i] = colour_of(i);
        return;
    }
    const size_t n = static_cast<size_t>(cells);
    planes.fit(n);
    std::vector<float>&raw = planes.raw, &ground = planes.ground, &spare = planes.spare;
    for (int64_t i = 0; i < cells; ++i) {
        raw[i] = g->fine_heights != nullptr ? static_cast<float>(g->fine_heights[i]) / 256.0f
                                            : static_cast<float>(g->heights[i]);
    }
    if (g->fine_heights != nullptr) {
        std::copy(raw.begin(), raw.end(), ground.begin());
    } else {
        // Whole steps of height lie 1 / slope cells apart: the wide smoothing (about 3.5 cells)
        // where that is more than a cell or two, the narrow one (about 1.2) where it is steep.
        std::vector<float>&narrow = planes.narrow, &wide = planes.wide;
        smooth(raw, narrow, spare, w, h, 1);
        smooth(raw, wide, spare, w, h, 3);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const int64_t i = int64_t{y} * w + x;
                const float gx = wide[int64_t{y} * w + wrap_index(x + 1, w)] -
                                 wide[int64_t{y} * w + wrap_index(x - 1, w)];
                const float gy = wide[int64_t{wrap_index(y + 1, h)} * w + x] -
                                 wide[int64_t{wrap_index(y - 1, h)} * w + x];
                const float slope = 0.5f * std::sqrt(gx * gx + gy * gy);
                const float t = std::clamp((slope - 0.6f) / 1.4f, 0.0f, 1.0f);
                ground[i] = wide[i] + (narrow[i] - wide[i]) * t;
            }
        }
    }
    // The planes of the smoothings and of the raw heights are free from here on.
    std::vector<float>&cells_high = planes.narrow, &around = planes.wide;
    const float k = static_cast<float>(g->cells_per_unit * hd_relief);
    for (size_t i = 0; i < n; ++i) cells_high[i] = ground[i] * k;
    smooth(cells_high, around, spare, w, h, 6);

    const double pi = 3.141592653589793;
    const double az = light->azimuth * pi / 180.0, el = light->elevation * pi / 180.0;
    const double sx = std::sin(az) * std::cos(el), sy = -std::cos(az) * std::cos(el),
                 sz = std::sin(el);
    std::vector<float>& sun = planes.raw;
    std::fill(sun.begin(), sun.end(), 1.0f);
    if (light->elevation < 90) {
        const double flat = std::sqrt(sx * sx + sy * sy);
        sweep_shadows(cells_high, sun, spare, w, h, sx / flat, sy / flat, sz / flat);
    }

    // The sky's light (bluish, from every direction above) and the sun's (warmer), in shares
    // that give level open ground its own colour.
    constexpr float sky_share = 0.55f, sun_share = 0.75f;
    constexpr float sky_tint[3] = {0.90f, 0.97f, 1.13f};
    constexpr float sun_tint[3] = {1.07f, 1.02f, 0.91f};
    const float level = sky_share + sun_share * static_cast<float>(sz);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int64_t i = int64_t{y} * w + x;
            const float gx = 0.5f * (cells_high[int64_t{y} * w + wrap_index(x + 1, w)] -
                                     cells_high[int64_t{y} * w + wrap_index(x - 1, w)]);
            const float gy = 0.5f * (cells_high[int64_t{wrap_index(y + 1, h)} * w + x] -
                                     cells_high[int64_t{wrap_index(y - 1, h)} * w + x]);
            const float norm = 1.0f / std::sqrt(gx * gx + gy * gy + 1.0f);
            const float nx = -gx * norm, ny = -gy * norm, nz = norm;
            const float facing =
                std::max(0.0f, nx * static_cast<float>(sx) + ny * static_cast<float>(sy) +
                                   nz * static_cast<float>(sz));
            // Hollows see less of the sky, crests a little more.
            const float open = std::clamp(1.0f + (cells_high[i] - around[i]) * 1.5f, 0.6f, 1.1f);
            const float sky_light = sky_share * (0.5f + 0.5f * nz) * open;
            const float sun_light = sun_share * facing * sun[i];
            const uint32_t c = colour_of(i);
            uint32_t lit = 0;
            for (int32_t p = 0; p < 3; ++p) {
                const float l =
                    std::min(1.7f, (sky_light * sky_tint[p] + sun_light * sun_tint[p]) / level);
                const float v = static_cast<float>(c >> (16 - 8 * p) & 255u) * l;
                lit = lit << 8 | static_cast<uint32_t>(std::min(255.0f, v + 0.5f));
            }
            out[i] = lit;
        }
    }
}

namespace {

// A level half the size of `in` (w x h, both even): each cell the mean of its 2 x 2.
void halve(const uint32_t* in, int32_t w, int32_t h, uint32_t* out) {
    const int32_t hw = w / 2, hh = h / 2;
    for (int32_t y = 0; y < hh; ++y) {
        for (int32_t x = 0; x < hw; ++x) {
            const int64_t i = int64_t{2 * y} * w + 2 * x;
            const uint32_t a = in[i], b = in[i + 1], c = in[i + w], d = in[i + w + 1];
            uint32_t mean = 0;
            for (int32_t shift = 16; shift >= 0; shift -= 8) {
                const uint32_t sum = (a >> shift & 255) + (b >> shift & 255) + (c >> shift & 255) +
                                     (d >> shift & 255);
                mean = mean << 8 | (sum + 2) >> 2;
            }
            out[int64_t{y} * hw + x] = mean;
        }
    }
}

} // namespace

void hd_filter_levels(const uint32_t* lit, int32_t width, int32_t height, uint32_t* level1,
                      uint32_t* level2) {
    const int32_t levels = hd_levels_of(width, height);
    if (levels >= 2) halve(lit, width, height, level1);
    if (levels >= 3) halve(level1, width / 2, height / 2, level2);
}

const uint32_t* hd_lit_ground_of(hd_lit_ground* cache, const hd_ground* g, const hd_light* light) {
    const uint64_t sample = sample_of(g);
    const bool same =
        cache->made && cache->heights == g->heights && cache->fine_heights == g->fine_heights &&
        cache->cell_colours == g->colours && cache->true_colours == g->true_colours &&
        cache->width == g->width && cache->height == g->height &&
        std::memcmp(cache->rgb, g->rgb, sizeof cache->rgb) == 0 && cache->light.on == light->on &&
        cache->light.azimuth == light->azimuth && cache->light.elevation == light->elevation &&
        cache->cells_per_unit == g->cells_per_unit && cache->sample == sample;
    if (same) return cache->colours.data();
    cache->made = false;
    const size_t n = static_cast<size_t>(int64_t{g->width} * g->height);
    try {
        cache->colours.resize(n);
        cache->far[0].resize(n / 4 + 1);
        cache->far[1].resize(n / 16 + 1);
        hd_bake_ground(g, light, cache->colours.data());
    } catch (const std::bad_alloc&) {
        return nullptr; // no room for the bake: tried again at the next frame
    }
    hd_filter_levels(cache->colours.data(), g->width, g->height, cache->far[0].data(),
                     cache->far[1].data());
    cache->level[0] = cache->colours.data();
    cache->level[1] = cache->far[0].data();
    cache->level[2] = cache->far[1].data();
    cache->heights = g->heights;
    cache->fine_heights = g->fine_heights;
    cache->cell_colours = g->colours;
    cache->true_colours = g->true_colours;
    cache->width = g->width;
    cache->height = g->height;
    std::memcpy(cache->rgb, g->rgb, sizeof cache->rgb);
    cache->light = *light;
    cache->cells_per_unit = g->cells_per_unit;
    cache->sample = sample;
    cache->made = true;
    return cache->colours.data();
}

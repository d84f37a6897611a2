// Slope shading from the sun's direction, and cast shadows by a sweep away from the sun across
// the wrapping height field.
#include "terrain_light.h"

#include "fixed_math.h"

static inline int wrap_index(int v, int n) {
    return v < 0 ? v + n : (v >= n ? v - n : v);
}

// Three passes of a 3 x 3 box blur, wrapping: softens shadow edges to about 3 cells.
static void soften(std::vector<int32_t>* v, int n) {
    std::vector<int32_t> t(v->size());
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                int64_t s = 0;
                for (int dx = -1; dx <= 1; ++dx)
                    s += (*v)[static_cast<size_t>(y * n + wrap_index(x + dx, n))];
                t[static_cast<size_t>(y * n + x)] = static_cast<int32_t>(s / 3);
            }
        }
        for (int y = 0; y < n; ++y) {
            const int y0 = wrap_index(y - 1, n), y1 = wrap_index(y + 1, n);
            for (int x = 0; x < n; ++x) {
                const int64_t s = static_cast<int64_t>(t[static_cast<size_t>(y0 * n + x)]) +
                                  t[static_cast<size_t>(y * n + x)] +
                                  t[static_cast<size_t>(y1 * n + x)];
                (*v)[static_cast<size_t>(y * n + x)] = static_cast<int32_t>(s / 3);
            }
        }
    }
}

terrain_light bake_light(const std::vector<int32_t>& h, int n, const light_recipe& recipe) {
    terrain_light out;
    const size_t cells = static_cast<size_t>(n) * static_cast<size_t>(n);
    out.sun.assign(cells, 0);
    out.shadow.assign(cells, 0);

    // Unit vector towards the sun, Q16.
    const uint32_t az = static_cast<uint32_t>(recipe.sun_azimuth) * 32;
    const uint32_t el = static_cast<uint32_t>(recipe.sun_angle);
    const int64_t ce = cos_q30(el) >> 14, lz = sin_q30(el) >> 14;
    const int64_t lx = (static_cast<int64_t>(cos_q30(az)) >> 14) * ce >> 16;
    const int64_t ly = (static_cast<int64_t>(sin_q30(az)) >> 14) * ce >> 16;

    for (int y = 0; y < n; ++y) {
        const int ym = wrap_index(y - 1, n), yp = wrap_index(y + 1, n);
        for (int x = 0; x < n; ++x) {
            const int xm = wrap_index(x - 1, n), xp = wrap_index(x + 1, n);
            // Slope across the 3 x 3 cells around (Sobel), per two cells: smooth enough that
            // neighbouring cells on one face get one light.
            auto at = [&](int xx, int yy) -> int64_t {
                return h[static_cast<size_t>(yy * n + xx)];
            };
            const int64_t hx = (at(xp, ym) + 2 * at(xp, y) + at(xp, yp) - at(xm, ym) -
                                2 * at(xm, y) - at(xm, yp)) /
                               4;
            const int64_t hy = (at(xm, yp) + 2 * at(x, yp) + at(xp, yp) - at(xm, ym) -
                                2 * at(x, ym) - at(xp, ym)) /
                               4;
            // Surface slope in Q16 (rise per cell, exaggerated); the normal is (-gx, -gy, 1).
            const int64_t gx = hx * recipe.relief_q16 >> 9, gy = hy * recipe.relief_q16 >> 9;
            const int64_t len = isqrt64(static_cast<uint64_t>(gx * gx + gy * gy + (1LL << 32)));
            const int64_t d = ((-gx * lx - gy * ly + lz * one_q16) / len);
            out.sun[static_cast<size_t>(y * n + x)] = static_cast<int32_t>(clamp64(d, 0, one_q16));
        }
    }

    // Shadows: S(p) = max(h(p), S(p + step towards the sun) - drop), swept from the sun's side
    // along the axis the sun is most aligned with; the cross-axis offset is interpolated.
    const bool along_x = (lx < 0 ? -lx : lx) >= (ly < 0 ? -ly : ly);
    const int64_t major = along_x ? lx : ly, minor = along_x ? ly : lx;
    const int step = major >= 0 ? 1 : -1;
    const int64_t amajor = major < 0 ? -major : major;
    const int64_t offset = amajor == 0 ? 0 : minor * one_q16 / amajor; // Q16, |offset| <= 1
    const int64_t step_len = isqrt64(
        static_cast<uint64_t>(static_cast<int64_t>(one_q16) * one_q16 + offset * offset)); // Q16
    const int64_t drop = recipe.shadow_drop * step_len >> 16;
    int32_t top = 0;
    for (const int32_t v : h) top = v > top ? v : top;
    const int64_t reach = drop > 0 ? top / drop + 1 : n;
    const int passes = static_cast<int>(1 + (reach + n - 1) / n);
    std::vector<int32_t> line = h;
    auto at = [&](int a, int b) -> size_t { // a along the major axis, b across
        return along_x ? static_cast<size_t>(b * n + a) : static_cast<size_t>(a * n + b);
    };
    const int64_t off_whole = offset >> 16, off_frac = offset & 0xffff;
    for (int pass = 0; pass < passes; ++pass) {
        for (int k = 0; k < n; ++k) {
            const int a = step > 0 ? n - 1 - k : k;
            const int up = wrap_index(a + step, n);
            for (int b = 0; b < n; ++b) {
                int b0 = static_cast<int>((b + off_whole) % n);
                if (b0 < 0) b0 += n;
                const int b1 = wrap_index(b0 + 1, n);
                const int64_t s0 = line[at(up, b0)], s1 = line[at(up, b1)];
                const int64_t s = s0 + ((s1 - s0) * off_frac >> 16) - drop;
                const size_t i = at(a, b);
                line[i] = static_cast<int32_t>(s > h[i] ? s : h[i]);
                if (pass == passes - 1) {
                    out.shadow[i] = smooth_between(s - h[i], 0, recipe.shadow_soft);
                }
            }
        }
    }
    soften(&out.shadow, n);
    return out;
}

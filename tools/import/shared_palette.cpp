// libimagequant, told what the screen can show: its input already reduced to the screen's
// colours, posterised output (2 bits of 8 dropped), black as a fixed colour; then black is moved
// to entry 0.
#include "shared_palette.h"

#include <libimagequant.h>

#include <cstdint>
#include <vector>

namespace {

// Two source colours that look alike on the screen become one colour here, so the quantiser does
// not spend two entries on them: 129 and 131 both give 32 after the shift and come out as 130.
// Alpha is forced to 255, so transparency in the source has no influence on the palette.
std::vector<rgba> screen_colours(const picture& p) {
    std::vector<rgba> out(p.pixels.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const rgba c = p.pixels[i];
        out[i] = rgba{on_screen(c.r), on_screen(c.g), on_screen(c.b), 255};
    }
    return out;
}

// The largest image libimagequant holds whole (its own limit: 64 MB of 16-byte pixels).
constexpr int64_t liq_strip_pixels = 1 << 22;

int strip_rows(int width, int height) {
    if (static_cast<int64_t>(width) * height <= liq_strip_pixels) return height;
    const int64_t rows = liq_strip_pixels / width;
    return rows < 1 ? 1 : static_cast<int>(rows);
}

// Everything libimagequant hands out, released in one place.
struct quantiser {
    // The pointers start as null so that an early return releases just what had been made by then.
    liq_attr* attr = nullptr;
    liq_histogram* histogram = nullptr;
    liq_image* image[2] = {nullptr, nullptr};
    liq_result* result = nullptr;
    ~quantiser() {
        if (result) liq_result_destroy(result);
        for (liq_image* i : image)
            if (i) liq_image_destroy(i);
        if (histogram) liq_histogram_destroy(histogram);
        if (attr) liq_attr_destroy(attr);
    }
};

} // namespace

int make_shared_palette(const picture& a, const picture& b, uint8_t* a_out, uint8_t* b_out,
                        uint8_t palette[768], int* used) {
    const std::vector<rgba> colours[2] = {screen_colours(a), screen_colours(b)};
    const picture* pictures[2] = {&a, &b};
    uint8_t* outs[2] = {a_out, b_out};
    quantiser q;
    q.attr = liq_attr_create();
    if (!q.attr || liq_set_max_colors(q.attr, 256) != LIQ_OK ||
        liq_set_min_posterization(q.attr, 2) != LIQ_OK || liq_set_quality(q.attr, 0, 100) != LIQ_OK)
        return 1;
    q.histogram = liq_histogram_create(q.attr);
    if (!q.histogram) return 1;
    // Each picture in strips of at most liq_strip_pixels: libimagequant 2.17 reads a larger
    // image through a buffer of rows that it allocates at each step and frees once, leaking
    // the others. (Pictures up to that size are one strip, as they always were.)
    for (int k = 0; k < 2; ++k) {
        const int w = pictures[k]->width, h = pictures[k]->height;
        for (int y0 = 0; y0 < h; y0 += strip_rows(w, h)) {
            const int rows = strip_rows(w, h) < h - y0 ? strip_rows(w, h) : h - y0;
            q.image[k] = liq_image_create_rgba(
                q.attr, colours[k].data() + static_cast<size_t>(y0) * static_cast<size_t>(w), w,
                rows, 0);
            if (!q.image[k] || liq_histogram_add_image(q.histogram, q.attr, q.image[k]) != LIQ_OK)
                return 1;
            liq_image_destroy(q.image[k]);
            q.image[k] = nullptr;
        }
    }
    if (liq_histogram_add_fixed_color(q.histogram, liq_color{0, 0, 0, 255}, 0) != LIQ_OK) return 1;
    if (liq_histogram_quantize(q.histogram, q.attr, &q.result) != LIQ_OK) return 1;
    if (liq_set_dithering_level(q.result, 1.0f) != LIQ_OK) return 1;
    for (int k = 0; k < 2; ++k) {
        const int w = pictures[k]->width, h = pictures[k]->height;
        for (int y0 = 0; y0 < h; y0 += strip_rows(w, h)) {
            const int rows = strip_rows(w, h) < h - y0 ? strip_rows(w, h) : h - y0;
            const size_t first = static_cast<size_t>(y0) * static_cast<size_t>(w);
            q.image[k] = liq_image_create_rgba(q.attr, colours[k].data() + first, w, rows, 0);
            if (!q.image[k] || liq_write_remapped_image(q.result, q.image[k], outs[k] + first,
                                                        static_cast<size_t>(rows) *
                                                            static_cast<size_t>(w)) != LIQ_OK)
                return 1;
            liq_image_destroy(q.image[k]);
            q.image[k] = nullptr;
        }
    }
    const liq_palette* pal = liq_get_palette(q.result);
    if (!pal || pal->count < 1 || pal->count > 256) return 1;

    // Black to entry 0 and whatever was there to black's place; unused entries black too.
    const int count = static_cast<int>(pal->count);
    int black = -1;
    for (int e = 0; e < count && black < 0; ++e) {
        const liq_color c = pal->entries[e];
        if (on_screen(c.r) == 0 && on_screen(c.g) == 0 && on_screen(c.b) == 0) black = e;
    }
    uint8_t order[256]; // liq's index -> ours
    for (int e = 0; e < 256; ++e) order[e] = static_cast<uint8_t>(e);
    if (black < 0) return 1; // a fixed colour is always kept
    order[0] = static_cast<uint8_t>(black);
    order[black] = 0;
    for (int e = 0; e < 768; ++e) palette[e] = 0;
    for (int e = 0; e < count; ++e) {
        const liq_color c = pal->entries[e];
        uint8_t* to = palette + 3 * order[e];
        to[0] = on_screen(c.r);
        to[1] = on_screen(c.g);
        to[2] = on_screen(c.b);
    }
    palette[0] = palette[1] = palette[2] = 0;
    bool seen[256] = {};
    for (int k = 0; k < 2; ++k) {
        const size_t bytes =
            static_cast<size_t>(pictures[k]->width) * static_cast<size_t>(pictures[k]->height);
        for (size_t i = 0; i < bytes; ++i) {
            outs[k][i] = order[outs[k][i]];
            seen[outs[k][i]] = true;
        }
    }
    int in_use = 0;
    for (const bool s : seen) in_use += s;
    *used = in_use;
    return 0;
}

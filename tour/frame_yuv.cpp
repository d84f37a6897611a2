/*
 * Converts pairs of rows from RGB words to one luma and two chroma planes. Each pair writes its
 * own luma rows and one row of each chroma plane, and only reads the frame, so separate ranges of
 * pairs can be converted at once without a lock. The sums fit in 32-bit integers and are rounded
 * to nearest.
 */
#include "tour/frame_yuv.h"

namespace {

// BT.709 in 16.16 fixed point, scaled to the limited range (219 levels of luma, 224 of chroma).
constexpr int32_t yr = 11966, yg = 40254, yb = 4064;
// The factors of u sum to zero, as do those of v, so any grey gives exactly 128.
constexpr int32_t ur = -6596, ug = -22189, ub = 28785;
constexpr int32_t vr = 28785, vg = -26145, vb = -2640;

inline int32_t red(uint32_t c) {
    return static_cast<int32_t>(c >> 16 & 255u);
}
inline int32_t green(uint32_t c) {
    return static_cast<int32_t>(c >> 8 & 255u);
}
inline int32_t blue(uint32_t c) {
    return static_cast<int32_t>(c & 255u);
}

// Black gives 16 and white 235.
inline uint8_t luma(uint32_t c) {
    return static_cast<uint8_t>((yr * red(c) + yg * green(c) + yb * blue(c) + (16 << 16) + 32768) >>
                                16);
}

} // namespace

void frame_to_yuv420(const uint32_t* pixels, int32_t pitch, int32_t width, int32_t height,
                     int32_t pair0, int32_t pair1, const yuv_planes& out) {
    const int32_t half = width / 2;
    for (int32_t pair = pair0; pair < pair1 && 2 * pair < height; ++pair) {
        // An odd last row is paired with itself, so the chroma sums still hold four pixels.
        const int32_t y0 = 2 * pair, y1 = y0 + 1 < height ? y0 + 1 : y0;
        const uint32_t* a = pixels + static_cast<int64_t>(y0) * pitch;
        const uint32_t* b = pixels + static_cast<int64_t>(y1) * pitch;
        uint8_t* la = out.y + static_cast<int64_t>(y0) * out.stride;
        uint8_t* lb = out.y + static_cast<int64_t>(y1) * out.stride;
        uint8_t* u = out.u + static_cast<int64_t>(pair) * out.chroma_stride;
        uint8_t* v = out.v + static_cast<int64_t>(pair) * out.chroma_stride;
        for (int32_t x = 0; x < width; ++x) la[x] = luma(a[x]);
        if (y1 != y0)
            for (int32_t x = 0; x < width; ++x) lb[x] = luma(b[x]);
        for (int32_t x = 0; x <= (width - 1) / 2; ++x) {
            // At width 5, half is 2, so x = 2 takes column 4 twice.
            const int32_t x0 = 2 * x, x1 = x < half ? x0 + 1 : x0;
            const uint32_t p = a[x0], q = a[x1], r = b[x0], s = b[x1];
            const int32_t r4 = red(p) + red(q) + red(r) + red(s);
            const int32_t g4 = green(p) + green(q) + green(r) + green(s);
            const int32_t b4 = blue(p) + blue(q) + blue(r) + blue(s);
            // The sums are of four pixels, hence a shift of 18 instead of 16 to take the mean as
            // well.
            u[x] =
                static_cast<uint8_t>((ur * r4 + ug * g4 + ub * b4 + (128 << 18) + (1 << 17)) >> 18);
            v[x] =
                static_cast<uint8_t>((vr * r4 + vg * g4 + vb * b4 + (128 << 18) + (1 << 17)) >> 18);
        }
    }
}

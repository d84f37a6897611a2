#include "display/vga_display.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/cpu_features.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {
constexpr uint16_t dac_write_index = 0x3C8;
constexpr uint16_t dac_data = 0x3C9;

// Window rows of `width` bytes, frame rows packed one after another, display rows
// screen_width bytes apart. Any width and height, 0 included.
void copy_rows_plain(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows) {
    for (int32_t r = 0; r < rows; ++r) {
        std::memcpy(dst, src, width);
        dst += screen_width;
        src += width;
    }
}

#if defined(__x86_64__)
// The same for rows of at least 16 bytes, in 16-byte stores of which only the first and the
// last of a row may straddle a cache line. The default window's rows start 10 bytes past a
// 16-byte boundary, and a straddling store costs about twice as much as one that does not:
// the default window took twice as long by one memcpy per row as it takes here. Each row is
// one unaligned store over its first 16 bytes, aligned stores from the first boundary after
// the row's start, and one unaligned store over its last 16 bytes; these overlap by up to 15
// bytes, which get the same values twice. The frame is read with unaligned loads, never past
// the row. screen_width is a multiple of 16, so every display row starts at the same offset
// from a boundary and has the same number of aligned stores.
//
// The aligned stores go four to a loop pass: with one store per pass, the copy took a third
// longer again whenever the loop happened to lie across a 64-byte boundary of the code.
static_assert(screen_width % 16 == 0);

void copy_rows_sse2(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows) {
    const size_t first_aligned = 16 - (reinterpret_cast<uintptr_t>(dst) & 15); // 1..16
    const size_t last = width - 16;
    // Aligned stores at first_aligned, first_aligned + 16, ... below last; the store at last
    // covers the rest.
    const size_t aligned_stores = last > first_aligned ? (last - first_aligned + 15) / 16 : 0;
    const size_t groups = aligned_stores / 4;
    const size_t singles = aligned_stores % 4;
    for (int32_t r = 0; r < rows; ++r) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + last));
        uint8_t* to = dst + first_aligned;
        const uint8_t* from = src + first_aligned;
        for (size_t g = 0; g < groups; ++g) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16));
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 32));
            const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 48));
            _mm_store_si128(reinterpret_cast<__m128i*>(to), a);
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 16), b);
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 32), c);
            _mm_store_si128(reinterpret_cast<__m128i*>(to + 48), d);
            to += 64;
            from += 64;
        }
        for (size_t i = 0; i < singles; ++i) {
            _mm_store_si128(reinterpret_cast<__m128i*>(to),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
            to += 16;
            from += 16;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), head);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + last), tail);
        dst += screen_width;
        src += width;
    }
}
#endif

// The window to display memory, by the fastest way that fits it. At vector_scalar (see
// vector_level_use) every window takes the plain row copy, so the tests compare both ways on
// one machine.
void copy_window(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows) {
    if (width == 0 || rows <= 0) return; // an empty window has no frame buffer behind it
    if (width == static_cast<size_t>(screen_width)) {
        // Whole display rows: the window is one block of display memory.
        std::memcpy(dst, src, width * static_cast<size_t>(rows));
        return;
    }
#if defined(__x86_64__)
    if (width >= 16 && vector_level_in_use() != vector_scalar) {
        copy_rows_sse2(dst, src, width, rows);
        return;
    }
#endif
    copy_rows_plain(dst, src, width, rows);
}
} // namespace

void set_video_mode(int mode) {
    pc_set_video_mode(static_cast<uint8_t>(mode));
}

void set_palette(const uint8_t* rgb) {
    for (int n = 0; n < 256; ++n) {
        // The index goes before every entry, so no entry depends on the DAC's own advance.
        pc_port_out(dac_write_index, static_cast<uint8_t>(n));
        pc_port_out(dac_data, rgb[3 * n]);
        pc_port_out(dac_data, rgb[3 * n + 1]);
        pc_port_out(dac_data, rgb[3 * n + 2]);
    }
}

void present_frame(const view* v) {
    copy_window(screen + v->win_y * screen_width + v->win_x, v->frame,
                static_cast<size_t>(v->win_w), v->win_h);
    pc_frame_presented();
}

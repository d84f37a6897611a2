#include "display/vga_display.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "render/kernels.h"

namespace {
constexpr uint16_t dac_write_index = 0x3C8;
constexpr uint16_t dac_data = 0x3C9;
static_assert(screen_width == max_win_w, "the row copy kernels step by the screen width");

// The window to display memory, by the fastest way that fits it: whole display rows as one
// block, rows of 16 bytes or more by the row copy of the renderer's kernels in use (at the
// scalar level one block copy per row, see vector_level_use, so that the tests compare the
// ways on one machine), narrower rows one block copy each.
void copy_window(uint8_t* dst, const uint8_t* src, size_t width, int32_t rows) {
    if (width == 0 || rows <= 0) return; // an empty window has no frame buffer behind it
    if (width == static_cast<size_t>(screen_width)) {
        std::memcpy(dst, src, width * static_cast<size_t>(rows));
        return;
    }
    if (width >= 16) {
        kernels_in_use().copy_rows(dst, src, width, rows);
        return;
    }
    for (int32_t r = 0; r < rows; ++r) {
        std::memcpy(dst, src, width);
        dst += screen_width;
        src += width;
    }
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

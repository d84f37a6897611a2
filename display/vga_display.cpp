#include "display/vga_display.h"

#include <cstring>

namespace {
constexpr uint16_t dac_write_index = 0x3C8;
constexpr uint16_t dac_data = 0x3C9;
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
    uint8_t* dst = screen + v->win_y * screen_width + v->win_x;
    const uint8_t* src = v->frame;
    for (int32_t r = 0; r < v->win_h; ++r) {
        std::memcpy(dst, src, static_cast<size_t>(v->win_w));
        dst += screen_width;
        src += v->win_w;
    }
    pc_frame_presented();
}

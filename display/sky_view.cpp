// The sky view in either picture (sky_view.h).
#include "display/sky_view.h"

#include <cstddef>
#include <cstring>

#include "assets/image.h"
#include "display/hd_display.h"
#include "display/vga_display.h"
#include "platform/pc.h"
#include "render/hd/hd_render.h"

namespace {

// The frame buffer the sky view was last drawn in (null pixels: none).
pc_lfb sky_drawn{nullptr, 0, 0, 0, 0, 0, 0};

// Copies the top-left 320 x 200 pixels of the sky picture over the whole screen (clipped to the
// picture when it is smaller, the rest black).
void copy_sky_to_screen() {
    const int32_t sky_w = sky.pixels != nullptr && sky.width > 0 ? sky.width : 0;
    const int32_t sky_h = sky.pixels != nullptr && sky.height > 0 ? sky.height : 0;
    const int32_t copy_w = sky_w < screen_width ? sky_w : screen_width;
    for (int32_t r = 0; r < screen_height; ++r) {
        uint8_t* dst = screen + static_cast<size_t>(r) * screen_width;
        int32_t copied = 0;
        if (r < sky_h) {
            const uint8_t* src = sky.pixels + static_cast<size_t>(r) * static_cast<size_t>(sky_w);
            std::memcpy(dst, src, static_cast<size_t>(copy_w));
            copied = copy_w;
        }
        std::memset(dst + copied, 0, static_cast<size_t>(screen_width - copied));
    }
}

} // namespace

sky_place sky_view_show(sky_place last) {
    const pc_lfb lfb = hd_display_running() ? pc_lfb_request() : pc_lfb{};
    if (lfb.pixels == nullptr) {
        if (last != sky_on_screen) copy_sky_to_screen();
        return sky_on_screen;
    }
    // The frame buffer keeps its picture as long as its size stays.
    if (last != sky_in_lfb || lfb.width != sky_drawn.width || lfb.height != sky_drawn.height) {
        hd_frame f{lfb.pixels, lfb.width, lfb.height, lfb.pitch};
        hd_render_sky_view(&f);
        hd_display_frame_replaced();
        pc_lfb_presented();
    } else {
        pc_lfb_presented_again();
    }
    sky_drawn = lfb;
    return sky_in_lfb;
}

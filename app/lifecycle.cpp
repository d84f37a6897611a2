#include "app/lifecycle.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "assets/asset_set.h"
#include "display/hd_display.h"
#include "display/vga_display.h"
#include "input/flight.h"
#include "input/keyboard.h"
#include "render/composer.h"
#include "render/tables.h"
#include "render/view.h"

namespace {
view the_view;
constexpr uint8_t esc_char = 27;
} // namespace

int flyover_main() {
    // Start-up: each step relies on those before it.
    if (load_assets() != 0) return 1;
    build_sin_table();
    build_row_offsets();
    view_init(&the_view);
    // The HD picture, when the machine offers its frame buffer; the classic one otherwise.
    // Started before the mode switch: its files are read and its light baked before the machine
    // shows the first frame and counts the pace from there. (Workers the system does not give
    // are done without; what remains is a failure.) A track the machine was given that cannot
    // be drawn on this landscape ends the run here, before the window opens, with the one line
    // that says why.
    const int hd_started = hd_display_begin();
    if (hd_started == hd_display_track_refused) return 2;
    if (hd_started != 0) {
        std::fputs("HD renderer failed to start\n", stderr);
        return 1;
    }
    set_video_mode(0x13);
    set_palette(palette);
    kbd_install();
    int32_t frame_count = 0;
    const std::time_t start_time = std::time(nullptr);

    for (;;) {
        last_char = 0;
        if (!hd_present_frame(&the_view)) {
            render_frame(&the_view);
            present_frame(&the_view);
        }
        // Counted in unsigned arithmetic so that a run of 2^31 frames wraps instead of overflowing.
        frame_count = static_cast<int32_t>(static_cast<uint32_t>(frame_count) + 1u);
        handle_keys(&the_view);
        if (last_char == esc_char) break;
    }

    const std::time_t end_time = std::time(nullptr);
    const uint32_t elapsed = static_cast<uint32_t>(end_time - start_time);
    kbd_remove();
    hd_display_end();
    set_video_mode(0x03);
    if (elapsed != 0) {
        std::printf("%0.2f Frames/Second\n",
                    static_cast<double>(frame_count) / static_cast<double>(elapsed));
    }
    return 0;
}

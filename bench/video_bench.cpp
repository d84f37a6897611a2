// The headless machine's video export: pictures a second of a 640 x 480 H.264 file with one
// encoder thread (run it pinned to one core), over a flight rendered beforehand.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "assets/image.h"
#include "bench_maps.h"
#include "display/vga_display.h"
#include "input/flight.h"
#include "input/keyboard.h"
#include "platform/headless/headless_machine.h"
#include "platform/pc_hardware.h"
#include "render/composer.h"
#include "render/view.h"
#include "video/video_export.h"

namespace {
constexpr int flight_frames = 64;
constexpr uint8_t up_make = 0x48;

// `flight_frames` screens of a straight flight forward at the default speed.
std::vector<uint8_t> render_flight() {
    use_bench_maps(bench_map_1024);
    headless_reset();
    headless_load_script("at 2000000000 press Esc\n");
    view v{};
    view_init(&v);
    set_video_mode(0x13);
    // use_bench_maps fills `palette`, so this has to come after it. The benchmark passes
    // machine_dac() with each picture only after this function has returned.
    set_palette(palette);
    kbd_install();
    // Sent once, after kbd_install, and with no break code following, so the key stays down for
    // the whole flight.
    headless_keyboard_byte(up_make);
    std::vector<uint8_t> screens(static_cast<size_t>(flight_frames) * sizeof pc_display_memory);
    for (int n = 0; n < flight_frames; ++n) {
        last_char = 0;
        render_frame(&v);
        present_frame(&v);
        // Keys are handled after the frame is drawn, so screen 0 shows the start view and the
        // movement first shows in screen 1.
        handle_keys(&v);
        // Copied out on each pass, because the next present_frame draws over the same display
        // memory.
        std::memcpy(&screens[n * sizeof pc_display_memory], pc_display_memory,
                    sizeof pc_display_memory);
    }
    kbd_remove();
    std::free(v.frame);
    return screens;
}

void bm_video_h264(benchmark::State& state) {
    const std::vector<uint8_t> screens = render_flight();
    char name[] = "/tmp/flyover-bench-video-XXXXXX";
    const int fd = mkstemp(name);
    // mkstemp is used only to reserve a unique name; the writer gets the path, not the descriptor.
    if (fd >= 0) close(fd);
    std::string message;
    video_writer* writer = video_open(name, video_settings{video_mp4, 70, 2, 1}, &message);
    if (writer == nullptr) {
        state.SkipWithError(message.c_str());
        unlink(name);
        return;
    }
    int n = 0;
    for (auto _ : state) {
        if (video_add_picture(writer, &screens[n * sizeof pc_display_memory], machine_dac(),
                              &message) != 0) {
            state.SkipWithError(message.c_str());
            break;
        }
        // Wraps from screen 63 to screen 0, so a run of any length needs only the 64 screens.
        n = (n + 1) % flight_frames;
    }
    // Also reached after a failed picture. It is outside the timed loop, so work left until here
    // is not in `fps`.
    video_finish(writer, &message);
    unlink(name);
    // One picture per iteration: 500 iterations in 2 seconds give 250.
    state.counters["fps"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(bm_video_h264)->Name("video/h264_640x480")->Unit(benchmark::kMillisecond);

} // namespace

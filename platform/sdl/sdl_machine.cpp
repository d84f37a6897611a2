// The SDL2 machine: the PC of pc.h with a window for its screen and the host's keyboard for
// its keyboard. This file is the program's side of it and never calls SDL: the window lives
// on the scan-out thread (sdl_scanout.cpp). Whenever the program hands over a frame or waits
// for a key, the keyboard bytes that came in are delivered, one interrupt each, and about
// 70 times a second a copy of display memory and the DAC goes to the window. Closing the
// window, SIGINT or SIGTERM act as a press of Esc, so the run ends the normal way and reports
// its frame rate.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/pc_hardware.h"
#include "platform/sdl/sdl_machine.h"

namespace {
constexpr uint8_t esc_make = 0x01;
constexpr uint8_t graphics_mode = 0x13;
// The sky view's wait looks for keys this long at a time.
constexpr int idle_wait_ms = 2;

using refresh_clock = std::chrono::steady_clock;
constexpr refresh_clock::duration refresh_interval =
    std::chrono::duration_cast<refresh_clock::duration>(std::chrono::nanoseconds(1000000000 / 70));

std::atomic<bool> signal_received{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

bool window_open = false;
refresh_clock::time_point next_refresh{};
scanout_input input;

void on_signal(int) {
    signal_received.store(true, std::memory_order_relaxed);
}

// SIGINT and SIGTERM ask the program to end like Esc, however often they come: a sender may
// well signal the process and its group at once (as `timeout` does), and the run still ends
// the normal way.
void catch_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void deliver_input(int wait_ms) {
    scanout_take_input(&input, wait_ms);
    for (size_t n = 0; n < input.count; ++n) machine_deliver_key_byte(input.bytes[n]);
    // The Esc press comes last, so that nothing delivered in the same round replaces it; it
    // is sent again each round until the program has ended.
    if (input.window_closed || signal_received.load(std::memory_order_relaxed)) {
        machine_deliver_key_byte(esc_make);
    }
}

void refresh_if_due() {
    const refresh_clock::time_point now = refresh_clock::now();
    if (now < next_refresh) return;
    // Keep the 70 Hz rhythm; after a stall, start it afresh instead of catching up.
    next_refresh += refresh_interval;
    if (next_refresh <= now) next_refresh = now + refresh_interval;
    scanout_hand_over(pc_display_memory, machine_dac());
}

void close_window() {
    scanout_close();
    window_open = false;
}
} // namespace

uint8_t pc_port_in(uint16_t port) {
    return machine_port_in(port);
}

void pc_port_out(uint16_t port, uint8_t value) {
    machine_port_out(port, value);
}

void pc_set_video_mode(uint8_t mode) {
    machine_set_video_mode(mode);
    if ((mode & 0x7F) != graphics_mode) {
        if (window_open) close_window();
        return;
    }
    if (window_open) return;
    char reason[256];
    if (scanout_open(reason, sizeof reason) != 0) {
        std::fprintf(stderr, "flyover: no window can be opened (%s)\n", reason);
        std::exit(2);
    }
    window_open = true;
    next_refresh = refresh_clock::now();
}

void pc_frame_presented() {
    if (!window_open) return;
    deliver_input(0);
    refresh_if_due();
}

void pc_idle() {
    if (!window_open) {
        machine_deliver_key_byte(esc_make);
        return;
    }
    refresh_if_due();
    deliver_input(idle_wait_ms);
}

void machine_boot(int, char**) {
    catch_signals();
    // However the process ends, the scan-out thread is finished first.
    std::atexit(close_window);
}

// The SDL2 machine: the PC of pc.h with a window for its screen and the host's keyboard for
// its keyboard. Keyboard input is delivered, and the window refreshed when due, whenever the
// program hands over a frame or waits for a key. Closing the window, SIGINT or SIGTERM act
// as a press of Esc, so the run ends the normal way and reports its frame rate.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "platform/pc_hardware.h"
#include "platform/sdl/sdl_machine.h"

namespace {
constexpr uint8_t esc_make = 0x01;
constexpr uint8_t graphics_mode = 0x13;

volatile std::sig_atomic_t signal_received = 0;
bool quit_requested = false;

void on_signal(int) {
    signal_received = 1;
}

// A first SIGINT or SIGTERM asks the program to end like Esc; a second one ends the process.
void catch_signals() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

void pump_events() {
    SDL_Event event;
    while (!quit_requested && SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            sdl_keyboard_event(event.key);
            break;
        case SDL_QUIT:
            quit_requested = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) sdl_keyboard_release_all();
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                sdl_video_refresh_soon();
            }
            break;
        default:
            break;
        }
    }
    if (signal_received != 0) quit_requested = true;
    // The Esc press comes last, so that nothing delivered in the same round replaces it; it
    // is sent again each round until the program has ended.
    if (quit_requested) machine_deliver_key_byte(esc_make);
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
        if (sdl_video_is_open()) sdl_video_close();
        return;
    }
    if (sdl_video_open() != 0) {
        std::fprintf(stderr, "flyover: no window can be opened (%s)\n", SDL_GetError());
        std::exit(2);
    }
}

void pc_frame_presented() {
    if (!sdl_video_is_open()) return;
    pump_events();
    sdl_video_refresh_if_due();
}

void pc_idle() {
    if (!sdl_video_is_open()) {
        machine_deliver_key_byte(esc_make);
        return;
    }
    pump_events();
    sdl_video_refresh_if_due();
    SDL_Delay(1);
}

void machine_boot(int, char**) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    catch_signals();
}

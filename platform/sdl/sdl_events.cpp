// The host's events on the SDL2 machine: keys and gamepads become keyboard bytes in the
// machine's queue, the window's close button acts as Esc, and the window's own business
// (uncovered, resized, Alt+Enter) never reaches the program.
#include "platform/sdl/sdl_machine.h"

namespace {
bool is_fullscreen_toggle(const SDL_KeyboardEvent& key) {
    const SDL_Scancode s = key.keysym.scancode;
    return (s == SDL_SCANCODE_RETURN || s == SDL_SCANCODE_KP_ENTER) &&
           (key.keysym.mod & KMOD_ALT) != 0;
}

void handle(const SDL_Event& event, key_queue* keys, sdl_event_outcome* outcome) {
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Alt+Enter switches fullscreen on its press and is not a key of the program's (the
        // Alt before it is). Its release finds Enter not down and sends nothing.
        if (event.type == SDL_KEYDOWN && is_fullscreen_toggle(event.key)) {
            if (event.key.repeat == 0) sdl_video_toggle_fullscreen();
            return;
        }
        sdl_keyboard_event(event.key, keys);
        return;
    case SDL_QUIT:
        outcome->quit = true;
        return;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            sdl_keyboard_release_all(keys);
            sdl_gamepad_release_all(keys);
        } else if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            sdl_video_resized();
        } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
            sdl_video_redraw();
        }
        return;
    default:
        sdl_gamepad_event(event, keys);
        return;
    }
}
} // namespace

void sdl_events_pump(key_queue* keys, sdl_event_outcome* outcome, int wait_ms) {
    SDL_Event event;
    if (wait_ms > 0) {
        if (SDL_WaitEventTimeout(&event, wait_ms) == 0) return;
        handle(event, keys, outcome);
    }
    while (SDL_PollEvent(&event)) handle(event, keys, outcome);
}

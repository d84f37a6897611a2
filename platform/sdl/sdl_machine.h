#pragma once
// The parts of the SDL2 machine: its window (sdl_video.cpp) and its keyboard
// (sdl_keyboard.cpp), put together by sdl_machine.cpp.
#include <SDL.h>

// Opens the window (960 x 720, resizable) and its renderer. Returns 0, or 1 when no window
// can be opened, with SDL's reason in SDL_GetError().
int sdl_video_open();
void sdl_video_close();
bool sdl_video_is_open();

// Shows display memory through the DAC when a refresh is due (about 70 times a second);
// otherwise returns at once.
void sdl_video_refresh_if_due();

// The next sdl_video_refresh_if_due shows the picture whatever the time (after the window
// was exposed or resized).
void sdl_video_refresh_soon();

// Turns one key event into PC keyboard bytes, each delivered as one keyboard interrupt.
void sdl_keyboard_event(const SDL_KeyboardEvent& event);

// Delivers the release of every key that is down (the window lost the keyboard).
void sdl_keyboard_release_all();

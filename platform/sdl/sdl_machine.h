#pragma once
// The parts of the SDL2 machine: its window (sdl_video.cpp) and its keyboard
// (sdl_keyboard.cpp), both driven by the scan-out thread (sdl_scanout.cpp), which is the only
// thread that ever calls SDL; sdl_machine.cpp is the program's side of the machine.
#include <SDL.h>

#include <cstddef>
#include <cstdint>

// --- The scan-out thread, as the program's thread uses it ---

// Starts the scan-out thread, which initialises SDL's video and opens the window (960 x 720,
// resizable) and its renderer; waits for the answer. Returns 0, or 1 when no window can be
// opened, with the reason (at most `size` bytes with the terminating zero) in `reason`; the
// thread has then ended.
int scanout_open(char* reason, size_t size);
// Closes the window, shuts SDL down and ends the thread. Nothing if it is not running.
void scanout_close();

// Hands a copy of display memory (64,000 bytes) and the DAC (768 bytes) to the scan-out
// thread, which shows it when it next can. A few microseconds.
void scanout_hand_over(const uint8_t* display_memory, const uint8_t* dac);

// Room for the keyboard bytes that can wait for the program at once.
constexpr size_t scanout_key_capacity = 1024;

// Keyboard input waiting for the program: the bytes in arrival order, and whether the window
// was closed (which acts as Esc).
struct scanout_input {
    size_t count;
    uint8_t bytes[scanout_key_capacity];
    bool window_closed;
};

// Takes the keyboard bytes that have come in. With a wait of 0 it returns at once; otherwise
// it waits up to `wait_ms` milliseconds for a first byte (or the window's closing).
void scanout_take_input(scanout_input* input, int wait_ms);

// --- Inside the scan-out thread ---

// Opens the window and its renderer. Returns 0, or 1 when no window can be opened, with SDL's
// reason in SDL_GetError().
int sdl_video_open();
void sdl_video_close();

// Shows one picture: display memory (320 x 200 bytes) through the DAC (768 bytes).
void sdl_video_show(const uint8_t* display_memory, const uint8_t* dac);

// Forgets which keys are down (a new window has no keys down).
void sdl_keyboard_reset();

// Turns one key event into PC keyboard bytes, queued for the program.
void sdl_keyboard_event(const SDL_KeyboardEvent& event);

// Queues the release of every key that is down (the window lost the keyboard).
void sdl_keyboard_release_all();

// Queues one key's bytes for the program, all of them or, when the queue is full, none.
void scanout_queue_key_bytes(const uint8_t* bytes, size_t count);

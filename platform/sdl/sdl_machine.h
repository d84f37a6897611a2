#pragma once
// The parts of the SDL2 machine, all on the program's own thread: its window
// (sdl_video.cpp), its keyboard (sdl_keyboard.cpp) and gamepads (sdl_gamepad.cpp), fed by the
// host's events (sdl_events.cpp), and the recorder of a run (sdl_recorder.cpp).
// sdl_machine.cpp is the PC of pc.h built from them.
#include <SDL.h>

#include <cstddef>
#include <cstdint>

#include "platform/key_rounds.h"
#include "platform/pc.h"
#include "platform/pc_keys.h"
#include "platform/sdl/sdl_options.h"

// --- The window ---

// Initialises SDL's video and opens the window with its renderer. Returns 0, or 1 when no
// window can be opened, with SDL's reason in SDL_GetError().
int sdl_video_open(const sdl_options& options, const char* title);
void sdl_video_close();
// Shows one picture: display memory (320 x 200 bytes) through the DAC (768 bytes).
void sdl_video_show(const uint8_t* display_memory, const uint8_t* dac);
// Shows the HD picture: the program's true-colour frame buffer (--hd).
void sdl_video_show_hd(const pc_lfb& picture);
// Shows the last picture again (the window was uncovered or resized).
void sdl_video_redraw();
// The window's size changed: with --hd alone the frame buffer follows it; the picture is
// shown again.
void sdl_video_resized();
// Between the window and desktop fullscreen.
void sdl_video_toggle_fullscreen();
// Whether the display went away under the window (then nothing of SDL's may run any more).
bool sdl_video_lost();
// Whether that was another program destroying the window (the display itself is still there).
bool sdl_video_destroyed();

// --- The host's events ---

struct sdl_event_outcome {
    bool quit; // the window was closed (acts as Esc)
};

// Handles the host's waiting events, waiting up to `wait_ms` for the first one: key and
// gamepad bytes go into `keys`. Sets outcome->quit when the window has been closed.
void sdl_events_pump(key_queue* keys, sdl_event_outcome* outcome, int wait_ms);

// --- The keyboard ---

// Forgets which keys are down (a new window has no keys down).
void sdl_keyboard_reset();
// Turns one key event into PC keyboard bytes in `keys`.
void sdl_keyboard_event(const SDL_KeyboardEvent& event, key_queue* keys);
// Queues the release of every key that is down (the window lost the keyboard).
void sdl_keyboard_release_all(key_queue* keys);

// --- Gamepads ---

// Handles one game controller event (added, removed, button, axis) and returns true, or
// returns false for any other event.
bool sdl_gamepad_event(const SDL_Event& event, key_queue* keys);
// Queues the release of every key that a gamepad holds down.
void sdl_gamepad_release_all(key_queue* keys);
// The machine saw a key's press: a digit sets the speed the pad's speed buttons step from.
void sdl_gamepad_note_press(const pc_key& key);
// Closes every gamepad and forgets its state.
void sdl_gamepad_close_all();

// --- The recorder ---

// Failure codes of the recorder besides those of files/safe_file.h.
enum : int { sdl_recorder_landscape_file = -2 }; // the name is a file of the landscape

// At boot: takes `name` (absolute) as the recording of a run over the landscape in `folder`,
// shown in messages as `shown`, and checks it without creating anything. Returns 0, or a
// failure code (an errno value, safe_file_not_regular, sdl_recorder_landscape_file).
int sdl_recorder_check(const char* name, const char* shown, const char* folder);
// When the window has opened (the landscape is read): creates the recording under its
// temporary name, with its header. Returns 0 (also without a recording), or a failure code.
int sdl_recorder_start();
// Bytes delivered when frame `frame` was presented, or (idle) while the program waited for a
// key after it. Each line is written at once.
void sdl_recorder_bytes(int32_t frame, bool idle, const uint8_t* bytes, size_t count);
// A test of the wait for a key after frame `frame` that found no input.
void sdl_recorder_wait(int32_t frame);
// The window closed: the recording takes its name. A failure is reported on stderr and makes
// the run's end a failure.
void sdl_recorder_finish();

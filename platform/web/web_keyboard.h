#pragma once
// The keyboard of the browser machine: the page's key events, known by KeyboardEvent.code
// (the physical key, whatever the keyboard layout), become the PC keyboard's events of
// pc_keys.h and wait in the machine's queue until the program's next round of input. The same
// path serves the page's touch pad, which names its buttons by the codes of the keys they
// stand for. Nothing here knows the browser: the page's glue calls in with plain strings.
#include <cstddef>
#include <cstdint>

// The index in pc_keys of the key whose KeyboardEvent.code is `code`, or -1.
int web_key_index(const char* code);

// A key event from the page: a press (keydown, `repeat` when the browser repeats a held key)
// or a release (keyup). Returns 1 when the key is one of the PC's, so that the page keeps the
// event from the browser (arrow keys must not scroll it), 0 for any other key.
int web_keyboard_event(const char* code, bool press, bool repeat);

// The page lost the keyboard (the canvas lost focus, the window was left or hidden): every key
// that is down is released.
void web_keyboard_release_all();

// Where the bytes of a round go: the keyboard controller (machine_deliver_key_byte), or a
// function of the machine's that passes them on to it.
using key_byte_sink = void (*)(uint8_t byte);

// One round of input for the program (platform/key_rounds.h): the bytes that may go now, each
// to `send`. Returns their number.
size_t web_keyboard_deliver(key_byte_sink send);

// No key down, nothing waiting: a new machine.
void web_keyboard_reset();

#pragma once
// The keyboard events that wait for the program, as a machine's host delivers them: whole key
// presses and releases of the keys of pc_keys.h, in arrival order.
//
// The machine hands them to the program once per frame (and once per wait of the sky view):
// everything that came in goes, byte by byte, each byte one keyboard interrupt, except that a
// key's release never goes in the same round as its press. A tap that came in within one
// frame therefore reaches the program in two rounds, so that the frame loop sees the
// character of the press before the release clears it, as it would from a real keyboard,
// whose shortest press lasts tens of milliseconds. Such a release waits for the next round,
// and so does everything that came in after it: the order of the bytes is kept, and nothing
// waits that need not.
#include <cstddef>
#include <cstdint>

#include "platform/pc_keys.h"

// Room for the events that can wait at once (a few seconds of a keyboard's repeat).
inline constexpr size_t key_queue_capacity = 256;

struct key_event {
    uint8_t key; // index into pc_keys
    bool press;  // false: the release
};

struct key_queue {
    key_event events[key_queue_capacity]; // a ring: `count` events from `first`
    size_t first;
    size_t count;
};

static_assert(pc_key_count <= 256, "a key event holds its key's index in one byte");

// Adds the press or release of pc_keys[key] at the end. Returns 0, or 1 when the queue is
// full or there is no such key (nothing is added then).
int key_queue_push(key_queue* queue, size_t key, bool press);

// Where the bytes go: the machine's keyboard controller (machine_deliver_key_byte), or a
// machine's own function that passes them on to it.
using key_byte_sink = void (*)(uint8_t byte);

// One round of delivery: sends the bytes of the events that are due to `send`, in order, and
// keeps the rest, starting with the first release of a key whose press went in this round.
// Returns the number of bytes sent.
size_t key_queue_deliver(key_queue* queue, key_byte_sink send);

// Forgets every waiting event.
void key_queue_clear(key_queue* queue);

#pragma once
// The keyboard bytes that wait for the program on a machine with a real keyboard, and the
// rounds in which they reach it. A machine delivers input at two moments only: when a frame
// has been presented and while the program waits for a key. Each such moment is one round.
//
// A real key press lasts tens of milliseconds, so the program always sees a pressed key in at
// least one frame. A host can report a press and its release at once (a quick tap, a slow
// frame); delivered in one round, the release would replace the key's character before the
// program looks at it. So a round ends before the release of a key whose press is already in
// that round: the release and everything behind it wait for the next round, in order.
#include <cstddef>
#include <cstdint>

// Room for the bytes that can wait at once.
constexpr size_t key_queue_capacity = 1024;

struct key_queue {
    size_t count;
    uint8_t bytes[key_queue_capacity];
};

// Appends the bytes of one key event: all of them, or none when they do not fit. Returns 0,
// or 1 when the queue is full.
int key_queue_push(key_queue* queue, const uint8_t* bytes, size_t count);

// Takes the bytes that may go to the program in this round (at most `capacity`) into `out`
// and returns how many; the rest stays queued.
size_t key_queue_take_round(key_queue* queue, uint8_t* out, size_t capacity);

// Forgets every waiting byte.
void key_queue_clear(key_queue* queue);

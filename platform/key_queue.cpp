/*
 * A fixed ring of key events, filled at the tail and turned into scan code bytes only on delivery.
 */
#include "platform/key_queue.h"

int key_queue_push(key_queue* queue, size_t key, bool press) {
    if (key >= pc_key_count || queue->count == key_queue_capacity) return 1;
    // With `first` 250 and `count` 10, the new event lands at 260 % 256 = 4.
    const size_t at = (queue->first + queue->count) % key_queue_capacity;
    queue->events[at] = key_event{static_cast<uint8_t>(key), press};
    ++queue->count;
    return 0;
}

size_t key_queue_deliver(key_queue* queue, key_byte_sink send) {
    bool pressed[pc_key_count] = {}; // keys whose press went in this round
    size_t sent = 0;
    while (queue->count != 0) {
        const key_event event = queue->events[queue->first];
        // Tested before the event is removed, so the release stays at the head and opens the next
        // round, where `pressed` starts out clear.
        if (!event.press && pressed[event.key]) break;
        uint8_t bytes[pc_key_max_bytes];
        const size_t count = pc_key_bytes(pc_keys[event.key], event.press, bytes);
        for (size_t n = 0; n < count; ++n) send(bytes[n]);
        sent += count;
        if (event.press) pressed[event.key] = true;
        queue->first = (queue->first + 1) % key_queue_capacity;
        --queue->count;
    }
    return sent;
}

void key_queue_clear(key_queue* queue) {
    queue->first = 0;
    queue->count = 0;
}

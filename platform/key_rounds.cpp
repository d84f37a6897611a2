#include "platform/key_rounds.h"

#include <cstring>

namespace {
constexpr uint8_t grey_prefix = 0xE0;
// E1h opens the Pause key's sequences: E1 1D 45 on the press side, E1 9D C5 on the other.
// Both halves go out at once, as the keyboard sends them.
constexpr uint8_t pause_prefix = 0xE1;
constexpr size_t pause_sequence_bytes = 3;
constexpr uint8_t break_bit = 0x80;
} // namespace

int key_queue_push(key_queue* queue, const uint8_t* bytes, size_t count) {
    if (count > key_queue_capacity - queue->count) return 1;
    std::memcpy(queue->bytes + queue->count, bytes, count);
    queue->count += count;
    return 0;
}

size_t key_queue_take_round(key_queue* queue, uint8_t* out, size_t capacity) {
    // The program tells keys by their code alone (E0h only says which copy of a key it is),
    // so a press of keypad 8 and a release of the grey Up are one key here too.
    bool pressed[128] = {};
    size_t taken = 0;
    size_t n = 0;
    while (n < queue->count) {
        // One key event: an optional prefix and its code (or a whole Pause half).
        size_t length = 1;
        if (queue->bytes[n] == pause_prefix) {
            length = pause_sequence_bytes;
        } else if (queue->bytes[n] == grey_prefix && n + 1 < queue->count) {
            length = 2;
        }
        if (length > queue->count - n) length = queue->count - n;
        if (length > capacity - taken) break;
        const uint8_t last = queue->bytes[n + length - 1];
        if (queue->bytes[n] != pause_prefix && last != grey_prefix) {
            const uint8_t code = static_cast<uint8_t>(last & ~break_bit);
            if ((last & break_bit) == 0) {
                pressed[code] = true;
            } else if (pressed[code]) {
                break;
            }
        }
        std::memcpy(out + taken, queue->bytes + n, length);
        taken += length;
        n += length;
    }
    std::memmove(queue->bytes, queue->bytes + n, queue->count - n);
    queue->count -= n;
    return taken;
}

void key_queue_clear(key_queue* queue) {
    queue->count = 0;
}

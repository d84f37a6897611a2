#include "platform/web/web_keyboard.h"

#include <cstring>

#include "platform/key_rounds.h"
#include "platform/pc_keys.h"

namespace {
key_queue queue;
// The keys that are down, as far as the queue has been told.
bool held[pc_key_count];
// The bytes of the round being delivered.
uint8_t round_bytes[key_queue_capacity];

// Queues the bytes of one press or release of pc_keys[key]. Returns 0, or 1 when they find no
// room (nothing is queued then).
int queue_key(size_t key, bool press) {
    uint8_t bytes[pc_key_max_bytes];
    const size_t count = pc_key_bytes(pc_key_sent_for(pc_keys[key]), press, bytes);
    return key_queue_push(&queue, bytes, count);
}
} // namespace

int web_key_index(const char* code) {
    if (code == nullptr) return -1;
    for (size_t n = 0; n < pc_key_count; ++n) {
        if (pc_keys[n].dom_code != nullptr && std::strcmp(pc_keys[n].dom_code, code) == 0) {
            return static_cast<int>(n);
        }
    }
    return -1;
}

int web_keyboard_event(const char* code, bool press, bool repeat) {
    const int found = web_key_index(code);
    if (found < 0) return 0;
    const size_t key = static_cast<size_t>(found);
    // Pause sends its whole sequence on the press: no repeat, no release.
    if (pc_keys[key].kind == pc_key_pause) {
        if (press && !repeat) queue_key(key, true);
        return 1;
    }
    if (press) {
        if (queue_key(key, true) == 0) held[key] = true;
    } else if (held[key]) {
        // A release that finds no room stays owed: the next loss of the keyboard sends it.
        if (queue_key(key, false) == 0) held[key] = false;
    }
    return 1;
}

void web_keyboard_release_all() {
    for (size_t key = 0; key < pc_key_count; ++key) {
        if (held[key] && queue_key(key, false) == 0) held[key] = false;
    }
}

size_t web_keyboard_deliver(key_byte_sink send) {
    const size_t count = key_queue_take_round(&queue, round_bytes, sizeof round_bytes);
    for (size_t n = 0; n < count; ++n) send(round_bytes[n]);
    return count;
}

void web_keyboard_reset() {
    key_queue_clear(&queue);
    for (bool& down : held) down = false;
}

// The keyboard of the SDL2 machine: every physical key, known by its SDL_Scancode (so the
// keyboard layout does not matter), becomes the bytes a PC keyboard sends in scan code set 1
// (platform/pc_keys.h). A press sends the make code, each key repeat sends it again, a
// release sends the make code with bit 7 set; the grey keys send E0h first. The bytes of each
// key wait in the machine's queue until it delivers them, one keyboard interrupt each.
#include <array>
#include <cstdint>

#include "platform/pc_keys.h"
#include "platform/sdl/sdl_machine.h"

namespace {
struct key_entry {
    const pc_key* key; // nullptr: SDL knows the key, the PC keyboard has none
};

// SDL's scan codes are the USB HID keyboard usages.
static_assert(SDL_SCANCODE_A == 4 && SDL_SCANCODE_UP == 82 && SDL_SCANCODE_RGUI == 231,
              "SDL_Scancode values are USB HID usages");

constexpr std::array<key_entry, SDL_NUM_SCANCODES> build_key_table() {
    std::array<key_entry, SDL_NUM_SCANCODES> table{};
    for (const pc_key& key : pc_keys) table[key.usb_usage].key = &key;
    return table;
}

constexpr std::array<key_entry, SDL_NUM_SCANCODES> key_table = build_key_table();

// The keys that are down, as far as the program has been told.
bool held[SDL_NUM_SCANCODES];

void deliver_key(SDL_Scancode scancode, bool press, key_queue* keys) {
    const pc_key& key = pc_key_sent_for(*key_table[scancode].key);
    uint8_t bytes[pc_key_max_bytes];
    const size_t count = pc_key_bytes(key, press, bytes);
    if (count != 0) key_queue_push(keys, bytes, count);
    if (press) sdl_gamepad_note_press(key);
}
} // namespace

void sdl_keyboard_reset() {
    for (bool& down : held) down = false;
}

void sdl_keyboard_event(const SDL_KeyboardEvent& event, key_queue* keys) {
    const SDL_Scancode scancode = event.keysym.scancode;
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return;
    const pc_key* key = key_table[scancode].key;
    if (key == nullptr) return;
    // Pause has no repeat and no release.
    if (key->kind == pc_key_pause) {
        if (event.type == SDL_KEYDOWN && event.repeat == 0) deliver_key(scancode, true, keys);
        return;
    }
    if (event.type == SDL_KEYDOWN) {
        held[scancode] = true;
        deliver_key(scancode, true, keys);
    } else if (held[scancode]) {
        held[scancode] = false;
        deliver_key(scancode, false, keys);
    }
}

void sdl_keyboard_release_all(key_queue* keys) {
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        if (!held[s]) continue;
        held[s] = false;
        deliver_key(static_cast<SDL_Scancode>(s), false, keys);
    }
}

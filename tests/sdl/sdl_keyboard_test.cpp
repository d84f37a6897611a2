// The SDL2 machine's keyboard: host key events become the PC keyboard's bytes, with Q and Z
// standing in for the keypad's climb and sink.
#include <gtest/gtest.h>

#include <vector>

#include "platform/sdl/sdl_machine.h"

namespace {
using byte_list = std::vector<uint8_t>;

// Makes an event by hand, so these tests need neither SDL_Init nor a window. Only the type, the
// repeat flag and the scancode are filled in; the key symbol, modifiers and window stay zero.
SDL_KeyboardEvent key_event(SDL_Scancode scancode, bool down, bool repeat = false) {
    SDL_KeyboardEvent event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.repeat = repeat ? 1 : 0;
    event.keysym.scancode = scancode;
    return event;
}

// The press and release bytes are listed apart because one is not always the other with bit 7 set:
// Pause sends nothing on release, and Print Screen releases its two codes in reverse order.
struct key_case {
    const char* name;
    SDL_Scancode scancode;
    byte_list press, release;
};

TEST(sdl_keyboard, host_keys_send_the_pc_keyboards_bytes) {
    const key_case cases[] = {
        {"A", SDL_SCANCODE_A, {0x1E}, {0x9E}},
        {"the grey Up, behind E0h", SDL_SCANCODE_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
        {"keypad 8", SDL_SCANCODE_KP_8, {0x48}, {0xC8}},
        {"Q climbs: keypad plus", SDL_SCANCODE_Q, {0x4E}, {0xCE}},
        {"Z sinks: keypad minus", SDL_SCANCODE_Z, {0x4A}, {0xCA}},
        {"Pause: its whole sequence on the press, nothing on the release",
         SDL_SCANCODE_PAUSE,
         {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5},
         {}},
        {"Print Screen",
         SDL_SCANCODE_PRINTSCREEN,
         {0xE0, 0x2A, 0xE0, 0x37},
         {0xE0, 0xB7, 0xE0, 0xAA}},
        {"a key the PC keyboard lacks", SDL_SCANCODE_F13, {}, {}},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Held keys are remembered between calls, outside the queue, so each row starts from a
        // clean state.
        sdl_keyboard_reset();
        key_queue queue{};
        sdl_keyboard_event(key_event(c.scancode, true), &queue);
        EXPECT_EQ(byte_list(queue.bytes, queue.bytes + queue.count), c.press);
        // Emptied here so that the release is compared on its own.
        key_queue_clear(&queue);
        sdl_keyboard_event(key_event(c.scancode, false), &queue);
        EXPECT_EQ(byte_list(queue.bytes, queue.bytes + queue.count), c.release);
    }
}

// Left goes down and repeats, giving E0 4B twice; D goes down and up, giving 20 A0; the release of
// all keys then adds E0 CB for Left alone, as D is already up.
TEST(sdl_keyboard, repeats_send_the_make_code_again_and_focus_loss_releases_held_keys) {
    sdl_keyboard_reset();
    key_queue queue{};
    sdl_keyboard_event(key_event(SDL_SCANCODE_LEFT, true), &queue);
    sdl_keyboard_event(key_event(SDL_SCANCODE_LEFT, true, true), &queue);
    sdl_keyboard_event(key_event(SDL_SCANCODE_D, true), &queue);
    sdl_keyboard_event(key_event(SDL_SCANCODE_D, false), &queue);
    sdl_keyboard_release_all(&queue);
    EXPECT_EQ(byte_list(queue.bytes, queue.bytes + queue.count),
              (byte_list{0xE0, 0x4B, 0xE0, 0x4B, 0x20, 0xA0, 0xE0, 0xCB}));
    key_queue_clear(&queue);
    // The host may still report the key going up after the focus was lost. By then Left no longer
    // counts as held, so the event must add no byte.
    sdl_keyboard_event(key_event(SDL_SCANCODE_LEFT, false), &queue);
    EXPECT_EQ(queue.count, 0u) << "a key released once is not released again";
}
} // namespace

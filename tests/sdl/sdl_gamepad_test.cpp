// Gamepads on the SDL2 machine, through SDL's own virtual controller: each control sends the
// keyboard bytes of its key, sticks and triggers with hysteresis, and a pad unplugged while
// held lets its keys go.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/sdl/sdl_machine.h"

namespace {
using byte_list = std::vector<uint8_t>;

// Plugs in a virtual pad with every control of SDL's game controller; returns its device index.
int attach_pad(const char* name) {
    // The fields not set below stay zero, so the pad has no callbacks and no user data.
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    // Axes and buttons are counted by SDL's own controller enums, so an SDL_GameControllerAxis or
    // SDL_GameControllerButton value doubles as the raw joystick index. axis() and button() below
    // rely on this.
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = name;
    return SDL_JoystickAttachVirtualEx(&desc);
}

// Gives each test its own SDL session with one virtual pad plugged in. A test sets the state of
// the virtual joystick, take() turns that into SDL events and hands them to sdl_gamepad_event, and
// the bytes that land in the queue are what the test compares.
class sdl_gamepad : public ::testing::Test {
  protected:
    void SetUp() override {
        // SDL can hold back joystick input from a program without keyboard focus. The hint lifts
        // that, so the results do not depend on which window is in front.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        device = attach_pad("flyover test pad");
        ASSERT_GE(device, 0) << SDL_GetError();
        // This must come before the lookup below: SDL_JoystickFromInstanceID finds opened
        // joysticks only, and the pad is opened while its arrival event passes through
        // sdl_gamepad_event.
        take(); // the pad arrives
        joystick = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(device));
        ASSERT_NE(joystick, nullptr) << "the machine did not open the pad";
    }
    void TearDown() override {
        // The pads are closed while SDL is still running, as their handles mean nothing after
        // SDL_Quit.
        sdl_gamepad_close_all();
        SDL_Quit();
    }

    // The bytes the pad's events have sent since the last call.
    byte_list take() {
        // State set on a virtual joystick becomes events only at an update, so the updates have to
        // precede the polling loop.
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
        SDL_Event event;
        while (SDL_PollEvent(&event)) sdl_gamepad_event(event, &queue);
        // The bytes are copied out before the queue is cleared, so each call returns its own bytes
        // and leaves nothing for the next one.
        byte_list bytes(queue.bytes, queue.bytes + queue.count);
        key_queue_clear(&queue);
        return bytes;
    }
    // Moves an axis to `value` as the game controller reports it (triggers 0..32767, which
    // the joystick below spreads over its whole range).
    byte_list axis(SDL_GameControllerAxis a, int16_t value) {
        const bool trigger =
            a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        // SDL halves a trigger's raw range, and this undoes it: 0 becomes -32768, and 20000
        // becomes 7232, which SDL reports as (7232 + 32768) / 2 = 20000. Sticks pass through
        // unchanged.
        const int raw = trigger ? 2 * value - 32768 : value;
        SDL_JoystickSetVirtualAxis(joystick, a, static_cast<int16_t>(raw < 32767 ? raw : 32767));
        return take();
    }
    // Setting a button to the state it already has makes no event, so a second press needs a
    // release in between.
    byte_list button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
        return take();
    }

    // The device index, which detaching wants; the instance id used to find the joystick is a
    // different number.
    int device = -1;
    // Borrowed from the machine, which opened the pad and closes it; the fixture only moves its
    // controls.
    SDL_Joystick* joystick = nullptr;
    key_queue queue{};
};

// A release byte is the press byte with bit 7 set, 0x48 to 0xC8 for instance, while an E0h prefix
// stays as it is. Empty lists mean the control sends nothing.
struct button_case {
    const char* name;
    SDL_GameControllerButton button;
    byte_list press, release;
};

// The order of the A and B rows matters, because the current digit carries over: A steps from 3 to
// 4, and B then steps back from 4 to 3. With B first, the expected bytes would be others.
TEST_F(sdl_gamepad, each_button_sends_its_key) {
    const button_case cases[] = {
        {"d-pad up: Up", SDL_CONTROLLER_BUTTON_DPAD_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
        {"d-pad down: Down", SDL_CONTROLLER_BUTTON_DPAD_DOWN, {0xE0, 0x50}, {0xE0, 0xD0}},
        {"d-pad left: Left", SDL_CONTROLLER_BUTTON_DPAD_LEFT, {0xE0, 0x4B}, {0xE0, 0xCB}},
        {"d-pad right: Right", SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {0xE0, 0x4D}, {0xE0, 0xCD}},
        {"left shoulder: A, bank left", SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {0x1E}, {0x9E}},
        {"right shoulder: S, bank right", SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {0x1F}, {0x9F}},
        {"A: one faster than the starting 3, the digit 4", SDL_CONTROLLER_BUTTON_A, {0x05}, {0x85}},
        {"B: one slower than 4, the digit 3", SDL_CONTROLLER_BUTTON_B, {0x04}, {0x84}},
        {"Y: the grave accent, the sky view", SDL_CONTROLLER_BUTTON_Y, {0x29}, {0xA9}},
        {"Back: Esc", SDL_CONTROLLER_BUTTON_BACK, {0x01}, {0x81}},
        {"X: nothing", SDL_CONTROLLER_BUTTON_X, {}, {}},
    };
    for (const button_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(button(c.button, true), c.press);
        EXPECT_EQ(button(c.button, false), c.release);
    }
}

TEST_F(sdl_gamepad, speed_buttons_step_from_the_last_digit_and_stop_at_1_and_9) {
    // The first key is just a starting value until the loop finds the one named 8.
    pc_key eight = pc_keys[0];
    for (const pc_key& key : pc_keys) {
        if (SDL_strcmp(key.name, "8") == 0) eight = key;
    }
    // No queue is passed, so this sends nothing; it moves the digit that the speed buttons count
    // from. A then gives 9, byte 0x0A.
    sdl_gamepad_note_press(eight); // the keyboard's 8
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_A, true), (byte_list{0x0A}));
    // The returned bytes are of no interest, but without the release the next press would be no
    // change and send nothing.
    button(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_A, true), (byte_list{0x0A})) << "9 stays 9";
    button(SDL_CONTROLLER_BUTTON_A, false);
    // Eight presses go from 9 down to 1, and the last two already push against the lower end.
    for (int n = 0; n < 10; ++n) {
        button(SDL_CONTROLLER_BUTTON_B, true);
        button(SDL_CONTROLLER_BUTTON_B, false);
    }
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_B, true), (byte_list{0x02})) << "1 stays 1";
}

// The sign of `travel` picks the direction, so one stick axis serves two rows with different keys.
struct axis_case {
    const char* name;
    SDL_GameControllerAxis axis;
    int16_t travel;  // towards the control's direction
    byte_list press; // sent at half the travel
    byte_list release;
};

// Half the travel is about 16384 and a quarter about 8192. The value 12000 lies between them and
// is tried twice: on the way out it must not press the key, on the way back it must not release
// it.
TEST_F(sdl_gamepad, sticks_and_triggers_hold_keys_with_hysteresis) {
    const axis_case cases[] = {
        {"stick left: Left", SDL_CONTROLLER_AXIS_LEFTX, -32768, {0xE0, 0x4B}, {0xE0, 0xCB}},
        {"stick right: Right", SDL_CONTROLLER_AXIS_LEFTX, 32767, {0xE0, 0x4D}, {0xE0, 0xCD}},
        {"stick up: Up", SDL_CONTROLLER_AXIS_LEFTY, -32768, {0xE0, 0x48}, {0xE0, 0xC8}},
        {"stick down: Down", SDL_CONTROLLER_AXIS_LEFTY, 32767, {0xE0, 0x50}, {0xE0, 0xD0}},
        {"left trigger: keypad minus, sink",
         SDL_CONTROLLER_AXIS_TRIGGERLEFT,
         32767,
         {0x4A},
         {0xCA}},
        {"right trigger: keypad plus, climb",
         SDL_CONTROLLER_AXIS_TRIGGERRIGHT,
         32767,
         {0x4E},
         {0xCE}},
    };
    for (const axis_case& c : cases) {
        SCOPED_TRACE(c.name);
        // For stick left the values run -12000, -20000, -32768, -12000, -4000, 0. The full travel
        // comes from the table, as the two ends of int16_t differ by one in size.
        const int sign = c.travel < 0 ? -1 : 1;
        EXPECT_EQ(axis(c.axis, static_cast<int16_t>(sign * 12000)), byte_list{}) << "below half";
        EXPECT_EQ(axis(c.axis, static_cast<int16_t>(sign * 20000)), c.press);
        EXPECT_EQ(axis(c.axis, c.travel), byte_list{}) << "further: still held, nothing new";
        EXPECT_EQ(axis(c.axis, static_cast<int16_t>(sign * 12000)), byte_list{})
            << "back below half but past a quarter: still held";
        EXPECT_EQ(axis(c.axis, static_cast<int16_t>(sign * 4000)), c.release);
        // Back at rest, so the next row can use the same axis in the other direction.
        EXPECT_EQ(axis(c.axis, 0), byte_list{});
    }
}

// Both controls map to Up. The key goes down with the first holder and comes up when the last one
// lets go, so the two steps in between send nothing.
TEST_F(sdl_gamepad, stick_and_dpad_on_one_key_make_it_once_and_break_it_last) {
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_DPAD_UP, true), (byte_list{0xE0, 0x48}));
    EXPECT_EQ(axis(SDL_CONTROLLER_AXIS_LEFTY, -30000), byte_list{});
    EXPECT_EQ(button(SDL_CONTROLLER_BUTTON_DPAD_UP, false), byte_list{});
    EXPECT_EQ(axis(SDL_CONTROLLER_AXIS_LEFTY, 0), (byte_list{0xE0, 0xC8}));
}

TEST_F(sdl_gamepad, unplugging_a_held_pad_releases_its_keys) {
    button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
    ASSERT_EQ(SDL_JoystickDetachVirtual(device), 0) << SDL_GetError();
    byte_list released = take();
    // The order in which the two keys are released is left open, so the bytes are sorted: 9E, E0,
    // CD and E0, CD, 9E both become 9E, CD, E0.
    std::sort(released.begin(), released.end());
    EXPECT_EQ(released, (byte_list{0x9E, 0xCD, 0xE0})) << "A and Right let go";
}

TEST_F(sdl_gamepad, a_pad_plugged_in_later_works_too) {
    const int second = attach_pad("second pad");
    ASSERT_GE(second, 0) << SDL_GetError();
    // Lets the machine see the arrival and open the pad, without which the lookup below finds
    // nothing.
    take();
    SDL_Joystick* other = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(second));
    ASSERT_NE(other, nullptr) << "the machine did not open the second pad";
    // Set directly, since button() moves the first pad only.
    SDL_JoystickSetVirtualButton(other, SDL_CONTROLLER_BUTTON_BACK, 1);
    EXPECT_EQ(take(), (byte_list{0x01}));
}

TEST_F(sdl_gamepad, losing_the_focus_releases_what_the_pads_hold) {
    button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    // Called straight on the queue with no SDL event, so take() is not needed. The press bytes
    // went with the take() inside button(), and only the release is left to compare.
    sdl_gamepad_release_all(&queue);
    EXPECT_EQ(byte_list(queue.bytes, queue.bytes + queue.count), (byte_list{0xE0, 0xCB}));
}
} // namespace

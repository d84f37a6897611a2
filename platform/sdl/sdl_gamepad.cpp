// Gamepads on the SDL2 machine: SDL's game controller API gives every pad the same layout,
// and the machine turns its controls into the bytes the keyboard would send, so the program
// still knows only its keyboard.
//
//   left stick, d-pad        arrow keys (make past half the stick's travel, break back inside
//                            a quarter of it, so a stick resting near the edge does not chatter)
//   left / right shoulder    A / S (bank left / right)
//   left / right trigger     keypad minus / plus (sink / climb)
//   A / B                    one speed faster / slower (the digit keys)
//   Y                        the grave accent (the sky view)
//   Back                     Esc
//
// A key held by several controls (the stick and the d-pad, two pads) is made by the first and
// broken by the last. A pad that is unplugged releases what it held.
#include <cstdint>

#include "platform/sdl/sdl_machine.h"

namespace {
constexpr int16_t press_travel = 16384;  // half of the axis
constexpr int16_t release_travel = 8192; // a quarter of it
constexpr int max_pads = 8;

// The controls of one pad that can hold a key.
enum pad_control : uint8_t {
    stick_left,
    stick_right,
    stick_up,
    stick_down,
    dpad_left,
    dpad_right,
    dpad_up,
    dpad_down,
    shoulder_left,
    shoulder_right,
    trigger_left,
    trigger_right,
    button_faster,
    button_slower,
    button_sky,
    button_back,
    control_count
};

struct pad {
    SDL_GameController* controller; // nullptr: a free place
    SDL_JoystickID id;
    const pc_key* held[control_count]; // the key each control holds down, or nullptr
};

pad pads[max_pads];
// How many controls hold each key down, over all pads.
uint8_t hold_count[pc_key_count];
// The speed the pad's speed buttons step from: the last digit the machine sent (the program
// starts at 3).
int speed = 3;

const pc_key* key_named(const char* name) {
    for (const pc_key& key : pc_keys) {
        if (SDL_strcmp(key.name, name) == 0) return &key;
    }
    return nullptr;
}

void send(const pc_key& key, bool press, key_queue* keys) {
    uint8_t bytes[pc_key_max_bytes];
    const size_t count = pc_key_bytes(key, press, bytes);
    key_queue_push(keys, bytes, count);
}

void hold(pad* p, pad_control control, const pc_key* key, key_queue* keys) {
    if (p->held[control] != nullptr || key == nullptr) return;
    p->held[control] = key;
    const size_t index = static_cast<size_t>(key - pc_keys);
    if (hold_count[index]++ == 0) send(*key, true, keys);
    sdl_gamepad_note_press(*key);
}

void let_go(pad* p, pad_control control, key_queue* keys) {
    const pc_key* key = p->held[control];
    if (key == nullptr) return;
    p->held[control] = nullptr;
    const size_t index = static_cast<size_t>(key - pc_keys);
    if (--hold_count[index] == 0) send(*key, false, keys);
}

// A control that follows an axis with hysteresis: held from `press_travel` on, let go below
// `release_travel`. `travel` counts towards the control's own direction.
void follow_axis(pad* p, pad_control control, const char* key, int travel, key_queue* keys) {
    if (p->held[control] == nullptr) {
        if (travel >= press_travel) hold(p, control, key_named(key), keys);
    } else if (travel < release_travel) {
        let_go(p, control, keys);
    }
}

void axis(pad* p, SDL_GameControllerAxis which, int value, key_queue* keys) {
    switch (which) {
    case SDL_CONTROLLER_AXIS_LEFTX:
        follow_axis(p, stick_left, "Left", -value, keys);
        follow_axis(p, stick_right, "Right", value, keys);
        break;
    case SDL_CONTROLLER_AXIS_LEFTY: // down is positive
        follow_axis(p, stick_up, "Up", -value, keys);
        follow_axis(p, stick_down, "Down", value, keys);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT:
        follow_axis(p, trigger_left, "KpMinus", value, keys);
        break;
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT:
        follow_axis(p, trigger_right, "KpPlus", value, keys);
        break;
    default:
        break;
    }
}

const pc_key* speed_key(int step) {
    int wanted = speed + step;
    if (wanted < 1) wanted = 1;
    if (wanted > 9) wanted = 9;
    const char name[2] = {static_cast<char>('0' + wanted), '\0'};
    return key_named(name);
}

void button(pad* p, SDL_GameControllerButton which, bool down, key_queue* keys) {
    pad_control control = control_count;
    const char* key = nullptr;
    switch (which) {
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
        control = dpad_left;
        key = "Left";
        break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
        control = dpad_right;
        key = "Right";
        break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP:
        control = dpad_up;
        key = "Up";
        break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
        control = dpad_down;
        key = "Down";
        break;
    case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
        control = shoulder_left;
        key = "A";
        break;
    case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
        control = shoulder_right;
        key = "S";
        break;
    case SDL_CONTROLLER_BUTTON_A:
        control = button_faster;
        break;
    case SDL_CONTROLLER_BUTTON_B:
        control = button_slower;
        break;
    case SDL_CONTROLLER_BUTTON_Y:
        control = button_sky;
        key = "Grave";
        break;
    case SDL_CONTROLLER_BUTTON_BACK:
        control = button_back;
        key = "Esc";
        break;
    default:
        return;
    }
    if (!down) {
        let_go(p, control, keys);
        return;
    }
    const pc_key* pressed =
        key != nullptr ? key_named(key) : speed_key(control == button_faster ? 1 : -1);
    hold(p, control, pressed, keys);
}

pad* pad_of(SDL_JoystickID id) {
    for (pad& p : pads) {
        if (p.controller != nullptr && p.id == id) return &p;
    }
    return nullptr;
}

void release(pad* p, key_queue* keys) {
    for (int c = 0; c < control_count; ++c) let_go(p, static_cast<pad_control>(c), keys);
}

void open_pad(int device_index) {
    if (!SDL_IsGameController(device_index)) return;
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(device_index);
    if (pad_of(id) != nullptr) return;
    for (pad& p : pads) {
        if (p.controller != nullptr) continue;
        p.controller = SDL_GameControllerOpen(device_index);
        if (p.controller == nullptr) return;
        p.id = id;
        return;
    }
}

void close_pad(pad* p, key_queue* keys) {
    release(p, keys);
    SDL_GameControllerClose(p->controller);
    *p = pad{};
}
} // namespace

bool sdl_gamepad_event(const SDL_Event& event, key_queue* keys) {
    switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED:
        open_pad(event.cdevice.which);
        return true;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (pad* p = pad_of(event.cdevice.which)) close_pad(p, keys);
        return true;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (pad* p = pad_of(event.cbutton.which)) {
            button(p, static_cast<SDL_GameControllerButton>(event.cbutton.button),
                   event.type == SDL_CONTROLLERBUTTONDOWN, keys);
        }
        return true;
    case SDL_CONTROLLERAXISMOTION:
        if (pad* p = pad_of(event.caxis.which)) {
            axis(p, static_cast<SDL_GameControllerAxis>(event.caxis.axis), event.caxis.value, keys);
        }
        return true;
    default:
        return false;
    }
}

void sdl_gamepad_release_all(key_queue* keys) {
    for (pad& p : pads) {
        if (p.controller != nullptr) release(&p, keys);
    }
}

void sdl_gamepad_note_press(const pc_key& key) {
    if (key.kind == pc_key_plain && key.name[0] >= '1' && key.name[0] <= '9' &&
        key.name[1] == '\0') {
        speed = key.name[0] - '0';
    }
}

void sdl_gamepad_close_all() {
    for (pad& p : pads) {
        if (p.controller != nullptr) SDL_GameControllerClose(p.controller);
        p = pad{};
    }
    for (uint8_t& count : hold_count) count = 0;
    speed = 3;
}
